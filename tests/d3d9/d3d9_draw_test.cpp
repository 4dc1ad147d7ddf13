// Drawing on the GL backend: blending, alpha test, scissor, viewport, pixel alignment of
// pre-transformed and transformed vertices, lines, culling and fixed-function lighting.
#include <cmath>
#include <functional>

#include "d3d9_test_util.h"

namespace d3d9test {
namespace {

struct Rgba {
    float r, g, b, a;
};
Rgba ToRgba(std::uint32_t c) {
    return {Channel(c, 16) / 255.0f, Channel(c, 8) / 255.0f, Channel(c, 0) / 255.0f,
            Channel(c, 24) / 255.0f};
}
std::uint32_t FromRgba(Rgba c) {
    auto q = [](float v) {
        v = std::fmin(std::fmax(v, 0.0f), 1.0f);
        return std::uint32_t(std::lround(v * 255.0f));
    };
    return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

D3DMATRIX OrthoOffCenter(float l, float r, float b, float t, float zn, float zf) {
    D3DMATRIX m;
    m.m[0][0] = 2.0f / (r - l);
    m.m[1][1] = 2.0f / (t - b);
    m.m[2][2] = 1.0f / (zf - zn);
    m.m[3][0] = (l + r) / (l - r);
    m.m[3][1] = (t + b) / (b - t);
    m.m[3][2] = zn / (zn - zf);
    m.m[3][3] = 1.0f;
    return m;
}

D3DMATRIX IdentityMatrix() {
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

class Draw : public DeviceTest {};

// The blend modes the renderer builds from render states, checked against Direct3D's blend
// equations on an A8R8G8B8 target so that alpha results show too.
TEST_F(Draw, BlendStatesFollowDirect3DEquations) {
    const std::uint32_t kDest = 0x402040C0u;
    const std::uint32_t kSrc = 0x80FF8000u;
    using RS = std::pair<D3DRENDERSTATETYPE, DWORD>;
    struct Case {
        const char* name;
        std::vector<RS> states;
        std::function<Rgba(Rgba s, Rgba d)> expect;
    };
    const Case cases[] = {
        {"alpha",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 0},
          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
          {D3DRS_ALPHABLENDENABLE, 1}},
         [](Rgba s, Rgba d) {
             float a = s.a;
             return Rgba{s.r * a + d.r * (1 - a), s.g * a + d.g * (1 - a), s.b * a + d.b * (1 - a),
                         s.a * a + d.a * (1 - a)};
         }},
        {"opaque",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}},
         [](Rgba s, Rgba) { return s; }},
        {"additive",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 0},
          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {D3DRS_DESTBLEND, D3DBLEND_ONE},
          {D3DRS_ALPHABLENDENABLE, 1}},
         [](Rgba s, Rgba d) {
             return Rgba{s.r * s.a + d.r, s.g * s.a + d.g, s.b * s.a + d.b, s.a * s.a + d.a};
         }},
        {"darken",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 0},
          {D3DRS_SRCBLEND, D3DBLEND_ZERO},
          {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR},
          {D3DRS_ALPHABLENDENABLE, 1}},
         [](Rgba s, Rgba d) {
             return Rgba{d.r * (1 - s.r), d.g * (1 - s.g), d.b * (1 - s.b), d.a * (1 - s.a)};
         }},
        {"multiply",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 0},
          {D3DRS_SRCBLEND, D3DBLEND_ZERO},
          {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR},
          {D3DRS_ALPHABLENDENABLE, 1}},
         [](Rgba s, Rgba d) {
             return Rgba{d.r * s.r, d.g * s.g, d.b * s.b, d.a * s.a};
         }},
        {"replace, alpha written",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
          {D3DRS_ALPHABLENDENABLE, 1},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
          {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
          {D3DRS_SRCBLEND, D3DBLEND_ONE},
          {D3DRS_DESTBLEND, D3DBLEND_ZERO}},
         [](Rgba s, Rgba) { return s; }},
        {"replace, alpha kept",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
          {D3DRS_ALPHABLENDENABLE, 1},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO},
          {D3DRS_DESTBLENDALPHA, D3DBLEND_ONE},
          {D3DRS_SRCBLEND, D3DBLEND_ONE},
          {D3DRS_DESTBLEND, D3DBLEND_ZERO}},
         [](Rgba s, Rgba d) {
             return Rgba{s.r, s.g, s.b, d.a};
         }},
        {"alpha accumulation",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
          {D3DRS_DESTBLENDALPHA, D3DBLEND_ONE},
          {D3DRS_ALPHABLENDENABLE, 1},
          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}},
         [](Rgba s, Rgba d) {
             float a = s.a;
             return Rgba{s.r * a + d.r * (1 - a), s.g * a + d.g * (1 - a), s.b * a + d.b * (1 - a),
                         s.a + d.a};
         }},
        {"alpha accumulation, colour kept",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO},
          {D3DRS_DESTBLENDALPHA, D3DBLEND_ONE},
          {D3DRS_ALPHABLENDENABLE, 1},
          {D3DRS_SRCBLEND, D3DBLEND_ZERO},
          {D3DRS_DESTBLEND, D3DBLEND_ONE}},
         [](Rgba, Rgba d) { return d; }},
        {"minimum",
         {{D3DRS_SEPARATEALPHABLENDENABLE, 0},
          {D3DRS_BLENDOP, D3DBLENDOP_MIN},
          {D3DRS_SRCBLEND, D3DBLEND_ONE},
          {D3DRS_DESTBLEND, D3DBLEND_ONE},
          {D3DRS_ALPHABLENDENABLE, 1}},
         [](Rgba s, Rgba d) {
             return Rgba{std::fmin(s.r, d.r), std::fmin(s.g, d.g), std::fmin(s.b, d.b),
                         std::fmin(s.a, d.a)};
         }},
    };

    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &screen), D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain2d();
        device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kDest, 1.0f, 0), D3D_OK);
        for (const RS& s : c.states) device_->SetRenderState(s.first, s.second);
        ASSERT_EQ(DrawQuad(device_, 0, 0, 16, 16, kSrc), D3D_OK);
        Pixels p = ReadTarget(device_);
        ASSERT_EQ(p.width, 16u);
        std::uint32_t want = FromRgba(c.expect(ToRgba(kSrc), ToRgba(kDest)));
        EXPECT_LE(ColorDistance(p.At(8, 8), want), 2)
            << std::hex << "got 0x" << p.At(8, 8) << " want 0x" << want;
        EXPECT_EQ(p.At(0, 0), p.At(15, 15));  // the whole target, corners included
    }
    device_->EndScene();
    device_->SetRenderTarget(0, screen);
    screen->Release();
    level->Release();
    rt->Release();
}

// The shape of the engine's pixel hit test, as a shop check repeats it thousands of times: a
// 4 x 4 target drawn with the screen's depth surface (its depth cleared, a rectangle drawn
// without it), read back, and now and then a present. Each of these ends a scene inside
// llvmpipe; one ended there frees its own fence when the scene is taken again, which can be
// while the rasteriser thread still unlocks that fence's mutex (a write into freed heap memory,
// found later as glibc's "corrupted unsorted chunks"). The backend ends every such scene under
// a fence of its own first.
TEST_F(Draw, HitTestShapedTargetsEndEverySceneUnderTheBackendsFence) {
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &screen), D3D_OK);
    const std::size_t before = UnfencedSceneEnds(device_);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(DrawQuad(device_, 0, 0, 64, 64, 0xFF204060u), D3D_OK);
        for (int test = 0; test < 8; ++test) {
            ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
            Plain2d();
            ASSERT_EQ(DrawQuad(device_, 1, 1, 2, 2, 0x00000000u), D3D_OK);
            ASSERT_EQ(DrawQuad(device_, -float(test), -1, 3, 3, 0x80FFFFFFu), D3D_OK);
            ASSERT_EQ(device_->GetRenderTargetData(level, copy), D3D_OK);
            ASSERT_EQ(device_->SetRenderTarget(0, screen), D3D_OK);
        }
        ASSERT_EQ(DrawQuad(device_, 8, 8, 16, 16, 0xFFFFFFFFu), D3D_OK);
        device_->EndScene();
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* pixels = static_cast<const std::uint32_t*>(locked.pBits);
    EXPECT_EQ(pixels[1 * (locked.Pitch / 4) + 1] >> 24, 0x80u) << "the read-back holds the draw";
    copy->UnlockRect();
    EXPECT_EQ(UnfencedSceneEnds(device_) - before, 0u)
        << "scenes ended inside the driver with only its own fence";
    screen->Release();
    copy->Release();
    level->Release();
    rt->Release();
}

// An indexed list of a thousand quads or more (a particle batch, a draw cache's batch) is handed
// to the rasteriser threads as soon as it is drawn, so they fill it while the caller builds the
// next; smaller lists wait for the scene's end with the draws after them.
TEST_F(Draw, LargeIndexedListsGoToTheRasteriserAsTheyAreDrawn) {
    struct Case {
        UINT quads;
        std::size_t scenes;
    };
    for (const Case c : {Case{1023, 0}, Case{1024, 1}, Case{4096, 1}}) {
        SCOPED_TRACE(c.quads);
        std::vector<TVertex> v;
        std::vector<std::uint16_t> idx;
        for (UINT q = 0; q < c.quads; ++q) {
            TVertex quad[4];
            const float x = float(q % 32) - 0.5f, y = float(q / 32 % 32) - 0.5f;
            Quad(x, y, x + 1.0f, y + 1.0f, 0x80FFFFFFu, quad);
            v.insert(v.end(), quad, quad + 4);
            const std::uint16_t b = std::uint16_t(q * 4);
            for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) idx.push_back(std::uint16_t(b + i));
        }
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        Plain2d();
        device_->SetFVF(kTVertexFvf);
        const std::size_t before = FencedSceneEnds(device_);
        ASSERT_EQ(
            device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), c.quads * 2,
                                            idx.data(), D3DFMT_INDEX16, v.data(), sizeof(TVertex)),
            D3D_OK);
        EXPECT_EQ(FencedSceneEnds(device_) - before, c.scenes);
        device_->EndScene();
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

// Alpha test compares the 8-bit alpha with the reference, the pass rule chosen by the function.
TEST_F(Draw, AlphaTestComparesEightBitAlpha) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    auto* px = static_cast<std::uint32_t*>(lr.pBits);
    for (int x = 0; x < 64; ++x) px[x] = (std::uint32_t(x * 4 + 2) << 24) | 0x00FFFFFFu;
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

    struct Case {
        DWORD func;
        DWORD ref;
        int firstDrawn;  // columns from here on pass, the ones before fail
    };
    const Case cases[] = {
        {D3DCMP_GREATEREQUAL, 128, 32},  // alpha 130 at column 32, 126 at 31
        {D3DCMP_GREATEREQUAL, 130, 32},
        {D3DCMP_GREATER, 130, 33},
        {D3DCMP_ALWAYS, 200, 0},
    };
    device_->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.func << " ref " << c.ref);
        Plain2d();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetTexture(0, tex);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        device_->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        device_->SetRenderState(D3DRS_ALPHAREF, c.ref);
        ASSERT_EQ(DrawQuad(device_, 0, 0, 64, 4, 0xFFFFFFFFu), D3D_OK);
        Pixels p = ReadTarget(device_);
        for (int x = 0; x < 64; ++x) {
            std::uint32_t want = x >= c.firstDrawn ? 0xFFFFFFFFu : 0xFF000000u;
            ASSERT_EQ(p.At(UINT(x), 2), want) << "column " << x;
        }
    }
    device_->EndScene();
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device_->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(Draw, ScissorRectangleLimitsDrawing) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    RECT r{10, 12, 20, 30};
    ASSERT_EQ(device_->SetScissorRect(&r), D3D_OK);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    DrawQuad(device_, 0, 0, 64, 64, 0xFF00FF00u);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    DrawQuad(device_, 40, 40, 50, 50, 0xFF0000FFu);  // off again: drawn outside the rectangle
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < 40; ++x) {
            bool in = x >= 10 && x < 20 && y >= 12 && y < 30;
            ASSERT_EQ(p.At(x, y), in ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
        }
    }
    EXPECT_EQ(p.At(45, 45), 0xFF0000FFu);
}

TEST_F(Draw, ViewportMapsClipSpaceAndRefusesAreasOffTheTarget) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    D3DVIEWPORT9 vp{8, 4, 16, 20, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    D3DVIEWPORT9 off{60, 0, 16, 16, 0.0f, 1.0f};  // past the right edge
    EXPECT_EQ(device_->SetViewport(&off), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 now;
    device_->GetViewport(&now);
    EXPECT_EQ(now.X, 8u);  // the refused one left the previous viewport in force
    // A clip-space square larger than the viewport: the viewport bounds it.
    CVertex v[4] = {{-1.5f, 1.5f, 0.5f, 0xFFFF0000u, 0, 0},
                    {1.5f, 1.5f, 0.5f, 0xFFFF0000u, 1, 0},
                    {1.5f, -1.5f, 0.5f, 0xFFFF0000u, 1, 1},
                    {-1.5f, -1.5f, 0.5f, 0xFFFF0000u, 0, 1}};
    D3DMATRIX id = IdentityMatrix();
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &id);
    device_->SetFVF(kCVertexFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(CVertex)), D3D_OK);
    // A clear covers the viewport only.
    D3DVIEWPORT9 small{40, 40, 4, 4, 0.0f, 1.0f};
    device_->SetViewport(&small);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            bool red = x >= 8 && x < 24 && y >= 4 && y < 24;
            bool blue = x >= 40 && x < 44 && y >= 40 && y < 44;
            std::uint32_t want = red ? 0xFFFF0000u : blue ? 0xFF0000FFu : 0xFF000000u;
            ASSERT_EQ(p.At(x, y), want) << x << "," << y;
        }
    }
}

// Triangles reaching past the viewport's edges (the particles leaving the screen) give, inside
// it, the pixels of the same triangles drawn whole through a viewport they lie in, cut by a
// scissor at the first viewport's edges, and nothing outside. The second draw halves the clip
// coordinates in a viewport twice the size, so the window positions are the same bits.
TEST_F(Draw, TrianglesPastTheViewportEdgesDrawAsIfCutByAScissor) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1, x2, y2;  // clip space of the small viewport
    };
    const Case cases[] = {
        {"left and top", -1.7f, 1.9f, 0.3f, 0.6f, -0.4f, -0.2f},
        {"right", 0.1f, 0.5f, 1.8f, 0.1f, 0.6f, -0.7f},
        {"bottom and across", -1.3f, -0.2f, 1.6f, -0.4f, 0.2f, -1.9f},
        {"around the corner", 0.4f, 0.2f, 2.5f, 0.9f, 0.9f, 2.2f},
    };
    const D3DVIEWPORT9 small{16, 16, 32, 32, 0.0f, 1.0f};
    const D3DVIEWPORT9 whole{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    const D3DMATRIX id = IdentityMatrix();
    D3DMATRIX half = IdentityMatrix();
    half.m[0][0] = 0.5f;
    half.m[1][1] = 0.5f;
    auto render = [&](const Case& c, bool inSmall) {
        Plain2d();
        device_->SetViewport(&whole);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetTransform(D3DTS_WORLD, &id);
        device_->SetTransform(D3DTS_VIEW, &id);
        device_->SetTransform(D3DTS_PROJECTION, inSmall ? &id : &half);
        const RECT cut{16, 16, 48, 48};
        device_->SetScissorRect(&cut);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, inSmall ? 0 : 1);
        if (inSmall) device_->SetViewport(&small);
        const CVertex v[3] = {{c.x0, c.y0, 0.5f, 0xFFFF2000u, 0, 0},
                              {c.x1, c.y1, 0.5f, 0xFF10F040u, 0, 0},
                              {c.x2, c.y2, 0.5f, 0xFF3020E0u, 0, 0}};
        device_->SetFVF(kCVertexFvf);
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(CVertex)), D3D_OK);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        return ReadTarget(device_);
    };
    device_->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels cut = render(c, false);
        const Pixels clipped = render(c, true);
        int drawn = 0;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                ASSERT_EQ(clipped.At(x, y), cut.At(x, y)) << x << "," << y;
                const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
                if (!inside) {
                    ASSERT_EQ(clipped.At(x, y), 0xFF000000u) << x << "," << y;
                }
                drawn += clipped.At(x, y) != 0xFF000000u;
            }
        }
        EXPECT_GT(drawn, 40);
    }
    device_->EndScene();
    device_->SetViewport(&whole);
}

// With the renderer's pixel projection (an orthographic off-centre projection shifted by half a
// pixel), transformed vertices at pixel edges cover the same pixels and texels as pre-transformed
// vertices half a pixel up and left, and each texel lands on one pixel.
TEST_F(Draw, TransformedAndPretransformedVerticesAgreeToTheTexel) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            static_cast<std::uint32_t*>(lr.pBits)[y * 8 + x] =
                std::uint32_t(x * 32) << 16 | std::uint32_t(y * 32) << 8 | 0x40;
    tex->UnlockRect(0);

    auto render = [&](bool transformed) {
        Plain2d();
        device_->SetTexture(0, tex);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        if (transformed) {
            D3DMATRIX id = IdentityMatrix();
            D3DMATRIX proj = OrthoOffCenter(0.5f, 64.5f, 64.5f, 0.5f, 0.0f, 1.0f);
            device_->SetTransform(D3DTS_WORLD, &id);
            device_->SetTransform(D3DTS_VIEW, &id);
            device_->SetTransform(D3DTS_PROJECTION, &proj);
            CVertex v[4] = {{10, 20, 0, 0xFFFFFFFFu, 0, 0},
                            {18, 20, 0, 0xFFFFFFFFu, 1, 0},
                            {18, 28, 0, 0xFFFFFFFFu, 1, 1},
                            {10, 28, 0, 0xFFFFFFFFu, 0, 1}};
            device_->SetFVF(kCVertexFvf);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(CVertex));
        } else {
            DrawQuad(device_, 10, 20, 18, 28, 0xFFFFFFFFu);
        }
        return ReadTarget(device_);
    };
    device_->BeginScene();
    Pixels a = render(false);
    Pixels b = render(true);
    device_->EndScene();
    ASSERT_EQ(a.argb.size(), b.argb.size());
    EXPECT_EQ(a.argb, b.argb);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            ASSERT_EQ(a.At(10 + x, 20 + y), 0xFF000040u | (x * 32) << 16 | (y * 32) << 8);
    EXPECT_EQ(a.At(9, 20), 0xFF000000u);
    EXPECT_EQ(a.At(18, 20), 0xFF000000u);
    EXPECT_EQ(a.At(10, 28), 0xFF000000u);
    device_->SetTexture(0, nullptr);
    tex->Release();
}

// Orthographic draws keep w at 1 and may interpolate linearly; a projection that divides by
// depth must still interpolate perspective-correctly. A rectangle leaning away (left edge at
// depth 1, right edge at depth 3) fills the viewport, its red rising from 0 to 1 left to right:
// at the screen's middle column the surface point is a quarter of the way across (red 64),
// where a linear interpolation on the screen would give half (128).
TEST_F(Draw, PerspectiveProjectionsInterpolatePerspectiveCorrectly) {
    Plain2d();
    device_->SetTexture(0, nullptr);
    D3DMATRIX id = IdentityMatrix();
    D3DMATRIX proj;  // x and y as given, w = depth, depth 0.5-10 into 0-1
    proj.m[0][0] = 1.0f;
    proj.m[1][1] = 1.0f;
    proj.m[2][2] = 10.0f / 9.5f;
    proj.m[3][2] = -0.5f * 10.0f / 9.5f;
    proj.m[2][3] = 1.0f;
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &proj);
    const CVertex v[4] = {{-1, 1, 1, 0xFF000000u, 0, 0},
                          {3, 3, 3, 0xFFFF0000u, 0, 0},
                          {3, -3, 3, 0xFFFF0000u, 0, 0},
                          {-1, -1, 1, 0xFF000000u, 0, 0}};
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    device_->SetFVF(kCVertexFvf);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(CVertex));
    device_->EndScene();
    const Pixels p = ReadTarget(device_);
    for (UINT x : {8u, 16u, 32u, 48u, 56u}) {
        // The pixel centre's x on the screen, -1 to 1 (Direct3D's centres on whole pixel
        // coordinates), and the surface point under it.
        const float screen = float(x) / float(kWidth) * 2.0f - 1.0f;
        const float across = (1.0f + screen) / (4.0f - 2.0f * screen);
        for (UINT y : {16u, 32u, 48u}) {
            const std::uint32_t c = p.At(x, y);
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_EQ(c & 0xFF00FFFFu, 0xFF000000u);
            EXPECT_NEAR(float(Channel(c, 16)), across * 255.0f, 2.0f);
        }
    }
    EXPECT_NEAR(float(Channel(p.At(32, 32), 16)), 64.0f, 3.0f);
}

TEST_F(Draw, LinesLightTheirLastPixelUnlessToldNot) {
    struct Case {
        DWORD lastPixel;
        float x0, y0, x1, y1;
        int first, last;  // pixels lit along the line, inclusive
        bool vertical;
    };
    const Case cases[] = {
        {1, 2, 5, 12, 5, 2, 12, false},
        {0, 2, 5, 12, 5, 2, 11, false},
        {1, 30, 3, 30, 20, 3, 20, true},
        {0, 30, 3, 30, 20, 3, 19, true},
    };
    device_->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "lastpixel " << c.lastPixel << " vertical " << c.vertical);
        Plain2d();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(D3DRS_LASTPIXEL, c.lastPixel);
        TVertex v[2] = {{c.x0, c.y0, 0, 1, 0xFFFFFFFFu, 0, 0},
                        {c.x1, c.y1, 0, 1, 0xFFFFFFFFu, 0, 0}};
        device_->SetFVF(kTVertexFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(TVertex)), D3D_OK);
        Pixels p = ReadTarget(device_);
        int lit = 0;
        for (std::uint32_t px : p.argb) lit += px == 0xFFFFFFFFu;
        EXPECT_EQ(lit, c.last - c.first + 1);
        for (int i = c.first; i <= c.last; ++i) {
            UINT x = c.vertical ? UINT(c.x0) : UINT(i);
            UINT y = c.vertical ? UINT(i) : UINT(c.y0);
            EXPECT_EQ(p.At(x, y), 0xFFFFFFFFu) << x << "," << y;
        }
    }
    device_->SetRenderState(D3DRS_LASTPIXEL, 1);
    device_->EndScene();
}

// Direct3D culls counter-clockwise triangles by default (clockwise as seen on the screen stay).
TEST_F(Draw, CullModesFollowScreenWinding) {
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterDrawn;
    };
    const Case cases[] = {
        {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    TVertex cw[3] = {{2, 2, 0, 1, 0xFFFFFFFFu, 0, 0},
                     {20, 2, 0, 1, 0xFFFFFFFFu, 0, 0},
                     {2, 20, 0, 1, 0xFFFFFFFFu, 0, 0}};
    TVertex ccw[3] = {{40, 2, 0, 1, 0xFFFFFFFFu, 0, 0},
                      {40, 20, 0, 1, 0xFFFFFFFFu, 0, 0},
                      {58, 2, 0, 1, 0xFFFFFFFFu, 0, 0}};
    device_->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        Plain2d();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        device_->SetFVF(kTVertexFvf);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TVertex));
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex));
        Pixels p = ReadTarget(device_);
        EXPECT_EQ(p.At(5, 5) == 0xFFFFFFFFu, c.clockwiseDrawn);
        EXPECT_EQ(p.At(43, 5) == 0xFFFFFFFFu, c.counterDrawn);
    }
    device_->EndScene();
}

// A directional light on normals turned away by 0 and 60 degrees, plus global ambient light.
TEST_F(Draw, FixedFunctionLightingOfMeshVertices) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(D3DRS_LIGHTING, 1);
    device_->SetRenderState(D3DRS_AMBIENT, 0x00202020u);
    D3DMATERIAL9 mat;
    mat.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    mat.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(device_->SetMaterial(&mat), D3D_OK);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device_->LightEnable(0, 1), D3D_OK);
    D3DMATRIX id = IdentityMatrix();
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &id);
    const float s = std::sqrt(3.0f) / 2.0f;  // normal 60 degrees from the light
    NVertex v[8] = {
        {-0.9f, 0.9f, 0.5f, 0, 0, -1, 0, 0},    {-0.1f, 0.9f, 0.5f, 0, 0, -1, 0, 0},
        {-0.1f, -0.9f, 0.5f, 0, 0, -1, 0, 0},   {-0.9f, -0.9f, 0.5f, 0, 0, -1, 0, 0},
        {0.1f, 0.9f, 0.5f, s, 0, -0.5f, 0, 0},  {0.9f, 0.9f, 0.5f, s, 0, -0.5f, 0, 0},
        {0.9f, -0.9f, 0.5f, s, 0, -0.5f, 0, 0}, {0.1f, -0.9f, 0.5f, s, 0, -0.5f, 0, 0},
    };
    device_->SetFVF(kNVertexFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(NVertex)), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v + 4, sizeof(NVertex)), D3D_OK);
    device_->EndScene();
    device_->LightEnable(0, 0);
    Pixels p = ReadTarget(device_);
    const float amb = 0x20 / 255.0f;
    std::uint32_t full = FromRgba({0.8f + amb, 0.4f + amb, 0.2f + amb, 1.0f});
    std::uint32_t half = FromRgba({0.4f + amb, 0.2f + amb, 0.1f + amb, 1.0f});
    EXPECT_LE(ColorDistance(p.At(16, 32), full), 2) << std::hex << p.At(16, 32);
    EXPECT_LE(ColorDistance(p.At(48, 32), half), 2) << std::hex << p.At(48, 32);
    ExpectMatchesReference(p, "lit_quads");
}

// A scene mixing the blend modes over a gradient: a picture that catches changes anywhere.
TEST_F(Draw, BlendScene) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    TVertex g[4];
    Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0, g);
    g[0].color = 0xFFFF0000u;
    g[1].color = 0xFF00FF00u;
    g[2].color = 0x800000FFu;
    g[3].color = 0x00FFFFFFu;
    device_->SetFVF(kTVertexFvf);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, g, sizeof(TVertex));
    struct Mode {
        DWORD src, dst, op;
    };
    const Mode modes[] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                          {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
                          {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD},
                          {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
                          {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN},
                          {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}};
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    for (int i = 0; i < 6; ++i) {
        device_->SetRenderState(D3DRS_SRCBLEND, modes[i].src);
        device_->SetRenderState(D3DRS_DESTBLEND, modes[i].dst);
        device_->SetRenderState(D3DRS_BLENDOP, modes[i].op);
        float x = float(4 + (i % 3) * 20);
        float y = float(8 + (i / 3) * 28);
        DrawQuad(device_, x, y, x + 16, y + 20, 0xA0C08040u);
    }
    device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device_->EndScene();
    ExpectMatchesReference(ReadTarget(device_), "blend_scene");
}

// A large list of quads on pixel edges may go to the driver as rectangles, without the depth
// surface; every quad must still draw what it draws alone. Cases: the glyph-like program
// (texture times vertex colours) and one the rectangle path must not take (alpha from the
// texture factor), blended over a background, added to it and not blended.
TEST_F(Draw, LargeQuadListsDrawWhatTheirQuadsDrawAlone) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < 4; ++x) row[x] = std::uint32_t(0x40 + 0x30 * x) << 24 | 0xFFC080u;
    }
    tex->UnlockRect(0);
    // 16 x 16 quads of 4 x 4 pixels, 1,536 indices.
    std::vector<TVertex> v;
    std::vector<std::uint16_t> idx;
    for (int q = 0; q < 256; ++q) {
        TVertex quad[4];
        const float x = float(q % 16 * 4) - 0.5f, y = float(q / 16 * 4) - 0.5f;
        Quad(x, y, x + 4.0f, y + 4.0f, 0, quad);
        const D3DCOLOR colours[4] = {0xFFFF0000u, 0xC000FF00u, 0x800000FFu,
                                     0xFF000000u | std::uint32_t(q) * 0x010101u};
        for (int i = 0; i < 4; ++i) {
            // Quads of one colour, of a left-to-right blend (a plane) and of four corners.
            const int kind = q % 3;
            quad[i].color = kind == 0   ? colours[q % 4]
                            : kind == 1 ? colours[(q + (i == 1 || i == 2)) % 4]
                                        : colours[(i + q) % 4];
            v.push_back(quad[i]);
        }
        const std::uint16_t b = std::uint16_t(q * 4);
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) idx.push_back(std::uint16_t(b + i));
    }
    struct Case {
        DWORD alphaOp, alphaArg, blend;
    };
    const Case cases[] = {{D3DTOP_MODULATE, D3DTA_TEXTURE, 1},
                          {D3DTOP_MODULATE, D3DTA_TEXTURE, 0},
                          {D3DTOP_SELECTARG1, D3DTA_TFACTOR, 1},
                          {D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0},
                          {D3DTOP_MODULATE, D3DTA_TEXTURE, 2}};  // 2: added
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alphaArg * 10 + c.blend);
        auto draw = [&](bool whole) {
            device_->BeginScene();
            Plain2d();
            device_->SetTexture(0, tex);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg);
            device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90FFFFFFu);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend != 0);
            device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device_->SetRenderState(D3DRS_DESTBLEND,
                                    c.blend == 2 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
            device_->SetFVF(kTVertexFvf);
            const UINT quads = whole ? 256 : 1;
            for (UINT first = 0; first < 256; first += quads) {
                EXPECT_EQ(device_->DrawIndexedPrimitiveUP(
                              D3DPT_TRIANGLELIST, 0, UINT(v.size()), quads * 2, &idx[first * 6],
                              D3DFMT_INDEX16, v.data(), sizeof(TVertex)),
                          D3D_OK);
            }
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            device_->EndScene();
            return ReadTarget(device_);
        };
        const Pixels alone = draw(false);
        const Pixels whole = draw(true);
        ASSERT_EQ(whole.argb.size(), alone.argb.size());
        int differ = 0;
        for (size_t i = 0; i < whole.argb.size(); ++i) {
            differ += ColorDistance(whole.argb[i], alone.argb[i]) > 1 ? 1 : 0;
        }
        EXPECT_EQ(differ, 0);
    }
    tex->Release();
}

// Draws of many vertex layouts, each on its own cell of the target: first one after another
// (unindexed), then again in the opposite order (indexed), so that layouts are met again after
// others set theirs and after more layouts than the backend keeps set up. Every cell shows its
// draw's colour, whatever the layout it came through.
TEST_F(Draw, InterleavedVertexLayoutsEachDrawTheirOwnVertices) {
    struct Layout {
        DWORD fvf;
        UINT stride;
    };
    std::vector<Layout> layouts;
    for (int specular = 0; specular < 2; ++specular) {
        for (int sets = 0; sets <= 4; ++sets) {
            for (int size = 1; size <= (sets ? 4 : 1); ++size) {
                DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (specular ? D3DFVF_SPECULAR : 0);
                UINT stride = 20 + (specular ? 4 : 0);
                if (sets) {
                    fvf |= DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT;
                    // The first set's size (bits 16-17: 0 two floats, 1 three, 2 four, 3 one);
                    // the others take two.
                    static const DWORD kSizeCodes[] = {3, 0, 1, 2};
                    fvf |= kSizeCodes[size - 1] << 16;
                    stride += UINT(size + 2 * (sets - 1)) * 4;
                }
                layouts.push_back({fvf, stride});
            }
        }
    }
    ASSERT_EQ(layouts.size(), 34u);
    auto colour = [](std::size_t cell) {
        return 0xFF000000u | std::uint32_t(40 + 3 * cell) << 16 |
               std::uint32_t(250 - 3 * cell) << 8 | std::uint32_t(cell * 37 % 256);
    };
    // A 3 x 3 quad on cell (0..255 of a 16 x 16 grid of 4 x 4 cells) through a layout: its
    // vertices' other bytes hold values no draw should show.
    auto draw = [&](const Layout& l, std::size_t cell, bool indexed) {
        const float x = float(cell % 16 * 4) - 0.5f, y = float(cell / 16 * 4) - 0.5f;
        const float corners[4][2] = {{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}};
        std::vector<std::uint8_t> bytes(l.stride * 4, 0x3F);
        for (int i = 0; i < 4; ++i) {
            std::uint8_t* v = &bytes[std::size_t(i) * l.stride];
            const float position[4] = {corners[i][0], corners[i][1], 0.0f, 1.0f};
            const D3DCOLOR c = colour(cell);
            std::memcpy(v, position, sizeof position);
            std::memcpy(v + 16, &c, 4);
        }
        device_->SetFVF(l.fvf);
        if (indexed) {
            const std::uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
            return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16,
                                                   bytes.data(), l.stride);
        }
        return device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, bytes.data(), l.stride);
    };
    device_->BeginScene();
    Plain2d();
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const std::size_t n = layouts.size();
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(draw(layouts[i], i, false), D3D_OK);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(draw(layouts[n - 1 - i], n + i, true), D3D_OK);
    device_->EndScene();
    const Pixels p = ReadTarget(device_);
    for (std::size_t cell = 0; cell < 2 * n; ++cell) {
        const UINT x = UINT(cell % 16 * 4), y = UINT(cell / 16 * 4);
        EXPECT_EQ(p.At(x + 1, y + 1), colour(cell)) << "cell " << cell;
        EXPECT_EQ(p.At(x + 3, y + 3), 0xFF000000u) << "cell " << cell;
    }
}

}  // namespace
}  // namespace d3d9test
