// Textures made, locked and filled on the loader thread, and their return after device loss.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "TextureTestSupport.h"
#include "core/assets/AssetLoader.h"
#include "core/assets/RendererData.h"
#include "core/base/Thread.h"
#include "platform/texture/D3DTextureData.h"
#include "support/Waiting.h"

namespace texture_test {
namespace {

using VR50::TAsset;
using VR50::TSurfaceTexture;
using VR50::TTexture;
using VR50::TTextureHandle;

// Gives a checkerboard of 2 x 2 pixel blocks, both colours opaque: (0,0) adds 0 + 0 and takes
// 0xFFE02080, (2,0) adds 1 + 0 and takes 0xFF20C040, and (2,2) adds up to 2, which is even, so it
// takes the first colour again. Neither colour is symmetric in its channels, so swapped red and
// blue would show.
uint32_t Stripes(uint32_t x, uint32_t y) {
    return (x / 2 + y / 2) % 2 ? 0xFF20C040u : 0xFFE02080u;
}

// An asset whose load makes a texture and fills it through a lock, on whatever thread loads it
// (the loader thread for a queued load). It records what it saw there.
class TTextureMaker : public TAsset {
public:
    // Answers false as soon as the texture cannot be made or locked. In that case holdsRenderLock
    // keeps its initial false.
    bool LoadData() override {
        onLoaderThread =
            VR50::TLoader::Instance() != nullptr && VR50::TLoader::Instance()->IsLoaderThread();
        texture = TTexture::Create(8, 8, true, VR50::kTextureManaged);
        if (!texture) return false;
        uint32_t* pixels = nullptr;
        uint32_t row = 0;
        if (!texture->Lock(&pixels, &row, VR50::kLockReadWrite)) return false;
        // While the lock is open this thread holds the render lock.
        holdsRenderLock = VR50::TRendererData::sInstance->GetRenderLock().GetOwnerThreadNumber() ==
                          VR50::GetThreadNumber();
        // Rows are stepped by the row length the lock gave back, not by the width of 8, because
        // the locked memory may have longer rows.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) pixels[y * row + x] = Stripes(x, y);
        texture->Unlock();
        return true;
    }
    // Keeps the texture alive after the load so that the test can draw it from the device's
    // thread.
    TTextureHandle texture;
    // This flag and the next are plain bools written by the loading thread, so a test should read
    // them only once the load state has left kNotLoaded.
    bool onLoaderThread = false;
    bool holdsRenderLock = false;
};

// With a real GL context (SDL's offscreen driver): device uploads are counted by the backend.
class TextureGlTest : public TextureTest {
protected:
    // SetUp of the base class passes this to SelectBackend. The override takes effect there
    // because SetUp runs after construction, when virtual calls reach the derived class.
    const char* WindowBackend() const override { return "sdl"; }

    // Draws the texture over the whole 64 x 64 back buffer and reads it back.
    Image DrawFullScreen(d3d9::IDirect3DTexture9* texture) {
        using namespace d3d9;
        struct V {
            float x, y, z, rhw;
            D3DCOLOR c;
            float u, v;
        };
        // The corners are moved by half a pixel because Direct3D 9 puts pixel centres at whole
        // coordinates. Pixel x then samples u = (x + 0.5) / 64: with an 8 texel wide texture,
        // pixel 7 falls at 7.5 / 8 in texel 0 and pixel 8 at 8.5 / 8 in texel 1, so each texel
        // covers exactly 8 pixels.
        const V quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                           {63.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                           {63.5f, 63.5f, 0, 1, 0xFFFFFFFFu, 1, 1},
                           {-0.5f, 63.5f, 0, 1, 0xFFFFFFFFu, 0, 1}};
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Point filtering gives each pixel the colour of one texel without blending, which the
        // exact comparison in the caller depends on.
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        // Takes the texture's colour alone, so the vertex colour has no part in the result.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTexture(0, texture);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
        device_->SetTexture(0, nullptr);
        device_->EndScene();
        Image out;
        IDirect3DSurface9* target = nullptr;
        // A failure here or in the copy below gives back an image without pixels, which the caller
        // notices by checking the pixel count.
        if (FAILED(device_->GetRenderTarget(0, &target))) return out;
        IDirect3DSurface9* copy = nullptr;
        // GetRenderTargetData copies only into a system memory surface of the target's own size
        // and format, hence the fixed 64 x 64 X8R8G8B8.
        if (SUCCEEDED(device_->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8,
                                                           D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(device_->GetRenderTargetData(target, copy))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                out.width = 64;
                out.height = 64;
                out.pixels.resize(64 * 64);
                // Copied row by row because Pitch, the distance between rows in bytes, may be more
                // than the 256 bytes of pixels in a row.
                for (int y = 0; y < 64; ++y) {
                    std::memcpy(&out.pixels[size_t(y) * 64],
                                static_cast<const char*>(locked.pBits) + size_t(y) * locked.Pitch,
                                64 * 4);
                }
                copy->UnlockRect();
            }
        }
        if (copy != nullptr) copy->Release();
        // GetRenderTarget handed out a reference, which has to be given back whether or not the
        // copy worked.
        target->Release();
        return out;
    }
};

// Answers null both for a texture that is not a surface texture and for one that has no device
// texture at the moment. The loss tests use the second case to see whether a texture was released
// or restored.
d3d9::IDirect3DTexture9* DeviceTextureOf(const TTextureHandle& texture) {
    auto surface = VR50::CastToSurfaceTexture(texture.get());
    return surface ? static_cast<VR50::TDxTextureData*>(surface->GetData())->GetDeviceTexture()
                   : nullptr;
}

TEST_F(TextureGlTest, TheLoaderThreadMakesAndFillsTexturesWithoutTouchingGl) {
    ASSERT_STREQ(d3d9::BackendName(device_), "gl");
    VR50::TRendererData rendererData;  // the render lock the loader takes
    // The baseline is taken before either load is queued, so an upload made by the loader thread
    // would show as a difference.
    const int uploadsBefore = d3d9::UploadCount(device_);

    // A file texture queued for the loader, and a texture made and locked there.
    const Image image = MakeImage(8, 8, Stripes);
    WritePng("stripes.png", image);
    TTextureHandle loaded = TTexture::Get(Scratch("stripes.png").c_str());
    auto maker = std::make_shared<TTextureMaker>();
    // Queues the load instead of running it here, so that LoadData runs on the loader thread.
    maker->Load(false);
    ASSERT_TRUE(WaitLoaded(loaded));
    (void)test_support::WaitUntil([&] { return maker->GetLoadState() != TAsset::kNotLoaded; });
    // The waits above end on a failed load as well, so success has to be checked separately.
    ASSERT_EQ(loaded->GetLoadState(), TAsset::kLoaded);
    ASSERT_EQ(maker->GetLoadState(), TAsset::kLoaded);
    EXPECT_TRUE(maker->onLoaderThread);
    EXPECT_TRUE(maker->holdsRenderLock);
    // Nothing reached GL yet: the pixels wait in the device layer's copies.
    EXPECT_EQ(d3d9::UploadCount(device_), uploadsBefore);

    // The first draw on this (the device's) thread uploads and shows them.
    for (const TTextureHandle& texture : {loaded, maker->texture}) {
        const int before = d3d9::UploadCount(device_);
        const Image drawn = DrawFullScreen(DeviceTextureOf(texture));
        EXPECT_GT(d3d9::UploadCount(device_), before);
        ASSERT_EQ(drawn.pixels.size(), 64u * 64u);
        // A step of 3 is smaller than the 8 pixels a texel covers, so every texel is sampled. At x
        // = 9 the expected colour comes from texel 9 / 8 = 1. Alpha is masked off because the
        // copy's X8 format does not carry it.
        for (uint32_t y = 0; y < 64; y += 3) {
            for (uint32_t x = 0; x < 64; x += 3) {
                ASSERT_EQ(drawn.At(x, y) & 0xFFFFFFu, Stripes(x / 8, y / 8) & 0xFFFFFFu)
                    << x << "," << y;
            }
        }
    }
}

// The two threads take turns through step: 1 says the other thread has tried its lock, 2 lets it
// unlock, and 3 says it has done so. The render lock is probed between 1 and 2, while the texture
// is still locked.
TEST_F(TextureTest, ALockHoldsTheRenderLockUntilUnlock) {
    VR50::TRendererData rendererData;
    TTextureHandle texture = TTexture::Create(4, 4, true, VR50::kTextureManaged);
    std::atomic<int> step{0};
    std::atomic<bool> lockedThere{false};
    std::thread other([&] {
        uint32_t* pixels = nullptr;
        uint32_t row = 0;
        // Stored before step becomes 1, so the main thread reads the finished result once it has
        // seen that value.
        lockedThere = texture->Lock(&pixels, &row, VR50::kLockReadWrite);
        step = 1;
        while (step.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        texture->Unlock();
        step = 3;
    });
    while (step.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(lockedThere);
    VR50::TMutex& renderLock = rendererData.GetRenderLock();
    // The attempt has to come from this thread: the mutex can be taken again by the thread that
    // already owns it, so a try on the other thread would prove nothing.
    EXPECT_FALSE(renderLock.Lock(20));  // held by the locking thread
    step = 2;
    while (step.load() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other.join();
    // Succeeds only if the texture's Unlock gave the render lock back completely. It is paired
    // with an Unlock because this attempt does take the lock.
    ASSERT_TRUE(renderLock.Lock(1000));
    renderLock.Unlock();
}

TEST_F(TextureTest, TexturesComeBackAfterDeviceLoss) {
    const Image picture = MakeImage(6, 4, Pattern);
    WritePng("picture.png", picture);
    // Both files are loaded at once rather than queued, so their pixels can be read as the
    // reference before the loss.
    TTextureHandle png = TSurfaceTexture::Get(Scratch("picture.png").c_str(), true);
    TTextureHandle jp2 = TSurfaceTexture::Get(CodecFixture("rgba.jp2").c_str(), true);
    TTextureHandle created = TTexture::Create(5, 5, true, VR50::kTextureManaged);
    TTextureHandle target = TTexture::Create(16, 16, true, VR50::kTextureRenderTarget);
    TTextureHandle dynamic = TTexture::Create(4, 4, true, VR50::kTextureDynamic);
    ASSERT_TRUE(png && jp2 && created && target && dynamic);
    // Filled with non-zero pixels first, so that the zeros found after the restore show that the
    // content was really lost.
    ASSERT_TRUE(FillTexture(created, Pattern));
    const Image pngBefore = ReadTexture(png);
    const Image jp2Before = ReadTexture(jp2);
    ASSERT_EQ(pngBefore.pixels, picture.pixels);

    // The order matters: the device is lost, the manager releases the device textures, the device
    // is reset, and only then are they made again. Direct3D 9 refuses a Reset while default pool
    // resources are still held.
    d3d9::SimulateDeviceLoss(device_);
    manager_->ReleaseAll();
    for (const TTextureHandle& t : {png, jp2, created, target, dynamic}) {
        EXPECT_EQ(DeviceTextureOf(t), nullptr);
    }
    // Made while the device is lost: a texture without device data until the reset.
    TTextureHandle duringLoss = TTexture::Create(3, 3, true, VR50::kTextureManaged);
    ASSERT_TRUE(duringLoss);
    EXPECT_EQ(DeviceTextureOf(duringLoss), nullptr);
    EXPECT_EQ(duringLoss->GetWidth(), 3u);

    d3d9::D3DPRESENT_PARAMETERS pp = dxut::DXUTGetD3D9PresentParameters();
    ASSERT_EQ(device_->Reset(&pp), d3d9::D3D_OK);  // nothing of the default pool survived
    manager_->RestoreAll();
    // Only the PNG goes back to being loaded from its file, so it is the one to wait for before
    // the device textures are checked.
    ASSERT_TRUE(WaitLoaded(png));

    for (const TTextureHandle& t : {png, jp2, created, target, dynamic, duringLoss}) {
        EXPECT_NE(DeviceTextureOf(t), nullptr);
    }
    // From a file: read again. Kept pixels (JPEG-2000): uploaded again without a load.
    EXPECT_EQ(png->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(ReadTexture(png).pixels, pngBefore.pixels);
    EXPECT_EQ(ReadTexture(jp2).pixels, jp2Before.pixels);
    // Made in memory: back, but cleared.
    for (uint32_t p : ReadTexture(created).pixels) EXPECT_EQ(p, 0u);
    EXPECT_TRUE(FillTexture(duringLoss, Pattern));
}

// Accepts formats this device cannot make, so that every texture creation fails.
class TForeignFormats : public d3d9::IDirect3D9 {
public:
    using UINT = d3d9::UINT;
    using HRESULT = d3d9::HRESULT;
    // The object lives on the test's stack, so references are not counted and Release never
    // deletes it.
    d3d9::ULONG AddRef() override { return 1; }
    d3d9::ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT, d3d9::DWORD, d3d9::D3DADAPTER_IDENTIFIER9*) override {
        return d3d9::D3DERR_INVALIDCALL;
    }
    HRESULT GetAdapterDisplayMode(UINT, d3d9::D3DDISPLAYMODE*) override {
        return d3d9::D3DERR_INVALIDCALL;
    }
    HRESULT CheckDeviceType(UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT, d3d9::D3DFORMAT,
                            d3d9::BOOL) override {
        return d3d9::D3D_OK;
    }
    HRESULT CheckDeviceFormat(UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT, d3d9::DWORD,
                              d3d9::D3DRESOURCETYPE, d3d9::D3DFORMAT format) override {
        // Only the two formats with red and blue swapped are accepted, which steers ChooseFormats
        // to them.
        return format == d3d9::D3DFMT_A8B8G8R8 || format == d3d9::D3DFMT_X8B8G8R8
                   ? d3d9::D3D_OK
                   : d3d9::D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT, d3d9::BOOL,
                                       d3d9::D3DMULTISAMPLE_TYPE, d3d9::DWORD*) override {
        return d3d9::D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT, d3d9::D3DFORMAT,
                                   d3d9::D3DFORMAT) override {
        return d3d9::D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT, d3d9::D3DDEVTYPE, d3d9::D3DCAPS9*) override {
        return d3d9::D3DERR_INVALIDCALL;
    }
    HRESULT CreateDevice(UINT, d3d9::D3DDEVTYPE, d3d9::HWND, d3d9::DWORD,
                         d3d9::D3DPRESENT_PARAMETERS*, d3d9::IDirect3DDevice9**) override {
        return d3d9::D3DERR_NOTAVAILABLE;
    }
};

TEST_F(TextureTest, ARestoreThatCannotMakeTheTextureIsLogged) {
    // Width and height differ so that the logged "5x7" also shows their order.
    TTextureHandle created = TTexture::Create(5, 7, true, VR50::kTextureManaged);
    ASSERT_TRUE(created);
    d3d9::SimulateDeviceLoss(device_);
    manager_->ReleaseAll();
    d3d9::D3DPRESENT_PARAMETERS pp = dxut::DXUTGetD3D9PresentParameters();
    ASSERT_EQ(device_->Reset(&pp), d3d9::D3D_OK);
    TForeignFormats foreign;
    // Done after the reset and before RestoreAll, so the texture is released normally and only
    // making it again fails.
    ASSERT_TRUE(VR50::TDxTextureData::ChooseFormats(&foreign, 0, d3d9::D3DDEVTYPE_HAL,
                                                    d3d9::D3DFMT_X8R8G8B8));
    manager_->RestoreAll();
    EXPECT_EQ(DeviceTextureOf(created), nullptr);
    EXPECT_TRUE(LogHas("TDxTextureData::Restore: Failed to restore 5x7 texture"));
    EXPECT_TRUE(LogHas("DX Error: "));
    // With the device's own formats the next restore brings it back.
    ASSERT_TRUE(VR50::TDxTextureData::ChooseFormats(d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION), 0,
                                                    d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
    // No second loss is needed: the failed restore left the texture known to the manager, so
    // another RestoreAll tries it again.
    manager_->RestoreAll();
    EXPECT_NE(DeviceTextureOf(created), nullptr);
}

}  // namespace
}  // namespace texture_test
