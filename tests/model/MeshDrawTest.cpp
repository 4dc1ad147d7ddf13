// A lit mesh drawn on the GL device through the renderer: a sphere whose normals the mesh
// builder generates, lit by a scene light through a 3D effect read from an effect message, and
// a colour-vertex triangle beside it; compared with a reference image.
#include <array>
#include <cmath>

#include "../d3d9/d3d9_test_util.h"
#include "ModelTestSupport.h"
#include "core/files/Settings.h"
#include "p3d/effect.pb.h"
#include "p3d/mesh.pb.h"
#include "platform/model/Effect3d.h"
#include "platform/model/Mesh.h"
#include "platform/render/Renderer.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace VR50::model_test {
namespace {

// Width and height of the target in pixels. The sampled positions and the reference image depend
// on it.
constexpr int kViewSize = 96;

// A sphere of radius 1 without normals, its triangles wound clockwise seen from outside (the
// device's front faces).
VrProtoBuf::Mesh SphereMessage(int rings, int segments) {
    // Index 0 is the top pole, then come the inner rings from top to bottom, then the bottom pole.
    // 12 rings and 16 segments give 2 + 11 * 16 = 178 points.
    std::vector<TVec3> points;
    points.push_back(TVec3(0, 1, 0));
    for (int i = 1; i < rings; ++i) {
        const float theta = 3.14159265f * float(i) / float(rings);
        for (int j = 0; j < segments; ++j) {
            const float phi = 2.0f * 3.14159265f * float(j) / float(segments);
            points.push_back(TVec3(std::sin(theta) * std::cos(phi), std::cos(theta),
                                   std::sin(theta) * std::sin(phi)));
        }
    }
    points.push_back(TVec3(0, -1, 0));
    const int bottom = int(points.size()) - 1;
    // Index of point j on inner ring i, counted from 1. The remainder closes the ring: with 16
    // segments, ring(1, 16) is 1 again, the same as ring(1, 0).
    auto ring = [&](int i, int j) { return 1 + (i - 1) * segments + (j % segments); };
    std::vector<std::array<int, 3>> triangles;
    for (int j = 0; j < segments; ++j) {
        // One triangle per segment joins each pole to its nearest ring; the loop below splits the
        // quads between neighbouring rings in two. The winding is left open here, as it is settled
        // further down.
        triangles.push_back({0, ring(1, j), ring(1, j + 1)});
        triangles.push_back({bottom, ring(rings - 1, j), ring(rings - 1, j + 1)});
        for (int i = 1; i + 1 < rings; ++i) {
            triangles.push_back({ring(i, j), ring(i + 1, j), ring(i, j + 1)});
            triangles.push_back({ring(i, j + 1), ring(i + 1, j), ring(i + 1, j + 1)});
        }
    }
    VrProtoBuf::Mesh mesh;
    mesh.set_name("Ball");
    for (const TVec3& p : points) AddVertex(&mesh, p.x, p.y, p.z);
    for (auto& t : triangles) {
        const TVec3 a = points[size_t(t[0])];
        const TVec3 face = Cross(points[size_t(t[1])] - a, points[size_t(t[2])] - a);
        // The sum of the corners points outward because the sphere is centred on the origin. A
        // negative product means that the face normal points inward, and swapping two corners
        // turns it round.
        if (Dot(face, a + points[size_t(t[1])] + points[size_t(t[2])]) < 0) std::swap(t[1], t[2]);
        for (int index : t) mesh.add_indices(uint32_t(index));
    }
    return mesh;
}

// The abstract settings are spelled out because an absent flag reads as false and an absent mode
// as -1. The lighting colour acts as ambient light, so the side turned away from the sun stays a
// dim orange: red is about 0.25 * 1.0 and blue 0.25 * 0.2.
VrProtoBuf::Effect LitEffectMessage() {
    VrProtoBuf::Effect message;
    VrProtoBuf::AbstractEffect* abstract = message.mutable_abstract();
    abstract->set_depth_write(true);
    abstract->set_depth_test(true);
    abstract->set_color_write(true);
    abstract->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
    abstract->set_cull_mode(VrProtoBuf::CULL_COUNTER_CLOCKWISE);
    message.mutable_basic()->set_texture_filter(VrProtoBuf::FILTER_LINEAR);
    VrProtoBuf::Effect3d* lit = message.mutable_effect3d();
    lit->set_shade_mode(VrProtoBuf::SHADE_GOURAUD);
    lit->set_use_lighting_color(true);
    WriteColor(TColorF(0.25f, 0.25f, 0.25f, 1.0f), lit->mutable_lighting_color());
    VrProtoBuf::Material* material = lit->mutable_material();
    WriteColor(TColorF(1.0f, 0.6f, 0.2f, 1.0f), material->mutable_diffuse());
    WriteColor(TColorF(1.0f, 0.6f, 0.2f, 1.0f), material->mutable_ambient());
    return message;
}

class MeshDrawing : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use both pointers
    // unchecked.
    void SetUp() override {
        device_ = test::OpenRenderer("mesh draw", kViewSize, kViewSize, "gl");
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
    }
    // The renderer goes first, while the backend it draws through is still up. The settings are
    // cleared last, after the steps that may write to them.
    void TearDown() override {
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        ClearSettings();  // closing the framework leaves "shutdown" set
    }

    // Neither pointer is owned by the fixture, and neither may be used after TearDown has
    // destroyed the renderer.
    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
};

TEST_F(MeshDrawing, LitSphereMatchesTheReference) {
    std::shared_ptr<TMesh> ball = BuildMeshFromMessage("scene", SphereMessage(12, 16));
    ASSERT_TRUE(ball);
    TEffectHandle lit = TEffect::CreateFromMessage("scene", LitEffectMessage());
    ASSERT_TRUE(lit);
    ASSERT_STREQ(lit->GetClassName(), "T3dEffect");

    std::unique_ptr<TColorVertex[]> corner(new TColorVertex[3]());
    // Seen from 4 units away, x = -2.2 lands near pixel 2 and x = -1.2 near pixel 23, while the
    // sphere starts near pixel 26. The triangle thus stays clear of the sphere in the lower left
    // corner.
    corner[0].position = TVec3(-2.2f, -2.2f, 0.0f);
    corner[1].position = TVec3(-2.2f, -1.2f, 0.0f);
    corner[2].position = TVec3(-1.2f, -2.2f, 0.0f);
    corner[0].color.SetARGB(0xFFFF0000u);
    corner[1].color.SetARGB(0xFF00FF00u);
    corner[2].color.SetARGB(0xFF0000FFu);
    TMeshImpl triangle("Corner", std::move(corner), 3, {0, 1, 2}, kPrimitiveTriangleList);
    // Without depth settings in the message the depth test and depth write are off, so the
    // triangle does not depend on what the sphere left in the depth buffer.
    VrProtoBuf::Effect flatMessage;
    flatMessage.mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
    flatMessage.mutable_abstract()->set_color_write(true);
    TEffectHandle flat = TEffect::CreateFromMessage("scene", flatMessage);
    ASSERT_TRUE(flat);

    TLight sun;
    // The direction in which the light travels: right, down and away from the viewer.
    sun.direction = TVec3(1.0f, -1.0f, 1.0f);
    sun.direction.Normalize();
    // The lit effect has no lights of its own, so it takes this one from the scene when it is
    // applied.
    renderer_->GetData()->GetLights().push_back(sun);

    // Left-handed perspective, 60 degrees, depth 1 to 10; the sphere 4 units ahead.
    const float scale = 1.0f / std::tan(3.14159265f / 6.0f);
    // Far / (far - near) with 1 and 10. Depth 1 maps to (q - q) / 1 = 0 and depth 10 to (10q - q)
    // / 10 = 1.
    const float q = 10.0f / 9.0f;
    const TMat4 projection(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0);
    const TMat4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1);

    ASSERT_TRUE(renderer_->BeginDraw());
    device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    ASSERT_TRUE(renderer_->Begin3d());
    renderer_->ClearZBuffer(1.0f);
    renderer_->SetProjectionMatrix(projection);
    renderer_->SetWorldMatrix(world);
    renderer_->SetEffect(lit);
    ball->Draw();
    renderer_->SetEffect(flat);
    triangle.Draw();
    renderer_->End3d();
    // Draws may still be waiting in the cache, so they are flushed before the target is read, and
    // the target is read before EndDraw finishes the frame.
    renderer_->GetData()->FlushDrawCache();
    const d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    renderer_->GetData()->GetLights().clear();

    ASSERT_EQ(pixels.width, uint32_t(kViewSize));
    d3d9test::ExpectMatchesReference(pixels, "lit_sphere", 6, 12);
    // The lit side faces up and left: brighter there than on the far side, both orange.
    const uint32_t litSide = pixels.At(38, 38);
    // Both samples lie 10 pixels from the centre at 48, 48 along each axis, about 14 in all, well
    // inside the sphere's radius of some 21 pixels.
    const uint32_t darkSide = pixels.At(58, 58);
    EXPECT_GT(d3d9test::Channel(litSide, 16), d3d9test::Channel(darkSide, 16) + 60);
    EXPECT_GT(d3d9test::Channel(darkSide, 16), d3d9test::Channel(darkSide, 0));
    EXPECT_EQ(pixels.At(2, 2), 0xFF203040u);  // background
}

// The ink outline is built from the normals of mesh vertices. A colour-vertex mesh carries
// none (and its vertices are 24 bytes, not 32): its inking pass draws nothing rather than read
// past its vertices, while the same pass over the sphere draws its black band.
TEST_F(MeshDrawing, InkOutlinesOnlyVerticesThatCarryNormals) {
    std::shared_ptr<TMesh> ball = BuildMeshFromMessage("scene", SphereMessage(12, 16));
    ASSERT_TRUE(ball);
    // The same sphere in white colour vertices.
    const unsigned count = ball->GetVertexCount();
    std::unique_ptr<TColorVertex[]> white(new TColorVertex[count]());
    for (unsigned i = 0; i < count; ++i) {
        // The positions come from the built mesh, not from the message, so that the copied indices
        // below fit them.
        white[i].position = ball->GetNormalVertices()[i].position;
        white[i].color.SetARGB(0xFFFFFFFFu);
    }
    const std::vector<uint16_t> indices(ball->GetIndices(),
                                        ball->GetIndices() + ball->GetIndexCount());
    TMeshImpl whiteBall("WhiteBall", std::move(white), count, indices, kPrimitiveTriangleList);

    const float scale = 1.0f / std::tan(3.14159265f / 6.0f);
    const float q = 10.0f / 9.0f;
    const TMat4 projection(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0);
    const TMat4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1);
    // Draws one frame with the lit pass followed by the ink pass and returns the number of black
    // pixels. The effect is built anew on each call, so the two meshes share no effect state.
    auto inkPixels = [&](TMesh& mesh) {
        TEffectHandle lit = TEffect::CreateFromMessage("scene", LitEffectMessage());
        lit->SetCullMode(kCullNone);
        lit->SetNextPass(std::make_shared<TInkingEffect>());  // opaque black, 3 pixels wide
        // EXPECT, because the ASSERT macros return without a value and this lambda returns an int.
        EXPECT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
        EXPECT_TRUE(renderer_->Begin3d());
        renderer_->ClearZBuffer(1.0f);
        renderer_->SetProjectionMatrix(projection);
        renderer_->SetWorldMatrix(world);
        renderer_->SetEffect(lit);
        mesh.Draw();
        renderer_->End3d();
        renderer_->GetData()->FlushDrawCache();
        const d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        int black = 0;
        for (uint32_t y = 0; y < pixels.height; ++y) {
            for (uint32_t x = 0; x < pixels.width; ++x) {
                // Neither the background nor the lit pass counts as black: the background's
                // channels are 32, 48 and 64, and with no scene light the ambient still leaves the
                // sphere's red at about 63.
                const uint32_t p = pixels.At(x, y);
                black += d3d9test::Channel(p, 16) < 8 && d3d9test::Channel(p, 8) < 8 &&
                         d3d9test::Channel(p, 0) < 8;
            }
        }
        return black;
    };
    // The sphere's outline is roughly 135 pixels long, so even a band one pixel wide would pass
    // this bound.
    EXPECT_GT(inkPixels(*ball), 100);
    EXPECT_EQ(inkPixels(whiteBall), 0);
}

}  // namespace
}  // namespace VR50::model_test
