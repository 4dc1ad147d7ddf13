#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AssetTestSupport.h"
#include "core/assets/AssetLoader.h"
#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/files/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "platform/render/Renderer.h"

namespace VR50 {
namespace {

using test::TFakeAsset;
using test::TFakeHandle;
using test::TGate;
using test::TLoadLog;
using test::WaitUntilHandled;

class AssetLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_->FlushLoader();
        loader_ = TLoader::Instance();
        ASSERT_NE(loader_, nullptr);
    }
    void TearDown() override {
        TLoader::HoldQueue(false);
        TLoader::SetNoDeviceQuery(nullptr);
        SetSetting(str("shutdown"), str("0"));
    }

    TFakeHandle Make(const std::string& name) { return std::make_shared<TFakeAsset>(name); }
    // Blocks the loader thread inside the LoadData of a fresh asset until the gate opens.
    TFakeHandle Block(TGate& gate) {
        TFakeHandle blocker = Make("blocker");
        blocker->gate = &gate;
        blocker->Load(false);
        gate.WaitUntilEntered();
        return blocker;
    }

    TRendererData renderer_;
    std::unique_ptr<TAssetManager> manager_ = std::make_unique<TAssetManager>();
    TLoader* loader_ = nullptr;
};

TEST_F(AssetLoaderTest, QueuedLoadsFinishOnTheLoaderThread) {
    TGate gate;
    TFakeHandle blocker = Block(gate);
    TFakeHandle good = Make("good");
    TFakeHandle bad = Make("bad");
    bad->succeed = false;
    auto base = std::make_shared<TAsset>();  // has nothing to load
    good->Load(false);
    bad->Load(false);
    base->Load(false);
    // Queued loads return before anything is loaded.
    EXPECT_EQ(good->GetLoadState(), TAsset::kNotLoaded);
    EXPECT_EQ(good->loads.load(), 0);
    gate.Open();

    for (TAsset* asset :
         {static_cast<TAsset*>(good.get()), static_cast<TAsset*>(bad.get()), base.get()}) {
        WaitUntilHandled(*asset);
    }
    EXPECT_EQ(good->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(bad->GetLoadState(), TAsset::kLoadFailed);
    EXPECT_EQ(base->GetLoadState(), TAsset::kLoadFailed);
    EXPECT_NE(good->LoadThread(), std::this_thread::get_id());
    EXPECT_EQ(good->LoadThread(), blocker->LoadThread());
    EXPECT_GE(loader_->GetLoaderThreadNumber(), 0);
}

TEST_F(AssetLoaderTest, AssetQueuedTwiceLoadsOnce) {
    TGate gate;
    TFakeHandle blocker = Block(gate);
    TFakeHandle asset = Make("a");
    asset->Load(false);
    loader_->Request(asset, false);
    gate.Open();
    TFakeHandle last = Make("last");
    last->Load(false);
    WaitUntilHandled(*last);  // handled in order, so both requests of a are done
    EXPECT_EQ(asset->loads.load(), 1);
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetLoaderTest, LastReleaseHappensOnTheFlushingThread) {
    std::thread::id diedOn;
    std::weak_ptr<TFakeAsset> watch;
    {
        TFakeHandle asset = Make("a");
        asset->destroyedOn = &diedOn;
        watch = asset;
        asset->Load(false);
    }  // the loader now holds the only handle
    while (loader_->GetFinishedCount() == 0) std::this_thread::yield();
    EXPECT_FALSE(watch.expired());
    manager_->FlushLoader();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(diedOn, std::this_thread::get_id());
}

TEST_F(AssetLoaderTest, ImmediateLoadJumpsTheQueue) {
    TLoadLog log;
    TGate gate;
    TFakeHandle blocker = Block(gate);
    std::vector<TFakeHandle> queued;
    for (const char* name : {"q1", "q2", "q3"}) {
        queued.push_back(Make(name));
        queued.back()->log = &log;
        queued.back()->Load(false);
    }
    TFakeHandle urgent = queued.back();
    std::thread opener([&] {
        while (!loader_->IsUrgent(urgent.get())) std::this_thread::yield();
        EXPECT_FALSE(loader_->IsQueued(urgent.get()));  // taken out of the queue
        gate.Open();
    });
    urgent->EnsureLoaded();
    opener.join();
    EXPECT_EQ(urgent->GetLoadState(), TAsset::kLoaded);
    for (const TFakeHandle& asset : queued) WaitUntilHandled(*asset);
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"q3", "q1", "q2"}));
    EXPECT_EQ(urgent->loads.load(), 1);
}

TEST_F(AssetLoaderTest, ImmediateLoadOfTheAssetBeingLoadedWaitsForIt) {
    TGate gate;
    TFakeHandle asset = Make("a");
    asset->gate = &gate;
    asset->Load(false);
    gate.WaitUntilEntered();
    std::thread opener([&] {
        while (!loader_->IsUrgent(asset.get())) std::this_thread::yield();
        gate.Open();
    });
    asset->EnsureLoaded();
    opener.join();
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    TFakeHandle last = Make("last");
    last->Load(false);
    WaitUntilHandled(*last);
    EXPECT_EQ(asset->loads.load(), 1);  // the urgent pass found it loaded
}

TEST_F(AssetLoaderTest, ImmediateLoadBesideABusyLoaderRunsOnTheWaitingThread) {
    // The loader is stuck in a long load; an asset that may load beside it does not wait for
    // that load to end, queued before or not, and leaves the queue.
    for (bool queuedFirst : {false, true}) {
        SCOPED_TRACE(queuedFirst ? "queued first" : "not queued");
        TGate gate;
        TFakeHandle blocker = Block(gate);
        TFakeHandle asset = Make("beside");
        asset->besideLoader = true;
        if (queuedFirst) asset->Load(false);
        asset->EnsureLoaded();
        EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
        EXPECT_EQ(asset->LoadThread(), std::this_thread::get_id());
        EXPECT_EQ(blocker->GetLoadState(), TAsset::kNotLoaded);
        EXPECT_FALSE(loader_->IsQueued(asset.get()));
        EXPECT_EQ(asset->loads.load(), 1);
        // Passed on through the finished list, as the loader thread does.
        std::weak_ptr<TFakeAsset> watch = asset;
        asset.reset();
        EXPECT_FALSE(watch.expired());
        manager_->FlushLoader();
        EXPECT_TRUE(watch.expired());
        gate.Open();
        WaitUntilHandled(*blocker);
    }
}

TEST_F(AssetLoaderTest, AssetMetByTheLoaderWhileLoadedBesideItIsLoadedOnce) {
    TGate blockerGate;
    TFakeHandle blocker = Block(blockerGate);
    TGate assetGate;
    TFakeHandle asset = Make("beside");
    asset->besideLoader = true;
    asset->gate = &assetGate;
    std::thread waiter([&] { asset->EnsureLoaded(); });
    assetGate.WaitUntilEntered();
    // Queued again while the waiting thread loads it; the loader reaches it meanwhile.
    loader_->Request(asset, false);
    blockerGate.Open();
    TFakeHandle marker = Make("marker");
    marker->Load(false);
    WaitUntilHandled(*marker);
    EXPECT_EQ(asset->loads.load(), 1);
    assetGate.Open();
    waiter.join();
    TFakeHandle last = Make("last");
    last->Load(false);
    WaitUntilHandled(*last);
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(asset->loads.load(), 1);
    EXPECT_NE(asset->LoadThread(), blocker->LoadThread());
}

TEST_F(AssetLoaderTest, ImmediateLoadReleasesTheRenderLockAndRestoresItsCount) {
    TMutex& render = renderer_.GetRenderLock();
    ASSERT_TRUE(render.Lock(-1));
    ASSERT_TRUE(render.Lock(-1));
    TFakeHandle asset = Make("a");
    asset->takeRenderLock = true;  // would never finish if the waiter kept the lock
    asset->EnsureLoaded();
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_NE(asset->LoadThread(), std::this_thread::get_id());
    EXPECT_TRUE(render.IsHeldByCurrentThread());
    EXPECT_EQ(render.GetLockCount(), 2);
    render.Unlock();
    render.Unlock();
    EXPECT_FALSE(render.IsHeldByCurrentThread());
}

TEST_F(AssetLoaderTest, ImmediateLoadOnTheLoaderThreadLoadsInline) {
    TFakeHandle inner = Make("inner");
    TFakeHandle outer = Make("outer");
    bool loaderThreadSawLoaded = false;
    outer->onLoad = [&](TFakeAsset& self) {
        inner->EnsureLoaded();
        loaderThreadSawLoaded = inner->GetLoadState() == TAsset::kLoaded;
        // The asset being handled asks for itself: no recursion.
        self.Load(true);
    };
    outer->Load(false);
    WaitUntilHandled(*outer);
    EXPECT_TRUE(loaderThreadSawLoaded);
    EXPECT_EQ(inner->LoadThread(), outer->LoadThread());
    EXPECT_EQ(inner->loads.load(), 1);
    EXPECT_EQ(outer->loads.load(), 1);
    EXPECT_EQ(outer->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetLoaderTest, ImmediateLoadDoesNotWaitWithoutADevice) {
    struct Case {
        const char* what;
        bool noDevice;
        const char* shutdown;
        bool renderer;  // a renderer that has no device answers the question itself
    };
    const Case cases[] = {{"no device", true, "0", false},
                          {"shutting down", false, "1", false},
                          {"renderer without a device", false, "0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLoader::SetNoDeviceQuery(c.noDevice ? +[] { return true; } : nullptr);
        SetSetting(str("shutdown"), str(c.shutdown));
        if (c.renderer) {
            (void)TRenderer::Instance();
            dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});  // no Direct3D here at all
            ASSERT_EQ(TRenderer::Existing()->GetInfo(str("gfxnull")), str("1"));
        }
        // Asked before the load below, which would otherwise wait for the blocked loader.
        ASSERT_TRUE(TLoader::DeviceAbsent());
        TGate gate;
        TFakeHandle blocker = Block(gate);
        TFakeHandle asset = Make("a");
        asset->EnsureLoaded();  // returns although the loader is busy
        EXPECT_EQ(asset->GetLoadState(), TAsset::kNotLoaded);
        gate.Open();
        WaitUntilHandled(*asset);
        EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
        TRenderer::DestroyInstance();
        if (c.renderer) d3d9::InstallDeviceHooks();
    }
}

TEST_F(AssetLoaderTest, AssetsHandledWhileLoadingIsOffAreLoadedAgain) {
    TGate gate;
    TFakeHandle asset = Make("a");
    asset->gate = &gate;
    asset->Load(false);
    gate.WaitUntilEntered();
    loader_->SetLoadingEnabled(false);  // as the renderer does when the device is lost
    gate.Open();
    while (!loader_->IsQueued(asset.get())) std::this_thread::yield();
    EXPECT_EQ(asset->GetLoadState(), TAsset::kNotLoaded);  // put back, not finished

    loader_->SetLoadingEnabled(true);  // no new request needed to get it going again
    WaitUntilHandled(*asset);
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(asset->loads.load(), 2);
}

// What a loading screen waits for goes before what was queued for later, in the order given; an
// asset not in the queue (already loaded, or never queued) is left where it is.
TEST_F(AssetLoaderTest, MoveToFrontPutsTheGivenQueuedAssetsFirst) {
    TLoadLog log;
    TFakeHandle done = Make("done");
    done->EnsureLoaded();
    TGate gate;
    TFakeHandle blocker = Block(gate);
    std::vector<TFakeHandle> queued;
    for (const char* name : {"later1", "later2", "screen1", "later3", "screen2"}) {
        queued.push_back(Make(name));
        queued.back()->log = &log;
        queued.back()->Load(false);
    }
    TFakeHandle never = Make("never");
    loader_->MoveToFront({queued[4], done, queued[2], never});
    gate.Open();
    for (const TFakeHandle& asset : queued) WaitUntilHandled(*asset);
    EXPECT_EQ(log.Names(),
              (std::vector<std::string>{"screen2", "screen1", "later1", "later2", "later3"}));
    EXPECT_EQ(done->loads.load(), 1);
    EXPECT_EQ(never->GetLoadState(), TAsset::kNotLoaded);
}

// A program holds the queue while it starts: only what a thread waits for is loaded, the end
// of the hold lets the queue go on without a new request, and a loader's end ends the hold.
TEST_F(AssetLoaderTest, AHeldQueueLoadsOnlyWhatIsWaitedFor) {
    TLoadLog log;
    TLoader::HoldQueue(true);
    std::vector<TFakeHandle> queued;
    for (const char* name : {"q1", "q2"}) {
        queued.push_back(Make(name));
        queued.back()->log = &log;
        queued.back()->Load(false);
    }
    TFakeHandle needed = Make("needed");
    needed->log = &log;
    needed->EnsureLoaded();
    EXPECT_EQ(needed->GetLoadState(), TAsset::kLoaded);
    // Far longer than the loader thread takes to reach them when nothing holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const TFakeHandle& asset : queued) {
        EXPECT_EQ(asset->GetLoadState(), TAsset::kNotLoaded);
        EXPECT_TRUE(loader_->IsQueued(asset.get()));
    }

    TLoader::HoldQueue(false);
    for (const TFakeHandle& asset : queued) WaitUntilHandled(*asset);
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"needed", "q1", "q2"}));

    TLoader::HoldQueue(true);
    manager_.reset();  // stops and deletes the loader
    EXPECT_FALSE(TLoader::IsQueueHeld());
}

// Assets queued while the queue is held do not wake the loader thread, which would only find the
// queue held (a start queues the catalogue so); their wake-ups are owed and given at its end.
TEST_F(AssetLoaderTest, AHeldQueueDoesNotWakeTheLoaderForEachRequest) {
    constexpr int kQueued = 20;
    TLoader::HoldQueue(true);
    const int passesBefore = loader_->GetHeldPasses();
    std::vector<TFakeHandle> queued;
    for (int i = 0; i < kQueued; ++i) {
        queued.push_back(Make("q" + std::to_string(i)));
        queued.back()->Load(false);
    }
    // Each is owed its wake-up, at once or after the loader thread has woken for it.
    while (loader_->GetOwedWakeUps() < kQueued) std::this_thread::yield();
    EXPECT_EQ(loader_->GetHeldPasses(), passesBefore);

    TLoader::HoldQueue(false);
    for (const TFakeHandle& asset : queued) WaitUntilHandled(*asset);
    for (const TFakeHandle& asset : queued) EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(loader_->GetOwedWakeUps(), 0);
}

TEST_F(AssetLoaderTest, DeviceChangeDuringALoadLoadsAgainAfterTheNextRequest) {
    TGate gate;
    TFakeHandle asset = Make("a");
    asset->gate = &gate;
    asset->Load(false);
    gate.WaitUntilEntered();
    manager_->SetDeviceChanged();
    EXPECT_TRUE(loader_->IsDeviceChanged());
    gate.Open();
    while (!loader_->IsQueued(asset.get())) std::this_thread::yield();
    EXPECT_EQ(asset->GetLoadState(), TAsset::kNotLoaded);

    TFakeHandle next = Make("next");
    next->Load(false);  // every request clears the flag
    EXPECT_FALSE(loader_->IsDeviceChanged());
    WaitUntilHandled(*asset);
    WaitUntilHandled(*next);
    EXPECT_EQ(asset->loads.load(), 2);
    EXPECT_EQ(next->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetLoaderTest, ReleaseFinishedOnTheLoaderThreadDoesNothing) {
    TFakeHandle first = Make("first");
    first->Load(false);
    WaitUntilHandled(*first);
    while (loader_->GetFinishedCount() == 0) std::this_thread::yield();
    size_t before = 0;
    size_t after = 0;
    TFakeHandle probe = Make("probe");
    probe->onLoad = [&](TFakeAsset&) {
        before = loader_->GetFinishedCount();
        loader_->ReleaseFinished();
        manager_->FlushLoader();
        after = loader_->GetFinishedCount();
    };
    probe->Load(false);
    WaitUntilHandled(*probe);
    EXPECT_GE(before, 1u);
    EXPECT_EQ(after, before);
}

TEST_F(AssetLoaderTest, TwoWaitersForDifferentAssetsBothFinish) {
    TGate gate;
    TFakeHandle blocker = Block(gate);
    TFakeHandle a = Make("a");
    TFakeHandle b = Make("b");
    std::thread waitA([&] { a->EnsureLoaded(); });
    while (!loader_->IsUrgent(a.get())) std::this_thread::yield();
    std::thread waitB([&] { b->EnsureLoaded(); });
    while (!loader_->IsUrgent(b.get())) std::this_thread::yield();
    EXPECT_TRUE(loader_->IsQueued(a.get()));  // displaced, not dropped
    gate.Open();
    waitA.join();
    waitB.join();
    EXPECT_EQ(a->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(b->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetLoaderTest, ImmediateLoadWhileHoldingTheWorkLockLoadsInline) {
    // The renderer holds the work lock while the device is lost; waiting for the loader then
    // would never end.
    loader_->SetLoadingEnabled(false);
    ASSERT_TRUE(loader_->GetWorkLock().Lock(-1));
    TFakeHandle asset = Make("a");
    asset->EnsureLoaded();
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(asset->LoadThread(), std::this_thread::get_id());
    loader_->GetWorkLock().Unlock();
    loader_->SetLoadingEnabled(true);
}

TEST_F(AssetLoaderTest, ImmediateLoadInsideReleaseAllLoadsInline) {
    // ReleaseAll holds the registry lock while it calls ReleaseResources; a load there whose
    // LoadData registers a name would deadlock if it waited for the loader thread.
    TFakeHandle needed = Make("needed");
    needed->onLoad = [this](TFakeAsset& self) {
        manager_->AddAsset(str("needed"), self.shared_from_this(), false);
    };
    TFakeHandle releasing = Make("releasing");
    releasing->onRelease = [&](TFakeAsset&) { needed->EnsureLoaded(); };
    manager_->AddAsset(str("releasing"), releasing, false);
    manager_->ReleaseAll();
    EXPECT_EQ(needed->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(needed->LoadThread(), std::this_thread::get_id());
    EXPECT_EQ(manager_->FindAsset(str("needed")), needed);
}

TEST_F(AssetLoaderTest, ImmediateLoadInsideReleaseAllWhileTheLoaderNeedsTheRegistry) {
    // The loader is inside a LoadData that registers a name, so it waits for the registry lock
    // that ReleaseAll holds, with the work lock held: a load there can wait for neither.
    TGate gate;
    TFakeHandle registering = Make("registering");
    registering->gate = &gate;
    registering->onLoad = [this](TFakeAsset& self) {
        manager_->AddAsset(str("registering"), self.shared_from_this(), false);
    };
    registering->Load(false);
    gate.WaitUntilEntered();

    TFakeHandle needed = Make("needed");
    needed->Load(false);  // queued behind: taken out of the queue and loaded here
    TFakeHandle releasing = Make("releasing");
    releasing->onRelease = [&](TFakeAsset&) {
        gate.Open();
        needed->EnsureLoaded();
        registering->EnsureLoaded();  // being loaded by the loader: left to it
    };
    manager_->AddAsset(str("releasing"), releasing, false);
    manager_->ReleaseAll();
    EXPECT_EQ(needed->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(needed->LoadThread(), std::this_thread::get_id());
    EXPECT_FALSE(loader_->IsQueued(needed.get()));
    WaitUntilHandled(*registering);
    EXPECT_EQ(registering->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(registering->loads.load(), 1);
    EXPECT_EQ(needed->loads.load(), 1);
}

TEST_F(AssetLoaderTest, ImmediateLoadAfterTheLoaderStoppedLoadsInline) {
    TFakeHandle queued = Make("queued");
    manager_->StopLoader();
    queued->Load(false);  // stays queued: nothing runs it any more
    TFakeHandle asset = Make("a");
    asset->EnsureLoaded();
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(asset->LoadThread(), std::this_thread::get_id());
    EXPECT_EQ(queued->GetLoadState(), TAsset::kNotLoaded);
}

TEST(AssetLoaderWithoutManager, LoadRunsOnTheCallingThread) {
    ASSERT_EQ(TAssetManager::Instance(), nullptr);
    auto asset = std::make_shared<TFakeAsset>("a");
    asset->Load(false);
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(asset->LoadThread(), std::this_thread::get_id());
}

}  // namespace
}  // namespace VR50
