// Textures, render targets, loss and reset, shader programs on the GL backend; the null backend
// and call recording without GL.
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/base/Log.h"
#include "d3d9_test_util.h"
#include "support/DeviceBackend.h"

namespace d3d9test {
namespace {

void Fill(IDirect3DTexture9* tex, std::uint32_t (*f)(UINT x, UINT y)) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x] =
                f(x, y);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
}

class Resources : public DeviceTest {
protected:
    void DrawTextured(IDirect3DBaseTexture9* tex, float x0, float y0, float x1, float y1) {
        Plain2d();
        device_->SetTexture(0, tex);
        DrawQuad(device_, x0, y0, x1, y1, 0xFFFFFFFFu);
        device_->SetTexture(0, nullptr);
    }
};

// The loader thread creates and fills a managed texture; only the render thread touches GL.
TEST_F(Resources, ManagedTextureFilledOnAnotherThreadIsUploadedAtFirstDraw) {
    int uploadsBefore = UploadCount(device_);
    IDirect3DTexture9* tex = nullptr;
    bool glOnWorker = true;
    HRESULT created = win32::E_FAIL;
    std::thread worker([&] {
        glOnWorker = SDL_GL_GetCurrentContext() != nullptr;
        created =
            device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        if (SUCCEEDED(created))
            Fill(tex, [](UINT x, UINT y) { return 0xFF000000u | x << 20 | y << 4; });
    });
    worker.join();
    ASSERT_EQ(created, D3D_OK);
    EXPECT_FALSE(glOnWorker);  // any GL call there would have had no context
    EXPECT_EQ(UploadCount(device_), uploadsBefore);

    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawTextured(tex, 0, 0, 16, 16);
    Pixels p = ReadTarget(device_);
    EXPECT_EQ(UploadCount(device_), uploadsBefore + 1);
    EXPECT_EQ(p.At(3, 5), 0xFF000000u | 3u << 20 | 5u << 4);
    EXPECT_EQ(p.At(15, 15), 0xFF000000u | 15u << 20 | 15u << 4);

    // A second fill on the worker shows at the next draw; an unchanged texture is not sent again.
    DrawTextured(tex, 0, 0, 16, 16);
    EXPECT_EQ(UploadCount(device_), uploadsBefore + 1);
    std::thread again([&] { Fill(tex, [](UINT, UINT) { return 0xFF00FF00u; }); });
    again.join();
    DrawTextured(tex, 0, 0, 16, 16);
    device_->EndScene();
    p = ReadTarget(device_);
    EXPECT_EQ(UploadCount(device_), uploadsBefore + 2);
    EXPECT_EQ(p.At(3, 5), 0xFF00FF00u);

    // Released on the worker too: its GL name is deleted by the next call on this thread.
    std::thread release([&] { tex->Release(); });
    release.join();
    device_->BeginScene();
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    device_->EndScene();
}

// Only what a lock or AddDirtyRect marks goes to the GPU copy: texels written under
// D3DLOCK_NO_DIRTY_UPDATE stay unseen until a dirty rectangle covers them, a rectangle lock
// sends its rectangle, and a lock of another level sends nothing of level 0.
// Memory holds about one copy of a managed texture: the loader's images wait for their upload
// packed, and once uploaded every managed texture keeps only a packed copy, which locks on any
// thread and the restore after a loss read. A texture written again after its upload keeps its
// pixels for the next write.
TEST_F(Resources, ManagedTexturesKeepOnlyAPackedCopyOnceUploaded) {
    constexpr UINT kW = 128, kH = 64;
    constexpr std::size_t kBytes = std::size_t(kW) * kH * 4;
    // Flat art: a transparent margin, a filled band with an outline, a row of detail.
    auto art = [](UINT x, UINT y) -> std::uint32_t {
        if (y < 16) return 0u;
        if (y == 16 || y == kH - 1) return 0xFF202020u;
        if (y == 40) return 0xFF000000u | (x * 0x010203u & 0xFFFFFFu);
        return 0xFF3366CCu;
    };
    auto copies = [this]() { return TextureCopies(device_); };
    const TextureCopyBytes base = copies();

    IDirect3DTexture9* loaded = nullptr;
    std::thread loader([&] {
        ASSERT_EQ(device_->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &loaded,
                                         nullptr),
                  D3D_OK);
        Fill(loaded, art);
    });
    loader.join();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(copies().pixels, base.pixels);
    const std::size_t packed = copies().packed - base.packed;
    EXPECT_GT(packed, 0u);
    EXPECT_LT(packed, kBytes / 8);

    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawTextured(loaded, 0, 0, kW, kH);
    device_->EndScene();
    Pixels shown = ReadTarget(device_);
    EXPECT_EQ(shown.At(5, 20), 0xFF3366CCu);
    EXPECT_EQ(shown.At(7, 40), art(7, 40));
    EXPECT_EQ(copies().pixels, base.pixels);
    EXPECT_EQ(copies().packed - base.packed, packed);

    // Made and written on the render thread: pixels until the upload, packed after it.
    IDirect3DTexture9* own = nullptr;
    ASSERT_EQ(device_->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &own, nullptr),
              D3D_OK);
    Fill(own, art);
    EXPECT_EQ(copies().pixels - base.pixels, kBytes);
    device_->BeginScene();
    DrawTextured(own, 0, 0, kW, kH);
    device_->EndScene();
    EXPECT_EQ(copies().pixels, base.pixels);
    EXPECT_EQ(copies().packed - base.packed, 2 * packed);

    // Written twice before its first draw (made cleared, then drawn into, as a glyph page is):
    // likely to be written again, it keeps its pixels.
    IDirect3DTexture9* page = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &page, nullptr),
        D3D_OK);
    Fill(page, [](UINT, UINT) { return 0u; });
    Fill(page, art);
    device_->BeginScene();
    DrawTextured(page, 0, 0, kW, kH);
    device_->EndScene();
    EXPECT_EQ(copies().pixels - base.pixels, kBytes);
    // A frame's draws are held until it is shown and kept to be matched against the next
    // frame's; they hold their textures until then.
    page->Release();
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(copies().pixels, base.pixels);

    // A read on another thread unpacks for the lock only.
    std::uint32_t read = 0;
    std::thread reader([&] {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(loaded->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        read = static_cast<const std::uint32_t*>(lr.pBits)[40 * (lr.Pitch / 4) + 9];
        ASSERT_EQ(loaded->UnlockRect(0), D3D_OK);
    });
    reader.join();
    EXPECT_EQ(read, art(9, 40));
    EXPECT_EQ(copies().pixels, base.pixels);

    // A loss restores the GPU copy from the packed one.
    const int uploads = UploadCount(device_);
    SimulateDeviceLoss(device_);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawTextured(loaded, 0, 0, kW, kH);
    device_->EndScene();
    EXPECT_EQ(UploadCount(device_), uploads + 1);
    EXPECT_EQ(ReadTarget(device_).At(7, 40), art(7, 40));

    // Written after its upload: the change shows, and the pixels stay for the next write.
    D3DLOCKED_RECT lr;
    const RECT corner{0, 0, 4, 4};
    ASSERT_EQ(loaded->LockRect(0, &lr, &corner, 0), D3D_OK);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            static_cast<std::uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = 0xFFFF0000u;
    ASSERT_EQ(loaded->UnlockRect(0), D3D_OK);
    device_->BeginScene();
    DrawTextured(loaded, 0, 0, kW, kH);
    device_->EndScene();
    shown = ReadTarget(device_);
    EXPECT_EQ(shown.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(shown.At(7, 40), art(7, 40));
    EXPECT_EQ(copies().pixels - base.pixels, kBytes);
    own->Release();
    loaded->Release();
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(copies().pixels, base.pixels);
}

TEST_F(Resources, ManagedTexturesUploadOnlyTheirDirtyRectangles) {
    constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    Fill(tex, [](UINT, UINT) { return 0xFFFF0000u; });
    auto draw = [&] {
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        DrawTextured(tex, 0, 0, 32, 32);
        device_->EndScene();
        return ReadTarget(device_);
    };
    auto write = [&](UINT level, const RECT* rect, DWORD flags, std::uint32_t colour) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(level, &lr, rect, flags), D3D_OK);
        const UINT w = rect ? UINT(rect->right - rect->left) : 32u >> level;
        const UINT h = rect ? UINT(rect->bottom - rect->top) : 32u >> level;
        for (UINT y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(lr.pBits) +
                                                         std::size_t(y) * lr.Pitch);
            std::fill(row, row + w, colour);
        }
        ASSERT_EQ(tex->UnlockRect(level), D3D_OK);
    };
    EXPECT_EQ(draw().At(20, 20), kRed);

    write(0, nullptr, D3DLOCK_NO_DIRTY_UPDATE, kGreen);
    write(1, nullptr, 0, kWhite);
    Pixels p = draw();
    EXPECT_EQ(p.At(20, 20), kRed);

    const RECT middle{8, 8, 16, 16};
    ASSERT_EQ(tex->AddDirtyRect(&middle), D3D_OK);
    p = draw();
    EXPECT_EQ(p.At(8, 8), kGreen);
    EXPECT_EQ(p.At(15, 15), kGreen);
    EXPECT_EQ(p.At(7, 8), kRed);
    EXPECT_EQ(p.At(16, 15), kRed);
    EXPECT_EQ(p.At(20, 20), kRed);

    const RECT corner{0, 0, 4, 4};
    write(0, &corner, 0, kWhite);
    p = draw();
    EXPECT_EQ(p.At(0, 0), kWhite);
    EXPECT_EQ(p.At(3, 3), kWhite);
    EXPECT_EQ(p.At(4, 0), kRed);
    EXPECT_EQ(p.At(20, 20), kRed);

    ASSERT_EQ(tex->AddDirtyRect(nullptr), D3D_OK);
    p = draw();
    EXPECT_EQ(p.At(20, 20), kGreen);
    EXPECT_EQ(p.At(0, 0), kWhite);
    const RECT inverted{4, 4, 2, 2};
    EXPECT_EQ(tex->AddDirtyRect(&inverted), D3DERR_INVALIDCALL);
    tex->Release();
}

// Under the headless window backend there is no GL context: the device runs on the null
// backend and the framework's life cycle still works.
class HeadlessWindow : public DeviceTest {
protected:
    const char* Backend() const override { return "null"; }
};

TEST_F(HeadlessWindow, DeviceUsesTheNullBackend) {
    EXPECT_STREQ(BackendName(device_), "null");
    device_->BeginScene();
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(DrawQuad(device_, 0, 0, 8, 8, 0xFFFFFFFFu), D3D_OK);
    device_->EndScene();
    EXPECT_EQ(ReadTarget(device_).At(40, 40), 0xFF336699u);
    dxut::DXUTRender3DEnvironment();  // presents through the hook
    EXPECT_EQ(dxut::DXUTGetD3D9Device(), device_);
}

TEST_F(Resources, LockRulesOfTexturesAndSurfaces) {
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
        D3D_OK);
    EXPECT_EQ(managed->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc;
    ASSERT_EQ(managed->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT lr;
    RECT sub{2, 1, 4, 3};
    ASSERT_EQ(managed->LockRect(0, &lr, &sub, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 32);
    D3DLOCKED_RECT again;
    EXPECT_EQ(managed->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    EXPECT_EQ(managed->UnlockRect(0), D3DERR_INVALIDCALL);
    RECT outside{0, 0, 9, 4};
    EXPECT_EQ(managed->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);

    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    HRESULT fromWorker = D3D_OK;
    std::thread worker([&] { fromWorker = rt->LockRect(0, &lr, nullptr, 0); });
    worker.join();
    EXPECT_EQ(fromWorker, D3DERR_INVALIDCALL);  // a render target is read back on its thread
    IDirect3DTexture9* bad = nullptr;
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(bad, nullptr);

    // A surface of a level shares the texture's reference count and pixels.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(managed->GetSurfaceLevel(1, &level), D3D_OK);
    ASSERT_EQ(level->LockRect(&lr, nullptr, 0), D3D_OK);
    static_cast<std::uint32_t*>(lr.pBits)[0] = 0x12345678u;
    level->UnlockRect();
    ASSERT_EQ(managed->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<std::uint32_t*>(lr.pBits)[0], 0x12345678u);
    managed->UnlockRect(1);
    managed->Release();
    level->Release();  // the last reference: texture and surface go together
    rt->Release();

    // Every face and level of a cube locks on its own (6 x 8 images here).
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(
        device_->CreateCubeTexture(128, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
        D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 8u);
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 7, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 4);
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 7, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 7, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 7), D3D_OK);
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 7), D3D_OK);
    cube->Release();
}

// The storage of a large managed texture that went serves the next managed texture of its
// shape: no new storage faulted in page by page, and the texture shows its own pixels. Render
// targets keep out (llvmpipe drew a target baked into a picture's old storage as that picture):
// a new target starts cleared.
TEST_F(Resources, StorageOfAGoneLargeTextureServesTheNextOfItsShape) {
    constexpr UINT kSide = 1024;  // 4 MB: 1,024 pages of new storage
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    // Draws go to GL at once: the change tracking keeps the textures of the frame before.
    SetChangeTracking(device_, false);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &screen), D3D_OK);
    // A target drawn into, then a managed texture's first draw, each released after.
    const auto target = [&](D3DCOLOR fill, long* made) {
        const long before = faults();
        IDirect3DTexture9* rt = nullptr;
        EXPECT_EQ(device_->CreateTexture(kSide, kSide, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        EXPECT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
        device_->BeginScene();
        EXPECT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
        Plain2d();
        DrawQuad(device_, 0, 0, 1, 1, 0xFF445566u);  // the first draw makes its storage
        *made = faults() - before;
        Pixels fresh = ReadTarget(device_);
        if (fill != 0) device_->Clear(0, nullptr, D3DCLEAR_TARGET, fill, 1.0f, 0);
        device_->EndScene();
        EXPECT_EQ(device_->SetRenderTarget(0, screen), D3D_OK);
        level->Release();
        rt->Release();
        return fresh;
    };
    long made = 0;
    (void)target(0xFF112233u, &made);
    const long newStorage = made;
    const Pixels second = target(0, &made);
    ASSERT_EQ(second.width, kSide);
    EXPECT_EQ(second.At(0, 0), 0xFF445566u);
    EXPECT_EQ(second.At(1, 0), 0u);
    EXPECT_EQ(second.At(kSide - 1, kSide - 1), 0u);

    const auto managed = [&](std::uint32_t (*f)(UINT, UINT), long* taken) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device_->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex,
                                         nullptr),
                  D3D_OK);
        Fill(tex, f);
        const long before = faults();
        tex->PreLoad();
        *taken = faults() - before;
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        DrawTextured(tex, 0, 0, 64, 64);
        device_->EndScene();
        tex->Release();
        return ReadTarget(device_);
    };
    long taken = 0;
    (void)managed([](UINT, UINT) { return 0xFFFF0000u; }, &taken);
    const Pixels drawn =
        managed([](UINT x, UINT) { return x < kSide / 2 ? 0xFF00FF00u : 0xFF0000FFu; }, &taken);
    EXPECT_EQ(drawn.At(3, 3), 0xFF00FF00u);
    EXPECT_EQ(drawn.At(60, 60), 0xFF0000FFu);
    EXPECT_LT(taken, newStorage / 4);
    screen->Release();
}

// A large texture's first draw makes its storage, and storage of another shape lets the spare
// storage of a gone texture go first: that must not take the target from under the draw. A
// level's scenery baked so lost its first layers (the sky and the lawn from the scenery's atlas),
// and the screen's backdrop showed through the bake.
TEST_F(Resources, FirstDrawOfALargeTextureBesideSpareStorageLandsInItsTarget) {
    SetChangeTracking(device_, false);  // the gone texture dies at its release
    IDirect3DTexture9* gone = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gone, nullptr),
        D3D_OK);
    Fill(gone, [](UINT, UINT) { return 0xFFFF0000u; });
    device_->BeginScene();
    DrawTextured(gone, 0, 0, 8, 8);
    device_->EndScene();
    gone->Release();  // its storage waits as a spare

    IDirect3DTexture9* atlas = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(512, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &atlas, nullptr),
        D3D_OK);
    Fill(atlas, [](UINT, UINT) { return 0xFF00FF00u; });
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &screen), D3D_OK);
    device_->BeginScene();
    ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawTextured(atlas, 0, 0, 32, 32);  // the atlas's first draw
    DrawTextured(atlas, 32, 32, 64, 64);
    const Pixels baked = ReadTarget(device_);
    device_->EndScene();
    ASSERT_EQ(device_->SetRenderTarget(0, screen), D3D_OK);
    ASSERT_EQ(baked.width, 64u);
    EXPECT_EQ(baked.At(8, 8), 0xFF00FF00u) << "the first draw is lost";
    EXPECT_EQ(baked.At(40, 40), 0xFF00FF00u);
    EXPECT_EQ(baked.At(40, 8), 0u);
    screen->Release();
    level->Release();
    rt->Release();
    atlas->Release();
}

// PreLoad makes a managed texture's GPU copy at once, with its pixels, so that its first draw
// uploads nothing; a render target and a texture of another pool are left alone.
TEST_F(Resources, PreLoadMakesAManagedTexturesGpuCopyBeforeItsFirstDraw) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    Fill(tex, [](UINT x, UINT y) { return 0xFF000000u | (x * 0x0401u + y * 0x040000u); });
    IDirect3DTexture9* system = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
        D3D_OK);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    const int uploads = UploadCount(device_);
    system->PreLoad();
    rt->PreLoad();
    EXPECT_EQ(UploadCount(device_), uploads);
    tex->PreLoad();
    EXPECT_EQ(UploadCount(device_), uploads + 1);
    tex->PreLoad();  // nothing changed since
    EXPECT_EQ(UploadCount(device_), uploads + 1);

    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    Plain2d();
    device_->SetTexture(0, tex);
    DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
    device_->SetTexture(0, nullptr);
    device_->EndScene();
    const Pixels drawn = ReadTarget(device_);
    EXPECT_EQ(UploadCount(device_), uploads + 1);
    EXPECT_EQ(drawn.At(5, 7), 0xFF000000u | (5 * 0x0401u + 7 * 0x040000u));
    tex->Release();
    system->Release();
    rt->Release();
}

// At a new screen, large managed textures no draw sampled for the given time, nor in this frame,
// give up their GL copy at once and come back with their pixels when drawn; one drawn in this
// frame stays, and so does one written more than once (a glyph page, made ahead of its use).
TEST_F(Resources, IdleTexturesCanBeLetGoAtOnce) {
    constexpr UINT kLarge = 512;
    auto make = [this](std::uint32_t (*f)(UINT, UINT), int writes) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device_->CreateTexture(kLarge, kLarge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         &tex, nullptr),
                  D3D_OK);
        for (int i = 0; tex && i < writes; ++i) Fill(tex, f);
        return tex;
    };
    auto oldArt = [](UINT x, UINT y) { return 0xFF000000u | (x * 0x0103u + y * 0x010900u); };
    auto nowArt = [](UINT x, UINT y) { return 0xFF800000u | ((x ^ y) & 0xFFu); };
    IDirect3DTexture9* old = make(oldArt, 1);
    IDirect3DTexture9* now = make(nowArt, 1);
    IDirect3DTexture9* page = make(nowArt, 2);
    ASSERT_TRUE(old && now && page);
    device_->BeginScene();
    DrawTextured(old, 0, 0, 32, 32);
    DrawTextured(page, 32, 0, 64, 32);
    device_->EndScene();
    const Pixels first = ReadTarget(device_);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    device_->BeginScene();
    DrawTextured(now, 0, 32, 64, 64);
    EvictIdleTextures(device_, 0);
    const int uploads = UploadCount(device_);
    DrawTextured(page, 32, 0, 64, 32);
    DrawTextured(now, 0, 32, 64, 64);
    EXPECT_EQ(UploadCount(device_), uploads) << "the page and the texture of this frame stayed";
    DrawTextured(old, 0, 0, 32, 32);
    device_->EndScene();
    const Pixels again = ReadTarget(device_);
    EXPECT_EQ(UploadCount(device_), uploads + 1) << "the idle texture came back";
    for (UINT y = 0; y < 32; ++y) {
        for (UINT x = 0; x < 64; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            ASSERT_EQ(again.At(x, y), first.At(x, y));
        }
    }
    old->Release();
    now->Release();
    page->Release();
}

// A large managed texture nothing draws for a while gives up its GL copy (llvmpipe keeps a whole
// copy of every texture it was given) and comes back from the CPU copy with the same pixels at
// its next draw. One drawn every frame stays, also while change tracking holds its unchanged
// draws back from GL, and so does a small one, one preloaded ahead of a first draw that comes
// after the wait (a scene's picture shown a minute in), and one preloaded, drawn and then left
// idle (a scene's picture shown now and then) until a new screen lets the idle ones go.
TEST_F(Resources, IdleLargeManagedTexturesComeBackFromTheirCpuCopy) {
    constexpr UINT kLarge = 512;  // 1 MiB: large enough to be evicted
    static_assert(std::size_t(kLarge) * kLarge * 4 >= kEvictableTextureBytes);
    constexpr UINT kSmall = 256;
    static_assert(std::size_t(kSmall) * kSmall * 4 < kEvictableTextureBytes);
    auto make = [this](UINT size, std::uint32_t (*f)(UINT, UINT)) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device_->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex,
                                         nullptr),
                  D3D_OK);
        if (tex) Fill(tex, f);
        return tex;
    };
    // Detail in every row and column, so that a wrong or missing upload shows.
    auto idleArt = [](UINT x, UINT y) { return 0xFF000000u | (x * 0x0103u + y * 0x010900u); };
    auto busyArt = [](UINT x, UINT y) { return 0xFF800000u | ((x ^ y) & 0xFFu); };
    auto smallArt = [](UINT x, UINT y) { return 0xFF00FF00u | (x << 16 & 0xFF0000u) | y; };
    auto aheadArt = [](UINT x, UINT y) { return 0xFF0000FFu | ((x + 3 * y) & 0xFFu) << 8; };
    auto keptArt = [](UINT x, UINT y) { return 0xFFFF00FFu | ((5 * x + y) & 0xFFu) << 8; };
    IDirect3DTexture9* idle = make(kLarge, idleArt);
    IDirect3DTexture9* busy = make(kLarge, busyArt);
    IDirect3DTexture9* small = make(kSmall, smallArt);
    IDirect3DTexture9* ahead = make(kLarge, aheadArt);
    IDirect3DTexture9* kept = make(kLarge, keptArt);
    ASSERT_TRUE(idle && busy && small && ahead && kept);
    // Each drawn at its own size with its top-left corner at (left, top): the busy texture
    // shows in the top-left quarter of the 64 x 64 target, the idle one in the right half, the
    // small one in the bottom-left quarter.
    auto draw = [this](IDirect3DTexture9* tex, float left, float top, UINT size) {
        Plain2d();
        device_->SetTexture(0, tex);
        DrawQuad(device_, left, top, left + float(size), top + float(size), 0xFFFFFFFFu);
        device_->SetTexture(0, nullptr);
    };
    auto frame = [&](bool all) {
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw(busy, -32, -32, kLarge);
        if (all) {
            draw(idle, 32, 0, kLarge);
            draw(small, 0, 32, kSmall);
        }
        device_->EndScene();
    };
    frame(true);
    const Pixels first = ReadTarget(device_);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const int preloads = UploadCount(device_);
    ahead->PreLoad();
    kept->PreLoad();
    const int uploads = UploadCount(device_);
    EXPECT_EQ(uploads, preloads + 2);
    // The kept texture's first draw, before the wait.
    device_->BeginScene();
    draw(kept, 0, 0, kLarge);
    device_->EndScene();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(UploadCount(device_), uploads);

    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < kManagedIdleFrames; ++i) {
        frame(false);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kManagedIdleMs + 100));
    for (std::uint64_t i = 0; i < 2 * kEvictionCheckFrames; ++i) {
        frame(false);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(UploadCount(device_), uploads);  // the busy texture stayed

    frame(true);
    const Pixels again = ReadTarget(device_);
    EXPECT_EQ(UploadCount(device_), uploads + 1);  // the idle texture alone came back
    ASSERT_EQ(again.width, first.width);
    for (UINT y = 0; y < first.height; ++y) {
        for (UINT x = 0; x < first.width; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            ASSERT_EQ(again.At(x, y), first.At(x, y));
        }
    }
    // The drawn texels are the textures' own (the comparison above holds for any pixels).
    EXPECT_EQ(first.At(40, 10), idleArt(8, 10));
    EXPECT_EQ(first.At(10, 40), smallArt(10, 8));
    EXPECT_EQ(first.At(10, 10), busyArt(42, 42));

    // The preloaded texture's first draw finds its GL copy.
    device_->BeginScene();
    draw(ahead, 0, 0, kLarge);
    device_->EndScene();
    const Pixels aheadDrawn = ReadTarget(device_);
    EXPECT_EQ(UploadCount(device_), uploads + 1);
    EXPECT_EQ(aheadDrawn.At(5, 9), aheadArt(5, 9));
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The preloaded texture drawn before the wait finds its GL copy too; a new screen lets it
    // go with the other idle ones, and it comes back at its next draw.
    auto drawKept = [&] {
        device_->BeginScene();
        draw(kept, 0, 0, kLarge);
        device_->EndScene();
        const Pixels drawn = ReadTarget(device_);
        EXPECT_EQ(drawn.At(7, 3), keptArt(7, 3));
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    drawKept();
    EXPECT_EQ(UploadCount(device_), uploads + 1) << "the kept texture was made again";
    EvictIdleTextures(device_, 0);
    drawKept();
    EXPECT_EQ(UploadCount(device_), uploads + 2);
    kept->Release();
    ahead->Release();
    idle->Release();
    busy->Release();
    small->Release();
}

// Draw into a render-target texture, read it back, then draw it onto the screen.
TEST_F(Resources, RenderTargetTextureDrawnIntoReadBackAndDrawn) {
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* screen = nullptr;
    IDirect3DSurface9* screenDepth = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &screen), D3D_OK);
    ASSERT_EQ(device_->GetDepthStencilSurface(&screenDepth), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(32, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 1,
                                                 &depth, nullptr),
              D3D_OK);

    device_->BeginScene();
    ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
    D3DVIEWPORT9 vp;
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);  // a new target resets the viewport to its size
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80102030u, 1.0f, 0),
              D3D_OK);
    Plain2d();
    DrawQuad(device_, 8, 0, 24, 16, 0xFFFF8000u);
    Pixels inside = ReadTarget(device_);
    ASSERT_EQ(inside.width, 32u);
    EXPECT_EQ(inside.At(0, 0), 0x80102030u);  // alpha kept in an A8R8G8B8 target
    EXPECT_EQ(inside.At(8, 0), 0xFFFF8000u);
    EXPECT_EQ(inside.At(23, 15), 0xFFFF8000u);
    EXPECT_EQ(inside.At(24, 15), 0x80102030u);
    EXPECT_EQ(inside.At(8, 16), 0x80102030u);

    // Locking the target reads it back; what a lock writes is what the texture draws next.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3D_OK);
    auto* row = static_cast<std::uint32_t*>(lr.pBits);
    EXPECT_EQ(row[8], 0xFFFF8000u);
    EXPECT_EQ(row[0], 0x80102030u);
    row[0] = 0xFF00FFFFu;
    ASSERT_EQ(rt->UnlockRect(0), D3D_OK);

    ASSERT_EQ(device_->SetRenderTarget(0, screen), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(screenDepth), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawTextured(rt, 16, 16, 48, 48);
    device_->EndScene();
    Pixels out = ReadTarget(device_);
    EXPECT_EQ(out.At(16 + 8, 16), 0xFFFF8000u);
    EXPECT_EQ(out.At(16, 16), 0xFF00FFFFu);  // the pixel the lock wrote
    EXPECT_EQ(out.At(17, 16), 0xFF102030u);  // the screen has no alpha
    EXPECT_EQ(out.At(15, 16), 0xFF000000u);
    ExpectMatchesReference(out, "render_target_drawn");

    depth->Release();
    screenDepth->Release();
    screen->Release();
    level->Release();
    rt->Release();
}

// Device loss: the framework runs lost and reset; managed textures come back from their copies,
// default-pool objects must be released before the reset and made again by their owner.
struct LossRecorder {
    std::vector<std::string> events;
    IDirect3DTexture9* rt = nullptr;
};

HRESULT OnReset(IDirect3DDevice9* d, const D3DSURFACE_DESC*, void* ctx) {
    auto* r = static_cast<LossRecorder*>(ctx);
    r->events.push_back("reset");
    return d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                            &r->rt, nullptr);
}
void OnLost(void* ctx) {
    auto* r = static_cast<LossRecorder*>(ctx);
    r->events.push_back("lost");
    if (r->rt) r->rt->Release();
    r->rt = nullptr;
}

TEST_F(Resources, DeviceLossAndResetRestoreResources) {
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
        D3D_OK);
    Fill(managed, [](UINT, UINT) { return 0xFF3060C0u; });
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    device_->BeginScene();
    DrawTextured(managed, 0, 0, 4, 4);
    device_->EndScene();
    int uploads = UploadCount(device_);

    SimulateDeviceLoss(device_);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);  // drawing on a lost device is silently dropped
    EXPECT_EQ(DrawQuad(device_, 0, 0, 4, 4, 0xFFFFFFFFu), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);  // the render target is still alive
    rt->Release();
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawTextured(managed, 0, 0, 4, 4);
    device_->EndScene();
    EXPECT_EQ(UploadCount(device_), uploads + 1);
    EXPECT_EQ(ReadTarget(device_).At(2, 2), 0xFF3060C0u);

    // Through the framework: lost, then reset; the owner's render target is made again.
    LossRecorder rec;
    dxut::DXUTSetCallbackD3D9DeviceLost(OnLost, &rec);
    dxut::DXUTSetCallbackD3D9DeviceReset(OnReset, &rec);
    dxut::DXUTSimulateDeviceLoss();
    dxut::DXUTRender3DEnvironment();
    EXPECT_EQ(dxut::DXUTGetD3D9Device(), device_);  // reset, not made again
    EXPECT_EQ(rec.events, (std::vector<std::string>{"lost", "reset"}));
    ASSERT_NE(rec.rt, nullptr);
    dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
    rec.rt->Release();
    managed->Release();
}

// ---- shader programs ---------------------------------------------------------------------------

constexpr DWORD kTemp = 0, kInput = 1, kConst = 2, kTex = 3, kRast = 4, kTexOut = 6;
constexpr DWORD Reg(DWORD type, DWORD n) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | n;
}
constexpr DWORD Dst(DWORD type, DWORD n, DWORD mask = 0xF, bool sat = false) {
    return Reg(type, n) | mask << 16 | (sat ? 1u << 20 : 0u);
}
constexpr DWORD Src(DWORD type, DWORD n, DWORD swizzle = 0xE4, DWORD mod = 0) {
    return Reg(type, n) | swizzle << 16 | mod << 24;
}
DWORD F(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// The toon programs of the renderer, as tokens: normal, light directions and texture
// coordinate out of the vertex program; material x texture x shade x light colour in the pixel
// program.
std::vector<DWORD> ToonVertexProgram() {
    return {0xFFFE0101u,
            31,
            0x80000000u | 0,
            Dst(kInput, 0),
            31,
            0x80000000u | 3,
            Dst(kInput, 1),
            31,
            0x80000000u | 5,
            Dst(kInput, 2),
            20,
            Dst(kRast, 0),
            Src(kInput, 0),
            Src(kConst, 0),
            23,
            Dst(kTemp, 1, 0x7),
            Src(kInput, 1),
            Src(kConst, 4),
            8,
            Dst(kTemp, 1, 0x8),
            Src(kTemp, 1),
            Src(kTemp, 1),
            7,
            Dst(kTemp, 1, 0x8),
            Src(kTemp, 1, 0xFF),
            5,
            Dst(kTemp, 1),
            Src(kTemp, 1),
            Src(kTemp, 1, 0xFF),
            1,
            Dst(kTexOut, 0),
            Src(kTemp, 1),
            1,
            Dst(kTexOut, 1),
            Src(kConst, 7),
            1,
            Dst(kTexOut, 2),
            Src(kConst, 8),
            1,
            Dst(kTexOut, 3),
            Src(kInput, 2),
            0x0000FFFFu};
}
std::vector<DWORD> ToonPixelProgram() {
    return {0xFFFF0104u,
            81,
            Dst(kConst, 0),
            F(0),
            F(0),
            F(0),
            F(0.75f),
            81,
            Dst(kConst, 1),
            F(0),
            F(0),
            F(0),
            F(1),
            66,
            Dst(kTemp, 0),
            Src(kTex, 0),
            64,
            Dst(kTemp, 4, 0x7),
            Src(kTex, 1, 0xA4),
            64,
            Dst(kTemp, 5, 0x7),
            Src(kTex, 2, 0xA4),
            8,
            Dst(kTemp, 1, 0x1, true),
            Src(kTemp, 4),
            Src(kTemp, 0, 0xE4, 4),
            8,
            Dst(kTemp, 1, 0x2, true),
            Src(kTemp, 5),
            Src(kTemp, 0, 0xE4, 4),
            1,
            Dst(kTemp, 1, 0x4),
            Src(kConst, 1, 0x00),
            0x0000FFFDu,
            66,
            Dst(kTemp, 2),
            Src(kTemp, 1),
            66,
            Dst(kTemp, 3),
            Src(kTex, 3),
            5,
            Dst(kTemp, 0),
            Src(kConst, 2),
            Src(kTemp, 3),
            5,
            Dst(kTemp, 1, 0x7),
            Src(kTemp, 0),
            Src(kTemp, 2),
            1,
            Dst(kTemp, 0, 0x7),
            Src(kConst, 3),
            1,
            Dst(kTemp, 0, 0x8),
            Src(kConst, 1, 0xFF),
            5,
            Dst(kTemp, 0, 0x7),
            Src(kTemp, 0),
            Src(kTemp, 1),
            0x0000FFFFu};
}

TEST_F(Resources, ToonProgramsFromTokensShadeAMesh) {
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    std::vector<DWORD> vt = ToonVertexProgram();
    std::vector<DWORD> pt = ToonPixelProgram();
    ASSERT_EQ(device_->CreateVertexShader(vt.data(), &vs), D3D_OK);
    ASSERT_EQ(device_->CreatePixelShader(pt.data(), &ps), D3D_OK);
    UINT size = 0;
    ASSERT_EQ(ps->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, pt.size() * 4);

    // Cube map of the normal (0, 0, -1) everywhere, a flat grey shade, a coloured texture.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3D_OK);
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0), D3D_OK);
        for (int i = 0; i < 16; ++i) static_cast<std::uint32_t*>(lr.pBits)[i] = 0xFF808000u;
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    IDirect3DTexture9* shade = nullptr;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &shade, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    Fill(shade, [](UINT, UINT) { return 0xFF808080u; });
    Fill(tex, [](UINT, UINT) { return 0xFF40C080u; });

    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);

    const float vc[9][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},  {0, 0, 0, 1}, {1, 0, 0, 0},
                            {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 1}, {0, 0, -1, 1}};
    const float pc[2][4] = {{1.0f, 0.5f, 1.0f, 0.4f}, {1.0f, 1.0f, 0.5f, 1.0f}};
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, &vc[0][0], 9), D3D_OK);
    ASSERT_EQ(device_->SetPixelShaderConstantF(2, &pc[0][0], 2), D3D_OK);
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    device_->SetVertexDeclaration(decl);
    device_->SetTexture(0, cube);
    device_->SetTexture(2, shade);
    device_->SetTexture(3, tex);
    NVertex v[4] = {{-0.5f, 0.5f, 0.5f, 0, 0, -1, 0, 0},
                    {0.5f, 0.5f, 0.5f, 0, 0, -1, 1, 0},
                    {0.5f, -0.5f, 0.5f, 0, 0, -1, 1, 1},
                    {-0.5f, -0.5f, 0.5f, 0, 0, -1, 0, 1}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(NVertex)), D3D_OK);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    for (DWORD s : {0u, 2u, 3u}) device_->SetTexture(s, nullptr);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    // material (1, 0.5, 1) x texture (0.25, 0.75, 0.5) x shade 0.5 x light (1, 1, 0.5)
    std::uint32_t want = 0xFF000000u | 32u << 16 | 48u << 8 | 32u;
    EXPECT_LE(ColorDistance(p.At(32, 32), want), 2) << std::hex << p.At(32, 32);
    EXPECT_EQ(p.At(2, 2), 0xFF000000u);
    ExpectMatchesReference(p, "toon_quad");

    decl->Release();
    tex->Release();
    shade->Release();
    cube->Release();
    ps->Release();
    vs->Release();
}

TEST(Programs, TokensOutsideTheSubsetAreRefused) {
    auto shared = std::vector<DWORD>{0xFFFF0104u, 0x00000050u + 100, 0x0000FFFFu};  // opcode 180
    VR50::test::UseDeviceBackend("null");
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 8;
    IDirect3DDevice9* d = nullptr;
    ASSERT_EQ(
        Direct3DCreate9(D3D_SDK_VERSION)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d),
        D3D_OK);
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(d->CreatePixelShader(shared.data(), &ps), D3DERR_INVALIDCALL);
    std::vector<DWORD> vsAsPs = ToonVertexProgram();
    EXPECT_EQ(d->CreatePixelShader(vsAsPs.data(), &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps, nullptr);
    d->Release();
    VR50::test::UseDeviceBackend("");
}

// ---- the null backend
// ----------------------------------------------------------------------------

class NullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        VR50::test::UseDeviceBackend("null");
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 8;
        ASSERT_EQ(Direct3DCreate9(D3D_SDK_VERSION)
                      ->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_),
                  D3D_OK);
        EXPECT_STREQ(BackendName(device_), "null");
    }
    void TearDown() override {
        if (device_) device_->Release();
        VR50::test::UseDeviceBackend("");
    }
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(NullDevice, RecordsCallsInOrder) {
    SetRecording(device_, true);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    TVertex v[3] = {};
    device_->SetFVF(kTVertexFvf);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex));
    std::vector<RecordedCall> calls = RecordedCalls(device_);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].name, "SetRenderState");
    EXPECT_EQ(calls[0].args[0], std::uint64_t(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(calls[0].args[1], 1u);
    EXPECT_EQ(calls[2].name, "SetSamplerState");
    EXPECT_EQ(calls[2].args[2], std::uint64_t(D3DTEXF_LINEAR));
    EXPECT_EQ(calls[4].name, "DrawPrimitiveUP");
    EXPECT_EQ(calls[4].args[1], 1u);
    SetRecording(device_, false);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    EXPECT_EQ(RecordedCalls(device_).size(), 5u);
}

TEST_F(NullDevice, ClearsAndReadsBackWithoutGl) {
    D3DRECT r{4, 2, 8, 6};
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->Clear(1, &r, D3DCLEAR_TARGET, 0xFF445566u, 1.0f, 0), D3D_OK);
    Pixels p = ReadTarget(device_);
    ASSERT_EQ(p.width, 16u);
    EXPECT_EQ(p.At(3, 2), 0xFF112233u);
    EXPECT_EQ(p.At(4, 2), 0xFF445566u);
    EXPECT_EQ(p.At(7, 5), 0xFF445566u);
    EXPECT_EQ(p.At(8, 5), 0xFF112233u);
    EXPECT_EQ(UploadCount(device_), 0);
}

// New textures start transparent black, whatever size (large copies take pages of their own)
// and whatever a texture released before them held.
TEST_F(NullDevice, NewTexturesStartCleared) {
    const UINT sizes[][2] = {{8, 4}, {300, 200}, {1024, 1024}, {2048, 1536}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        for (int round = 0; round < 2; ++round) {
            IDirect3DTexture9* tex = nullptr;
            ASSERT_EQ(device_->CreateTexture(size[0], size[1], 1, 0, D3DFMT_A8R8G8B8,
                                             D3DPOOL_MANAGED, &tex, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
            size_t nonZero = 0;
            for (UINT y = 0; y < size[1]; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(
                    static_cast<std::uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
                for (UINT x = 0; x < size[0]; ++x) {
                    if (row[x] != 0) ++nonZero;
                    row[x] = 0xFFFFFFFFu;  // left behind for the next round's texture
                }
            }
            EXPECT_EQ(nonZero, 0u) << "round " << round;
            ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
            tex->Release();
        }
    }
}

TEST_F(NullDevice, RefusesInvalidCalls) {
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    };
    TVertex v[3] = {};
    std::uint16_t bad[3] = {0, 1, 7};
    const Case cases[] = {
        {"no vertices",
         [&] { return device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 28); }},
        {"unknown primitive",
         [&] { return device_->DrawPrimitiveUP(D3DPRIMITIVETYPE(9), 1, v, 28); }},
        {"index past the vertices",
         [&] {
             return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, bad,
                                                    D3DFMT_INDEX16, v, sizeof(TVertex));
         }},
        {"32-bit indices",
         [&] {
             std::uint32_t idx[3] = {0, 1, 2};
             return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx,
                                                    D3DFMT_INDEX32, v, sizeof(TVertex));
         }},
        {"render state out of range", [&] { return device_->SetRenderState(300, 1); }},
        {"stage out of range", [&] { return device_->SetTexture(8, nullptr); }},
        {"second render target",
         [&] {
             IDirect3DSurface9* s = nullptr;
             device_->GetRenderTarget(0, &s);
             HRESULT hr = device_->SetRenderTarget(1, s);
             s->Release();
             return hr;
         }},
        {"end without begin", [&] { return device_->EndScene(); }},
        {"read-back into a surface of another size",
         [&] {
             IDirect3DSurface9* back = nullptr;
             IDirect3DSurface9* copy = nullptr;
             device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
             device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr);
             HRESULT hr = device_->GetRenderTargetData(back, copy);
             copy->Release();
             back->Release();
             return hr;
         }},
        {"read-back from a surface that is no target",
         [&] {
             IDirect3DSurface9* a = nullptr;
             IDirect3DSurface9* b = nullptr;
             device_->CreateOffscreenPlainSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &a,
                                                  nullptr);
             device_->CreateOffscreenPlainSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &b,
                                                  nullptr);
             HRESULT hr = device_->GetRenderTargetData(a, b);
             a->Release();
             b->Release();
             return hr;
         }},
        {"depth clear without a depth buffer",
         [&] {
             device_->SetDepthStencilSurface(nullptr);
             return device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
         }},
        {"resource statistics",
         [&] { return device_->CreateQuery(D3DQUERYTYPE_RESOURCEMANAGER, nullptr); }},
    };
    device_->SetFVF(kTVertexFvf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(FAILED(c.call()));
    }
}

TEST(Direct3DObject, AnswersTheFormatChecksOfTheEngine) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT result;
    };
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_QUERY_WRAPANDMIP, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8B8G8R8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " usage " << c.usage);
        EXPECT_EQ(
            d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format),
            c.result);
    }
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES);
    EXPECT_FALSE(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY));
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(1, 4));
    EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_GT(caps.MaxPrimitiveCount, 0u);
}

// A mode change on the same window resets the device with a back buffer of the new size.
TEST_F(Resources, ModeChangeResizesTheBackBuffer) {
    dxut::DXUTDeviceSettings ds = dxut::DXUTGetDeviceSettings();
    ds.d3d9.pp.BackBufferWidth = 48;
    ds.d3d9.pp.BackBufferHeight = 24;
    ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
    ASSERT_EQ(dxut::DXUTGetD3D9Device(), device_);
    device_->BeginScene();
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF804020u, 1.0f, 0),
              D3D_OK);
    Plain2d();
    EXPECT_EQ(DrawQuad(device_, 40, 16, 48, 24, 0xFFFFFFFFu), D3D_OK);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    ASSERT_EQ(p.width, 48u);
    ASSERT_EQ(p.height, 24u);
    EXPECT_EQ(p.At(0, 0), 0xFF804020u);
    EXPECT_EQ(p.At(47, 23), 0xFFFFFFFFu);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A program on one side and the fixed pipeline on the other link and draw together, flat
// shading requested or not.
TEST_F(Resources, ProgramsMixWithTheFixedPipeline) {
    const DWORD passColour[] = {0xFFFF0104u, 1, 0x800F0000u, 0x90E40000u,
                                0x0000FFFFu};  // mov r0, v0
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(passColour, &ps), D3D_OK);
    std::vector<DWORD> vt = {0xFFFE0101u, 31,          0x80000000u, 0x900F0000u,  // dcl_position v0
                             1,           0xC00F0000u, 0x90E40000u,               // mov oPos, v0
                             0x0000FFFFu};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vt.data(), &vs), D3D_OK);

    device_->BeginScene();
    for (DWORD shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
        SCOPED_TRACE(shade);
        Plain2d();
        device_->SetRenderState(D3DRS_SHADEMODE, shade);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetPixelShader(ps);
        ASSERT_EQ(DrawQuad(device_, 0, 0, 8, 8, 0xFF20C040u), D3D_OK);
        device_->SetPixelShader(nullptr);
        device_->SetVertexShader(vs);
        CVertex v[4] = {{0.5f, 1, 0.5f, 0, 0, 0},
                        {1, 1, 0.5f, 0, 1, 0},
                        {1, 0.5f, 0.5f, 0, 1, 1},
                        {0.5f, 0.5f, 0.5f, 0, 0, 1}};
        device_->SetFVF(kCVertexFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(CVertex)), D3D_OK);
        device_->SetVertexShader(nullptr);
        Pixels p = ReadTarget(device_);
        EXPECT_EQ(p.At(4, 4), 0xFF20C040u);
        EXPECT_EQ(p.At(56, 4), 0xFFFFFFFFu);  // no colour out of the program: white
        EXPECT_EQ(p.At(40, 40), 0xFF000000u);
    }
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device_->EndScene();
    vs->Release();
    ps->Release();
}

// Every code the layer answers has its name in the engine's DirectX error text.
TEST(ResultCodes, NamedLikeTheEngineLogNamesThem) {
    const HRESULT codes[] = {D3D_OK,
                             D3DERR_INVALIDCALL,
                             D3DERR_NOTAVAILABLE,
                             D3DERR_DEVICELOST,
                             D3DERR_DEVICENOTRESET,
                             D3DERR_MOREDATA,
                             D3DERR_NOTFOUND,
                             D3DERR_DRIVERINTERNALERROR,
                             D3DERR_OUTOFVIDEOMEMORY,
                             D3DERR_WRONGTEXTUREFORMAT};
    for (HRESULT hr : codes) {
        SCOPED_TRACE(hr);
        const char* name = ResultName(hr);
        ASSERT_NE(name, nullptr);
        std::string text = VR50::DxErrorText(hr);
        EXPECT_EQ(text.rfind(std::string(name) + ": ", 0), 0u) << text;
    }
    EXPECT_EQ(ResultName(0x12345), nullptr);
}

}  // namespace
}  // namespace d3d9test
