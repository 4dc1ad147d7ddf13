// Fixed-function state on the GL backend: texture-stage operations, depth, shading and fill
// modes, indexed drawing, presentation into the window and the cursor calls.
#include <functional>

#include "d3d9_test_util.h"

namespace d3d9test {
namespace {

// Draws small scenes through a Direct3D 9 device that runs on OpenGL and compares single pixels
// with colours worked out beforehand. The fixture adds nothing to DeviceTest, whose device_ the
// tests share as their way in. A drawing test usually runs BeginScene, Plain2d, Clear, its own
// states, the draws and EndScene, then fetches the result with ReadTarget. Plain2d comes before
// the states under test, so that what a test sets afterwards is what its draw meets. The
// presentation tests go on to Present and read the window's own framebuffer with plain GL calls,
// where rows count from the bottom.
class State : public DeviceTest {};

// Stage set-ups the renderer uses (texture x diffuse, texture-factor alpha, selections) and the
// rule that an empty stage reads as opaque white.
TEST_F(State, TextureStageOperations) {
    using TSS = std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>;
    // Both lists are applied on top of what Plain2d leaves, so a case names only the stage states
    // it cares about. The wanted colour is ARGB, alpha included.
    struct Case {
        const char* name;
        bool textured;
        std::vector<TSS> stage0;
        std::vector<TSS> stage1;
        std::uint32_t want;
    };
    // Inputs are the texture 0x80FF0000 (red, alpha 0x80), the vertex colour 0xFF00FF00 (opaque
    // green) and the factor 0x4000FFFF. Modulating red by green leaves no colour and alpha 0x80,
    // while adding them gives yellow. In "complements" the factor's 00FFFF inverts to FF0000 and
    // the texture's alpha 0x80 to 0x7F. In "second stage" the colour comes from the factor, and
    // D3DTA_CURRENT carries the first stage's alpha 0x80 through.
    const Case cases[] = {
        {"modulate both",
         true,
         {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_ALPHAOP, D3DTOP_MODULATE}},
         {},
         0x80000000u},
        {"texture colour, factor alpha",
         true,
         {{D3DTSS_COLOROP, D3DTOP_SELECTARG1},
          {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
          {D3DTSS_ALPHAARG1, D3DTA_TFACTOR}},
         {},
         0x40FF0000u},
        {"diffuse colour, texture alpha",
         true,
         {{D3DTSS_COLOROP, D3DTOP_SELECTARG2}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}},
         {},
         0x8000FF00u},
        {"add, diffuse alpha",
         true,
         {{D3DTSS_COLOROP, D3DTOP_ADD}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}},
         {},
         0xFFFFFF00u},
        {"complements",
         true,
         {{D3DTSS_COLOROP, D3DTOP_SELECTARG1},
          {D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT},
          {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
          {D3DTSS_ALPHAARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT}},
         {},
         0x7FFF0000u},
        {"no texture reads white",
         false,
         {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_ALPHAOP, D3DTOP_MODULATE}},
         {},
         0xFF00FF00u},
        {"second stage",
         true,
         {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}},
         {{D3DTSS_COLOROP, D3DTOP_SELECTARG1},
          {D3DTSS_COLORARG1, D3DTA_TFACTOR},
          {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
          {D3DTSS_ALPHAARG1, D3DTA_CURRENT}},
         0x8000FFFFu},
    };
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int i = 0; i < 4; ++i) static_cast<std::uint32_t*>(lr.pBits)[i] = 0x80FF0000u;
    tex->UnlockRect(0);
    // The cases check alpha as well as colour, so they draw into a texture with an alpha channel;
    // the X8R8G8B8 back buffer could not show it.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* screen = nullptr;
    rt->GetSurfaceLevel(0, &level);
    // GetRenderTarget hands out a reference. It is kept so that the back buffer can be bound again
    // before the test's own target is released.
    device_->GetRenderTarget(0, &screen);
    device_->SetRenderTarget(0, level);
    device_->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain2d();
        // With blending off the stage result lands in the target unchanged, alpha included, so the
        // pixel read back is the stage output itself.
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x4000FFFFu);
        device_->SetTexture(0, c.textured ? tex : nullptr);
        for (const TSS& s : c.stage0) device_->SetTextureStageState(0, s.first, s.second);
        for (const TSS& s : c.stage1) device_->SetTextureStageState(1, s.first, s.second);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
        DrawQuad(device_, 0, 0, 8, 8, 0xFF00FF00u);
        // Stage 1 is switched off again, so that a case using it cannot reach into the draw of a
        // later one.
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        Pixels p = ReadTarget(device_);
        // A distance of 1 is let through for rounding in the 8-bit arithmetic.
        EXPECT_LE(ColorDistance(p.At(4, 4), c.want), 1) << std::hex << p.At(4, 4);
    }
    device_->EndScene();
    device_->SetTexture(0, nullptr);
    device_->SetRenderTarget(0, screen);
    screen->Release();
    level->Release();
    rt->Release();
    tex->Release();
}

TEST_F(State, DepthTestAndWrite) {
    device_->BeginScene();
    Plain2d();
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // Fills pixel columns x0 to x1 - 1 of rows 0 to 15 at one depth. Direct3D 9 puts pixel centres
    // on whole coordinates, so the half-pixel shift places the edges between pixels. The vertices
    // are already transformed, which makes z the depth value itself.
    auto quad = [&](float x0, float x1, float z, D3DCOLOR c) {
        TVertex v[4];
        Quad(x0 - 0.5f, -0.5f, x1 - 0.5f, 15.5f, c, v);
        for (TVertex& t : v) t.z = z;
        device_->SetFVF(kTVertexFvf);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TVertex));
    };
    quad(0, 32, 0.5f, 0xFFFF0000u);   // near
    // Columns 16 to 31 already hold 0.5, so 0.7 fails there; columns 32 to 47 still hold the
    // cleared 1.0 and take the green.
    quad(16, 48, 0.7f, 0xFF00FF00u);  // farther: hidden where the near one is
    device_->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    quad(40, 56, 0.2f, 0xFF0000FFu);  // nearest, but leaves the depth as it was
    quad(40, 56, 0.6f, 0xFFFFFFFFu);  // so this still passes over the 0.7 of the green one
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    quad(60, 64, 0.9f, 0xFFFFFF00u);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    // Column 20 keeps the near red and column 36 shows green beyond it. Column 44 went green
    // (0.7), blue (0.2, not stored), then white (0.6). Had the blue quad stored its depth, 0.6
    // would fail against 0.2 and the pixel would stay blue.
    EXPECT_EQ(p.At(20, 8), 0xFFFF0000u);
    EXPECT_EQ(p.At(36, 8), 0xFF00FF00u);
    EXPECT_EQ(p.At(44, 8), 0xFFFFFFFFu);
    EXPECT_EQ(p.At(62, 8), 0xFFFFFF00u);
}

// Whole depth clears wait for the first draw that tests depth: what that draw meets is still
// the last clear's value, after draws without depth, after a later clear of a rectangle, and
// after depth written before the clear.
TEST_F(State, DepthClearsReachTheNextDepthTestedDraw) {
    auto quad = [&](float x0, float x1, float z, D3DCOLOR c) {
        TVertex v[4];
        Quad(x0 - 0.5f, -0.5f, x1 - 0.5f, 15.5f, c, v);
        for (TVertex& t : v) t.z = z;
        device_->SetFVF(kTVertexFvf);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TVertex));
    };
    // Switches test and write together: after depthTest(false) a quad neither compares with the
    // stored depth nor changes it.
    auto depthTest = [&](bool on) {
        device_->SetRenderState(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE);
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, on ? 1 : 0);
    };
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    depthTest(true);
    quad(0, 64, 0.1f, 0xFF0000FFu);  // depth 0.1 written over the left part
    // This has to replace the 0.1 just written. If it were lost, the green quad at 0.4 would fail
    // against 0.1 later on.
    device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
    depthTest(false);
    quad(0, 64, 0.9f, 0xFF808080u);  // no depth test: drawn, leaves depth alone
    const D3DRECT right{48, 0, 64, 16};
    // Depth writes are off at this point. Direct3D clears depth whatever ZWRITEENABLE says, but
    // glClear obeys the GL depth mask, so the state of the last draw must not suppress the clear.
    // The order counts too: the whole clear to 0.5 must take effect before this rectangle goes to
    // 1.0, not over it.
    device_->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    depthTest(true);
    quad(0, 64, 0.7f, 0xFFFF0000u);  // passes only where the rectangle cleared to 1.0
    quad(0, 32, 0.4f, 0xFF00FF00u);  // passes over the whole clear's 0.5
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    // Column 10 holds 0.5, which stops red at 0.7 and lets green through at 0.4. Column 40 also
    // holds 0.5, lies outside the green quad and so keeps the grey. Column 56 is in the rectangle,
    // where 0.7 passes against 1.0.
    EXPECT_EQ(p.At(10, 8), 0xFF00FF00u);
    EXPECT_EQ(p.At(40, 8), 0xFF808080u);
    EXPECT_EQ(p.At(56, 8), 0xFFFF0000u);
}

// "Source alpha, inverse source alpha" over an opaque texture: vertex colours of full alpha
// leave the texture's pixels as they are; any lower alpha blends.
TEST_F(State, BlendingOverOpaqueTexturesKeepsOrBlends) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 16; ++y) {
        // Rows are stepped by Pitch, in bytes, since a locked surface may have rows longer than
        // width times four.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch);
        for (UINT x = 0; x < 16; ++x) row[x] = 0x00C04020u;  // alpha byte ignored: X8R8G8B8
    }
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    struct Case {
        D3DCOLOR vertex;
        DWORD alphaArg2;
        std::uint32_t want;
    };
    // At stage 0 D3DTA_CURRENT means the diffuse colour, so the first two cases must give the same
    // pixels although their arguments differ. In the third the alpha is 128/255: red is 192 *
    // 128/255 + 255 * 127/255, about 223 or 0xDF, and green and blue come to 0x9F and 0x8F in the
    // same way.
    const Case cases[] = {
        {0xFFFFFFFFu, D3DTA_DIFFUSE, 0xFFC04020u},
        {0xFFFFFFFFu, D3DTA_CURRENT, 0xFFC04020u},
        {0x80FFFFFFu, D3DTA_DIFFUSE, 0xFFDF9F8Fu},  // half over the white background
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        device_->BeginScene();
        Plain2d();
        // The white background shows through wherever the alpha falls below 1, so an opaque
        // texture wrongly taken as transparent would show up as white.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
        device_->SetTexture(0, tex);
        DrawQuad(device_, 0, 0, 16, 16, c.vertex);
        device_->SetTexture(0, nullptr);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->EndScene();
        EXPECT_LE(ColorDistance(ReadTarget(device_).At(8, 8), c.want), 1);
    }
    tex->Release();
}

// The alpha test under blending, where the layer may leave it out: a pixel it drops leaves the
// target exactly as it was, whatever the blend, depth writes or reference; one it keeps blends.
TEST_F(State, AlphaTestedPixelsUnderBlendingLeaveTheTargetExactly) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    struct Case {
        const char* name;
        std::uint32_t texel;  // modulated by the vertex colour
        D3DCOLOR vertex;
        DWORD src, dst;
        DWORD ref;
        bool depthWrites;  // the quad writes depth 0.2; a red one at 0.5 follows, depth tested
        std::uint32_t background, want;
    };
    // Each dropped case needs the test for its own reason. With ONE and ONE the source is added
    // whatever its alpha, so an undropped pixel would turn the black target grey. Alpha 100 is
    // below reference 128, yet plain blending would leave 0x64 on black. With depth writes on, a
    // pixel may change no colour and still store its depth.
    const Case cases[] = {
        // 8-bit alpha 0 (texel 1/255 times vertex 127/255): dropped, blended it would round back.
        {"over, white on black", 0x01FFFFFFu, 0x7FFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         1, false, 0xFF000000u, 0xFF000000u},
        {"over, black on white", 0x01000000u, 0x7FFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         1, false, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"additive", 0x01808080u, 0x7FFFFFFFu, D3DBLEND_ONE, D3DBLEND_ONE, 1, false, 0xFF000000u,
         0xFF000000u},
        {"over, reference 128", 0x64FFFFFFu, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         128, false, 0xFF000000u, 0xFF000000u},
        {"over, depth written", 0x01FFFFFFu, 0x7FFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         1, true, 0xFF000000u, 0xFFFF0000u},
        // Kept: alpha 100 of 255, white over black.
        {"over, kept", 0x64FFFFFFu, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, false,
         0xFF000000u, 0xFF646464u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 16; ++y) {
            // The texture is filled again for each case, because the texel's alpha is part of what
            // the case varies.
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch);
            for (UINT x = 0; x < 16; ++x) row[x] = c.texel;
        }
        ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
        device_->BeginScene();
        Plain2d();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.background, 1.0f, 0);
        device_->SetTexture(0, tex);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRS_SRCBLEND, c.src);
        device_->SetRenderState(D3DRS_DESTBLEND, c.dst);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        device_->SetRenderState(D3DRS_ALPHAREF, c.ref);
        // Depth is tested and written only in the case that asks for it; the buffer was cleared to
        // 1.0, so the quad at 0.2 would pass.
        device_->SetRenderState(D3DRS_ZENABLE, c.depthWrites ? D3DZB_TRUE : D3DZB_FALSE);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, c.depthWrites ? 1 : 0);
        // The strict comparison is shared by both quads of the depth case.
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        TVertex v[4];
        Quad(-0.5f, -0.5f, 15.5f, 15.5f, c.vertex, v);
        for (TVertex& t : v) t.z = 0.2f;
        device_->SetFVF(kTVertexFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TVertex)), D3D_OK);
        // The red quad keeps the depth test but drops texture, blending and alpha test, so depth
        // alone decides whether it appears. If the dropped pixels had stored 0.2, red at 0.5 would
        // fail and the background would remain.
        if (c.depthWrites) {
            device_->SetTexture(0, nullptr);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            device_->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
            Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000u, v);
            for (TVertex& t : v) t.z = 0.5f;
            ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TVertex)), D3D_OK);
        }
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device_->SetTexture(0, nullptr);
        device_->EndScene();
        // Dropped pixels and the opaque red quad must match exactly, since a difference of one
        // step is just what a blended pixel would leave. Only the kept case does blend arithmetic,
        // 255 * 100/255 = 100 or 0x64, and may be off by one.
        EXPECT_LE(ColorDistance(ReadTarget(device_).At(8, 8), c.want),
                  c.want == 0xFF646464u ? 1 : 0);
    }
    tex->Release();
}

TEST_F(State, FlatShadingTakesTheFirstVertexColour) {
    struct Case {
        DWORD mode;
        bool uniform;
    };
    // Direct3D takes a flat triangle's colour from its first vertex, here red. GL by default takes
    // the last one, which would make this triangle blue.
    for (const Case& c : {Case{D3DSHADE_FLAT, true}, Case{D3DSHADE_GOURAUD, false}}) {
        SCOPED_TRACE(c.mode);
        device_->BeginScene();
        Plain2d();
        device_->SetRenderState(D3DRS_SHADEMODE, c.mode);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        TVertex v[3] = {{0, 0, 0, 1, 0xFFFF0000u, 0, 0},
                        {64, 0, 0, 1, 0xFF00FF00u, 0, 0},
                        {0, 64, 0, 1, 0xFF0000FFu, 0, 0}};
        device_->SetFVF(kTVertexFvf);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex));
        device_->EndScene();
        Pixels p = ReadTarget(device_);
        // One pair of checks serves both modes. Flat shading needs pure red at (20, 20) and equal
        // colours at two distant pixels; Gouraud mixes the three corners, so both comparisons must
        // come out false.
        EXPECT_EQ(p.At(20, 20) == 0xFFFF0000u, c.uniform) << std::hex << p.At(20, 20);
        EXPECT_EQ(p.At(1, 1) == p.At(30, 2), c.uniform);
    }
    // Flat shading is undone here so that it does not stay set on the device after the test.
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
}

TEST_F(State, WireframeDrawsEdgesOnly) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    DrawQuad(device_, 8, 8, 40, 40, 0xFFFFFFFFu);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    // This pixel is inside the quad and away from the diagonal that its two triangles share, so it
    // must keep the background.
    EXPECT_EQ(p.At(20, 30), 0xFF000000u);
    int lit = 0;
    // The edge runs along the border of rows 7 and 8, and a line may land on either, so a white
    // pixel in one of them counts. Of the 32 columns, 30 must be lit, which leaves room at the two
    // ends.
    for (UINT x = 8; x < 40; ++x) lit += p.At(x, 7) == 0xFFFFFFFFu || p.At(x, 8) == 0xFFFFFFFFu;
    EXPECT_GE(lit, 30);  // the top edge
}

TEST_F(State, IndexedDrawsReachVerticesThroughSixteenBitIndices) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    TVertex v[6];
    // The two leading vertices are magenta and belong to no triangle, so the quad starts at index
    // 2.
    v[0] = v[1] = {0, 0, 0, 1, 0xFFFF00FFu, 0, 0};  // unused entries before the quad
    Quad(9.5f, 9.5f, 29.5f, 19.5f, 0xFF00FFFFu, v + 2);
    // The two triangles split the quad as a fan from its first corner would. The indices count
    // from the start of the vertex array, not from the lowest index given in the call, so they are
    // not to be shifted by 2.
    const std::uint16_t idx[6] = {2, 3, 4, 2, 4, 5};
    device_->SetFVF(kTVertexFvf);
    ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, idx, D3DFMT_INDEX16, v,
                                              sizeof(TVertex)),
              D3D_OK);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    // The quad covers columns 10 to 29 and rows 10 to 19. Two opposite corner pixels must be
    // filled and the neighbours just outside must be black, which catches an edge that is off by
    // one.
    EXPECT_EQ(p.At(10, 10), 0xFF00FFFFu);
    EXPECT_EQ(p.At(29, 19), 0xFF00FFFFu);
    EXPECT_EQ(p.At(30, 19), 0xFF000000u);
    EXPECT_EQ(p.At(9, 10), 0xFF000000u);
}

// Present puts the back buffer into the window the right way up.
TEST_F(State, PresentShowsTheBackBufferUpright) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawQuad(device_, 0, 0, 8, 8, 0xFFFF0000u);
    device_->EndScene();
    // The red square sits in the top left corner only, so a picture shown upside down would put it
    // at the bottom of the window.
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    int w = 0;
    int h = 0;
    dxut::DXUTGetDrawableSize(&w, &h);
    ASSERT_GT(h, 8);
    unsigned char top[4] = {};
    unsigned char bottom[4] = {};
    // Framebuffer 0 is the window's own. Reading it directly tests what Present put there rather
    // than the device's render target.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(2, h - 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);  // GL rows count upwards
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(bottom[0], 0);

    // The back buffer itself can be captured, as a screenshot does.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, kWidth);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies without conversion, so the destination must be a system memory
    // surface of the same size and format as the source.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                   D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(copy->LockRect(&lr, nullptr, 0), D3D_OK);
    // The first pixel in memory is the top left one, so red here shows that the copy's rows run
    // from the top, unlike GL's.
    EXPECT_EQ(static_cast<std::uint32_t*>(lr.pBits)[0], 0xFFFF0000u);
    copy->UnlockRect();
    copy->Release();
    back->Release();
}

TEST_F(State, CursorImageComesFromASurface) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &s), D3D_OK);
    EXPECT_EQ(device_->SetCursorProperties(3, 4, s), D3D_OK);
    // The surface is 16 pixels wide, so valid columns are 0 to 15 and 16 is the first one refused.
    EXPECT_EQ(device_->SetCursorProperties(16, 0, s), D3DERR_INVALIDCALL);  // hot spot outside
    EXPECT_EQ(device_->SetCursorProperties(0, 0, nullptr), D3DERR_INVALIDCALL);
    // ShowCursor returns the previous state, not the new one: hiding reports that the cursor was
    // visible, showing reports that it was hidden. The pair leaves the cursor visible again.
    EXPECT_EQ(device_->ShowCursor(0), 1);
    EXPECT_EQ(device_->ShowCursor(1), 0);
    s->Release();
    tex->Release();
}

// The back buffer (X8R8G8B8) has no alpha: blending reads its alpha as 1 whatever was cleared
// or drawn into it.
TEST_F(State, TargetWithoutAlphaReadsDestinationAlphaAsOne) {
    device_->BeginScene();
    Plain2d();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000u, 1.0f, 0);
    DrawQuad(device_, 0, 0, 8, 8, 0x0000FF00u);  // opaque draw of alpha 0
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The source counts for nothing and the target is multiplied by its own alpha. Read as 1, that
    // keeps the green and red as they are; read as the 0 that the clear and the first quad
    // supplied, it would turn both black.
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
    DrawQuad(device_, 0, 0, 16, 16, 0xFFFFFFFFu);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device_->EndScene();
    Pixels p = ReadTarget(device_);
    EXPECT_EQ(p.At(4, 4), 0xFF00FF00u);
    EXPECT_EQ(p.At(12, 12), 0xFFFF0000u);
}

// A window of another shape than the back buffer shows it whole, centred between black bars.
TEST_F(State, PresentKeepsTheBackBufferProportions) {
    // The size given is that of the whole window, frame included, so the later sums use the
    // drawable size that results from it.
    win32::SetWindowPos(dxut::DXUTGetHWND(), nullptr, 0, 0, 256, 64,
                        win32::SWP_NOMOVE | win32::SWP_NOZORDER);
    int w = 0;
    int h = 0;
    dxut::DXUTGetDrawableSize(&w, &h);
    if (w <= h) GTEST_SKIP() << "this display did not widen the window";
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    device_->EndScene();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // With a drawable of 256 x 64, for example, each bar is 96 wide. The samples are then at
    // column 48, which must be black, and at column 128, which must be red; a stretched picture
    // would make both red.
    int bar = (w - h) / 2;  // a square back buffer fills h x h in the middle
    unsigned char side[4] = {};
    unsigned char middle[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(bar / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, side);
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
    EXPECT_EQ(side[0], 0);
    EXPECT_EQ(middle[0], 255);
}

// The pointer mapping and Present agree on every window shape: along the middle row and column,
// a window pixel shows the back buffer exactly where WindowToBackBuffer maps it inside the back
// buffer, and shows a black bar where it maps outside.
TEST_F(State, PresentShowsTheBackBufferWhereThePointerMapsIt) {
    struct Case {
        const char* name;
        // Size of the client area in pixels. A case runs only if the drawable size comes out the
        // same.
        int windowW, windowH;
    };
    const Case cases[] = {
        {"4:3", 256, 192},  {"5:4", 250, 200}, {"16:10", 320, 200},
        {"16:9", 320, 180}, {"odd", 321, 181}, {"portrait", 120, 200},
    };
    constexpr UINT kBackW = 128;  // a 4:3 game
    constexpr UINT kBackH = 96;
    // The settings are a copy, so the new back buffer size takes effect only through the call that
    // creates the device from them.
    dxut::DXUTDeviceSettings ds = dxut::DXUTGetDeviceSettings();
    ds.d3d9.pp.BackBufferWidth = kBackW;
    ds.d3d9.pp.BackBufferHeight = kBackH;
    ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::HWND hwnd = dxut::DXUTGetHWND();
        RECT rc{0, 0, c.windowW, c.windowH};
        // SetWindowPos takes the outer size, so the wanted client rectangle is first grown by the
        // frame that the window's style adds.
        win32::AdjustWindowRect(
            &rc, static_cast<DWORD>(win32::GetWindowLongPtr(hwnd, win32::GWL_STYLE)), 0);
        win32::SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                            win32::SWP_NOMOVE | win32::SWP_NOZORDER);
        int w = 0;
        int h = 0;
        dxut::DXUTGetDrawableSize(&w, &h);
        // GTEST_SKIP leaves the whole test, so the remaining shapes are not tried once one size is
        // refused.
        if (w != c.windowW || h != c.windowH) GTEST_SKIP() << "this display keeps its own size";
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        device_->EndScene();
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // Four bytes per pixel keep each row a multiple of GL's default pack alignment of 4, so
        // the rows lie without gaps even at the odd width of 321.
        std::vector<unsigned char> rgba(std::size_t(w) * std::size_t(h) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Red tells picture from bar, as the back buffer is cleared to full red and the bars are
        // black. The row is flipped because glReadPixels delivers the bottom row first: in a
        // window 181 high, y = 0 is stored as row 180.
        auto shown = [&](int x, int y) {  // window pixel, rows from the top
            return rgba[(std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4] > 127;
        };
        // Points over a bar must map below 0 or past the last pixel. At 320 x 180 the picture is
        // 240 wide from column 40, a scale of 1.875, so column 39 maps to about -0.53. Cutting
        // that towards zero would give 0 and count as inside; it has to round down.
        auto inside = [&](int x, int y) {
            const POINT p = WindowToBackBuffer(x, y, kBackW, kBackH, w, h);
            return p.x >= 0 && p.y >= 0 && p.x < LONG(kBackW) && p.y < LONG(kBackH);
        };
        int mismatches = 0;
        // Bars stand at the sides or above and below depending on the shape, so both a row and a
        // column are walked. Counting the differences gives one failure per shape instead of one
        // for each pixel.
        for (int x = 0; x < w; ++x) mismatches += shown(x, h / 2) != inside(x, h / 2);
        for (int y = 0; y < h; ++y) mismatches += shown(w / 2, y) != inside(w / 2, y);
        EXPECT_EQ(mismatches, 0);
        // The corners of the picture are the corners of the back buffer.
        const RECT area = PresentArea(kBackW, kBackH, w, h);
        EXPECT_EQ(WindowToBackBuffer(area.left, area.top, kBackW, kBackH, w, h).x, 0);
        EXPECT_EQ(WindowToBackBuffer(area.left, area.top, kBackW, kBackH, w, h).y, 0);
        // The right and bottom of the area are exclusive, hence the - 1. At 320 x 180 the last
        // column is 279, and (279 - 40) / 1.875 is about 127.5, which rounds down to 127, the last
        // back buffer column.
        const POINT last =
            WindowToBackBuffer(area.right - 1, area.bottom - 1, kBackW, kBackH, w, h);
        EXPECT_EQ(last.x, LONG(kBackW) - 1);
        EXPECT_EQ(last.y, LONG(kBackH) - 1);
        EXPECT_TRUE(shown(area.left, area.top));
        EXPECT_TRUE(shown(area.right - 1, area.bottom - 1));
    }
}

}  // namespace
}  // namespace d3d9test
