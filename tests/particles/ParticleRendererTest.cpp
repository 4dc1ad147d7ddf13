/*
 * Checks how the 2D particle renderer turns ten-float particle records into textured quads.
 * BuildQuads takes a list of record pointers, an origin, an alpha factor and a capacity in
 * particles, and returns the number of vertices written. The vertices go to arrays shared by the
 * renderers through static members, so one renderer can find what another has grown. A quad takes
 * four vertices with an index list and six without.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/files/Settings.h"
#include "core/particles/ParticleRenderer.h"

namespace VR50 {
namespace {

TEST(ParticleRenderer, ChannelsAndDefaults) {
    T2dParticleRenderer r;
    EXPECT_EQ(r.GetDefaultCount(), 10);
    const std::vector<float> defaults(r.GetDefaults(), r.GetDefaults() + 10);
    EXPECT_EQ(defaults, (std::vector<float>{0, 0, 0, -1, 1, 1, 1, 1, 1, 0}));
    // The widths add up to the default count, 2 + 2 + 1 + 4 + 1 = 10, which puts up at float 2,
    // scale at 4, colour at 5 and frame at 9.
    EXPECT_EQ(std::string(r.GetInitScript().c_str()),
              "pPosition = Allocate(2);\npUp = Allocate(2);\npScale = Allocate(1);\n"
              "pColor = Allocate(4);\npFrame = Allocate(1);\n");
    // The float is cut to an integer, 2.9 to 2, and an unknown option name leaves the mode alone.
    r.SetOption(str("blendmode"), TVec4(2.9f, 0, 0, 0));
    EXPECT_EQ(r.GetBlendMode(), 2);
    r.SetOption(str("other"), TVec4(4, 0, 0, 0));
    EXPECT_EQ(r.GetBlendMode(), 2);
}

TEST(ParticleRenderer, SharedArraysGrowToTwiceTheCapacity) {
    T2dParticleRenderer r;
    ASSERT_EQ(T2dParticleRenderer::GetSharedVertexCapacity(), 0);
    ASSERT_TRUE(r.EnsureVertexCapacity(0));
    EXPECT_EQ(T2dParticleRenderer::GetSharedVertexCapacity(), 0);
    // 100 particles need 400 vertices and get 800; 300 need 1200, so the arrays grow to 2400 and
    // then do not shrink.
    ASSERT_TRUE(r.EnsureVertexCapacity(100));
    EXPECT_EQ(T2dParticleRenderer::GetSharedVertexCapacity(), 800);
    ASSERT_TRUE(r.EnsureVertexCapacity(300));
    EXPECT_EQ(T2dParticleRenderer::GetSharedVertexCapacity(), 2400);
    ASSERT_TRUE(r.EnsureVertexCapacity(100));
    EXPECT_EQ(T2dParticleRenderer::GetSharedVertexCapacity(), 2400);

    const uint16_t* idx = T2dParticleRenderer::GetSharedIndices();
    ASSERT_NE(idx, nullptr);
    // The second quad repeats the pattern 0, 1, 2, 1, 3, 2 with 4 added.
    EXPECT_EQ(std::vector<uint16_t>(idx + 6, idx + 12), (std::vector<uint16_t>{4, 5, 6, 5, 7, 6}));
    const T2dParticleVertex* v = T2dParticleRenderer::GetSharedVertices();
    EXPECT_EQ(v[5].u, 1.0f);
    EXPECT_EQ(v[5].v, 0.0f);
    EXPECT_EQ(v[6].u, 0.0f);
    EXPECT_EQ(v[6].v, 1.0f);
}

TEST(ParticleRenderer, QuadsOfDefaultAndTurnedParticles) {
    T2dParticleRenderer r;
    r.SetFrameSize(TVec2(16, 8));
    std::vector<float> a(r.GetDefaults(), r.GetDefaults() + 10);
    a[0] = 100;
    a[1] = 50;
    std::vector<float> b = a;
    b[2] = 1;  // up along +x: turned a quarter
    b[3] = 0;
    b[4] = 2;  // scale
    b[8] = 0.5f;
    TLdLinkList<float*> live;
    // The list is filled from the front, so b goes in first and a becomes quad 0, b quad 1.
    ASSERT_TRUE(live.PushFront(b.data()));
    ASSERT_TRUE(live.PushFront(a.data()));
    const float origin[3] = {10, 20, 0};

    ASSERT_EQ(r.BuildQuads(origin, 1.0f, live, 4), 8);
    const T2dParticleVertex* v = T2dParticleRenderer::GetSharedVertices();
    // Unrotated: 16 x 8 centred on position + origin - half a pixel.
    EXPECT_FLOAT_EQ(v[0].x, 109.5f - 8);
    EXPECT_FLOAT_EQ(v[0].y, 69.5f - 4);
    EXPECT_FLOAT_EQ(v[3].x, 109.5f + 8);
    EXPECT_FLOAT_EQ(v[3].y, 69.5f + 4);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(v[3].u, 1.0f);
    // Turned: the quad's top points along +x; scale 2, alpha 0.5.
    // The texture's top-left corner lies on the +x side: x = C.x + S.y / 2, y = C.y - S.x / 2.
    EXPECT_FLOAT_EQ(v[4].x, 109.5f + 8);
    // Scale 2 makes the quad 32 x 16; turned, half the width, 16, lies along y.
    EXPECT_FLOAT_EQ(v[4].y, 69.5f - 16);
    EXPECT_EQ(v[4].color, 0x7FFFFFFFu);

    // The alpha factor scales the alpha byte.
    ASSERT_EQ(r.BuildQuads(origin, 0.5f, live, 4), 8);
    EXPECT_EQ(v[0].color, 0x7FFFFFFFu);
    // Capacity 0 draws nothing.
    EXPECT_EQ(r.BuildQuads(origin, 1.0f, live, 0), 0);
}

TEST(ParticleRenderer, NoIndexModeWritesTwoTriangles) {
    // The mode is fixed at construction, so r keeps it when the setting changes again below.
    SetSetting(str("brokenindexedverts"), str("1"));
    T2dParticleRenderer r;
    SetSetting(str("brokenindexedverts"), str(""));
    ASSERT_TRUE(r.HasNoIndexList());
    std::vector<float> a(r.GetDefaults(), r.GetDefaults() + 10);
    TLdLinkList<float*> live;
    ASSERT_TRUE(live.PushFront(a.data()));
    // This origin cancels the half pixel shift, so the corners lie at the texture coordinates
    // minus 0.5.
    const float origin[3] = {0.5f, 0.5f, 0};
    ASSERT_EQ(r.BuildQuads(origin, 1.0f, live, 3), 6);
    // 3 particles x 6 vertices, doubled.
    EXPECT_EQ(T2dParticleRenderer::GetSharedVertexCapacity(), 36);
    EXPECT_EQ(T2dParticleRenderer::GetSharedIndices(), nullptr);
    const T2dParticleVertex* v = T2dParticleRenderer::GetSharedVertices();
    const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].u, uv[i][0]);
        EXPECT_EQ(v[i].v, uv[i][1]);
        EXPECT_EQ(v[i].x, uv[i][0] - 0.5f);
        EXPECT_EQ(v[i].y, uv[i][1] - 0.5f);
    }
    // A renderer drawing through indices gets its index array even though the vertices fit.
    T2dParticleRenderer indexed;
    // Needs 12 vertices where 36 exist, so growth alone would not create the indices.
    ASSERT_TRUE(indexed.EnsureVertexCapacity(3));
    EXPECT_NE(T2dParticleRenderer::GetSharedIndices(), nullptr);
}

}  // namespace
}  // namespace VR50
