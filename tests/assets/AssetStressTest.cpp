// Hundreds of assets load while the main thread takes and releases the render lock as fast as
// it can, immediate loads come from two threads, and the device goes away and comes back once.
// It must end (no deadlock) with every asset loaded; run it under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AssetTestSupport.h"
#include "core/assets/AssetLoader.h"
#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"

namespace VR50 {
namespace {

using test::AsFake;
using test::TAssetFolder;
using test::TFakeAsset;
using test::TFakeHandle;

constexpr int kQueuedAssets = 400;
constexpr int kFiles = 40;

TFakeHandle MakeBusyAsset(const std::string& name) {
    auto asset = std::make_shared<TFakeAsset>(name);
    asset->takeRenderLock = true;  // as a texture filling its device data
    asset->requeueOnRestore = true;
    asset->onLoad = [](TFakeAsset& self) {
        // A little decoding work, so loads overlap the main thread's churn.
        volatile unsigned sum = 0;
        for (unsigned i = 0; i < 2000; ++i) sum = sum + i * static_cast<unsigned>(self.Name()[0]);
    };
    return asset;
}

bool AllLoaded(const std::vector<TFakeHandle>& assets) {
    for (const TFakeHandle& asset : assets) {
        if (asset->GetLoadState() != TAsset::kLoaded) return false;
    }
    return true;
}

TEST(AssetStress, LoadsFinishWhileTheRenderLockChurns) {
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back("f" + std::to_string(i) + ".png");
    TAssetFolder folder(files);
    test::InstallFakeFactories();
    TRendererData renderer;
    TMutex& render = renderer.GetRenderLock();
    auto manager = std::make_unique<TAssetManager>();
    manager->FlushLoader();
    TLoader* loader = TLoader::Instance();
    ASSERT_NE(loader, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> helperLoads{0};
    std::atomic<int> helperFailures{0};
    std::thread helper([&] {
        for (int i = 0; !stop.load(); ++i) {
            TFakeHandle fresh = MakeBusyAsset("helper" + std::to_string(i));
            fresh->EnsureLoaded();
            if (fresh->GetLoadState() != TAsset::kLoaded) helperFailures.fetch_add(1);
            const std::string file = "f" + std::to_string(i % kFiles) + ".png";
            TAssetHandle fromFile = manager->LoadAsset(str(file.c_str()), true, false);
            if (!fromFile || fromFile->GetLoadState() == TAsset::kNotLoaded) {
                helperFailures.fetch_add(1);
            }
            helperLoads.fetch_add(1);
        }
    });

    std::vector<TFakeHandle> assets;
    std::vector<TAssetHandle> fileAssets;
    bool deviceCycled = false;
    int immediateFailures = 0;
    int countMismatches = 0;
    // The frames churn until the helper, too, has finished a load: on a busy machine its thread
    // may not have run at all by the time the queue is done.
    for (int frame = 0; !(deviceCycled && AllLoaded(assets) && helperLoads.load() > 0); ++frame) {
        // Queue a few more each frame, registered so the device cycle reaches them.
        for (int k = 0; k < 4 && static_cast<int>(assets.size()) < kQueuedAssets; ++k) {
            const std::string name = "q" + std::to_string(assets.size());
            assets.push_back(MakeBusyAsset(name));
            manager->AddAsset(str(name.c_str()), assets.back(), false);
            assets.back()->Load(false);
        }
        if (frame < kFiles) {
            const std::string file = "f" + std::to_string(frame) + ".png";
            fileAssets.push_back(manager->LoadAsset(str(file.c_str()), false, false));
        }

        const int depth = 1 + frame % 2;
        for (int d = 0; d < depth; ++d) (void)render.Lock(-1);
        if (frame % 25 == 0) {
            TFakeHandle now = MakeBusyAsset("now" + std::to_string(frame));
            now->EnsureLoaded();
            if (now->GetLoadState() != TAsset::kLoaded) ++immediateFailures;
            if (!render.IsHeldByCurrentThread() || render.GetLockCount() != depth) {
                ++countMismatches;
            }
        }
        for (int d = 0; d < depth; ++d) render.Unlock();
        manager->FlushLoader();

        if (!deviceCycled && assets.size() == kQueuedAssets) {
            // Device lost: the renderer stops the loader between assets and keeps it off.
            loader->SetLoadingEnabled(false);
            (void)loader->GetWorkLock().Lock(-1);
            manager->ReleaseAll();
            TFakeHandle during = MakeBusyAsset("during");
            during->EnsureLoaded();  // cannot wait for the stopped loader: loads here
            if (during->GetLoadState() != TAsset::kLoaded) ++immediateFailures;
            // Device reset.
            manager->SetDeviceChanged();
            manager->RestoreAll();
            loader->GetWorkLock().Unlock();
            loader->SetLoadingEnabled(true);
            deviceCycled = true;
        }
    }
    stop.store(true);
    helper.join();

    EXPECT_EQ(immediateFailures, 0);
    EXPECT_EQ(countMismatches, 0);
    EXPECT_EQ(helperFailures.load(), 0);
    EXPECT_GT(helperLoads.load(), 0);
    EXPECT_FALSE(render.IsHeldByCurrentThread());
    for (const TFakeHandle& asset : assets) {
        EXPECT_GE(asset->releases.load(), 1) << asset->Name();
        EXPECT_GE(asset->restores.load(), 1) << asset->Name();
    }
    for (const TAssetHandle& asset : fileAssets) ASSERT_TRUE(asset);

    manager.reset();
    test::RemoveFakeFactories();
}

}  // namespace
}  // namespace VR50
