// COLLADA files written by independent exporters (Debian's assimp-testmodels, read in place):
// which load, which are refused and why, and headless frames of two of them. Skipped with a
// message when the package is not installed.
#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <functional>

#include "BarFigure.h"
#include "platform/model/ContainerFile.h"
#include "platform/model/Effect3d.h"

namespace VR50::model_test {
namespace {

constexpr const char* kFolder = "/usr/share/assimp/models/Collada";

bool HaveModels() {
    return std::filesystem::is_directory(kFolder);
}

// Through the asset manager, as a game asks for it: the extension decides the loader.
std::shared_ptr<TContainerFile> LoadByName(TAssetManager& manager, const char* file) {
    const str name = str("::") + kFolder + "/" + file;
    return CastToAsset<TContainerFile>(manager.LoadAsset(name, true, false));
}

int CountVertices(TMeshList& meshes) {
    int count = 0;
    for (auto it = meshes.Begin(); it != meshes.End(); ++it) count += int((*it)->GetVertexCount());
    return count;
}

class AssimpModels : public FigureFrames {
protected:
    void SetUp() override {
        if (!HaveModels()) {
            GTEST_SKIP() << "assimp-testmodels is not installed (" << kFolder
                         << " missing); tools/install-deps.sh installs it";
        }
        FigureFrames::SetUp();
    }
    void TearDown() override {
        if (HaveModels()) FigureFrames::TearDown();
    }
};

TEST_F(AssimpModels, WhichLoadAndWhy) {
    // Through the asset manager, as a game asks for them. state: 1 loaded, 2 refused or read
    // with errors. Polygon lists ("polylist") and polygons ("polygons") are not read, so files
    // made only of them load without meshes.
    const struct {
        const char* file;
        uint32_t state;
        int meshes;
        int models;
        int animations;
        int vertices;
        int indices;
    } cases[] = {
        {"COLLADA.dae", 1, 0, 0, 0, 0, 0},  // polygon lists only
        {"COLLADA_triangulate.dae", 1, 2, 1, 0, 20162, 20166},
        {"Cinema4D.dae", 1, 3, 1, 0, 723, 3888},
        {"ConcavePolygon.dae", 1, 0, 0, 0, 0, 0},  // polygon lists only
        // Polygon lists; its channels target rotateX/Y/Z.ANGLE, not matrices.
        {"anims_with_full_rotations_between_keys.DAE", 1, 0, 0, 0, 0, 0},
        // Polygon lists; its one transform channel sits in a nested animation, not read.
        {"box_nested_animation.dae", 1, 0, 0, 0, 0, 0},
        {"cameras.dae", 1, 0, 0, 0, 0, 0},         // cameras only: not imported
        {"cube_UTF16LE.dae", 2, 0, 0, 0, 0, 0},    // UTF-16: TinyXML finds no root element
        {"cube_UTF8BOM.dae", 1, 0, 0, 0, 0, 0},    // polygon lists only
        {"cube_emptyTags.dae", 1, 0, 0, 0, 0, 0},  // polygon lists only
        {"cube_triangulate.dae", 1, 1, 1, 0, 24, 36},
        // Six strips of four vertices: twelve triangles, the whole cube.
        {"cube_tristrips.dae", 1, 1, 1, 0, 24, 36},
        {"cube_with_2UVs.DAE", 1, 1, 1, 0, 36, 36},
        {"cube_xmlspecialchars.dae", 1, 0, 0, 0, 0, 0},  // polygon lists only
        {"duck.dae", 1, 0, 0, 0, 0, 0},                  // polygon lists only
        {"duck_triangulate.dae", 1, 1, 1, 0, 2399, 12636},
        {"earthCylindrical.DAE", 1, 0, 0, 0, 0, 0},  // polygons elements only
        {"kwxport_test_vcolors.dae", 1, 3, 1, 0, 24, 36},
        // Polygons elements only; its matrix channels animate.
        {"library_animation_clips.dae", 1, 0, 0, 1, 0, 0},
        {"lights.dae", 1, 0, 0, 0, 0, 0},  // lights only: not imported
        {"regr01.dae", 1, 6, 1, 0, 516, 516},
        {"sphere.dae", 1, 0, 0, 0, 0, 0},  // polygon lists only
        {"sphere_triangulate.dae", 1, 1, 1, 0, 401, 2280},
        {"teapot_instancenodes.DAE", 1, 1, 1, 0, 800, 3072},
        {"teapots.DAE", 1, 0, 0, 0, 0, 0},  // polygons elements only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto container = LoadByName(manager_, c.file);
        ASSERT_TRUE(container);
        int indices = 0;
        for (auto it = container->GetMeshes().Begin(); it != container->GetMeshes().End(); ++it) {
            indices += int((*it)->GetIndexCount());
        }
        EXPECT_EQ(container->GetLoadState(), c.state);
        EXPECT_EQ(container->GetMeshes().Size(), c.meshes);
        EXPECT_EQ(container->GetModels().Size(), c.models);
        EXPECT_EQ(container->GetAnimations().Size(), c.animations);
        EXPECT_EQ(CountVertices(container->GetMeshes()), c.vertices);
        EXPECT_EQ(indices, c.indices);
        // Every placed mesh has an effect to draw with.
        for (auto model = container->GetModels().Begin(); model != container->GetModels().End();
             ++model) {
            TModel::TMeshDataList& entries = (*model)->GetMeshData();
            for (auto it = entries.Begin(); it != entries.End(); ++it) EXPECT_TRUE(it->effect);
        }
    }
}

// Draws the model's meshes fitted into the view with one lit effect (the files' own effects
// name TGA textures the engine does not read, which would leave them black).
d3d9test::Pixels DrawFitted(FigureFrames& frames, TModel& model,
                            std::function<d3d9test::Pixels(TModel&, const TMat4&)> draw) {
    (void)frames;
    TVec3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    VrProtoBuf::Effect message;
    FigureEffect(&message, TLook::kLit);
    message.clear_next_pass();
    const TEffectHandle lit = TEffect::CreateFromMessage("assimp", message);
    TModel::TMeshDataList& entries = model.GetMeshData();
    for (auto it = entries.Begin(); it != entries.End(); ++it) {
        it->effect = lit;
        const TMesh& mesh = *it->mesh;
        for (unsigned i = 0; i < mesh.GetVertexCount(); ++i) {
            const TVec3 p = mesh.GetNormalVertices() ? mesh.GetNormalVertices()[i].position
                                                     : mesh.GetColorVertices()[i].position;
            low = TVec3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = TVec3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
    }
    const TVec3 centre((low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2);
    const float extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z, 1e-6f});
    const float s = 2.0f / extent;
    const TMat4 world(s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, -centre.x * s, -centre.y * s,
                      -centre.z * s + 4.0f, 1);
    return draw(model, world);
}

TEST_F(AssimpModels, TwoModelsDrawHeadless) {
    const struct {
        const char* file;
        const char* reference;
    } cases[] = {{"duck_triangulate.dae", "assimp_duck"},
                 {"teapot_instancenodes.DAE", "assimp_teapot"}};
    clock_ = TClock::Create();
    TLight sun;
    sun.direction = TVec3(0.3f, -0.3f, 1.0f);
    sun.direction.Normalize();
    renderer_->GetData()->GetLights().push_back(sun);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto container = LoadByName(manager_, c.file);
        ASSERT_TRUE(container);
        ASSERT_FALSE(container->GetModels().IsEmpty());
        std::shared_ptr<TModel> model = container->GetModels().Front();
        const d3d9test::Pixels pixels = DrawFitted(
            *this, *model,
            [&](TModel& m, const TMat4& world) { return DrawAt(m, 0, TMat4(), &world); });
        d3d9test::ExpectMatchesReference(pixels, c.reference, 6, 12);
        // Something was drawn in the middle of the frame.
        EXPECT_NE(pixels.At(kSize / 2, kSize / 2), 0xFF203040u);
    }
    renderer_->GetData()->GetLights().clear();
}

}  // namespace
}  // namespace VR50::model_test
