// Skinned models built through the .p3d builders: a two-bone bar whose upper half bends with a
// skeletal animation, drawn headless on the GL device at three animation times and compared
// with reference images; the renderer's world matrix survives every Draw.
#include <cmath>

#include "../d3d9/d3d9_test_util.h"
#include "ModelTestSupport.h"
#include "core/anim/Clock.h"
#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "p3d/effect.pb.h"
#include "p3d/model.pb.h"
#include "p3d/skeletalanimation.pb.h"
#include "p3d/skin.pb.h"
#include "platform/model/ItemBuilders.h"
#include "platform/model/Model.h"
#include "platform/model/Skeleton.h"
#include "platform/render/Renderer.h"
#include "platform/sprite/AnimationInstance.h"
#include "support/GlRenderer.h"

namespace VR50::model_test {
namespace {

constexpr int kSize = 96;
const float kHalf = std::sqrt(0.5f);

void AddQuat(VrProtoBuf::SkeletalAnimation_AnimationChannel* channel, const TVec4& q) {
    WriteVec4(q, channel->add_rotations()->mutable_value());
    WriteVec3(TVec3(0, 0, 0), channel->add_translations());
    WriteVec3(TVec3(1, 1, 1), channel->add_scales());
}

// A bar 0.6 wide from y = -1 to 1 facing the camera, its normals rounded like a cylinder's so
// that its long sides are silhouette; rows at -1, -1/3, 1/3 and 1. The bottom rows follow
// "Root", the top row "Tip", the row at 1/3 both halves.
VrProtoBuf::Skin BarSkin() {
    VrProtoBuf::Skin skin;
    skin.set_name("BarSkin");
    VrProtoBuf::Mesh* mesh = skin.mutable_mesh();
    mesh->set_name("Bar");
    const float rows[4] = {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f};
    for (int r = 0; r < 4; ++r) {
        for (float x : {-0.3f, 0.0f, 0.3f}) {
            AddVertex(mesh, x, rows[r], 0.0f);
            const TVec3 normal = x == 0.0f ? TVec3(0, 0, -1) : TVec3(x > 0 ? 1.0f : -1.0f, 0, 0);
            WriteVec3(normal, mesh->mutable_vertices(mesh->vertices_size() - 1)->mutable_normal());
            VrProtoBuf::Skin_VertexSkinData* weights = skin.add_vertex_weights();
            if (r < 2) {
                weights->add_bone_indices(0);
                weights->add_weights(1.0f);
            } else if (r == 2) {
                weights->add_bone_indices(0);
                weights->add_weights(0.5f);
                weights->add_bone_indices(1);
                weights->add_weights(0.5f);
            } else {
                weights->add_bone_indices(1);
                weights->add_weights(1.0f);
            }
        }
    }
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t column = 0; column < 2; ++column) {
            const uint32_t a = 3 * r + column;
            for (uint32_t i : {a, a + 3, a + 1, a + 1, a + 3, a + 4}) mesh->add_indices(i);
        }
    }
    skin.add_bone_names("Root");
    skin.add_bone_names("Tip");
    WriteMat4(TMat4(), skin.add_inverse_bind_matrices());
    WriteMat4(TMat4(), skin.add_inverse_bind_matrices());
    return skin;
}

// The tip bends from upright to 90 degrees about z: keys at 0, 0.5 and 1 s of 1.5 s.
VrProtoBuf::SkeletalAnimation BendAnimation() {
    VrProtoBuf::SkeletalAnimation animation;
    animation.set_name("bend");
    animation.set_duration(1.5f);
    auto* tip = animation.add_channels();
    tip->set_name("tip");
    const float s = std::sin(3.14159265f / 8.0f), c = std::cos(3.14159265f / 8.0f);
    AddQuat(tip, TVec4(0, 0, 0, 1));
    AddQuat(tip, TVec4(0, 0, s, c));
    AddQuat(tip, TVec4(0, 0, kHalf, kHalf));
    auto* root = animation.add_channels();
    root->set_name("root");
    AddQuat(root, TVec4(0, 0, 0, 1));
    return animation;
}

VrProtoBuf::Model BarModel(bool withEffect) {
    VrProtoBuf::Model model;
    model.set_name("Figure");
    VrProtoBuf::Skeleton* skeleton = model.mutable_skeleton();
    skeleton->set_name("rig");
    auto* root = skeleton->add_bones();
    root->set_name("Root");
    root->set_id("root");
    root->set_parent_index(-1);
    auto* tip = skeleton->add_bones();
    tip->set_name("Tip");
    tip->set_id("tip");
    auto* entry = model.add_meshes();
    entry->set_mesh_name("BarSkin");
    if (withEffect) {
        VrProtoBuf::Effect* effect = entry->mutable_effect();
        effect->mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
        effect->mutable_abstract()->set_color_write(true);
        effect->mutable_abstract()->set_cull_mode(VrProtoBuf::CULL_NONE);
        effect->mutable_abstract()->set_depth_test(true);
        effect->mutable_abstract()->set_depth_write(true);
        // Lit, then the ink outline as the next pass.
        VrProtoBuf::Effect3d* lit = effect->mutable_effect3d();
        lit->set_shade_mode(VrProtoBuf::SHADE_GOURAUD);
        lit->set_use_lighting_color(true);
        WriteColor(TColorF(0.3f, 0.3f, 0.3f, 1.0f), lit->mutable_lighting_color());
        WriteColor(TColorF(0.2f, 0.8f, 0.4f, 1.0f), lit->mutable_material()->mutable_diffuse());
        WriteColor(TColorF(0.2f, 0.8f, 0.4f, 1.0f), lit->mutable_material()->mutable_ambient());
        VrProtoBuf::Effect* ink = effect->mutable_next_pass();
        ink->mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
        ink->mutable_abstract()->set_color_write(true);
        ink->mutable_abstract()->set_depth_test(false);
        ink->mutable_inking()->set_width(3.0f);
        WriteColor(TColorF(0.0f, 0.0f, 0.0f, 1.0f), ink->mutable_inking()->mutable_color());
    }
    return model;
}

class SkinnedModels : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::OpenRenderer("skinned model", kSize, kSize, "gl");
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
    }
    void TearDown() override {
        TRenderer::DestroyInstance();
        d3d9::SetForcedBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        ClearSettings();
    }

    // Draws the model at an animation time; answers the frame.
    d3d9test::Pixels DrawAt(TModel& model, int ms, const TMat4& rendererWorld) {
        clock_->SetTime(ms);
        const float scale = 1.0f / std::tan(3.14159265f / 6.0f);
        const float q = 10.0f / 9.0f;
        const TMat4 projection(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0);
        TMat4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1);
        EXPECT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
        EXPECT_TRUE(renderer_->Begin3d());
        renderer_->ClearZBuffer(1.0f);
        renderer_->SetProjectionMatrix(projection);
        renderer_->SetWorldMatrix(rendererWorld);
        model.Draw(model.GetMeshData(), &instances_, world);
        const TMat4 after = renderer_->GetWorldMatrix();
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(after[r][c], rendererWorld[r][c]);
        }
        renderer_->End3d();
        renderer_->GetData()->FlushDrawCache();
        d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
    TAssetManager manager_;
    TClockHandle clock_;
    TLdLinkList<std::shared_ptr<TAnimationInstance>> instances_;
};

TEST_F(SkinnedModels, AnimatedBarMatchesReferencesAtThreeTimes) {
    // The registry holds assets weakly: the container's lists keep them alive.
    const std::shared_ptr<TMesh> skin = BuildSkinMeshFromMessage("scene", BarSkin());
    ASSERT_TRUE(skin);
    ASSERT_TRUE(skin->IsKindOf(TSkinMesh::ClassId()));
    ASSERT_EQ(skin->GetVertexCount(), 12u);
    ASSERT_EQ(skin->GetIndexCount(), 36u);
    std::shared_ptr<TAnimation> bend = BuildSkeletalAnimationFromMessage("scene", BendAnimation());
    ASSERT_TRUE(bend);
    EXPECT_EQ(manager_.FindAsset("scene<bend>"), bend);
    std::shared_ptr<TModel> model = BuildModelFromMessage("scene", BarModel(true));
    ASSERT_TRUE(model);
    EXPECT_EQ(manager_.FindAsset("scene<Figure>"), model);
    ASSERT_TRUE(model->IsKindOf(TSkinnedModel::ClassId()));
    ASSERT_EQ(model->GetMeshData().Size(), 1);

    clock_ = TClock::Create();
    (void)clock_->Pause();
    clock_->SetTime(0);
    ASSERT_TRUE(instances_.PushBack(std::make_shared<TAnimationInstance>(bend, clock_)));

    TLight sun;
    sun.direction = TVec3(0.3f, -0.3f, 1.0f);
    sun.direction.Normalize();
    renderer_->GetData()->GetLights().push_back(sun);
    // An odd renderer world matrix that Draw must hand back unchanged.
    const TMat4 before(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    const struct {
        int ms;
        const char* reference;
    } frames[] = {{0, "skinned_bar_0"}, {500, "skinned_bar_500"}, {1000, "skinned_bar_1000"}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.reference);
        const d3d9test::Pixels pixels = DrawAt(*model, frame.ms, before);
        d3d9test::ExpectMatchesReference(pixels, frame.reference, 6, 12);
        // The bottom half never moves; the top of the bar leaves the centre line as it bends.
        EXPECT_NE(pixels.At(48, 62), 0xFF203040u);
        if (frame.ms == 0) {
            EXPECT_NE(pixels.At(48, 30), 0xFF203040u);
            // Ink along the left side, lit green across the middle.
            const uint32_t ink = pixels.At(42, 48);
            EXPECT_LT(d3d9test::Channel(ink, 8), 0x30);
            EXPECT_GT(d3d9test::Channel(pixels.At(48, 48), 8), 0x80);
        }
        if (frame.ms == 1000) {
            EXPECT_EQ(pixels.At(48, 30), 0xFF203040u);
        }
    }
    renderer_->GetData()->GetLights().clear();
}

TEST_F(SkinnedModels, EntryWithoutEffectIsNotDrawn) {
    const std::shared_ptr<TMesh> skin = BuildSkinMeshFromMessage("plain", BarSkin());
    ASSERT_TRUE(skin);
    std::shared_ptr<TModel> model = BuildModelFromMessage("plain", BarModel(false));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetMeshData().Size(), 1);
    clock_ = TClock::Create();
    const TMat4 before;
    const d3d9test::Pixels pixels = DrawAt(*model, 0, before);
    EXPECT_EQ(pixels.At(48, 48), 0xFF203040u);
}

// Records the renderer's world matrix at each draw.
class TRecordingMesh : public TMesh {
public:
    TRecordingMesh() : TMesh("Rigid") {}
    void Draw() override { worlds.push_back(TRenderer::Instance()->GetWorldMatrix()); }
    const uint16_t* GetIndices() const override { return nullptr; }
    unsigned GetIndexCount() const override { return 0; }
    const TNormalVertex* GetNormalVertices() const override { return nullptr; }
    const TColorVertex* GetColorVertices() const override { return nullptr; }
    unsigned GetVertexCount() const override { return 0; }
    std::vector<TMat4> worlds;
};

TEST_F(SkinnedModels, RigidMeshFollowsItsBone) {
    TMat4 up;
    up[1][3] = 1.0f;
    auto skeleton = std::make_shared<TSkeleton>(
        "rig", std::vector<TBone>{TBone("Root", "root", -1, TMat4()), TBone("Up", "up", 0, up)});
    auto mesh = std::make_shared<TRecordingMesh>();
    const TMat4 model(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin3d());
    renderer_->SetWorldMatrix(model);
    const struct {
        const char* boneId;
        float y;  // the mesh origin's height in the world
    } cases[] = {{"", 0.0f}, {"up", 1.0f}, {"nobody", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boneId);
        mesh->worlds.clear();
        skeleton->DrawMesh(mesh, c.boneId);
        ASSERT_EQ(mesh->worlds.size(), 1u);
        const TVec4 origin = TVec4(0, 0, 0, 1) * mesh->worlds[0];
        EXPECT_FLOAT_EQ(origin.y, c.y);
        EXPECT_FLOAT_EQ(origin.z, 4.0f);
        const TMat4 after = renderer_->GetWorldMatrix();
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) EXPECT_EQ(after[r][col], model[r][col]);
        }
    }
    renderer_->End3d();
    renderer_->EndDraw(1);
}

TEST(SkinnedModelBuild, ModelWithoutSkeletonOrTransform) {
    TAssetManager manager;
    VrProtoBuf::Model message = BarModel(false);
    message.clear_skeleton();
    EXPECT_FALSE(BuildModelFromMessage("x", message));
    message = BarModel(false);  // its mesh is not registered: no entries
    std::shared_ptr<TModel> model = BuildModelFromMessage("x", message);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->GetMeshData().Size(), 0);
    EXPECT_EQ(model->GetTransform()[0][0], 0.0f);  // absent transform reads as zero
    EXPECT_EQ(model->GetIdentityTransform(3, 4)[0][0], 1.0f);
    EXPECT_TRUE(model->IsKindOf(TModelImpl::ClassId()));
    EXPECT_TRUE(model->IsKindOf(TAsset::ClassId()));
    EXPECT_FALSE(model->IsKindOf(TMesh::ClassId()));
}

}  // namespace
}  // namespace VR50::model_test
