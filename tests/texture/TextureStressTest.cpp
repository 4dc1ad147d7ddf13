// Hundreds of real image files loaded through the asset manager while the main thread draws
// frames through the renderer on the GL device as fast as it can, with immediate loads from the
// main thread and a second thread mixed in, and a device loss whose reset runs the platform's own
// reset callback while loads are in flight and new ones are queued from inside it. Every texture
// must load without a deadlock, hold its own pixels and draw them through the renderer after.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../d3d9/d3d9_test_util.h"
#include "TextureTestSupport.h"
#include "core/assets/RendererData.h"
#include "core/base/Thread.h"
#include "platform/app/MainLoop.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/D3DTextureData.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"
#include "support/Waiting.h"

namespace texture_test {
namespace {

using namespace VR50;

constexpr int kStressWidth = 96;
constexpr int kStressHeight = 64;
constexpr int kTextureCount = 400;
// Images first asked for from inside the reset callback, after the others.
constexpr int kDuringReset = 24;
constexpr int kImageCount = kTextureCount + kDuringReset;
constexpr uint32_t kSide = 8;
constexpr uint32_t kBackground = 0xFF202020u;

// Two halves in colours of their own per image, so a swapped or mirrored texture shows.
uint32_t LeftColour(int i) {
    return 0xFF000000u | uint32_t((i * 47 + 40) & 0xFF) << 16 | uint32_t((i * 91 + 7) & 0xFF) << 8 |
           uint32_t((i * 13 + 64) & 0xFF);
}
uint32_t RightColour(int i) {
    return LeftColour(i) ^ 0x00FFFFFFu;
}
uint32_t ExpectedAt(int i, uint32_t x) {
    return x < kSide / 2 ? LeftColour(i) : RightColour(i);
}

// Registered like any asset, so the reset's restore reaches it: runs a test's action there, on
// the thread and under the locks of the reset callback.
class TResetProbe : public TAsset {
public:
    std::function<void()> onRestore;
    void RestoreResources() override {
        if (onRestore) onRestore();
    }
};

// A queued load that goes to the device: notes that it got the render lock.
class TDeviceToucher : public TAsset {
public:
    std::atomic<bool> ran{false};
    bool LoadData() override {
        TMutexLock lock(TRendererData::sInstance->GetRenderLock());
        ran = true;
        return true;
    }
};

class TextureStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_texstress_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ClearPathTable();
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        OpenLogFile(root_.c_str());
        // The asset manager first, as on the platform: the renderer's own device resources
        // register with it and come back through it after a reset.
        RegisterTextureAssetFactory();
        manager_ = std::make_unique<TAssetManager>();
        device_ = test::OpenGlRenderer("texture stress test", kStressWidth, kStressHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        impl_ = renderer_->GetImpl();
        manager_->FlushLoader();

        std::vector<uint32_t> pixels(kSide * kSide);
        for (int i = 0; i < kImageCount; ++i) {
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x) pixels[y * kSide + x] = ExpectedAt(i, x);
            ASSERT_TRUE(SavePngImage(Name(i).c_str(), 1.0f, int(kSide), int(kSide), int(kSide * 4),
                                     pixels.data()));
        }
    }

    void TearDown() override {
        manager_.reset();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        SetSpecialFolders(str(""), str(""), str(""));
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    static std::string Name(int i) { return "user:stress_" + std::to_string(i) + ".png"; }

    // A loss the framework notices at the next frame and resets, on this thread. The lost
    // callback does what the platform's does with its platform data; the reset callback is the
    // platform's own, which finds the asset manager without one.
    void LoseAndResetDevice() {
        Current() = this;
        dxut::DXUTSetCallbackD3D9DeviceLost(&OnLost);
        dxut::DXUTSetCallbackD3D9DeviceReset(&VR50::OnDeviceReset);
        dxut::DXUTSimulateDeviceLoss();
        dxut::DXUTRender3DEnvironment();
        dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
        Current() = nullptr;
        device_ = dxut::DXUTGetD3D9Device();
    }
    static TextureStressTest*& Current() {
        static TextureStressTest* current = nullptr;
        return current;
    }
    static void OnLost(void*) {
        VR50::OnDeviceLost(nullptr);
        if (Current()) Current()->manager_->ReleaseAll();
    }

    // A probe registered with the asset manager; it acts inside every restore while held.
    std::shared_ptr<TResetProbe> AddProbe() {
        auto probe = std::make_shared<TResetProbe>();
        manager_->AddAsset(str("stress:probe"), probe, false);
        return probe;
    }

    // One frame through the renderer drawing the textures side by side along the top row;
    // with read, the frame as drawn.
    d3d9test::Pixels DrawFrame(const std::vector<TTextureHandle>& textures, bool read = false) {
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) return pixels;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        if (renderer_->Begin2d()) {
            float x = 4.0f;
            for (const TTextureHandle& texture : textures) {
                texture->Draw(TDrawSpec(TVec2(x, 4.0f), 1.0f, 1.0f, kDrawExplicitCenter));
                x += 12.0f;
            }
            renderer_->End2d();
        }
        if (read) {
            renderer_->GetData()->FlushDrawCache();
            pixels = d3d9test::ReadTarget(device_);
        }
        renderer_->EndDraw(1);
        return pixels;
    }

    // The textures' device textures side by side along the top row, drawn on the device itself
    // (below the renderer), and the frame read back.
    d3d9test::Pixels DrawDeviceTextures(const std::vector<TTextureHandle>& textures) {
        using namespace d3d9;
        struct V {
            float x, y, z, rhw;
            D3DCOLOR c;
            float u, v;
        };
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        float x = 4.0f;
        for (const TTextureHandle& texture : textures) {
            const float x0 = x - 0.5f;
            const float y0 = 3.5f;
            const float s = float(kSide);
            const V quad[4] = {{x0, y0, 0, 1, 0xFFFFFFFFu, 0, 0},
                               {x0 + s, y0, 0, 1, 0xFFFFFFFFu, 1, 0},
                               {x0 + s, y0 + s, 0, 1, 0xFFFFFFFFu, 1, 1},
                               {x0, y0 + s, 0, 1, 0xFFFFFFFFu, 0, 1}};
            auto surface = CastToSurfaceTexture(texture.get());
            device_->SetTexture(
                0, surface ? static_cast<TDxTextureData*>(surface->GetData())->GetDeviceTexture()
                           : nullptr);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
            x += 12.0f;
        }
        device_->SetTexture(0, nullptr);
        device_->EndScene();
        return d3d9test::ReadTarget(device_);
    }

    // Loads of the given textures settle (nothing left in "not loaded") within a minute.
    bool WaitAllHandled(const std::vector<TTextureHandle>& textures) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (const TTextureHandle& texture : textures) {
            while (texture->GetLoadState() == TAsset::kNotLoaded) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                manager_->FlushLoader();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    TRendererImpl* impl_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
};

TEST_F(TextureStressTest, QueuedAndImmediateLoadsFinishWhileFramesDrawAndTheDeviceResets) {
    std::vector<TTextureHandle> textures(kTextureCount);
    std::vector<TTextureHandle> duringReset;
    // The second thread loads every tenth image at once, from the end backwards, racing the
    // queued loads of the same names from this thread, and goes on through the device reset.
    std::vector<TAssetHandle> otherThreadAssets;
    std::atomic<bool> otherDone{false};
    std::atomic<int> otherFailures{0};
    std::atomic<int> frames{0};
    std::atomic<bool> stop{false};
    std::thread other([&] {
        int k = 0;
        for (int i = kTextureCount - 1; i >= 0; i -= 10, ++k) {
            // One load every other frame, so that the loads span the reset (at about frame 13).
            while (frames.load() < 2 * k && !stop.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            TAssetHandle asset = manager_->LoadAsset(str(Name(i).c_str()), true, false);
            // Loaded, unless the reset has queued it again since (state 0 then).
            if (!asset || asset->GetLoadState() == TAsset::kLoadFailed) ++otherFailures;
            otherThreadAssets.push_back(asset);
        }
        otherDone = true;
    });

    // Inside the reset callback: queue loads of new images and load one at once.
    bool probed = false;
    bool lockHeldInReset = false;
    int lockCountBefore = -1;
    int lockCountAfter = -1;
    uint32_t immediateState = TAsset::kNotLoaded;
    std::shared_ptr<TResetProbe> probe = AddProbe();
    probe->onRestore = [&] {
        TMutex& lock = renderer_->GetData()->GetRenderLock();
        lockHeldInReset = lock.IsHeldByCurrentThread();
        for (int i = kTextureCount + 1; i < kImageCount; ++i) {
            duringReset.push_back(TTexture::Get(str(Name(i).c_str())));
        }
        lockCountBefore = lock.GetLockCount();
        TTextureHandle now = TSurfaceTexture::Get(str(Name(kTextureCount).c_str()), true);
        lockCountAfter = lock.GetLockCount();
        immediateState = now ? now->GetLoadState() : TAsset::kLoadFailed;
        duringReset.push_back(now);
        probed = true;
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int queued = 0;
    bool reset = false;
    bool allLoaded = false;
    bool missing = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // A batch of requests a frame: mostly queued, every seventh one immediate.
        for (int n = 0; n < 16 && queued < kTextureCount; ++n, ++queued) {
            const str name(Name(queued).c_str());
            if (queued % 7 == 3) {
                textures[queued] = TSurfaceTexture::Get(name, true);
            } else if (queued % 2 == 0) {
                textures[queued] = TTexture::Get(name);
            } else {
                textures[queued] =
                    std::dynamic_pointer_cast<TTexture>(manager_->LoadAsset(name, false, false));
            }
            if (!textures[queued]) {
                missing = true;
                break;
            }
        }
        if (missing) break;
        std::vector<TTextureHandle> drawn;
        int loaded = 0;
        for (int i = 0; i < queued; ++i) {
            if (textures[i]->GetLoadState() == TAsset::kLoaded) {
                ++loaded;
                if (drawn.size() < 7 && (i + frames) % 9 == 0) drawn.push_back(textures[i]);
            }
        }
        DrawFrame(drawn);
        manager_->FlushLoader();
        ++frames;
        if (!reset && queued >= kTextureCount / 2) {
            // Loads are in flight on the loader thread and waited for on the other thread.
            LoseAndResetDevice();
            reset = true;
        }
        const bool restLoaded = std::all_of(
            duringReset.begin(), duringReset.end(),
            [](const TTextureHandle& t) { return t && t->GetLoadState() == TAsset::kLoaded; });
        if (queued == kTextureCount && loaded == kTextureCount && otherDone.load() && reset &&
            restLoaded) {
            allLoaded = true;
            break;
        }
    }
    stop = true;
    other.join();
    ASSERT_FALSE(missing) << Name(queued);
    ASSERT_TRUE(reset);
    ASSERT_TRUE(probed);
    EXPECT_TRUE(lockHeldInReset);
    EXPECT_EQ(lockCountAfter, lockCountBefore);
    EXPECT_EQ(immediateState, TAsset::kLoaded);
    ASSERT_TRUE(allLoaded) << "not all loaded within 90 s after " << frames.load() << " frames";
    EXPECT_EQ(otherFailures.load(), 0);
    // The immediate loads on the second thread made the same textures this thread holds.
    for (const TAssetHandle& asset : otherThreadAssets) {
        const auto texture = std::dynamic_pointer_cast<TTexture>(asset);
        ASSERT_TRUE(texture);
        const std::string name = texture->GetName().c_str();
        const bool shared = std::any_of(textures.begin(), textures.end(),
                                        [&](const TTextureHandle& t) { return t == texture; });
        EXPECT_TRUE(shared) << name;
    }

    // Every texture holds its own image.
    std::vector<TTextureHandle> all = textures;
    // duringReset holds the immediate one (kTextureCount) last; put it back in name order.
    all.push_back(duringReset.back());
    all.insert(all.end(), duringReset.begin(), duringReset.end() - 1);
    ASSERT_EQ(all.size(), size_t(kImageCount));
    for (int i = 0; i < kImageCount; ++i) {
        SCOPED_TRACE(Name(i));
        ASSERT_TRUE(all[i]);
        ASSERT_EQ(all[i]->GetLoadState(), TAsset::kLoaded);
        const Image image = ReadTexture(all[i]);
        ASSERT_EQ(image.width, kSide);
        ASSERT_EQ(image.height, kSide);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                ASSERT_EQ(image.At(x, y) & 0xFFFFFFu, ExpectedAt(i, x) & 0xFFFFFFu)
                    << x << "," << y;
    }

    // And draws it through the renderer from its restored device texture: queued, immediate,
    // reset-crossing and reset-born ones side by side.
    const int picks[] = {0, 3, 1, kTextureCount / 2, kTextureCount - 1, kTextureCount, 171};
    std::vector<TTextureHandle> drawn;
    for (int i : picks) drawn.push_back(all[i]);
    const auto expectDrawn = [&](const d3d9test::Pixels& screen) {
        ASSERT_EQ(screen.width, uint32_t(kStressWidth));
        for (size_t k = 0; k < drawn.size(); ++k) {
            SCOPED_TRACE(Name(picks[k]));
            const uint32_t x0 = 4 + uint32_t(k) * 12;
            EXPECT_LE(d3d9test::ColorDistance(screen.At(x0 + 1, 6), LeftColour(picks[k])), 2);
            EXPECT_LE(d3d9test::ColorDistance(screen.At(x0 + 6, 9), RightColour(picks[k])), 2);
            EXPECT_EQ(screen.At(x0 + 9, 6), kBackground);
        }
        EXPECT_EQ(screen.At(50, 40), kBackground);
    };
    // The renderer first: raw device calls would set device state the renderer relies on.
    {
        SCOPED_TRACE("renderer");
        expectDrawn(DrawFrame(drawn, true));
    }
    {
        SCOPED_TRACE("device");
        expectDrawn(DrawDeviceTextures(drawn));
    }
}

// The reset callback holds the render lock for the whole restore: the loader thread, resumed by
// the reset, reaches the device only after it, while an immediate load made inside still gets
// served (its wait lets go of the lock and takes it back as often as it was held).
TEST_F(TextureStressTest, TheResetCallbackKeepsTheLoaderOffTheDevice) {
    auto toucher = std::make_shared<TDeviceToucher>();
    bool probed = false;
    bool held = false;
    bool ranDuringRestore = true;
    int countBefore = -1;
    int countAfter = -1;
    TTextureHandle immediate;
    std::shared_ptr<TResetProbe> probe = AddProbe();
    probe->onRestore = [&] {
        TMutex& lock = renderer_->GetData()->GetRenderLock();
        held = lock.IsHeldByCurrentThread();
        toucher->Load(false);
        // Time enough for the loader thread to reach the device, were it free to.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ranDuringRestore = toucher->ran.load();
        countBefore = lock.GetLockCount();
        immediate = TSurfaceTexture::Get(str(Name(0).c_str()), true);
        countAfter = lock.GetLockCount();
        probed = true;
    };
    LoseAndResetDevice();
    ASSERT_TRUE(probed);
    EXPECT_TRUE(held);
    EXPECT_FALSE(ranDuringRestore);
    EXPECT_GE(countBefore, 1);
    EXPECT_EQ(countAfter, countBefore);
    ASSERT_TRUE(immediate);
    EXPECT_EQ(immediate->GetLoadState(), TAsset::kLoaded);
    EXPECT_FALSE(renderer_->GetData()->GetRenderLock().IsHeldByCurrentThread());
    // After the callback the queued load goes through.
    (void)test_support::WaitUntil([&] { return toucher->ran.load(); });
    EXPECT_TRUE(toucher->ran.load());
}

// Restores (the platform's reset callback, again and again) racing loads of textures whose
// options and images decide their flags: every texture ends with the flags its own name and
// image give, and no restore reads a texture's flags while a load is changing them (what
// ThreadSanitizer checks when this runs under it).
TEST_F(TextureStressTest, RestoresRacingLoadsSeeWholeFlags) {
    const struct {
        const char* options;
        bool alpha;
        bool slow;
    } kKinds[] = {
        {"?noalpha", false, false},
        {"?alpha", true, false},
        {"?noalpha,mipmap", false, false},
        {"?slow,alpha", true, true},
    };
    std::vector<TTextureHandle> textures;
    std::vector<int> kinds;
    for (int i = 0; i < 160; ++i) {
        const int kind = i % 4;
        textures.push_back(TTexture::Get(str((Name(i) + kKinds[kind].options).c_str())));
        ASSERT_TRUE(textures.back());
        kinds.push_back(kind);
        if (i % 8 == 7) {
            ASSERT_EQ(VR50::OnDeviceReset(device_, nullptr, nullptr), win32::S_OK);
            manager_->FlushLoader();
        }
    }
    ASSERT_TRUE(WaitAllHandled(textures));
    for (size_t i = 0; i < textures.size(); ++i) {
        SCOPED_TRACE(textures[i]->GetName().c_str());
        ASSERT_EQ(textures[i]->GetLoadState(), TAsset::kLoaded);
        EXPECT_EQ(textures[i]->HasAlpha(), kKinds[kinds[i]].alpha);
        EXPECT_EQ(textures[i]->IsSlow(), kKinds[kinds[i]].slow);
        const Image image = ReadTexture(textures[i]);
        ASSERT_EQ(image.width, kSide);
        EXPECT_EQ(image.At(1, 1) & 0xFFFFFFu, LeftColour(int(i)) & 0xFFFFFFu);
    }
}

}  // namespace
}  // namespace texture_test
