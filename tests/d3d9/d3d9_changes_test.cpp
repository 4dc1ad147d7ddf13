// Change tracking on the GL backend: frames drawn in parts give the pixels of frames drawn whole,
// through moving, appearing and vanishing draws, texture changes, render targets, scissors and
// transformed vertices; what changes little is drawn in little; and a busy frame leaves no memory
// behind.
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <type_traits>

#include "d3d9_test_util.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHANGES_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CHANGES_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace d3d9test {
namespace {

// How many of the window's pixels (its back buffer after the present, rows bottom up) differ
// from the device's render target.
int WindowPixelsUnlikeTheTarget(IDirect3DDevice9* device, int w, int h) {
    const Pixels back = ReadTarget(device);
    std::vector<std::uint32_t> shown(std::size_t(w) * std::size_t(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, shown.data());
    int different = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t window = shown[std::size_t(h - 1 - y) * std::size_t(w) + x];
            different += (window & 0xFFFFFFu) != (back.At(x, y) & 0xFFFFFFu) ? 1 : 0;
        }
    }
    return different;
}

D3DMATRIX Translation(float x, float y) {
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

// Pixels [0, 64) onto clip space, y down, as the engine's 2D projection.
D3DMATRIX PixelProjection() {
    D3DMATRIX m;
    m.m[0][0] = 2.0f / 64.0f;
    m.m[1][1] = -2.0f / 64.0f;
    m.m[2][2] = 1.0f;
    m.m[3][0] = -1.0f - 1.0f / 64.0f;
    m.m[3][1] = 1.0f + 1.0f / 64.0f;
    m.m[3][3] = 1.0f;
    return m;
}

IDirect3DTexture9* MakeTexture(IDirect3DDevice9* d, D3DFORMAT format, std::uint32_t seed) {
    IDirect3DTexture9* tex = nullptr;
    if (FAILED(d->CreateTexture(16, 16, 1, 0, format, D3DPOOL_MANAGED, &tex, nullptr))) {
        return nullptr;
    }
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(tex->LockRect(0, &lr, nullptr, 0))) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                static_cast<std::uint32_t*>(lr.pBits)[y * 16 + x] =
                    0x80000000u | (std::uint32_t(x * 16) << 16) | (std::uint32_t(y * 16) << 8) |
                    (seed & 0xFF);
        tex->UnlockRect(0);
    }
    return tex;
}

class Changes : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        background_ = MakeTexture(device_, D3DFMT_X8R8G8B8, 0x30);
        sprite_ = MakeTexture(device_, D3DFMT_A8R8G8B8, 0xC0);
        ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &target_, nullptr),
                  D3D_OK);
        ASSERT_NE(background_, nullptr);
        ASSERT_NE(sprite_, nullptr);
    }
    void TearDown() override {
        device_->SetTexture(0, nullptr);
        for (IDirect3DTexture9* t : {background_, sprite_, target_})
            if (t) t->Release();
        DeviceTest::TearDown();
    }

    void Textured(IDirect3DBaseTexture9* tex, bool blend) {
        Plain2d();
        device_->SetTexture(0, tex);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    }

    // Frame n of a menu-like scene: a background, a sprite that moves, a transformed quad that
    // moves every other frame, a mark shown in some frames only, a texture rewritten once, a
    // render target drawn anew and sampled each frame, a scissored draw and a cleared corner.
    void DrawFrame(int n) {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(target_->GetSurfaceLevel(0, &level), D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | std::uint32_t(n * 20), 1.0f, 0);
        ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
        level->Release();
        back->Release();
        if (n == 5) {  // the sprite's picture changes, nothing else about its draw
            D3DLOCKED_RECT lr;
            RECT r{4, 4, 8, 8};
            ASSERT_EQ(sprite_->LockRect(0, &lr, &r, 0), D3D_OK);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<std::uint32_t*>(static_cast<void*>(static_cast<char*>(lr.pBits) +
                                                                   y * lr.Pitch))[x] = 0xFFFF00FFu;
            sprite_->UnlockRect(0);
        }

        device_->BeginScene();
        Textured(background_, true);  // opaque: drawn unblended
        DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
        Textured(sprite_, true);
        DrawQuad(device_, 30, 2, 46, 18, 0xFFFFFFFFu);  // still, until its texture changes
        const float x = float(4 + 3 * n);
        DrawQuad(device_, x, 40, x + 8, 48, 0xC0FFFFFFu);
        if (n % 3 != 1) DrawQuad(device_, 50, 50, 54, 54, 0xFF00FF00u);
        Textured(target_, false);
        DrawQuad(device_, 2, 2, 10, 10, 0xFFFFFFFFu);
        // Transformed vertices through world and projection.
        Textured(nullptr, false);
        const D3DMATRIX world = Translation(float(20 + (n / 2) * 2), 24.0f);
        const D3DMATRIX proj = PixelProjection();
        const D3DMATRIX id = Translation(0, 0);
        device_->SetTransform(D3DTS_WORLD, &world);
        device_->SetTransform(D3DTS_VIEW, &id);
        device_->SetTransform(D3DTS_PROJECTION, &proj);
        CVertex v[4] = {{0, 0, 0, 0xFF2040FFu, 0, 0},
                        {6, 0, 0, 0xFF2040FFu, 1, 0},
                        {6, 6, 0, 0xFF2040FFu, 1, 1},
                        {0, 6, 0, 0xFF2040FFu, 0, 1}};
        device_->SetFVF(kCVertexFvf);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(CVertex));
        // A scissored draw over a still one, and a cleared corner.
        RECT s{56, 20, 64, 30};
        device_->SetScissorRect(&s);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        DrawQuad(device_, 40, 20, 64, 40, 0xFFFF8000u);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        D3DRECT corner{60, 60, 64, 64};
        device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
        device_->EndScene();
    }

    // Presents as the framework does, allowing parts.
    void Present() {
        PresentedArea shown;
        ASSERT_EQ(PresentChanged(device_, true, &shown), D3D_OK);
    }

    IDirect3DTexture9* background_ = nullptr;
    IDirect3DTexture9* sprite_ = nullptr;
    IDirect3DTexture9* target_ = nullptr;
};

double Area(const std::vector<RECT>& rects) {
    double area = 0;
    for (const RECT& r : rects) area += double(r.right - r.left) * double(r.bottom - r.top);
    return area;
}

TEST_F(Changes, FramesDrawnInPartsMatchFramesDrawnWhole) {
    constexpr int kFrames = 9;
    std::vector<Pixels> whole;
    SetChangeTracking(device_, false);
    for (int n = 0; n < kFrames; ++n) {
        DrawFrame(n);
        Present();
        whole.push_back(ReadTarget(device_));
    }
    // The sprite's texture was rewritten at frame 5: the tracked run starts from the same one.
    sprite_->Release();
    sprite_ = MakeTexture(device_, D3DFMT_A8R8G8B8, 0xC0);
    SetChangeTracking(device_, true);
    double drawnArea = 0.0;
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        DrawFrame(n);
        Present();
        const std::vector<RECT> drawn = LastDrawnRects(device_);
        const Pixels p = ReadTarget(device_);
        ASSERT_EQ(p.argb.size(), whole[std::size_t(n)].argb.size());
        int different = 0;
        for (std::size_t i = 0; i < p.argb.size(); ++i)
            different += p.argb[i] != whole[std::size_t(n)].argb[i] ? 1 : 0;
        EXPECT_EQ(different, 0);
        if (n > 0) {
            EXPECT_GT(Area(drawn), 0.0);
            drawnArea += Area(drawn);
        }
    }
    EXPECT_LT(drawnArea, 0.6 * (kFrames - 1) * kWidth * kHeight) << "drawn in parts";
}

// What the window holds after each present, whole or in parts, is the back buffer pixel for
// pixel, the right way up.
TEST_F(Changes, TheWindowShowsTheBackBufferAfterEveryPresent) {
    int w = 0;
    int h = 0;
    dxut::DXUTGetDrawableSize(&w, &h);
    if (w != int(kWidth) || h != int(kHeight)) GTEST_SKIP() << "this display keeps its own size";
    SetChangeTracking(device_, true);
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        DrawFrame(n);
        Present();
        EXPECT_EQ(WindowPixelsUnlikeTheTarget(device_, w, h), 0);
    }
}

// The framework's frames on SDL's offscreen driver, whose buffer keeps its pixels: a frame with
// no change shows nothing, one with a change only its rectangles, and the window holds the back
// buffer after each.
TEST_F(Changes, OffscreenFramesShowOnlyWhatChanged) {
    int w = 0;
    int h = 0;
    dxut::DXUTGetDrawableSize(&w, &h);
    if (w != int(kWidth) || h != int(kHeight)) GTEST_SKIP() << "this display keeps its own size";
    SetChangeTracking(device_, true);
    using Self = std::remove_pointer_t<decltype(this)>;
    struct Scene {
        Self* test;
        float x;
    } scene{this, 10.0f};
    dxut::DXUTSetCallbackD3D9FrameRender(
        [](IDirect3DDevice9* d, double, float, void* context) {
            auto* sc = static_cast<Scene*>(context);
            d->BeginScene();
            sc->test->Textured(sc->test->background_, false);
            DrawQuad(d, 0, 0, 64, 64, 0xFFFFFFFFu);
            sc->test->Textured(sc->test->sprite_, true);
            DrawQuad(d, sc->x, 10, sc->x + 4, 14, 0xFFFFFFFFu);
            d->EndScene();
        },
        &scene);
    for (int n = 0; n < 4; ++n) dxut::DXUTRender3DEnvironment();  // the first frames are whole
    const struct {
        float x;
        int parts;    // part presents the frame adds
        int skipped;  // presents of nothing it adds
    } frames[] = {{10, 0, 1}, {12, 1, 0}, {12, 0, 1}, {30, 1, 0}, {30, 0, 1}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.x);
        const int parts = dxut::DXUTPartPresentCount();
        const int skipped = dxut::DXUTSkippedPresentCount();
        scene.x = f.x;
        dxut::DXUTRender3DEnvironment();
        EXPECT_EQ(dxut::DXUTPartPresentCount() - parts, f.parts);
        EXPECT_EQ(dxut::DXUTSkippedPresentCount() - skipped, f.skipped);
        EXPECT_EQ(WindowPixelsUnlikeTheTarget(device_, w, h), 0);
    }
    dxut::DXUTSetCallbackD3D9FrameRender(nullptr);
}

TEST_F(Changes, AStillFrameDrawsAndShowsNothingAndASmallMoveLittle) {
    auto frame = [&](float x) {
        device_->BeginScene();
        Textured(background_, false);
        DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
        Textured(sprite_, true);
        DrawQuad(device_, x, 10, x + 4, 14, 0xFFFFFFFFu);
        device_->EndScene();
        PresentedArea shown;
        EXPECT_EQ(PresentChanged(device_, true, &shown), D3D_OK);
        return shown.kind;
    };
    EXPECT_EQ(frame(10), PresentedArea::kWhole);  // nothing to compare with yet
    const Pixels first = ReadTarget(device_);
    frame(10);  // the textures' first uploads may count as changes once
    EXPECT_EQ(frame(10), PresentedArea::kNothing);
    EXPECT_TRUE(LastDrawnRects(device_).empty());
    frame(12);
    const std::vector<RECT> drawn = LastDrawnRects(device_);
    ASSERT_EQ(drawn.size(), 1u);
    // The old place and the new one, with the tracker's margin.
    EXPECT_LE(drawn[0].left, 9);
    EXPECT_GE(drawn[0].right, 16);
    EXPECT_LE(drawn[0].top, 9);
    EXPECT_GE(drawn[0].bottom, 14);
    EXPECT_LT(Area(drawn), 200.0);
    // A read-back in the middle of a frame draws what was held first, and that frame whole.
    device_->BeginScene();
    Textured(background_, false);
    DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
    const Pixels mid = ReadTarget(device_);
    EXPECT_EQ(mid.At(15, 11), first.At(15, 11)) << "the background covers the last sprite";
    Textured(sprite_, true);
    DrawQuad(device_, 12, 10, 16, 14, 0xFFFFFFFFu);
    device_->EndScene();
    PresentedArea shown;
    ASSERT_EQ(PresentChanged(device_, true, &shown), D3D_OK);
    EXPECT_EQ(shown.kind, PresentedArea::kWhole);
    EXPECT_NE(ReadTarget(device_).At(15, 11), mid.At(15, 11));
}

// A texture rewritten in the middle of a frame (a glyph page starting over) is sampled by the
// draws before the write as it was, and by those after it as it is now.
TEST_F(Changes, ATextureWrittenMidFrameKeepsItsOldPicturesForTheDrawsBefore) {
    auto frame = [&](bool tracked) {
        SetChangeTracking(device_, tracked);
        IDirect3DTexture9* page = MakeTexture(device_, D3DFMT_A8R8G8B8, 0x10);
        std::vector<Pixels> frames;
        for (int n = 0; n < 3; ++n) {
            device_->BeginScene();
            Textured(background_, false);
            DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
            Textured(page, false);
            DrawQuad(device_, 4, 4, 20, 20, 0xFFFFFFFFu);
            D3DLOCKED_RECT lr;
            EXPECT_EQ(page->LockRect(0, &lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    static_cast<std::uint32_t*>(
                        static_cast<void*>(static_cast<char*>(lr.pBits) + y * lr.Pitch))[x] =
                        0xFF000000u | std::uint32_t(n * 60 + x * 8) << 8;
            page->UnlockRect(0);
            DrawQuad(device_, 30, 30, 46, 46, 0xFFFFFFFFu);
            device_->EndScene();
            Present();
            frames.push_back(ReadTarget(device_));
        }
        device_->SetTexture(0, nullptr);
        page->Release();
        return frames;
    };
    const std::vector<Pixels> whole = frame(false);
    const std::vector<Pixels> tracked = frame(true);
    ASSERT_EQ(whole.size(), tracked.size());
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tracked[n].argb, whole[n].argb);
    }
    EXPECT_NE(whole[1].At(10, 10), whole[1].At(35, 35));
}

// A picture baked into a render target and drawn over the whole frame (a level's scenery) is
// drawn again only where something moves over it, until it is baked again: then whole.
TEST_F(Changes, ABakedRenderTargetRedrawsOnlyWhenDrawnInto) {
    auto bake = [&](D3DCOLOR colour, bool withQuad) {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(target_->GetSurfaceLevel(0, &level), D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        if (withQuad) {
            device_->BeginScene();
            Textured(nullptr, false);
            DrawQuad(device_, 4, 4, 12, 12, 0xFF00FF00u);
            device_->EndScene();
        }
        ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
        level->Release();
        back->Release();
    };
    auto frame = [&](int n) {
        device_->BeginScene();
        Textured(target_, false);
        DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
        Textured(sprite_, true);
        const float x = float(4 + 2 * n);
        DrawQuad(device_, x, 40, x + 6, 46, 0xFFFFFFFFu);
        device_->EndScene();
    };
    // Frames n and how the picture is baked before them; drawn whole without tracking first.
    struct Step {
        int n;
        D3DCOLOR bake;  // 0: not baked again
        bool withQuad;
    };
    const Step steps[] = {
        {0, 0xFF204060u, false}, {1, 0, false}, {2, 0, false},          {3, 0, false},
        {4, 0xFF604020u, false}, {5, 0, false}, {6, 0xFF604020u, true}, {7, 0, false}};
    std::vector<Pixels> whole;
    SetChangeTracking(device_, false);
    for (const Step& s : steps) {
        if (s.bake) bake(s.bake, s.withQuad);
        frame(s.n);
        Present();
        whole.push_back(ReadTarget(device_));
    }
    SetChangeTracking(device_, true);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.n);
        if (s.bake) bake(s.bake, s.withQuad);
        frame(s.n);
        Present();
        EXPECT_EQ(ReadTarget(device_).argb, whole[i].argb);
        const double drawn = Area(LastDrawnRects(device_));
        if (s.bake) {
            EXPECT_EQ(drawn, double(kWidth) * kHeight);
        } else if (s.n != 1) {  // frame 1 is the first with one before it to compare
            EXPECT_LT(drawn, 0.25 * kWidth * kHeight) << "the still picture drawn again";
        }
    }
}

// Frames drawn and never presented (a tool or test that reads its frames back) hold a bounded
// number of draws, and the present that comes at last shows the frame whole and right.
TEST_F(Changes, FramesNeverPresentedHoldBoundedDrawsAndStillShowRight) {
    auto frame = [&](int quads) {
        device_->BeginScene();
        Textured(background_, false);
        DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
        Textured(sprite_, true);
        for (int i = 0; i < quads; ++i) {
            const float x = float(i % 60);
            DrawQuad(device_, x, 20, x + 4, 24, 0xFFFFFFFFu);
        }
        device_->EndScene();
    };
    SetChangeTracking(device_, false);
    frame(40);
    Present();
    const Pixels expected = ReadTarget(device_);
    SetChangeTracking(device_, true);
    std::size_t most = 0;
    for (int n = 0; n < 30; ++n) {
        frame(n < 29 ? 400 : 40);
        most = std::max(most, HeldDrawCount(device_));
    }
    EXPECT_LT(most, 29u * 402u) << "held every frame's draws";
    Present();
    EXPECT_EQ(HeldDrawCount(device_), 0u);
    EXPECT_EQ(ReadTarget(device_).argb, expected.argb);
    // The next frame compares with nothing held over: it is drawn whole, and right.
    frame(40);
    Present();
    const std::vector<RECT> drawn = LastDrawnRects(device_);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(Area(drawn), double(kWidth) * kHeight);
    EXPECT_EQ(ReadTarget(device_).argb, expected.argb);
}

// Draws are compared by hashes of their states that the device keeps as each setter runs: a
// change of any one part of the state, with the vertices and textures the same, is drawn again,
// also when it goes back to a value an earlier frame had.
TEST_F(Changes, AChangeOfAnyStatePartAloneIsDrawnAgain) {
    const DWORD passConstant[] = {0xFFFF0104u, 1, 0x800F0000u, 0xA0E40000u,
                                  0x0000FFFFu};  // ps_1_4: mov r0, c0
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(passConstant, &ps), D3D_OK);
    const D3DMATRIX id = Translation(0, 0);
    const D3DMATRIX proj = PixelProjection();
    // The state part under test at one of two values, around draws that stay the same.
    const struct {
        const char* part;
        bool transformed;  // the middle quad's vertices go through the transforms
        std::function<void(int)> set;
    } cases[] = {
        {"render state", false,
         [&](int v) {
             device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
             device_->SetRenderState(D3DRS_TEXTUREFACTOR, v ? 0xFF20A0E0u : 0xFFE0A020u);
         }},
        {"stage state", false,
         [&](int v) {
             device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF3060C0u);
             device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             device_->SetTextureStageState(0, D3DTSS_COLORARG1, v ? D3DTA_TFACTOR : D3DTA_DIFFUSE);
         }},
        {"sampler state", true,
         [&](int v) {
             device_->SetTexture(0, sprite_);
             device_->SetSamplerState(0, D3DSAMP_ADDRESSU,
                                      v ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
         }},
        {"world transform", true,
         [&](int v) {
             const D3DMATRIX world = Translation(v ? 6.0f : 0.0f, 0.0f);
             device_->SetTransform(D3DTS_WORLD, &world);
         }},
        {"material", true,
         [&](int v) {
             device_->SetRenderState(D3DRS_LIGHTING, 1);
             device_->SetRenderState(D3DRS_COLORVERTEX, 0);
             D3DMATERIAL9 m{};
             m.Emissive =
                 v ? D3DCOLORVALUE{0.2f, 0.8f, 0.4f, 1.0f} : D3DCOLORVALUE{0.8f, 0.2f, 0.4f, 1.0f};
             m.Diffuse = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 1.0f};
             device_->SetMaterial(&m);
         }},
        {"pixel program constant", false,
         [&](int v) {
             device_->SetPixelShader(ps);
             const float c[4] = {v ? 0.25f : 0.75f, 0.5f, v ? 0.75f : 0.25f, 1.0f};
             device_->SetPixelShaderConstantF(0, c, 1);
         }},
    };
    const int variants[] = {0, 1, 1, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        const auto frame = [&](int v) {
            device_->BeginScene();
            Textured(background_, false);
            DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
            Plain2d();
            device_->SetTransform(D3DTS_WORLD, &id);
            device_->SetTransform(D3DTS_VIEW, &id);
            device_->SetTransform(D3DTS_PROJECTION, &proj);
            c.set(v);
            if (c.transformed) {
                CVertex q[4] = {{16, 16, 0, 0xFF808080u, 0, 0},
                                {40, 16, 0, 0xFF808080u, 2, 0},
                                {40, 40, 0, 0xFF808080u, 2, 1},
                                {16, 40, 0, 0xFF808080u, 0, 1}};
                device_->SetFVF(kCVertexFvf);
                device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(CVertex));
            } else {
                DrawQuad(device_, 16, 16, 40, 40, 0xFF808080u);
            }
            device_->SetPixelShader(nullptr);
            device_->SetRenderState(D3DRS_LIGHTING, 0);
            device_->SetRenderState(D3DRS_COLORVERTEX, 1);
            device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            Textured(sprite_, true);
            DrawQuad(device_, 48, 48, 60, 60, 0xFFFFFFFFu);
            device_->EndScene();
            Present();
            return ReadTarget(device_);
        };
        SetChangeTracking(device_, false);
        const Pixels whole[2] = {frame(0), frame(1)};
        ASSERT_NE(whole[0].argb, whole[1].argb) << "the two values draw alike";
        SetChangeTracking(device_, true);
        for (std::size_t n = 0; n < std::size(variants); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(frame(variants[n]).argb, whole[variants[n]].argb);
        }
    }
    ps->Release();
}

// Bytes the program holds from the heap (the sanitizer's allocator replaces the C library's).
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(CHANGES_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A frame with thousands of draws, or with draws of many vertices, is followed by small ones:
// what the tracker kept to record it goes, so that one busy screen does not stay in memory for
// the rest of the run.
TEST_F(Changes, ABusyFrameLeavesNoMemoryBehindOnceFramesAreSmallAgain) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer's allocator tells no heap in use";
#endif
#endif
    // Every draw's triangles collapse onto one pixel: recorded in full, rasterised for nothing.
    const auto frame = [&](int draws, int vertices) {
        std::vector<TVertex> v(std::size_t(vertices), TVertex{8.0f, 8.0f, 0.0f, 1.0f, ~0u, 0, 0});
        device_->BeginScene();
        Textured(background_, false);
        DrawQuad(device_, 0, 0, 64, 64, 0xFFFFFFFFu);
        Textured(sprite_, true);
        device_->SetFVF(kTVertexFvf);
        for (int i = 0; i < draws; ++i) {
            v[0].x = float(i % 60);  // no two draws alike
            device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices / 3), v.data(),
                                     sizeof(TVertex));
        }
        device_->EndScene();
        Present();
    };
    const struct {
        const char* what;
        int draws;
        int vertices;
        int quietDraws;  // draws of the small frames around it
    } busy[] = {
        {"3,000 small draws", 3000, 6, 40},
        {"1,000 draws of 900 vertices", 1000, 900, 40},
        {"as many draws as the small frames, of 900 vertices", 300, 900, 300},
    };
    for (const auto& c : busy) {
        SCOPED_TRACE(c.what);
        // Once before: the GL streams grow to what a busy frame needs (bounded) and stay.
        frame(c.draws, c.vertices);
        for (int n = 0; n < 3; ++n) frame(c.quietDraws, 6);
        const std::size_t before = HeapInUse();
        frame(c.draws, c.vertices);
        const std::size_t during = HeapInUse();
        for (int n = 0; n < 3; ++n) frame(c.quietDraws, 6);
        const std::size_t after = HeapInUse();
        EXPECT_GT(during, before + (2u << 20)) << "the busy frame was not recorded";
        EXPECT_LT(after, before + (1u << 20)) << (after - before) / 1024 << " kB kept";
    }
}

}  // namespace
}  // namespace d3d9test
