// COLLADA files through the asset manager and its loader thread: refused files, load states,
// the second load, and registration of what a document holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DaeTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "core/assets/AssetManager.h"
#include "platform/model/ContainerFile.h"
#include "platform/model/Effect3d.h"
#include "platform/texture/Texture.h"

namespace VR50::model_test {
namespace {

// Binary mode leaves the fixture's line ends as they are on disk. A file that cannot be opened
// raises no error here: the result is then an empty string, and the failure shows only later, as a
// document without a root element.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(VR50_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Google Test builds a new object of this class for each test, so nothing registered in manager_
// carries over to the next one. folder_ is declared first, so it is constructed before the manager
// and destroyed after it.
class DaeFiles : public ::testing::Test {
protected:
    void SetUp() override { RegisterContainerAssetFactory(); }

    // A container made and loaded now through the asset manager's loader.
    std::shared_ptr<TContainerFile> Load(const char* name) {
        // The second argument asks for the load now; the third, when true, keeps a refusal out of
        // the log. EXPECT is used because ASSERT cannot leave a function that returns a value, so
        // callers must check the pointer themselves before they use it.
        auto container = CastToAsset<TContainerFile>(manager_.LoadAsset(name, true, false));
        EXPECT_TRUE(container) << name;
        return container;
    }

    test::TAssetFolder folder_;
    TAssetManager manager_;
};

TEST_F(DaeFiles, RefusedFilesAndLoadStates) {
    const struct {
        const char* name;
        const char* text;  // null: no file
        // The state expected after the one Load below; it also decides what LoadData has to answer
        // once the file is gone.
        uint32_t state;
        // The line that must be logged exactly once, or an empty string where no line may name the
        // file as a Collada File.
        const char* logged;
    } cases[] = {
        {"missing.dae", nullptr, TAsset::kLoadFailed, ""},
        {"text.dae", "hello", TAsset::kLoadFailed,
         "ERROR: Collada File text.dae has no root element."},
        {"empty.dae", "", TAsset::kLoadFailed,
         "ERROR: Collada File empty.dae has no root element."},
        {"lower.dae", "<collada/>", TAsset::kLoadFailed,
         "ERROR: Collada File lower.dae missing 'COLLADA' element."},
        {"other.dae", "<?xml version=\"1.0\"?><scene/>", TAsset::kLoadFailed,
         "ERROR: Collada File other.dae missing 'COLLADA' element."},
        {"asset.dae", "<COLLADA><asset><unit meter=\"2\"/></asset></COLLADA>", TAsset::kLoaded, ""},
        // Geometry errors count even when the materials read cleanly; what was built stays.
        {"broken.dae",
         "<COLLADA><library_geometries><geometry id=\"G\"><mesh><triangles count=\"1\"/>"
         "</mesh></geometry></library_geometries><library_materials><material id=\"M\"/>"
         "</library_materials></COLLADA>",
         TAsset::kLoadFailed, ""},
    };
    for (const auto& c : cases) {
        if (c.text != nullptr) folder_.Write(c.name, c.text);
    }
    folder_.Rescan();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The container is made here and not by LoadAsset, so the test still holds it after a
        // failed load and can look at its state and its lists.
        auto container = std::make_shared<TDaeFile>(c.name);
        manager_.AddAsset(c.name, container, false);
        container->Load(true);
        EXPECT_EQ(container->GetLoadState(), c.state);
        // The lists are empty even for asset.dae, which loads but holds only a unit, and for
        // broken.dae, whose triangles have no inputs and so give no mesh.
        EXPECT_TRUE(container->GetMeshes().IsEmpty());
        EXPECT_TRUE(container->GetModels().IsEmpty());
        EXPECT_TRUE(container->GetAnimations().IsEmpty());
        EXPECT_TRUE(container->GetCameras().IsEmpty());
        if (*c.logged != 0) {
            EXPECT_EQ(folder_.CountLines(c.logged), 1);
        } else {
            EXPECT_EQ(folder_.CountLines(std::string("Collada File ") + c.name), 0);
        }
        // A second load answers from the state without reading again.
        folder_.Remove(c.name);
        EXPECT_EQ(container->LoadData(), c.state == TAsset::kLoaded);
    }
}

TEST_F(DaeFiles, FigureLoadsOnTheLoaderThreadAndRegistersItsItems) {
    folder_.Write("figures/bar.dae", Fixture("bar_figure.dae"));
    folder_.Rescan();
    // The name leaves out the extension although the file is bar.dae, so the manager has to find
    // the file from its base name. The same name is the base in the item names looked up below.
    auto container = Load("figures/bar");
    ASSERT_TRUE(container);
    EXPECT_STREQ(container->GetClassName(), "TDaeFile");
    EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded);
    // Meshes: the geometry, then its skinned mesh; one model; one animation.
    ASSERT_EQ(container->GetMeshes().Size(), 2);
    EXPECT_EQ(container->GetMeshes().Front()->GetName(), str("Bar"));
    EXPECT_EQ(container->GetMeshes().Back()->GetName(), str("BarSkin"));
    ASSERT_TRUE(container->GetModel("Figure"));
    ASSERT_TRUE(container->GetAnimation("animation"));
    EXPECT_FLOAT_EQ(container->GetAnimation("animation")->GetDuration(), 1.5f);
    // The reader registers meshes under their own names, the container everything as base<name>.
    EXPECT_EQ(manager_.FindAsset("BarSkin"), container->GetMesh("BarSkin"));
    EXPECT_EQ(manager_.FindAsset("figures/bar<Figure>"), container->GetModel("Figure"));
    // Loading an item by its registered name must give back the object the container already
    // holds; the comparison is of pointers, so an equal copy would fail.
    EXPECT_EQ(manager_.LoadAsset("figures/bar<animation>", true, false),
              container->GetAnimation("animation"));
    // The lambert effect bound to the skin's material.
    const auto& entry = container->GetModel("Figure")->GetMeshData().Front();
    auto effect = std::dynamic_pointer_cast<T3dEffect>(entry.effect);
    ASSERT_TRUE(effect);
    EXPECT_FLOAT_EQ(effect->GetMaterial().diffuse.g, 0.8f);
}

TEST_F(DaeFiles, ExtensionsCompareWithoutCaseAndRefusalsSayWhy) {
    folder_.Write("models/Teapot.DAE", Dae("<asset/>"));
    folder_.Write("models/notes.txt", "not a model");
    folder_.Rescan();
    auto container = Load("models/Teapot.DAE");
    ASSERT_TRUE(container);
    EXPECT_STREQ(container->GetClassName(), "TDaeFile");
    EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded);
    EXPECT_FALSE(manager_.LoadAsset("models/notes.txt", true, false));
    EXPECT_EQ(folder_.CountLines("TAssetManager::LoadAsset: models/notes.txt is not loaded: no "
                                 "loader reads files with the extension \"txt\""),
              1);
    EXPECT_FALSE(manager_.LoadAsset("models/notes.txt", true, true));  // quiet: no second line
    // The shorter text also matches the line logged by the first call, so a count of 1 means that
    // the quiet call added none.
    EXPECT_EQ(folder_.CountLines("models/notes.txt is not loaded"), 1);
}

TEST_F(DaeFiles, ScenesWithoutMeshesReadNoImages) {
    // The content need not be an image, because the file must not be read at all. It lies in the
    // textures folder beside the document, which is where the reader looks for wood.png when it
    // does read effects.
    folder_.Write("art/textures/wood.png", "x");
    folder_.Write("art/empty.dae",
                  Dae("<library_images><image id=\"w\"><init_from>wood.png</init_from></image>"
                      "</library_images><library_visual_scenes><visual_scene id=\"S\"><node "
                      "id=\"n\"/></visual_scene></library_visual_scenes><scene>"
                      "<instance_visual_scene url=\"#S\"/></scene>"));
    folder_.Rescan();
    auto container = Load("art/empty.dae");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded);
    EXPECT_TRUE(container->GetModels().IsEmpty());  // nothing placed: no model
    EXPECT_FALSE(TTexture::Find("art/textures/wood.png"));
}

}  // namespace
}  // namespace VR50::model_test
