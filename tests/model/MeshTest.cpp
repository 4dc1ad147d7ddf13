// Meshes: normal generation, building from messages (faults refused with a log line), names of
// contained items and kinds.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModelTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "core/model/Camera.h"
#include "core/model/MeshData.h"
#include "p3d/mesh.pb.h"
#include "platform/model/Mesh.h"

namespace VR50::model_test {
namespace {

// Runs tables of cases against normal generation, mesh building and the small name and number
// conversions around them. GenerateMeshNormals fills a vertex array in place, so the test gives it
// a copy and compares every vertex afterwards. The building tests share a fixture with a log
// folder and an asset manager: a message is judged by the returned mesh and the log together, and
// a built mesh must also be found by its contained name. The closing tests need no fixture,
// because they check plain conversions and the class identity of a mesh made directly from arrays.
TNormalVertex At(float x, float y, float z, TVec3 normal = TVec3()) {
    TNormalVertex v;
    v.position = TVec3(x, y, z);
    v.normal = normal;
    return v;
}

// Compares each component on its own, so a failure names the axis. The absolute tolerance leaves
// room for the rounding that normalising brings.
void ExpectNear(const TVec3& actual, const TVec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(MeshNormals, Cases) {
    const float s = 1.0f / std::sqrt(2.0f);
    struct Case {
        const char* name;
        std::vector<TNormalVertex> vertices;
        std::vector<uint16_t> indices;
        // Decides how the indices split into triangles: 0 1 2 3 gives (0,1,2) and (1,2,3) as a
        // strip, but (0,1,2) and (0,2,3) as a fan.
        int primitiveType;
        // One expected normal per vertex, in vertex order. The loop below indexes this list by
        // vertex, so a shorter list would be read past its end.
        std::vector<TVec3> normals;
    };
    // Triangle (0,0,0) (1,0,0) (0,1,0) has the face normal +z; (0,0,0) (0,1,0) (0,0,-1) has -x.
    const Case cases[] = {
        {"one triangle",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 2},
         kPrimitiveTriangleList,
         {TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1)}},
        {"given normals are kept bit for bit",
         {At(0, 0, 0, TVec3(0.3f, 0.1f, 7)), At(1, 0, 0, TVec3(0, 2, 0)), At(0, 1, 0)},
         {0, 1, 2},
         kPrimitiveTriangleList,
         {TVec3(0.3f, 0.1f, 7), TVec3(0, 2, 0), TVec3(0, 0, 1)}},
        // Faces +z and -x of equal area share the edge 0-2: its ends get (-1,0,1)/sqrt2.
        {"shared edge sums the unnormalised face normals",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(0, 0, -1)},
         {0, 1, 2, 0, 2, 3},
         kPrimitiveTriangleList,
         {TVec3(-s, 0, s), TVec3(0, 0, 1), TVec3(-s, 0, s), TVec3(-1, 0, 0)}},
        // Larger faces weigh more: twice the area, twice the weight before normalising.
        {"area weighting",
         {At(0, 0, 0), At(2, 0, 0), At(0, 2, 0), At(0, 0, -1)},
         {0, 1, 2, 0, 2, 3},
         kPrimitiveTriangleList,
         {(1 / std::sqrt(5.0f)) * TVec3(-1, 0, 2), TVec3(0, 0, 1),
          (1 / std::sqrt(5.0f)) * TVec3(-1, 0, 2), TVec3(-1, 0, 0)}},
        // Strip (0,1,2) then (1,2,3) without reversing the second: normals +z and -z cancel on
        // the shared vertices 1 and 2, which stay zero.
        {"strip triangles keep their order",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(1, 1, 0)},
         {0, 1, 2, 3},
         kPrimitiveTriangleStrip,
         {TVec3(0, 0, 1), TVec3(0, 0, 0), TVec3(0, 0, 0), TVec3(0, 0, -1)}},
        {"fan pivots on the first index",
         {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0)},
         {0, 1, 2, 3},
         kPrimitiveTriangleFan,
         {TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1)}},
        // A bent fan: (0,1,2) faces +z and (0,2,3) faces -x. Pivoting on index k instead of
        // the first would take (1,2,3), which faces (-1,-1,1).
        {"bent fan pivots on the first index",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(0, 0, -1)},
         {0, 1, 2, 3},
         kPrimitiveTriangleFan,
         {TVec3(-s, 0, s), TVec3(0, 0, 1), TVec3(-s, 0, s), TVec3(-1, 0, 0)}},
        {"vertex in no triangle stays zero",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(5, 5, 5)},
         {0, 1, 2},
         kPrimitiveTriangleList,
         {TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3()}},
        {"line list untouched",
         {At(0, 0, 0), At(1, 0, 0)},
         {0, 1},
         kPrimitiveLineList,
         {TVec3(), TVec3()}},
        {"fewer than three indices",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1},
         kPrimitiveTriangleList,
         {TVec3(), TVec3(), TVec3()}},
        {"no indices",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {},
         kPrimitiveTriangleList,
         {TVec3(), TVec3(), TVec3()}},
        {"a triangle with an index past the vertices is skipped",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 9, 0, 1, 2},
         kPrimitiveTriangleList,
         {TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TNormalVertex> vertices = c.vertices;
        // In the area weighting case the edge cross products are (0,0,4) and (-2,0,0). Their sum
        // (-2,0,4) normalises to (-1,0,2)/sqrt5; normalising each face first would give
        // (-1,0,1)/sqrt2 instead.
        GenerateMeshNormals(unsigned(vertices.size()), vertices.data(), c.indices, c.primitiveType);
        for (size_t i = 0; i < vertices.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectNear(vertices[i].normal, c.normals[i]);
        }
    }
    // Exactness of given normals, not just nearness.
    std::vector<TNormalVertex> given = {At(0, 0, 0, TVec3(0.1f, 0.2f, 0.3f)), At(1, 0, 0),
                                        At(0, 1, 0)};
    // The given normal is about 0.374 long, so normalising it again or adding the face normal to
    // it would change it.
    GenerateMeshNormals(3, given.data(), {0, 1, 2}, kPrimitiveTriangleList);
    EXPECT_EQ(given[0].normal, TVec3(0.1f, 0.2f, 0.3f));
}

// gtest makes a new fixture for each test, so assets registered by one test do not reach the next.
// Members are constructed in this order and destroyed in reverse, so the folder outlives the
// manager.
class MeshBuilding : public ::testing::Test {
protected:
    test::TAssetFolder folder_;
    // BuildMeshFromMessage is not handed a manager, yet its meshes are looked up here, so this
    // object must exist before a test builds anything.
    TAssetManager manager_;
};

TEST_F(MeshBuilding, MessagesToMeshes) {
    struct Case {
        const char* name;
        // Edits a message that already describes a valid triangle, so a case states only how it
        // departs from that.
        std::function<void(VrProtoBuf::Mesh&)> fill;
        bool built;
        const char* logLine;  // expected in the log, or null for none
    };
    // A mesh without vertices is refused silently, while a bad type or index also leaves a log
    // line. Indices are cut to 16 bits before the range check: 65539 - 65536 = 3, which is why the
    // last case logs index 3.
    const Case cases[] = {
        {"normal vertices", [](VrProtoBuf::Mesh&) {}, true, nullptr},
        {"colour vertices",
         [](VrProtoBuf::Mesh& m) {
             m.set_vertex_type(VrProtoBuf::VERTEX_POSITION_COLOR_TEXCOORD);
             // Only vertex 1 gets a colour, which leaves vertex 0 to show what an absent colour
             // reads as.
             m.mutable_vertices(1)->mutable_color()->set_argb(0x80FF0000u);
             m.mutable_vertices(2)->mutable_normal()->set_x(1.0f);  // ignored by type 2
         },
         true, nullptr},
        {"no vertices", [](VrProtoBuf::Mesh& m) { m.clear_vertices(); }, false, nullptr},
        {"vertex type 3",
         [](VrProtoBuf::Mesh& m) { m.set_vertex_type(VrProtoBuf::VERTEX_RESERVED_3); }, false,
         "TMeshImpl : Attempt to create a mesh with unknown vertex type 3"},
        {"index past the vertices", [](VrProtoBuf::Mesh& m) { m.add_indices(3); }, false,
         "TMeshImpl : Mesh Body has index 3 past its 3 vertices"},
        {"index 65539 is 3, past the vertices", [](VrProtoBuf::Mesh& m) { m.add_indices(65539); },
         false, "TMeshImpl : Mesh Body has index 3 past its 3 vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VrProtoBuf::Mesh message;
        message.set_name("Body");
        AddVertex(&message, 0, 0, 0);
        AddVertex(&message, 1, 0, 0);
        AddVertex(&message, 0, 1, 0);
        for (uint32_t i : {0u, 1u, 2u}) message.add_indices(i);
        // Runs after the defaults are in place, so add_indices(3) produces the list 0 1 2 3, whose
        // last entry is one past the highest valid index, 2.
        c.fill(message);
        // Two cases expect the same line and the log carries over from case to case, so the count
        // must rise by exactly one instead of being one.
        const int linesBefore = c.logLine ? folder_.CountLines(c.logLine) : 0;
        const std::string logBefore = folder_.Log();
        std::shared_ptr<TMesh> mesh = BuildMeshFromMessage("hero", message);
        EXPECT_EQ(bool(mesh), c.built);
        if (c.logLine) {
            EXPECT_EQ(folder_.CountLines(c.logLine), linesBefore + 1);
        } else {
            // Comparing the whole log catches any new line, whatever its text.
            EXPECT_EQ(folder_.Log(), logBefore);
        }
        if (!mesh) continue;
        // Both built cases use this name. The earlier mesh is released at the end of its pass, and
        // the lookup must return the one just built.
        EXPECT_EQ(manager_.FindAsset("hero<Body>"), mesh);
        EXPECT_EQ(mesh->GetVertexCount(), 3u);
        // Type 2 is the colour layout. A mesh holds one layout, and the getter of the other
        // returns null.
        if (message.vertex_type() == 2) {
            EXPECT_EQ(mesh->GetNormalVertices(), nullptr);
            ASSERT_NE(mesh->GetColorVertices(), nullptr);
            EXPECT_EQ(mesh->GetColorVertices()[1].color.GetARGB(), 0x80FF0000u);
            EXPECT_EQ(mesh->GetColorVertices()[0].color.GetARGB(), 0u);
        } else {
            EXPECT_EQ(mesh->GetColorVertices(), nullptr);
            ASSERT_NE(mesh->GetNormalVertices(), nullptr);
            // The message carries no normals, so +z here shows that the builder generated them
            // from triangle 0 1 2.
            EXPECT_EQ(mesh->GetNormalVertices()[2].normal, TVec3(0, 0, 1));
        }
    }
}

TEST_F(MeshBuilding, EmptyIndexListGivesNoIndexPointer) {
    std::unique_ptr<TNormalVertex[]> vertices(new TNormalVertex[3]());
    TMeshImpl mesh("m", std::move(vertices), 3, {}, kPrimitiveTriangleList);
    // An empty list must give null, not a pointer to empty storage, so callers can test the
    // pointer alone.
    EXPECT_EQ(mesh.GetIndices(), nullptr);
    EXPECT_EQ(mesh.GetIndexCount(), 0u);
    mesh.Draw();  // no renderer, no indices: nothing happens
}

TEST_F(MeshBuilding, ConstructorRefusesToDrawIndicesPastTheVertices) {
    std::unique_ptr<TColorVertex[]> vertices(new TColorVertex[2]());
    // A constructor cannot return null as the builder does, so the log line is what reports the
    // fault. With 2 vertices the highest valid index is 1, and index 2 is the first one past it.
    TMeshImpl mesh("Strip", std::move(vertices), 2, {0, 1, 2}, kPrimitiveTriangleList);
    EXPECT_EQ(folder_.CountLines("TMeshImpl : Mesh Strip has index 2 past its 2 vertices"), 1);
}

TEST(MeshNames, TextInAngleBrackets) {
    struct Case {
        const char* name;
        const char* text;
    };
    // The cases fit one rule: the name must end in a closing bracket, and the text runs from the
    // last opening bracket up to it. So s/h<T<x> gives x, while a<b>c<d gives nothing because it
    // ends in d.
    const Case cases[] = {{"hero<Body>", "Body"}, {"a<b>c<d", ""}, {"plain", ""},    {"x<>", ""},
                          {"a<b><c>", "c"},       {"a>b<c", ""},   {"s/h<T<x>", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetTextInAngleBrackets(c.name), str(c.text));
    }
    EXPECT_EQ(MakeContainedName("scenes/hall", "Table"), str("scenes/hall<Table>"));
    EXPECT_EQ(MakeContainedName("scenes/hall", ""), str("scenes/hall<>"));
}

TEST(MeshNames, PrimitiveTypes) {
    // Each pair is the message number, then the engine number. Numbers 1 to 6 map one to one; 0
    // and 7 are unknown and fall back to 6, the engine number of message type 2.
    const int fromMessage[][2] = {{1, 4}, {2, 6}, {3, 5}, {4, 2}, {5, 3}, {6, 1}, {7, 6}, {0, 6}};
    for (const auto& c : fromMessage) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(PrimitiveTypeFromMessage(c[0]), c[1]);
        // The way back is checked only for known numbers: 0 and 7 became 6, which converts to 2
        // and not to what they were.
        if (c[0] >= 1 && c[0] <= 6) {
            EXPECT_EQ(PrimitiveTypeToMessage(c[1]), c[0]);
        }
    }
    // An unknown engine number falls back to the same type as the other direction does.
    EXPECT_EQ(PrimitiveTypeToMessage(9), 2);
}

TEST(MeshNames, Kinds) {
    std::unique_ptr<TNormalVertex[]> vertices(new TNormalVertex[3]());
    auto mesh =
        std::make_shared<TMeshImpl>("m", std::move(vertices), 3, std::vector<uint16_t>{0, 1, 2}, 4);
    // The object is a TMeshImpl but reports the name of its base class.
    EXPECT_STREQ(mesh->GetClassName(), "TMesh");
    EXPECT_TRUE(mesh->IsKindOf(TMesh::ClassId()));
    EXPECT_TRUE(mesh->IsKindOf(TAsset::ClassId()));
    EXPECT_FALSE(mesh->IsKindOf(TCamera::ClassId()));
    // A mesh made from arrays already has its data, so it counts as loaded before LoadData is
    // called, and that call still succeeds.
    EXPECT_EQ(mesh->GetLoadState(), TAsset::kLoaded);
    EXPECT_TRUE(mesh->LoadData());
}

}  // namespace
}  // namespace VR50::model_test
