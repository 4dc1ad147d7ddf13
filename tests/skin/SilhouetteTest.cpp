// Outline segments of the ink pass, on the GL device's renderer so that the captured transforms
// and viewport are real: which triangles straddle the silhouette, where the crossing points lie.
#include <gtest/gtest.h>

#include <cmath>

#include "../d3d9/d3d9_test_util.h"
#include "core/files/Settings.h"
#include "platform/render/Renderer.h"
#include "platform/render/Silhouette.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace VR50 {
namespace {

struct TMeshVertex {
    TVec3 position;
    TVec3 normal;
    float u = 0.0f, v = 0.0f;
};

class Silhouettes : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::OpenRenderer("silhouette", 100, 100, "gl");
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        // The camera at the origin looking along +z, the mesh 5 units ahead; the identity
        // projection maps x and y in [-1, 1] to pixels 0..100.
        renderer_->SetWorldMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
        renderer_->SetViewMatrix(TMat4());
        renderer_->SetProjectionMatrix(TMat4());
    }
    void TearDown() override {
        TSilhouette::ReleaseBuffers();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        ClearSettings();
    }

    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
};

// Normals chosen so the facing values (cosine with the line of sight) are about -1 (towards the
// camera), +1 (away) or 0 (edge on) at a vertex straight ahead.
TVec3 Facing(float f) {
    if (f < 0.0f) return TVec3(0, 0, -1);
    if (f > 0.0f) return TVec3(0, 0, 1);
    return TVec3(1, 0, 0);
}

TEST_F(Silhouettes, SegmentTable) {
    struct Case {
        const char* what;
        float f[3];
        unsigned vertices;  // quad vertices written
        float x0, x1;       // screen x of the two crossings (pixels), in the order found
    } cases[] = {
        {"all towards the camera", {-1, -1, -1}, 0, 0, 0},
        {"all away", {1, 1, 1}, 0, 0, 0},
        {"edge on counts as not negative", {0, 0, 0}, 0, 0, 0},
        // Crossings on (c0,c1) and (c2,c0) both at corner 0.
        {"(0, -1, -1) ends at the first corner twice", {0, -1, -1}, 6, 50, 50},
        // Crossings on (c1,c2) at its midpoint and on (c2,c0) at corner 0.
        {"(0, 1, -1)", {0, 1, -1}, 6, 55, 50},
        {"one corner away", {1, -1, -1}, 6, 55, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Corner 0 straight ahead, corner 1 at x = 0.2, corner 2 at y = 0.2 (world units).
        const TMeshVertex mesh[3] = {{TVec3(0, 0, 0), Facing(c.f[0])},
                                     {TVec3(0.2f, 0, 0), Facing(c.f[1])},
                                     {TVec3(0, 0.2f, 0), Facing(c.f[2])}};
        TSilhouette silhouette(2.0f, TColorF(1, 0, 0, 1));
        unsigned count = 99;
        const TVertex2* quads = silhouette.Build(mesh, 3, nullptr, 0, &count);
        ASSERT_EQ(count, c.vertices);
        if (count == 0) continue;
        ASSERT_NE(quads, nullptr);
        // The segment runs from the first crossing found (x0) to the second (x1): vertices 0
        // and 1 straddle x1, 2 and 4 straddle x0.
        EXPECT_NEAR((quads[0].x + quads[1].x) * 0.5f, c.x1, 0.1f);
        EXPECT_NEAR((quads[2].x + quads[4].x) * 0.5f, c.x0, 0.1f);
        EXPECT_EQ(quads[0].color, 0xFFFF0000u);
    }
}

TEST_F(Silhouettes, StripsLieInTheViewportInForceWhenBuilt) {
    // Corner 0 faces away: the crossings are the midpoints of its two edges.
    const TMeshVertex mesh[3] = {{TVec3(0, 0, 0), Facing(1)},
                                 {TVec3(0.2f, 0, 0), Facing(-1)},
                                 {TVec3(0, 0.2f, 0), Facing(-1)}};
    TSilhouette silhouette(2.0f, TColorF(1, 0, 0, 1));
    // The viewport halves after the silhouette was made, before its outline is built.
    renderer_->SetViewport(TRect(0, 0, 50, 50));
    unsigned count = 0;
    const TVertex2* quads = silhouette.Build(mesh, 3, nullptr, 0, &count);
    ASSERT_EQ(count, 6u);
    ASSERT_NE(quads, nullptr);
    // Crossings at x = 0.1 (edge c0-c1) and x = 0 (edge c2-c0): pixels 27.5 and 25 of 50.
    EXPECT_NEAR((quads[0].x + quads[1].x) * 0.5f, 25.0f, 0.1f);
    EXPECT_NEAR((quads[2].x + quads[4].x) * 0.5f, 27.5f, 0.1f);
    EXPECT_NEAR((quads[0].y + quads[1].y) * 0.5f, 22.5f, 0.1f);
}

TEST_F(Silhouettes, StripsKeepTheirWidthAtEveryAngleAndTheirOwnColour) {
    // Corner 0 faces away: the segment runs between the midpoints of its edges, 45 degrees on
    // the screen.
    const TMeshVertex mesh[3] = {{TVec3(0, 0, 0), Facing(1)},
                                 {TVec3(0.2f, 0, 0), Facing(-1)},
                                 {TVec3(0, 0.2f, 0), Facing(-1)}};
    struct Case {
        float thickness;
        TColorF colour;
        uint32_t packed;
    } cases[] = {{2.0f, TColorF(1, 0, 0, 1), 0xFFFF0000u},
                 {4.0f, TColorF(0, 0, 1, 1), 0xFF0000FFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thickness);
        TSilhouette silhouette(c.thickness, c.colour);
        unsigned count = 0;
        const TVertex2* quads = silhouette.Build(mesh, 3, nullptr, 0, &count);
        ASSERT_EQ(count, 6u);
        // Vertices 0 and 1 lie either side of one end, 2 and 4 of the other.
        const float acrossX = quads[1].x - quads[0].x, acrossY = quads[1].y - quads[0].y;
        const float alongX = quads[2].x - quads[1].x, alongY = quads[2].y - quads[1].y;
        EXPECT_NEAR(std::sqrt(acrossX * acrossX + acrossY * acrossY), c.thickness, 1e-3f);
        EXPECT_NEAR(acrossX * alongX + acrossY * alongY, 0.0f, 1e-3f);
        for (unsigned i = 0; i < count; ++i) EXPECT_EQ(quads[i].color, c.packed) << i;
    }
}

TEST_F(Silhouettes, NoVerticesAnswersNullAndLeavesTheCount) {
    TSilhouette silhouette(3.0f, TColorF(0, 0, 0, 1));
    unsigned count = 7;
    EXPECT_EQ(silhouette.Build(nullptr, 0, nullptr, 0, &count), nullptr);
    EXPECT_EQ(count, 7u);
}

TEST_F(Silhouettes, IndicesPastTheVerticesAreSkipped) {
    const TMeshVertex mesh[3] = {{TVec3(0, 0, 0), Facing(1)},
                                 {TVec3(0.2f, 0, 0), Facing(-1)},
                                 {TVec3(0, 0.2f, 0), Facing(-1)}};
    const uint16_t indices[6] = {0, 1, 2, 0, 1, 9};
    TSilhouette silhouette(3.0f, TColorF(0, 0, 0, 1));
    unsigned count = 0;
    ASSERT_NE(silhouette.Build(mesh, 3, indices, 6, &count), nullptr);
    EXPECT_EQ(count, 6u);
}

}  // namespace
}  // namespace VR50
