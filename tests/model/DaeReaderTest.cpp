// The COLLADA reader over small hand-written documents: lists and accessors, vertex
// de-duplication, registration names, effects, skins, the skeleton root, the unit scale and
// animation channels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "DaeTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/files/XmlParse.h"
#include "core/model/DaeSources.h"
#include "platform/model/DaeReader.h"

namespace VR50::model_test {
namespace {

// The document owns the element tree that the reader is given, so both are members and not locals
// of Read. reader_ is declared last and is therefore destroyed first, while its document still
// exists.
class DaeReading : public ::testing::Test {
protected:
    // Reads the document with base name "models/test"; the reader stays alive until the next.
    TDaeReader& Read(const std::string& text) {
        // From here on the reference returned by an earlier Read must not be used: its document is
        // freed now and its reader a few lines below. Tests that read several documents finish
        // with one before they read the next.
        document_ = std::make_unique<TiXmlDocument>();
        EXPECT_TRUE(ParseXml(*document_, text, "test.dae"));
        reader_ = std::make_unique<TDaeReader>("models/test", document_->RootElement(), str());
        return *reader_;
    }

    // The element at index, or a default one past the end.
    template <class TList>
    static auto At(TList& list, int index) -> std::decay_t<decltype(*list.Begin())> {
        // The list is walked from its start, so the cost grows with the index. The return type has
        // its reference and const removed, so callers get a copy, which for a shared_ptr is
        // another owner of the same mesh. Past the end that copy is a null pointer, which is why
        // tests assert the list's size before they dereference it.
        auto it = list.Begin();
        for (int i = 0; i < index && it != list.End(); ++i) ++it;
        return it != list.End() ? *it : std::decay_t<decltype(*list.Begin())>();
    }

    test::TAssetFolder folder_;
    TAssetManager manager_;
    std::unique_ptr<TiXmlDocument> document_;
    std::unique_ptr<TDaeReader> reader_;
};

// ---- lists and accessors ----

TEST(DaeLists, WhitespaceOfAnyKindSeparatesValues) {
    const struct {
        const char* text;
        // The number of values asked for. It wins over the text in both directions: "1 2 3 4" with
        // 2 stops after two values, and "1" with 3 is filled up with zeros.
        int64_t wanted;
        // A word that is not a number still takes its place as 0, so in the second case x becomes
        // 0 and the 4 behind it stays the fourth value instead of moving up.
        std::vector<float> values;
    } cases[] = {
        {"1\n2 3", 3, {1, 2, 3}},
        {"  \t1.5\r\n -2e1  x 4", 4, {1.5f, -20, 0, 4}},
        {"1 2 3 4", 2, {1, 2}},
        {"1", 3, {1, 0, 0}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<float> values;
        ASSERT_TRUE(ReadFloatList(c.text, c.wanted, &values));
        EXPECT_EQ(values, c.values);
    }
    std::vector<int32_t> ints;
    // 99999999999 does not fit in 32 bits and is held at INT32_MAX instead of wrapping round. The
    // newline separates values here just as it does for floats, and a leading plus sign is
    // accepted.
    ASSERT_TRUE(ReadIntList("3\n-1 99999999999 +7", 4, &ints));
    EXPECT_EQ(ints, (std::vector<int32_t>{3, -1, INT32_MAX, 7}));
    // A count no text of this length could fill is refused, not allocated.
    EXPECT_FALSE(ReadIntList("1 2", 2000000000, &ints));
    // The same three characters pass with a count of 1026, so the limit leaves room for short
    // lists whose missing values are filled with zeros.
    EXPECT_TRUE(ReadIntList("1 2", 1026, &ints));
    std::vector<float> floats;
    // The 1 is widened before the shift, since shifting a 32-bit int by 40 is undefined. The count
    // must arrive as 64 bits, or it would be cut to 0 and accepted.
    EXPECT_FALSE(ReadFloatList("1", int64_t(1) << 40, &floats));
}

TEST(DaeLists, NamesAreKeptWholeAndMustReachTheirCount) {
    // Forty characters, to show that a name is not cut to a short fixed length. Names also differ
    // from numbers in that a missing one is not made up: asking for two and finding one fails.
    const std::string longName(40, 'n');
    std::vector<str> names;
    ASSERT_TRUE(ReadNameList((" Hip\n" + longName + " Spine").c_str(), 3, &names));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1], str(longName.c_str()));
    EXPECT_EQ(names[2], str("Spine"));
    EXPECT_FALSE(ReadNameList("Hip", 2, &names));
}

TEST(DaeLists, ParamTypesAndMatrixText) {
    EXPECT_EQ(DaeParamComponents("float4x4"), 16);
    // Type names compare without case, and a type that is not known counts as one component, the
    // same as a plain Name.
    EXPECT_EQ(DaeParamComponents("FLOAT3"), 3);
    EXPECT_EQ(DaeParamComponents("Name"), 1);
    EXPECT_EQ(DaeParamComponents("unknown"), 1);
    // The text runs row by row, so the translation sits at the end of the first three rows. Only
    // it takes the scale: 4, 5 and 6 become 2, 2.5 and 3 at 0.5, while the 1 in the last corner
    // stays.
    const TMat4 m = ReadMatrixText("1 0 0 4\n0 1 0 5 0 0 1 6 0 0 0 1", 0.5f);
    EXPECT_FLOAT_EQ(m[0][3], 2.0f);
    EXPECT_FLOAT_EQ(m[1][3], 2.5f);
    EXPECT_FLOAT_EQ(m[2][3], 3.0f);
    EXPECT_FLOAT_EQ(m[3][3], 1.0f);
}

TEST(DaeLists, AccessorSkipsUnnamedParamsAndNeverReadsOutside) {
    TiXmlDocument doc;
    ASSERT_TRUE(ParseXml(doc,
                         "<source id=\"s\"><float_array id=\"a\" count=\"6\">1 2 3 4 5 6"
                         "</float_array><technique_common><accessor source=\"#a\" count=\"9\" "
                         "stride=\"3\"><param name=\"X\" type=\"float\"/><param type=\"float\"/>"
                         "<param name=\"Z\" type=\"float\"/></accessor></technique_common>"
                         "</source>",
                         "source"));
    TDaeSources sources;
    ASSERT_TRUE(sources.ReadSource(doc.RootElement()));
    const TDaeAccessor<float>* accessor = sources.FindFloat("s");
    ASSERT_NE(accessor, nullptr);
    // The param without a name still takes up a place in the stride but yields no component, so X
    // is at offset 0 and Z at offset 2 of each group of three.
    EXPECT_EQ(accessor->components, (std::vector<int>{0, 2}));
    // The accessor claims 9 elements, but six floats at a stride of 3 make only 2, and the smaller
    // number is kept.
    EXPECT_EQ(accessor->count, 2);  // no more elements than the array holds
    EXPECT_FLOAT_EQ(accessor->Get(1, 0), 4.0f);
    // Element 1 starts at 1 * 3 = 3 and component 1 has offset 2, so the value is the one at index
    // 5 of the array, which is 6. An element or component outside the range gives 0, as the next
    // three lines check.
    EXPECT_FLOAT_EQ(accessor->Get(1, 1), 6.0f);
    EXPECT_FLOAT_EQ(accessor->Get(2, 0), 0.0f);
    EXPECT_FLOAT_EQ(accessor->Get(-1, 0), 0.0f);
    EXPECT_FLOAT_EQ(accessor->Get(0, 2), 0.0f);
    // The same id again reuses what was read; an accessor naming no array fails.
    EXPECT_TRUE(sources.ReadSource(doc.RootElement()));
    TiXmlDocument bad;
    ASSERT_TRUE(ParseXml(bad,
                         "<source id=\"t\"><technique_common><accessor source=\"#none\" "
                         "count=\"1\"/></technique_common></source>",
                         "source"));
    EXPECT_FALSE(sources.ReadSource(bad.RootElement()));
}

// ---- geometry ----

// Positions (0,0,0) (4,0,0) (0,4,0) (4,4,0); normals; texture coordinates.
std::string GeometrySources() {
    // The first texture coordinate is the only one with values other than 0 and 1, so it shows
    // whether t was flipped and s left alone. The vertices element names only the positions; a
    // primitive that wants normals or texture coordinates has to add its own inputs.
    return "<source id=\"pos\"><float_array id=\"pos-a\" count=\"12\">0 0 0 4 0 0 0 4 0 4 4 0"
           "</float_array><technique_common><accessor source=\"#pos-a\" count=\"4\" stride=\"3\">"
           "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
           "<source id=\"nrm\"><float_array id=\"nrm-a\" count=\"12\">0 0 1 0 0 1 0 0 1 0 0 1"
           "</float_array><technique_common><accessor source=\"#nrm-a\" count=\"4\" stride=\"3\">"
           "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
           "<source id=\"uv\"><float_array id=\"uv-a\" count=\"8\">0.25 0.75 1 0 0 1 1 1"
           "</float_array><technique_common><accessor source=\"#uv-a\" count=\"4\" stride=\"2\">"
           "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor>"
           "</technique_common></source>"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>";
}

std::string Quad(const std::string& geometryId, const std::string& extraPrimitive = "") {
    // The p list holds three indices per corner, for position, normal and texture coordinate, and
    // 18 numbers in all for the two triangles. Corners 0 0 0 and 2 2 2 occur twice, once in each
    // triangle. An extra primitive goes into the same mesh element and so belongs to the same
    // geometry id.
    return "<geometry id=\"" + geometryId + "\"><mesh>" + GeometrySources() +
           "<triangles material=\"mat\" count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" "
           "offset=\"0\"/><input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
           "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"0\"/>"
           "<p>0 0 0 1 1 1 2 2 2 0 0 0 2 2 2 3 3 3</p></triangles>" +
           extraPrimitive + "</mesh></geometry>";
}

TEST_F(DaeReading, TrianglesShareRepeatedCornersAndFlipV) {
    TDaeReader& reader = Read(Dae("<library_geometries>" + Quad("Quad") + "</library_geometries>"));
    EXPECT_TRUE(reader.ok);
    ASSERT_EQ(reader.meshes.Size(), 1);
    std::shared_ptr<TMesh> mesh = At(reader.meshes, 0);
    EXPECT_EQ(mesh->GetName(), str("Quad"));
    // Six corners but four different index triples: a triple seen before reuses its vertex, and a
    // new one gets the next number. The second triangle, 0 2 3, therefore adds a single vertex.
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    ASSERT_EQ(mesh->GetIndexCount(), 6u);
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->GetIndices()[i], expected[i]) << i;
    const TNormalVertex* v = mesh->GetNormalVertices();
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v[0].texCoord.x, 0.25f);
    EXPECT_FLOAT_EQ(v[0].texCoord.y, 0.25f);  // v = 1 - t
    EXPECT_FLOAT_EQ(v[3].position.x, 4.0f);
    EXPECT_FLOAT_EQ(v[3].normal.z, 1.0f);
    // No scene places it: no model, and the effect libraries are never read.
    EXPECT_TRUE(reader.models.IsEmpty());
}

TEST_F(DaeReading, PrimitiveInputsAndKinds) {
    // The source holds a single colour, so the cases below point at it with index 0 at every
    // corner.
    const std::string colour =
        "<source id=\"col\"><float_array id=\"col-a\" count=\"3\">1 0.5 0</float_array>"
        "<technique_common><accessor source=\"#col-a\" count=\"1\" stride=\"3\">"
        "<param name=\"R\" type=\"float\"/><param name=\"G\" type=\"float\"/>"
        "<param name=\"B\" type=\"float\"/></accessor></technique_common></source>";
    const struct {
        const char* name;
        std::string primitive;
        // Whether a mesh is expected. The same flag is compared with reader.ok, so a primitive
        // that yields no indices makes the whole read fail.
        bool builds;
        bool colourVertices;
        // The number of vertices left after sharing. In the last case position 0 and the missing
        // position 4000 both read as (0,0,0) and still make two vertices, because corners are
        // matched by their indices and not by their values.
        unsigned vertices;
    } cases[] = {
        // Three counted inputs make a stride of three, though two share an offset.
        {"colour and normal: normals win",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"COLOR\" source=\"#col\" offset=\"1\"/><input semantic=\"NORMAL\" "
         "source=\"#nrm\" offset=\"1\"/><p>0 0 0 1 0 0 2 0 0</p></triangles>",
         true, false, 3},
        {"colour alone: colour vertices",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"COLOR\" source=\"#col\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles>",
         true, true, 3},
        {"normal of set 1 is not counted",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\" set=\"1\"/><p>0 1 2</p>"
         "</triangles>",
         true, false, 3},
        {"strip of count 2",
         "<tristrips count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" "
         "offset=\"0\"/><p>0 1 2 3</p></tristrips>",
         true, false, 4},
        {"count 0: no indices, fails",
         "<triangles count=\"0\"><input semantic=\"VERTEX\" "
         "source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>",
         false, false, 0},
        {"index past the positions reads zero",
         "<lines count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<p>0 4000</p></lines>",
         true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty polylist follows the primitive in each case. It must neither add a mesh nor
        // clear ok, so an element the reader does not build from is passed over and is no error.
        TDaeReader& reader = Read(Dae("<library_geometries><geometry id=\"G\"><mesh>" +
                                      GeometrySources() + colour + c.primitive +
                                      "<polylist count=\"1\"/></mesh></geometry>"
                                      "</library_geometries>"));
        EXPECT_EQ(reader.ok, c.builds);
        ASSERT_EQ(reader.meshes.Size(), c.builds ? 1 : 0);
        if (!c.builds) continue;
        std::shared_ptr<TMesh> mesh = At(reader.meshes, 0);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        // A mesh holds one kind of vertex: the colour pointer is null when normal vertices were
        // built, which also happens for a primitive that has neither a colour nor a counted
        // normal.
        EXPECT_EQ(mesh->GetColorVertices() != nullptr, c.colourVertices);
        if (c.colourVertices) {
            // Red, green, blue from the colour; alpha 0.
            EXPECT_EQ(mesh->GetColorVertices()[0].color.GetARGB() >> 24, 0u);
            EXPECT_EQ((mesh->GetColorVertices()[0].color.GetARGB() >> 16) & 0xFF, 255u);
        }
    }
}

TEST_F(DaeReading, EveryStripAndFanBecomesItsTriangles) {
    const struct {
        const char* name;
        const char* primitive;
        // The triangle list expected in the mesh. The numbers are those of mesh vertices, given
        // out in order of first use; they equal the position indices here because each first p
        // names 0, 1, 2 and 3 in that order. In the first case 0 1 2 3 0 1 gives 0 1 2, then 2 1 3
        // with its first two turned round, 2 3 0, and 0 3 1 turned again.
        std::vector<uint16_t> indices;
    } cases[] = {
        // A strip of six vertices is four triangles, every second one turned round to face the
        // way the first does; the second strip follows in the same list.
        {"two strips",
         "<tristrips count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<p>0 1 2 3 0 1</p><p>3 2 1</p></tristrips>",
         {0, 1, 2, 2, 1, 3, 2, 3, 0, 0, 3, 1, 3, 2, 1}},
        {"two fans, each around its own first vertex",
         "<trifans count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<p>0 1 2 3</p><p>3 2 1</p></trifans>",
         {0, 1, 2, 0, 2, 3, 3, 2, 1}},
        // Two index values per vertex: a record is kept whole.
        {"strip with normals",
         "<tristrips count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
         "<p>0 0 1 1 2 2 3 3</p></tristrips>",
         {0, 1, 2, 2, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDaeReader& reader =
            Read(Dae("<library_geometries><geometry id=\"G\"><mesh>" + GeometrySources() +
                     c.primitive + "</mesh></geometry></library_geometries>"));
        EXPECT_TRUE(reader.ok);
        ASSERT_EQ(reader.meshes.Size(), 1);
        auto mesh = std::dynamic_pointer_cast<TMeshImpl>(At(reader.meshes, 0));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetPrimitiveType(), kPrimitiveTriangleList);
        ASSERT_EQ(mesh->GetIndexCount(), c.indices.size());
        EXPECT_EQ(std::vector<uint16_t>(mesh->GetIndices(), mesh->GetIndices() + c.indices.size()),
                  c.indices);
        // Vertex 3 must be position 3, (4,4,0). The index list alone would not show a vertex that
        // was filled from the wrong record.
        EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[3].position.y, 4.0f);
    }
    // A strip too short for a triangle builds nothing.
    TDaeReader& reader =
        Read(Dae("<library_geometries><geometry id=\"G\"><mesh>" + GeometrySources() +
                 "<tristrips count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                 "<p>0 1</p></tristrips></mesh></geometry></library_geometries>"));
    // Two vertices leave no triangle, so the index list is empty and the geometry counts as
    // failed, in the same way as triangles with a count of 0.
    EXPECT_FALSE(reader.ok);
    EXPECT_TRUE(reader.meshes.IsEmpty());
}

TEST_F(DaeReading, EveryLineStripBecomesItsSegments) {
    // Each "p" is one strip: the second does not join the first.
    for (const char* element : {"linestrips", "linestrip"}) {
        SCOPED_TRACE(element);
        const std::string tag(element);
        TDaeReader& reader = Read(
            Dae("<library_geometries><geometry id=\"G\"><mesh>" + GeometrySources() + "<" + tag +
                " count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                "<p>0 1 2</p><p>3 0</p></" +
                tag + "></mesh></geometry></library_geometries>"));
        EXPECT_TRUE(reader.ok);
        ASSERT_EQ(reader.meshes.Size(), 1);
        auto mesh = std::dynamic_pointer_cast<TMeshImpl>(At(reader.meshes, 0));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetPrimitiveType(), kPrimitiveLineList);
        // Three vertices give the segments 0-1 and 1-2, two vertices give 3-0. A join between the
        // strips would show as an extra pair 2, 3.
        const std::vector<uint16_t> expected = {0, 1, 1, 2, 3, 0};
        ASSERT_EQ(mesh->GetIndexCount(), expected.size());
        EXPECT_EQ(std::vector<uint16_t>(mesh->GetIndices(), mesh->GetIndices() + expected.size()),
                  expected);
    }
}

TEST_F(DaeReading, RepeatedNamesGetUnderscores) {
    // Passed to Quad as an extra primitive, so both meshes come from one geometry and both would
    // take its id as their name.
    const std::string second =
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>1 2 3</p></triangles>";
    TDaeReader& reader =
        Read(Dae("<library_geometries>" + Quad("Quad", second) + "</library_geometries>"));
    ASSERT_EQ(reader.meshes.Size(), 2);
    // The mesh itself keeps the name Quad; only the name it is registered under gets the
    // underscore. Looking a mesh up by GetName would therefore find the first one, not this one.
    EXPECT_EQ(At(reader.meshes, 1)->GetName(), str("Quad"));
    EXPECT_EQ(manager_.FindAsset("Quad"), At(reader.meshes, 0));
    EXPECT_EQ(manager_.FindAsset("Quad_"), At(reader.meshes, 1));
    // A long geometry name is kept whole.
    const std::string longName(48, 'g');
    TDaeReader& again =
        Read(Dae("<library_geometries>" + Quad(longName) + "</library_geometries>"));
    ASSERT_EQ(again.meshes.Size(), 1);
    EXPECT_EQ(At(again.meshes, 0)->GetName(), str(longName.c_str()));
}

TEST_F(DaeReading, MeshesPastSixteenBitIndicesAreRefused) {
    // 65,537 distinct positions in one line strip: one more than 16-bit indices reach.
    constexpr int kCount = 65537;
    std::string positions, indices;
    for (int i = 0; i < kCount; ++i) {
        // The x of each position equals its own index, so no two are the same and a vertex shows
        // which position it was read from. A float holds whole numbers of this size exactly.
        positions += std::to_string(i) + " 0 0 ";
        indices += std::to_string(i) + " ";
    }
    const std::string text = Dae(
        "<library_geometries><geometry id=\"Big\"><mesh><source id=\"p\"><float_array id=\"pa\" "
        "count=\"" +
        std::to_string(3 * kCount) + "\">" + positions +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"" +
        std::to_string(kCount) +
        "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
        "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices "
        "id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><linestrip count=\"" +
        std::to_string(kCount - 1) +
        "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>" +
        indices +
        "</p></linestrip><linestrip count=\"1\"><input semantic=\"VERTEX\" "
        "source=\"#v\" offset=\"0\"/><p>65535 65536</p></linestrip></mesh></geometry>"
        "</library_geometries>");
    TDaeReader& reader = Read(text);
    EXPECT_FALSE(reader.ok);
    // The small strip still builds, with its true positions (not index 65536 cut to 0).
    ASSERT_EQ(reader.meshes.Size(), 1);
    // The limit applies to the vertices of the finished mesh and not to the indices in the text:
    // 65535 and 65536 are both large, yet they make a mesh of two vertices numbered 0 and 1. One
    // refused primitive clears ok but does not stop the next from being built.
    std::shared_ptr<TMesh> mesh = At(reader.meshes, 0);
    ASSERT_EQ(mesh->GetVertexCount(), 2u);
    EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[1].position.x, 65536.0f);
    EXPECT_EQ(folder_.CountLines("TDaeReader : Mesh Big has more than 65536 vertices and is not "
                                 "built"),
              1);
}

TEST_F(DaeReading, UnitScaleAndTextureFolder) {
    TDaeReader& reader =
        Read(Dae("<asset><unit meter=\"0.5\"/><up_axis>Z_UP</up_axis></asset>"
                 "<library_geometries>" +
                 Quad("Quad") + "</library_geometries>"));
    EXPECT_FLOAT_EQ(reader.GetUnitScale(), 0.5f);
    // With no folder passed to the reader, it is taken from the base name: the last part, test, is
    // replaced by textures.
    EXPECT_EQ(reader.GetTextureFolder(), str("models/textures"));
    // Position 1 has x = 4 in the document and 4 * 0.5 = 2 in the mesh, so the scale is already in
    // the vertices and must not be applied again when drawing.
    EXPECT_FLOAT_EQ(At(reader.meshes, 0)->GetNormalVertices()[1].position.x, 2.0f);
    EXPECT_FLOAT_EQ(Read(Dae("")).GetUnitScale(), 1.0f);
    // A scale that would wipe out or poison positions is not taken.
    EXPECT_FLOAT_EQ(Read(Dae("<asset><unit meter=\"0\"/></asset>")).GetUnitScale(), 1.0f);
    EXPECT_FLOAT_EQ(Read(Dae("<asset><unit meter=\"nan\"/></asset>")).GetUnitScale(), 1.0f);
    // One document serves the three readers below, which are temporaries that last for one
    // statement each. A base name without a folder gives plain textures, and a deeper one keeps
    // its whole path.
    document_ = std::make_unique<TiXmlDocument>();
    ASSERT_TRUE(ParseXml(*document_, Dae(""), "x"));
    EXPECT_EQ(TDaeReader("tree", document_->RootElement(), str()).GetTextureFolder(),
              str("textures"));
    EXPECT_EQ(TDaeReader("data/models/tree", document_->RootElement(), str()).GetTextureFolder(),
              str("data/models/textures"));
    // A folder passed in is used as it is, without textures added; only the slash at its end is
    // dropped.
    EXPECT_EQ(TDaeReader("x", document_->RootElement(), str("art/")).GetTextureFolder(),
              str("art"));
}

}  // namespace
}  // namespace VR50::model_test
