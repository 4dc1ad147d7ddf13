// COLLADA documents drawn headless: meshes without a material, and the stand-in texture of a
// missing image.
#include <chrono>
#include <string>
#include <thread>

#include "BarFigure.h"
#include "DaeTestSupport.h"
#include "platform/model/ContainerFile.h"
#include "platform/model/Effect3d.h"
#include "platform/texture/Texture.h"
#include "support/TempFiles.h"
#include "support/Waiting.h"

namespace VR50::model_test {
namespace {

// One triangle around the middle of the view, placed by a scene; the primitive names the
// material symbol "sym", which bind (an instance_material, or nothing) may bind.
std::string Triangle(const std::string& libraries, const std::string& bind) {
    return Dae(libraries +
               "<library_geometries><geometry id=\"G\"><mesh><source id=\"p\"><float_array "
               "id=\"pa\" count=\"9\">-1 -1 0 1 -1 0 0 1 0</float_array><technique_common>"
               "<accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" "
               "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
               "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\">"
               "<input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles "
               "material=\"sym\" count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" "
               "offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>"
               "<library_visual_scenes><visual_scene id=\"S\"><node id=\"n\"><instance_geometry "
               "url=\"#G\">" +
               bind +
               "</instance_geometry></node></visual_scene></library_visual_scenes><scene>"
               "<instance_visual_scene url=\"#S\"/></scene>");
}

class DaeFrames : public FigureFrames {
protected:
    std::shared_ptr<TContainerFile> Load(const char* name, const std::string& text) {
        folder_.Write(name, text);
        folder_.Rescan();
        return CastToAsset<TContainerFile>(manager_.LoadAsset(name, true, false));
    }
};

TEST_F(DaeFrames, MeshesWithoutAMaterialAreDrawn) {
    const struct {
        const char* name;
        std::string bind;
    } cases[] = {
        {"no bind_material", ""},
        {"a material naming no effect",
         "<bind_material><technique_common><instance_material symbol=\"sym\" target=\"#m\"/>"
         "</technique_common></bind_material>"},
    };
    clock_ = TClock::Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container =
            Load("plain.dae",
                 Triangle("<library_materials><material id=\"m\"><instance_effect url=\"#none\"/>"
                          "</material></library_materials>",
                          c.bind));
        ASSERT_TRUE(container);
        ASSERT_EQ(container->GetModels().Size(), 1);
        TModel& model = *container->GetModels().Front();
        const d3d9test::Pixels pixels = DrawAt(model, 0, TMat4());
        EXPECT_NE(pixels.At(kSize / 2, kSize / 2), 0xFF203040u);  // not the background
        manager_.RemoveAsset("plain.dae");
    }
}

// A document whose one triangle's material samples the image "C:\art\bark.png".
std::string BarkQuad() {
    return Triangle(
        "<library_images><image id=\"bark\"><init_from>C:\\art\\bark.png</init_from>"
        "</image></library_images><library_effects><effect id=\"fx\"><profile_COMMON>"
        "<newparam sid=\"s\"><surface type=\"2D\"><init_from>bark</init_from>"
        "</surface></newparam><newparam sid=\"t\"><sampler2D><source>s</source>"
        "</sampler2D></newparam><technique sid=\"c\"><lambert><diffuse><texture "
        "texture=\"t\" texcoord=\"uv\"/></diffuse></lambert></technique>"
        "</profile_COMMON></effect></library_effects><library_materials><material "
        "id=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>",
        "<bind_material><technique_common><instance_material symbol=\"sym\" "
        "target=\"#m\"/></technique_common></bind_material>");
}

TTextureHandle EffectTexture(const std::shared_ptr<TContainerFile>& container) {
    if (!container || container->GetModels().Size() != 1) return TTextureHandle();
    auto effect = std::dynamic_pointer_cast<T3dEffect>(
        container->GetModels().Front()->GetMeshData().Front().effect);
    return effect ? effect->GetTexture() : TTextureHandle();
}

TEST_F(DaeFrames, AMissingImageGetsANamedStandInThatReadsTheImageOnceThere) {
    const TTextureHandle standIn = EffectTexture(Load("art/quad.dae", BarkQuad()));
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->GetName(), str("art/textures/bark.png"));
    // It was handed to the loader, which found no image and kept the 4 x 4 pixels.
    (void)test_support::WaitUntil([&] { return standIn->GetLoadState() != TAsset::kNotLoaded; });
    EXPECT_EQ(standIn->GetLoadState(), TAsset::kLoadFailed);
    EXPECT_EQ(standIn->GetWidth(), 4u);
    // A second document asking for the missing image shares the stand-in.
    EXPECT_EQ(EffectTexture(Load("art/second.dae", BarkQuad())), standIn);
    // Once the image is there, the next document asking for it has the stand-in read it: the
    // first document's effect draws the image too, with no reload of its own.
    folder_.Write(
        "art/textures/bark.png",  // 5 x 4 pixels
        test::ReadFileText(std::string(VR50_TEST_DIR) + "/../image/fixtures/codecs/rgb.png"));
    folder_.Rescan();
    EXPECT_EQ(EffectTexture(Load("art/third.dae", BarkQuad())), standIn);
    (void)test_support::WaitUntil([&] { return standIn->GetLoadState() == TAsset::kLoaded; });
    EXPECT_EQ(standIn->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(standIn->GetWidth(), 5u);
}

}  // namespace
}  // namespace VR50::model_test
