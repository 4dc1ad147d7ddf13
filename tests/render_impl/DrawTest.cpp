// Frames drawn through the renderer's device side on the GL backend, compared with reference
// images (VR50_UPDATE_REFERENCES=1 rewrites them): blend modes, alpha test, scissor, viewport
// clamping, the vertex types, line lists, a lit mesh and the toon path.
#include <cmath>

#include "RenderImplTestUtil.h"
#include "platform/texture/Texture.h"

namespace render_impl_test {
namespace {

using d3d9test::ColorDistance;
using d3d9test::ExpectMatchesReference;
using d3d9test::Pixels;
using d3d9test::ReadTarget;
using VR50::TColorF;
using VR50::TMat4;
using VR50::TVertex0;
using VR50::TVertex2;
using VR50::TVertex3;
using VR50::TVertexSet;

// The tests send requests to the renderer, impl_, and check the outcome by reading the device back
// (pixels, render states, viewport) or by recording the device calls made while a lambda runs. A
// 2D pixel test runs BeginFrame, its own setters and draws, then EndFrame, which closes the scene
// and hands back the target's pixels for spot checks and a reference comparison. The two sphere
// tests set up their own 3D scene with the projection and mesh helpers below. Setters stay in
// force for later draws, so their order within a frame matters.
constexpr int kFan = D3DPT_TRIANGLEFAN;

// A quad covering the pixels [x0, x1) x [y0, y1) under the 2D pixel projection.
void Quad(float x0, float y0, float x1, float y1, std::uint32_t c0, std::uint32_t c1,
          TVertex2 out[4]) {
    // The corners run top left, top right, bottom right, bottom left, so a four-vertex fan gives
    // two triangles that fill the quad. c0 sits on both left corners and c1 on both right ones,
    // which makes any gradient purely horizontal. The depth 0.1 lies inside the 0 to 1 range the
    // tests pass to Set2dProjection.
    out[0] = {x0, y0, 0.1f, c0, 0.0f, 0.0f};
    out[1] = {x1, y0, 0.1f, c1, 1.0f, 0.0f};
    out[2] = {x1, y1, 0.1f, c1, 1.0f, 1.0f};
    out[3] = {x0, y1, 0.1f, c0, 0.0f, 1.0f};
}

// Left-handed projection for row vectors: w takes the view-space z, and depth runs from 0 at zn to
// 1 at zf. With zn = 1 and zf = 10 the depth terms are 10/9 and -10/9, so z = 1 gives 0/1 = 0 and
// z = 10 gives 10/10 = 1. zn and zf must differ, and aspect must not be zero.
TMat4 PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    const float h = 1.0f / std::tan(fovY / 2.0f);
    const float w = h / aspect;
    return TMat4(w, 0, 0, 0, 0, h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
}

// A UV sphere of type-0 vertices around (0, 0, z) with outward normals.
struct Sphere {
    // Holds (rings + 1) * (segments + 1) vertices, row by row from the +y pole to the -y pole. The
    // tests' 12 rings and 16 segments make 13 * 17 = 221 vertices and 12 * 16 * 6 = 1152 indices.
    std::vector<TVertex0> vertices;
    std::vector<std::uint16_t> indices;
    Sphere(float radius, float z, int rings, int segments) {
        for (int r = 0; r <= rings; ++r) {
            const float theta = float(M_PI) * float(r) / float(rings);
            // The loop includes s == segments, which repeats the position of s == 0 but with u = 1
            // instead of 0. Without that extra column the last strip of faces would run its
            // texture backwards from near 1 to 0.
            for (int s = 0; s <= segments; ++s) {
                const float phi = 2.0f * float(M_PI) * float(s) / float(segments);
                const float nx = std::sin(theta) * std::cos(phi);
                const float ny = std::cos(theta);
                const float nz = std::sin(theta) * std::sin(phi);
                vertices.push_back({radius * nx, radius * ny, z + radius * nz, nx, ny, nz,
                                    float(s) / float(segments), float(r) / float(rings)});
            }
        }
        for (int r = 0; r < rings; ++r) {
            for (int s = 0; s < segments; ++s) {
                // a is a vertex on this ring and b the one straight below it, segments + 1 entries
                // further on. With 16 segments, r = 1 and s = 2 give a = 19 and b = 36, hence the
                // triangles (19, 36, 20) and (20, 36, 37). The casts to 16 bits need the vertex
                // count to stay within 65536. At the poles one triangle of each pair collapses to
                // no area.
                const auto a = std::uint16_t(r * (segments + 1) + s);
                const auto b = std::uint16_t(a + segments + 1);
                indices.insert(indices.end(), {a, b, std::uint16_t(a + 1), std::uint16_t(a + 1), b,
                                               std::uint16_t(b + 1)});
            }
        }
    }
};

// Fixture for the drawing tests. GoogleTest builds a new one for each test, so the cached textures
// are shared between the frames of one test and not between tests.
class Draw : public ImplTest {
protected:
    // A frame in 2D: identity world and view, pixel projection, the 2D request.
    void BeginFrame(std::uint32_t clear) {
        ASSERT_TRUE(impl_->BeginScene());
        // The viewport comes before the clear because a Direct3D 9 Clear without rectangles is
        // limited to the current viewport; a smaller one left from earlier would keep old pixels
        // around the edges.
        impl_->SetViewport(0, 0, kWidth, kHeight);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        impl_->SetWorldMatrix(TMat4());
        impl_->SetViewMatrix(TMat4());
        // Set after the viewport, since the 2D projection is derived from the viewport in force. A
        // test that changes the viewport later has to call this again.
        impl_->Set2dProjection(0.0f, 1.0f);
        impl_->Begin2d();
        // From here on each setting gets a known starting value, so that a frame doesn't inherit
        // write masks, blending or a texture from the frame before it. Tests override what they
        // need after this call.
        impl_->SetColorWrite(true);
        impl_->SetAlphaWrite(true);
        impl_->SetAddressModes(0, 0, 0);
        impl_->SetBlendMode(0);
        impl_->SetAlphaRef(0);
        impl_->SetFilter(1);
        impl_->SetDepthTest(false);
        impl_->SetDepthWrite(false);
        impl_->SetCullMode(1);
        impl_->SetTexture(nullptr);
    }
    // Closes the scene before reading, so a test makes its draws and state changes first and
    // checks the returned copy afterwards.
    Pixels EndFrame() {
        impl_->EndScene(1);
        return ReadTarget(device_);
    }
    void DrawQuad(float x0, float y0, float x1, float y1, std::uint32_t c0, std::uint32_t c1) {
        TVertex2 v[4];
        Quad(x0, y0, x1, y1, c0, c1, v);
        impl_->DrawVertices(kFan, TVertexSet::MakeType2(v, 4));
    }
    // Destination: four bands of different colour and alpha, written with replace (the
    // texture's alpha alone reaches the target).
    void DrawBackground() {
        // Created on first use and kept, because BlendModes draws this background once per case.
        if (!bandAlpha_) {
            bandAlpha_ = MakeTexture(4, 4, [](int, int y) -> std::uint32_t {
                const std::uint32_t alpha[4] = {0xFF, 0x80, 0x40, 0xC0};
                return alpha[y] << 24 | 0x00FFFFFFu;
            });
        }
        impl_->SetTexture(bandAlpha_);
        impl_->SetFilter(0);
        // Blend mode 5 is still set when this returns, while the texture and filter are put back.
        // The caller therefore chooses its own blend mode afterwards.
        impl_->SetBlendMode(5);
        const std::uint32_t bands[4] = {0xFF2060A0u, 0xFFC04020u, 0xFFFFFFFFu, 0xFF000000u};
        for (int i = 0; i < 4; ++i) {
            TVertex2 v[4];
            Quad(0, float(i * 16), 64, float(i * 16 + 16), bands[i], bands[i], v);
            // All four corners get the same v, at the centre of one texel row: 0.125, 0.375, 0.625
            // and 0.875 for the four bands. Each band thus reads a single alpha value, with no
            // mixing between neighbouring rows.
            for (TVertex2& vertex : v) vertex.v = (float(i) + 0.5f) / 4.0f;
            impl_->DrawVertices(kFan, TVertexSet::MakeType2(v, 4));
        }
        impl_->SetTexture(nullptr);
        impl_->SetFilter(1);
    }
    VR50::TTextureHandle bandAlpha_;
    VR50::TTextureHandle sourceAlpha_;
    // Fills a new texture by calling texel(x, y) for each pixel. The parameter is a plain function
    // pointer, so a lambda passed here can't capture anything. If creation fails the empty handle
    // is returned, which callers can test.
    VR50::TTextureHandle MakeTexture(int w, int h, std::uint32_t (*texel)(int, int)) {
        VR50::TTextureHandle t = VR50::TTexture::Create(w, h, true, VR50::kTextureManaged);
        if (!t) return t;
        std::uint32_t* pixels = nullptr;
        std::uint32_t row = 0;
        if (t->Lock(&pixels, &row, VR50::kLockWriteOnly)) {
            // row is the distance between lines counted in 32-bit pixels, not bytes, and need not
            // equal w; stepping by w instead would skew the image wherever the lines are padded.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) pixels[std::size_t(y) * row + x] = texel(x, y);
            t->Unlock();
        }
        return t;
    }
};

TEST_F(Draw, BlendModes) {
    // One frame per entry. The write flags apply to the source quad alone: the entry with
    // alphaWrite off must keep the background's alpha, and the one with colourWrite off must keep
    // its colour.
    struct Case {
        int mode;
        bool colourWrite;
        bool alphaWrite;
        const char* name;
    };
    const Case cases[] = {
        {0, true, true, "blend_mode_0"},
        {1, true, true, "blend_mode_1"},
        {2, true, true, "blend_mode_2"},
        {3, true, true, "blend_mode_3"},
        {4, true, true, "blend_mode_4"},
        {5, true, true, "blend_mode_5"},
        {5, true, false, "blend_mode_5_alpha_kept"},
        {6, true, true, "blend_mode_6"},
        {6, false, true, "blend_mode_6_colour_kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000u);
        DrawBackground();
        // The masks are set after the background has been drawn, so all four bands reach the
        // target in both colour and alpha even when the case blocks one of them.
        impl_->SetColorWrite(c.colourWrite);
        impl_->SetAlphaWrite(c.alphaWrite);
        impl_->SetBlendMode(c.mode);
        // Source: vertex alpha 0.5 to 0.75 times a texture alpha of 0.75 (replace takes the
        // texture's alone).
        if (!sourceAlpha_) {
            sourceAlpha_ = MakeTexture(2, 2, [](int, int) -> std::uint32_t { return 0xC0FFFFFFu; });
        }
        impl_->SetTexture(sourceAlpha_);
        // The quad spans rows 4 to 59 and so overlaps all four background bands, which shows each
        // mode against four destination colours and alphas in one image.
        DrawQuad(8, 4, 56, 60, 0x80FF8000u, 0xC00080FFu);
        impl_->SetTexture(nullptr);
        impl_->SetColorWrite(true);
        impl_->SetAlphaWrite(true);
        Pixels p = EndFrame();
        ExpectMatchesReference(p, c.name, 3, 8);
        // Mode 1 must ignore the source alpha and show the plain vertex colour. Pixel 8 is the
        // quad's first column, with its centre 0.5/48 of the way to the right-hand colour, so red
        // drops from 255 to about 252.3 and blue rises to about 2.7. The tolerance of 3 covers
        // that.
        if (c.mode == 1) {
            EXPECT_LE(ColorDistance(p.At(8, 6), 0xFFFF8000u), 3);
        }
    }
}

TEST_F(Draw, AlphaTestDropsPixelsBelowTheReference) {
    BeginFrame(0xFF000040u);
    impl_->SetAlphaRef(128);
    DrawQuad(0, 16, 64, 48, 0x00FFFF00u, 0xFFFFFF00u);  // alpha rises from left to right
    Pixels p = EndFrame();
    // Alpha at a pixel is about (x + 0.5) / 64 * 255: near 18 at x = 4, below the reference of
    // 128, and near 241 at x = 60, above it. The dropped pixel must equal the clear colour
    // exactly.
    EXPECT_EQ(p.At(4, 32), 0xFF000040u);
    EXPECT_NE(p.At(60, 32), 0xFF000040u);
    ExpectMatchesReference(p, "alpha_test", 3, 8);
}

TEST_F(Draw, ScissorClipsAndSwitchesOffForTheWholeTarget) {
    BeginFrame(0xFF000000u);
    impl_->SetScissorRect(VR50::TRect(16, 8, 48, 40));
    // Starts at a value that is neither 0 nor 1, so a query that wrote nothing would fail the
    // check.
    DWORD on = 9;
    device_->GetRenderState(D3DRS_SCISSORTESTENABLE, &on);
    EXPECT_EQ(on, 1u);
    impl_->SetBlendMode(1);
    DrawQuad(0, 0, 64, 64, 0xFF00FF00u, 0xFF00FF00u);
    // The quad has already been drawn under the small rectangle. A rectangle equal to the whole
    // target turns the scissor test off, and one that is a single row shorter must turn it on
    // again.
    impl_->SetScissorRect(VR50::TRect(0, 0, kWidth, kHeight));
    device_->GetRenderState(D3DRS_SCISSORTESTENABLE, &on);
    EXPECT_EQ(on, 0u);
    impl_->SetScissorRect(VR50::TRect(0, 0, kWidth, kHeight - 1));
    device_->GetRenderState(D3DRS_SCISSORTESTENABLE, &on);
    EXPECT_EQ(on, 1u);
    Pixels p = EndFrame();
    // The right and bottom edges are exclusive: columns 16 to 47 and rows 8 to 39 are filled, so
    // (47, 39) is the last green pixel and (48, 39) is still clear.
    EXPECT_EQ(p.At(15, 20), 0xFF000000u);
    EXPECT_EQ(p.At(16, 20), 0xFF00FF00u);
    EXPECT_EQ(p.At(47, 39), 0xFF00FF00u);
    EXPECT_EQ(p.At(48, 39), 0xFF000000u);
    ExpectMatchesReference(p, "scissor");
}

TEST_F(Draw, ViewportIsClampedToTheTarget) {
    struct Case {
        VR50::TRect requested;
        D3DVIEWPORT9 expected;
    };
    // Requests are edges (left, top, right, bottom), while the device values are position and
    // size. In the second case the left edge 100 is pulled back to 63, the last column, and the
    // width stays at 1 rather than reaching zero.
    const Case cases[] = {
        {{-10, -10, 5000, 5000}, {0, 0, 64, 64, 0.0f, 1.0f}},
        {{100, 8, 200, 30}, {63, 8, 1, 22, 0.0f, 1.0f}},
        {{40, -5, 50, 20}, {40, 0, 10, 20, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        impl_->SetViewport(c.requested.left, c.requested.top, c.requested.right,
                           c.requested.bottom);
        D3DVIEWPORT9 vp;
        device_->GetViewport(&vp);
        EXPECT_EQ(vp.X, c.expected.X);
        EXPECT_EQ(vp.Y, c.expected.Y);
        EXPECT_EQ(vp.Width, c.expected.Width);
        EXPECT_EQ(vp.Height, c.expected.Height);
        // The renderer reports the rectangle as it was asked for, not the clamped one the device
        // received.
        EXPECT_EQ(impl_->GetViewport(), c.requested);
    }
    // Clearing the depth covers the whole target and leaves the viewport as it was.
    impl_->SetViewport(8, 8, 32, 32);
    impl_->ClearZBuffer(1.0f);
    D3DVIEWPORT9 after;
    device_->GetViewport(&after);
    EXPECT_EQ(after.X, 8u);
    EXPECT_EQ(after.Width, 24u);

    // A viewport hanging 10 pixels over the left edge starts its projection at x = 10.5.
    impl_->SetViewport(-10, 0, 40, 64);
    impl_->Set2dProjection(0.0f, 1.0f);
    TMat4 projection, expected;
    impl_->GetProjectionMatrix(projection);
    // The device viewport is clamped to 40 columns, 0 to 39, and the first of them is viewport
    // column 10. The range is therefore 10 to 50, moved by the half pixel that Direct3D 9 needs
    // because its pixel centres lie on whole numbers.
    expected.SetOrthoOffCenter(10.5f, 50.5f, 64.5f, 0.5f, 0.0f, 1.0f);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(projection[r][col], expected[r][col]);

    // Drawn: the part of the viewport that lies on the target keeps its pixel positions.
    BeginFrame(0xFF000000u);
    // Columns 0 to 39 and rows 8 to 63 remain on the target. A point (x, y) of the viewport lands
    // on pixel (x - 16, y + 8), so the blue-to-red quad ends at column 39 and leaves (40, 20)
    // clear.
    impl_->SetViewport(-16, 8, 40, 5000);
    impl_->Set2dProjection(0.0f, 1.0f);
    impl_->SetBlendMode(1);
    DrawQuad(0, 0, 56, 56, 0xFF0000FFu, 0xFFFF0000u);
    DrawQuad(16, 0, 20, 4, 0xFFFFFFFFu, 0xFFFFFFFFu);
    Pixels p = EndFrame();
    EXPECT_EQ(p.At(0, 7), 0xFF000000u);
    EXPECT_EQ(p.At(40, 20), 0xFF000000u);
    EXPECT_EQ(p.At(1, 9), 0xFFFFFFFFu);  // (16, 0) of the viewport is pixel (0, 8)
    ExpectMatchesReference(p, "viewport_clamped", 3, 8);
}

TEST_F(Draw, EachVertexType) {
    BeginFrame(0xFF202020u);
    impl_->SetBlendMode(0);
    // Type 2: 2D vertices in pixels.
    DrawQuad(2, 2, 30, 30, 0xFFFF0000u, 0xFF00FF00u);
    // Type 1: the same layout drawn as unlit 3D geometry under the same transforms.
    TVertex2 v1[4];
    Quad(34, 2, 62, 30, 0xFF0000FFu, 0xFFFFFF00u, v1);
    impl_->DrawVertices(kFan, TVertexSet::MakeType1(v1, 4));
    // Type 3: pre-transformed; pixel centres lie on integers.
    const TVertex3 v3[4] = {{1.5f, 33.5f, 0.1f, 1.0f, 0xFFFF00FFu, 0, 0},
                            {29.5f, 33.5f, 0.1f, 1.0f, 0xFFFF00FFu, 1, 0},
                            {29.5f, 61.5f, 0.1f, 1.0f, 0xFF00FFFFu, 1, 1},
                            {1.5f, 61.5f, 0.1f, 1.0f, 0xFF00FFFFu, 0, 1}};
    impl_->DrawVertices(kFan, TVertexSet::MakeType3(v3, 4));
    // Type 0: lit by one directional light shining into the screen, coloured by the material.
    VR50::TLight light;
    light.direction = VR50::TVec3(0.0f, 0.0f, 1.0f);
    impl_->SetLight(0, light);
    VR50::TMaterial material;
    material.diffuse = TColorF(0.25f, 0.5f, 1.0f, 1.0f);
    impl_->SetMaterial(material);
    impl_->SetAmbientColor(TColorF(0.0f, 0.0f, 0.0f, 1.0f));
    impl_->SetShadingModel(2);
    // The normals point back at the viewer, straight against the light, so the diffuse factor is
    // 1. With ambient black, the material's 0.25, 0.5 and 1.0 become 0x40, 0x80 and 0xFF, the
    // colour checked at (48, 48).
    const TVertex0 v0[4] = {{34, 34, 0.1f, 0, 0, -1, 0, 0},
                            {62, 34, 0.1f, 0, 0, -1, 1, 0},
                            {62, 62, 0.1f, 0, 0, -1, 1, 1},
                            {34, 62, 0.1f, 0, 0, -1, 0, 1}};
    impl_->DrawVertices(kFan, TVertexSet::MakeType0(v0, 4));
    Pixels p = EndFrame();
    EXPECT_LE(ColorDistance(p.At(48, 48), 0xFF4080FFu), 3);
    EXPECT_EQ(p.At(1, 33), 0xFF202020u);
    EXPECT_NE(p.At(2, 34), 0xFF202020u);
    ExpectMatchesReference(p, "vertex_types", 3, 8);
}

TEST_F(Draw, LineLists) {
    BeginFrame(0xFF000000u);
    std::vector<TVertex2> lines;
    // The coordinates ending in .5 run through pixel centres under the 2D projection, so those
    // lines stay on one row or column; a whole number would put them on the border between two.
    auto line = [&](float x0, float y0, float x1, float y1, std::uint32_t c) {
        lines.push_back({x0, y0, 0.1f, c, 0, 0});
        lines.push_back({x1, y1, 0.1f, c, 0, 0});
    };
    line(4, 4.5f, 60, 4.5f, 0xFFFFFFFFu);           // horizontal through row 4
    line(8.5f, 8, 8.5f, 56, 0xFFFF0000u);           // vertical through column 8
    line(12, 12, 60, 60, 0xFF00FF00u);              // diagonal
    line(60, 20.5f, 20, 20.5f, 0xFF0000FFu);        // right to left
    // Nine vertices are passed in total: four complete pairs and one left over, which has no
    // partner to form a line.
    lines.push_back({0, 0, 0, 0xFFFFFFFFu, 0, 0});  // a fifth vertex draws nothing
    impl_->DrawVertices(D3DPT_LINELIST,
                        TVertexSet::MakeType2(lines.data(), unsigned(lines.size())));
    Pixels p = EndFrame();
    EXPECT_EQ(p.At(30, 4), 0xFFFFFFFFu);
    EXPECT_EQ(p.At(8, 30), 0xFFFF0000u);
    ExpectMatchesReference(p, "line_list", 3, 8);
}

TEST_F(Draw, LitMesh) {
    ASSERT_TRUE(impl_->BeginScene());
    impl_->SetViewport(0, 0, kWidth, kHeight);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101030u, 1.0f, 0);
    impl_->Begin3d();
    impl_->SetWorldMatrix(TMat4());
    impl_->SetViewMatrix(TMat4());
    impl_->SetProjectionMatrix(PerspectiveFovLH(float(M_PI) / 3.0f, 1.0f, 1.0f, 10.0f));
    impl_->ClearZBuffer(1.0f);
    impl_->SetBlendMode(1);
    impl_->SetAlphaRef(0);
    impl_->SetColorWrite(true);
    impl_->SetAlphaWrite(true);
    impl_->SetDepthTest(true);
    impl_->SetDepthWrite(true);
    impl_->SetCullMode(3);
    impl_->SetTexture(nullptr);
    impl_->SetShadingModel(2);
    VR50::TLight light;
    light.direction = VR50::TVec3(0.6f, -0.6f, 0.5f);
    light.diffuse = TColorF(1.0f, 0.9f, 0.8f, 1.0f);
    impl_->SetLight(0, light);
    VR50::TMaterial material;
    material.diffuse = TColorF(0.9f, 0.3f, 0.2f, 1.0f);
    material.ambient = TColorF(0.9f, 0.3f, 0.2f, 1.0f);
    impl_->SetMaterial(material);
    impl_->SetAmbientColor(TColorF(0.2f, 0.2f, 0.2f, 1.0f));
    // The sphere reaches from z = 1.8 to 4.2, inside the near and far planes at 1 and 10. Its
    // outline covers about 0.76 of the half height, some 24 of 32 pixels, so the corner pixel (1,
    // 1) keeps the clear colour.
    Sphere sphere(1.2f, 3.0f, 12, 16);
    impl_->DrawIndexedVertices(
        D3DPT_TRIANGLELIST,
        TVertexSet::MakeType0(sphere.vertices.data(), unsigned(sphere.vertices.size())),
        sphere.indices.data(), unsigned(sphere.indices.size()));
    Pixels p = EndFrame();
    EXPECT_EQ(p.At(1, 1), 0xFF101030u);
    ExpectMatchesReference(p, "lit_mesh", 4, 16);
}

TEST_F(Draw, ToonPath) {
    // The ramp varies with x alone: columns 0 to 5 are dark, 6 to 11 mid grey and 12 to 15 white.
    VR50::TTextureHandle shade = MakeTexture(16, 16, [](int x, int) -> std::uint32_t {
        return x < 6 ? 0xFF404040u : (x < 12 ? 0xFFA0A0A0u : 0xFFFFFFFFu);
    });
    VR50::TTextureHandle texture = MakeTexture(8, 8, [](int x, int y) -> std::uint32_t {
        // Makes squares of 2 by 2 texels. Texel (2, 0) gives 1 + 0, odd, so white; texel (2, 2)
        // gives 1 + 1, even, so blue.
        return ((x / 2 + y / 2) & 1) ? 0xFFFFFFFFu : 0xFF80C0FFu;
    });
    ASSERT_TRUE(shade && texture);
    ASSERT_TRUE(impl_->BeginScene());
    impl_->SetViewport(0, 0, kWidth, kHeight);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    impl_->Begin3d();
    impl_->SetWorldMatrix(TMat4());
    impl_->SetViewMatrix(TMat4());
    impl_->SetProjectionMatrix(PerspectiveFovLH(float(M_PI) / 3.0f, 1.0f, 1.0f, 10.0f));
    impl_->SetBlendMode(1);
    impl_->SetDepthTest(true);
    impl_->SetDepthWrite(true);
    impl_->SetCullMode(3);
    impl_->SetFilter(1);
    impl_->SetTexture(texture);
    impl_->SetShadeTexture(shade);
    impl_->SetShadingModel(3);
    VR50::TLight light;
    light.direction = VR50::TVec3(0.5f, -0.5f, 0.7f);
    impl_->SetLight(0, light);
    VR50::TMaterial material;
    material.diffuse = TColorF(1.0f, 0.8f, 0.6f, 1.0f);
    impl_->SetMaterial(material);
    Sphere sphere(1.2f, 3.0f, 12, 16);
    auto calls = Record([&] {
        impl_->DrawIndexedVertices(
            D3DPT_TRIANGLELIST,
            TVertexSet::MakeType0(sphere.vertices.data(), unsigned(sphere.vertices.size())),
            sphere.indices.data(), unsigned(sphere.indices.size()));
    });
    // The toon draw describes its vertices with a declaration, not an FVF code, which tells it
    // apart from the fixed-function draw checked further down.
    EXPECT_EQ(CountCalls(calls, "SetVertexDeclaration"), 1);
    EXPECT_EQ(CountCalls(calls, "SetFVF"), 0);
    Pixels p = EndFrame();
    // The shade ramp is a step function: an unoptimised build's rounding of the lighting moves
    // a few pixels on its two boundaries across a step.
    ExpectMatchesReference(p, "toon_path", 4, 48);

    // The next 2D draw goes back to the fixed function with the type-2 format.
    ASSERT_TRUE(impl_->BeginScene());
    TVertex2 v[4];
    Quad(0, 0, 4, 4, 0xFFFFFFFFu, 0xFFFFFFFFu, v);
    calls = Record([&] { impl_->DrawVertices(kFan, TVertexSet::MakeType2(v, 4)); });
    impl_->EndScene(1);
    bool fvf = false;
    int nullShaders = 0;
    int stage0Binds = 0;
    for (const RecordedCall& c : calls) {
        if (c.name == "SetFVF" && c.args[0] == 0x142) fvf = true;
        // A zero argument is a null shader. The expected count of 2 is one call for the vertex
        // shader and one for the pixel shader.
        if ((c.name == "SetVertexShader" || c.name == "SetPixelShader") && c.args[0] == 0)
            ++nullShaders;
        if (c.name == "SetTexture" && c.args[0] == 0 && c.args[1] != 0) ++stage0Binds;
    }
    EXPECT_TRUE(fvf);
    EXPECT_EQ(nullShaders, 2);
    // The same texture object is still requested, yet stage 0 holds the cube map: it is bound
    // again.
    EXPECT_EQ(stage0Binds, 1);
}

TEST_F(Draw, WireframeLastsOneDraw) {
    ASSERT_TRUE(impl_->BeginScene());
    impl_->SetShadingModel(4);
    const TVertex0 v0[3] = {
        {0, 0, 0.5f, 0, 0, -1, 0, 0}, {1, 0, 0.5f, 0, 0, -1, 1, 0}, {0, 1, 0.5f, 0, 0, -1, 0, 1}};
    auto calls =
        Record([&] { impl_->DrawVertices(D3DPT_TRIANGLELIST, TVertexSet::MakeType0(v0, 3)); });
    impl_->EndScene(1);
    EXPECT_TRUE(SentRenderState(calls, D3DRS_FILLMODE, D3DFILL_WIREFRAME));
    // Zero is not a valid fill mode, so the final check passes only if the query really returned a
    // value. The shading model is not changed back by the test; the return to solid fill is the
    // renderer's work.
    DWORD fill = 0;
    device_->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, D3DFILL_SOLID);
}

TEST_F(Draw, FillRectIntoATextureWritesPixelsNotDraws) {
    VR50::TTextureHandle texture = MakeTexture(16, 16, [](int, int) -> std::uint32_t { return 0; });
    ASSERT_TRUE(texture);
    auto calls = Record([&] {
        // The rectangle is left, top, right, bottom with the far edges excluded: columns 2 to 5
        // and rows 3 to 4, which is 8 pixels. The alpha 0.5 * 255 = 127.5 is cut to 127, or 0x7F.
        impl_->FillRect(2, 3, 6, 5, TColorF(1.0f, 0.0f, 0.0f, 0.5f), texture);
        impl_->FillRect(5, 0, 5, 10, TColorF(1.0f, 1.0f, 1.0f, 1.0f), texture);  // empty
    });
    EXPECT_EQ(CountCalls(calls, "DrawPrimitiveUP"), 0);
    std::uint32_t* pixels = nullptr;
    std::uint32_t row = 0;
    ASSERT_TRUE(texture->Lock(&pixels, &row, VR50::kLockReadOnly));
    int filled = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t p = pixels[y * int(row) + x];
            if (x >= 2 && x < 6 && y >= 3 && y < 5) {
                // These checks are of the non-fatal kind, so a mismatch doesn't leave the test
                // early and the Unlock below is still reached.
                EXPECT_EQ(p, 0x7FFF0000u) << x << "," << y;
                ++filled;
            } else {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
        }
    }
    texture->Unlock();
    EXPECT_EQ(filled, 8);
}

TEST_F(Draw, FillRectOnTheTargetReplacesAndKeepsTheRequest) {
    BeginFrame(0xFF000000u);
    impl_->SetBlendMode(2);
    // The fill's alpha of 127 is below this reference, so the alpha test would discard the whole
    // rectangle if the fill obeyed the current request. It has to use its own state and still
    // leave the requested values untouched.
    impl_->SetAlphaRef(200);
    impl_->FillRect(8, 8, 24, 16, TColorF(0.0f, 1.0f, 0.0f, 0.5f), nullptr);
    EXPECT_EQ(impl_->GetRequestedState().blendMode, 2);
    EXPECT_EQ(impl_->GetRequestedState().alphaRef, 200u);
    Pixels p = EndFrame();
    // Colour and alpha replaced: the fill's alpha 0.5 packs to 0x7F.
    EXPECT_EQ(p.At(8, 8), 0x7F00FF00u);
    EXPECT_EQ(p.At(23, 15), 0x7F00FF00u);
    EXPECT_EQ(p.At(24, 15), 0xFF000000u);
    EXPECT_EQ(p.At(8, 16), 0xFF000000u);
}

}  // namespace
}  // namespace render_impl_test
