// Skinned models built through the .p3d builders: a two-bone bar whose upper half bends with a
// skeletal animation, drawn headless on the GL device at three animation times and compared
// with reference images; the renderer's world matrix survives every Draw.
#include "BarFigure.h"
#include "platform/model/ItemBuilders.h"
#include "platform/model/Skeleton.h"

namespace VR50::model_test {
namespace {

class SkinnedModels : public FigureFrames {};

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
    std::shared_ptr<TModel> model = BuildModelFromMessage("scene", BarModel(TLook::kLit));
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
    std::shared_ptr<TModel> model = BuildModelFromMessage("plain", BarModel(TLook::kNone));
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
    VrProtoBuf::Model message = BarModel(TLook::kNone);
    message.clear_skeleton();
    EXPECT_FALSE(BuildModelFromMessage("x", message));
    message = BarModel(TLook::kNone);  // its mesh is not registered: no entries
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
