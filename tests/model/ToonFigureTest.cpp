// The toon-shaded bar figure loaded as a whole .p3d file through the asset manager: skin,
// animation and model (toon effect with an ink pass, its shade ramp and surface texture beside
// the file) built on the loader thread, then drawn headless at three animation times and
// compared with reference images.
#include <fstream>
#include <sstream>

#include "ToonFigure.h"
#include "core/model/P3dIo.h"
#include "platform/model/ContainerFile.h"

namespace VR50::model_test {
namespace {

class ToonFigures : public ToonFigureFrames {};

std::string FigureFile() {
    VrProtoBuf::P3dFile file;
    *file.add_skeletal_animations() = BendAnimation();
    *file.add_skins() = BarSkin();
    *file.add_models() = BarModel(TLook::kToon, kRampName, kSurfaceName);
    return Serialize(file);
}

TEST_F(ToonFigures, WholeFileLoadsAndDrawsAtThreeTimes) {
    folder_.Write("figures/bar.p3d", FigureFile());
    folder_.Rescan();

    auto container = CastToAsset<TContainerFile>(manager_.LoadAsset("figures/bar", true, false));
    ASSERT_TRUE(container);
    EXPECT_STREQ(container->GetClassName(), "TP3dFile");
    ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded);
    ASSERT_EQ(container->GetMeshes().Size(), 1);
    ASSERT_EQ(container->GetModels().Size(), 1);
    ASSERT_EQ(container->GetAnimations().Size(), 1);
    EXPECT_EQ(manager_.FindAsset("figures/bar<BarSkin>"), container->GetMesh("BarSkin"));
    EXPECT_EQ(manager_.LoadAsset("figures/bar<bend>", true, false),
              container->GetAnimation("bend"));

    std::shared_ptr<TModel> model = container->GetModel("Figure");
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->IsKindOf(TSkinnedModel::ClassId()));
    ASSERT_EQ(model->GetMeshData().Size(), 1);
    const TModel::TModelMeshData& entry = model->GetMeshData().Front();
    ASSERT_TRUE(entry.effect);
    ASSERT_TRUE(entry.effect->IsKindOf(TToonShadingEffect::ClassId()));
    ASSERT_TRUE(entry.effect->GetNextPass());
    EXPECT_TRUE(entry.effect->GetNextPass()->IsKindOf(TInkingEffect::ClassId()));

    ExpectFramesMatch(*model, container->GetAnimation("bend"));
}

// The same figure written as a COLLADA document: geometry, skin controller, joints and a
// matrix animation. Its lambert effect is swapped for the toon effect; the frames must match
// the .p3d figure's.
TEST_F(ToonFigures, ColladaFigureDrawsTheSameFrames) {
    std::ifstream in(std::string(VR50_TEST_DIR) + "/fixtures/bar_figure.dae", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    folder_.Write("figures/bar.dae", text.str());
    folder_.Rescan();

    auto container = CastToAsset<TContainerFile>(manager_.LoadAsset("figures/bar", true, false));
    ASSERT_TRUE(container);
    EXPECT_STREQ(container->GetClassName(), "TDaeFile");
    ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded);
    std::shared_ptr<TModel> model = container->GetModel("Figure");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetMeshData().Size(), 1);
    VrProtoBuf::Effect toon;
    FigureEffect(&toon, TLook::kToon, kRampName, kSurfaceName);
    model->GetMeshData().Front().effect = TEffect::CreateFromMessage("figures/bar", toon);

    ExpectFramesMatch(*model, container->GetAnimation("animation"));
}

}  // namespace
}  // namespace VR50::model_test
