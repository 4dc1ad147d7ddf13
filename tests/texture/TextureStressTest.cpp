// Hundreds of real image files loaded through the asset manager while the main thread draws
// frames through the renderer on the GL device, with immediate loads from the main thread and a
// second thread mixed in and one device loss and reset in the middle: every texture must load
// without a deadlock, hold its own pixels and draw them from its device texture afterwards.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../d3d9/d3d9_test_util.h"
#include "TextureTestSupport.h"
#include "core/RendererData.h"
#include "platform/D3DTextureData.h"
#include "platform/Renderer.h"
#include "platform/RendererImpl.h"

namespace texture_test {
namespace {

using namespace VR50;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kTextureCount = 300;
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

class TextureStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_texstress_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ClearPathTable();
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        OpenLogFile(root_.c_str());
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(win32::SelectBackend("sdl"));
        d3d9::SetForcedBackend("gl");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        // The asset manager first, as on the platform: the renderer's own device resources
        // register with it and come back through it after a reset.
        RegisterTextureAssetFactory();
        manager_ = std::make_unique<TAssetManager>();
        renderer_ = TRenderer::Instance();
        impl_ = renderer_->GetImpl();
        ASSERT_EQ(dxut::DXUTCreateWindow("texture stress test"), win32::S_OK);
        dxut::DXUTDeviceSettings ds;
        ds.d3d9.pp.Windowed = 1;
        ds.d3d9.pp.BackBufferWidth = kWidth;
        ds.d3d9.pp.BackBufferHeight = kHeight;
        ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
        device_ = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device_, nullptr);
        impl_->OnDeviceEvent(kDeviceCreated);
        impl_->SetTargetSize(kWidth, kHeight);
        impl_->OnDeviceEvent(kDeviceReset);
        impl_->OnDeviceEvent(kDeviceReady);
        renderer_->SetOption("initcache", "1");
        renderer_->SetOption("width", str::Format("%d", kWidth));
        renderer_->SetOption("height", str::Format("%d", kHeight));
        renderer_->PushViewport(TRect(0, 0, kWidth, kHeight));
        renderer_->PushClipRect(TRect(0, 0, kWidth, kHeight));
        manager_->FlushLoader();

        std::vector<uint32_t> pixels(kSide * kSide);
        for (int i = 0; i < kTextureCount; ++i) {
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x) pixels[y * kSide + x] = ExpectedAt(i, x);
            ASSERT_TRUE(SavePngImage(Name(i).c_str(), 1.0f, int(kSide), int(kSide), int(kSide * 4),
                                     pixels.data()));
        }
    }

    void TearDown() override {
        manager_.reset();
        TRenderer::DestroyInstance();
        d3d9::SetForcedBackend("");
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

    // A loss the framework notices at the next frame and resets, running the device callbacks
    // as the platform's do, on this thread. Textures restore after the reset callback (their
    // storage declines while the framework still reports the device lost).
    void LoseAndResetDevice() {
        Current() = this;
        dxut::DXUTSetCallbackD3D9DeviceLost(&OnLost);
        dxut::DXUTSetCallbackD3D9DeviceReset(&OnReset);
        dxut::DXUTSimulateDeviceLoss();
        dxut::DXUTRender3DEnvironment();
        dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
        Current() = nullptr;
        device_ = dxut::DXUTGetD3D9Device();
        manager_->RestoreAll();
        renderer_->SetOption("initcache", "1");
    }
    static TextureStressTest*& Current() {
        static TextureStressTest* current = nullptr;
        return current;
    }
    static void OnLost(void*) {
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceLost);
        if (Current()) Current()->manager_->ReleaseAll();
    }
    static win32::HRESULT OnReset(d3d9::IDirect3DDevice9*, const dxut::D3DSURFACE_DESC*, void*) {
        if (Current()) Current()->manager_->SetDeviceChanged();
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceReset);
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceReady);
        return win32::S_OK;
    }

    // One frame through the renderer drawing the textures side by side along the top row.
    void DrawFrame(const std::vector<TTextureHandle>& textures) {
        if (!renderer_->BeginDraw()) return;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        if (renderer_->Begin2d()) {
            float x = 4.0f;
            for (const TTextureHandle& texture : textures) {
                texture->Draw(TDrawSpec(TVec2(x, 4.0f), 1.0f, 1.0f, kDrawExplicitCenter));
                x += 12.0f;
            }
            renderer_->End2d();
        }
        renderer_->EndDraw(1);
    }

    // The textures' device textures side by side along the top row, drawn on the device itself,
    // and the frame read back.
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
            device_->SetTexture(0, DeviceTextureOf(texture));
            device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
            x += 12.0f;
        }
        device_->SetTexture(0, nullptr);
        device_->EndScene();
        return d3d9test::ReadTarget(device_);
    }

    static d3d9::IDirect3DTexture9* DeviceTextureOf(const TTextureHandle& texture) {
        auto surface = CastToSurfaceTexture(texture.get());
        return surface ? static_cast<TDxTextureData*>(surface->GetData())->GetDeviceTexture()
                       : nullptr;
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    TRendererImpl* impl_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
};

TEST_F(TextureStressTest, QueuedAndImmediateLoadsFinishWhileFramesDrawAndTheDeviceResets) {
    std::vector<TTextureHandle> textures(kTextureCount);
    // The second thread loads every tenth image at once, from the end backwards, racing the
    // queued loads of the same names from this thread.
    std::vector<TAssetHandle> otherThreadAssets;
    std::atomic<bool> otherDone{false};
    std::atomic<int> otherFailures{0};
    // Loads stand still across the device reset (see below): the thread parks on request.
    std::atomic<bool> hold{false};
    std::atomic<bool> parked{false};
    std::thread other([&] {
        for (int i = kTextureCount - 1; i >= 0; i -= 10) {
            while (hold.load()) {
                parked = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            parked = false;
            TAssetHandle asset = manager_->LoadAsset(str(Name(i).c_str()), true, false);
            if (!asset || asset->GetLoadState() != TAsset::kLoaded) ++otherFailures;
            otherThreadAssets.push_back(asset);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        otherDone = true;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int queued = 0;
    int frames = 0;
    bool reset = false;
    bool allLoaded = false;
    bool missing = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // A batch of requests a frame: mostly queued, every seventh one immediate.
        for (int n = 0; n < 12 && queued < kTextureCount; ++n, ++queued) {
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
            if (textures[i] && textures[i]->GetLoadState() == TAsset::kLoaded) {
                ++loaded;
                if (drawn.size() < 4 && (i + frames) % 9 == 0) drawn.push_back(textures[i]);
            }
        }
        DrawFrame(drawn);
        manager_->FlushLoader();
        ++frames;
        if (!reset && queued >= kTextureCount / 2) {
            // The reset's restore reads texture flags that a load in progress writes without a
            // common lock, so no load may be running while the device resets.
            hold = true;
            while (!parked.load() && !otherDone.load() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (int i = 0; i < queued; ++i) {
                while (textures[i]->GetLoadState() == TAsset::kNotLoaded &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            LoseAndResetDevice();
            hold = false;
            reset = true;
        }
        if (queued == kTextureCount && loaded == kTextureCount && otherDone.load()) {
            allLoaded = true;
            break;
        }
    }
    other.join();
    ASSERT_FALSE(missing) << Name(queued);
    ASSERT_TRUE(reset);
    ASSERT_TRUE(allLoaded) << "not all loaded within 60 s after " << frames << " frames";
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
    for (int i = 0; i < kTextureCount; ++i) {
        SCOPED_TRACE(Name(i));
        ASSERT_TRUE(textures[i]);
        ASSERT_EQ(textures[i]->GetLoadState(), TAsset::kLoaded);
        const Image image = ReadTexture(textures[i]);
        ASSERT_EQ(image.width, kSide);
        ASSERT_EQ(image.height, kSide);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                ASSERT_EQ(image.At(x, y) & 0xFFFFFFu, ExpectedAt(i, x) & 0xFFFFFFu)
                    << x << "," << y;
    }

    // And draws it from its restored device texture: some queued, immediate and reset-crossing ones
    // side by side.
    const int picks[] = {0, 3, 1, kTextureCount / 2, kTextureCount - 1, kTextureCount - 2, 171};
    std::vector<TTextureHandle> drawn;
    for (int i : picks) drawn.push_back(textures[i]);
    const d3d9test::Pixels screen = DrawDeviceTextures(drawn);
    ASSERT_EQ(screen.width, uint32_t(kWidth));
    for (size_t k = 0; k < drawn.size(); ++k) {
        SCOPED_TRACE(Name(picks[k]));
        const uint32_t x0 = 4 + uint32_t(k) * 12;
        EXPECT_LE(d3d9test::ColorDistance(screen.At(x0 + 1, 6), LeftColour(picks[k])), 2);
        EXPECT_LE(d3d9test::ColorDistance(screen.At(x0 + 6, 9), RightColour(picks[k])), 2);
        EXPECT_EQ(screen.At(x0 + 9, 6), kBackground);
    }
    EXPECT_EQ(screen.At(50, 40), kBackground);
}

}  // namespace
}  // namespace texture_test
