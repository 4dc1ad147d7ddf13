// The .p3d reader against hand-made bytes: what protobuf 3.21 and the format agree on, and the
// choices made where they differ (nesting limit 64; unpacked repeated scalars are accepted).
#include <functional>

#include "ModelTestSupport.h"
#include "core/assets/AssetManager.h"
#include "platform/model/Mesh.h"

namespace VR50::model_test {
namespace {

using VrProtoBuf::P3dFile;

// One row of the table: the bytes handed to Parse, the verdict expected, and a look at the parsed
// message. A rejected row leaves `check` empty, since a failed parse gives nothing to rely on.
struct WireCase {
    const char* name;
    std::string bytes;
    bool parses;
    std::function<void(const P3dFile&)> check;
};

TEST(P3dWire, EdgeCases) {
    // A camera payload with its name and no matrix. It is accepted as it stands, so the row that
    // appends a bad matrix fails because of the matrix alone.
    const std::string camera = Bytes(1, "Cam");
    // Three complete matrix rows. With these in place the short fourth row is the only defect in
    // the "matrix row without w" case.
    const std::string identityRows = Bytes(1, Vec4Bytes(1, 0, 0, 0)) +
                                     Bytes(2, Vec4Bytes(0, 1, 0, 0)) +
                                     Bytes(3, Vec4Bytes(0, 0, 1, 0));
    // Wraps effect bytes in a model (field 5) and a mesh entry (field 2) that has its required
    // name, which is why the checks read the effect back through models(0).meshes(0).
    auto meshEffect = [](const std::string& effect) {
        return Bytes(5, Bytes(2, Bytes(1, "m") + Bytes(3, effect)));
    };
    const WireCase cases[] = {
        {"empty file", "", true,
         [](const P3dFile& f) {
             // Sizes are never negative, so a sum of zero proves each of the five lists empty.
             EXPECT_EQ(f.meshes_size() + f.cameras_size() + f.skins_size() + f.models_size() +
                           f.skeletal_animations_size(),
                       0);
         }},
        {"unknown fields 6 and up", VarintField(6, 5) + Bytes(7, "abc") + FloatField(15, 1.0f) +
                                        Fixed64Field(100, 7) + Bytes(6, "\x01\x02"),
         true, [](const P3dFile& f) { EXPECT_EQ(f.meshes_size() + f.cameras_size(), 0); }},
        {"unknown field between elements",
         Bytes(3, MeshBytes("a")) + VarintField(9, 1) + Bytes(3, MeshBytes("b")), true,
         [](const P3dFile& f) { ASSERT_EQ(f.meshes_size(), 2); }},
        {"elements of one field apart keep file order",
         Bytes(3, MeshBytes("a")) + Bytes(2, camera) + Bytes(3, MeshBytes("b")), true,
         [](const P3dFile& f) {
             // A fatal assertion leaves the lambda at once, so the element reads below it never
             // index past the end of a list that came out short.
             ASSERT_EQ(f.meshes_size(), 2);
             EXPECT_EQ(f.meshes(0).name(), "a");
             EXPECT_EQ(f.meshes(1).name(), "b");
             EXPECT_EQ(f.cameras_size(), 1);
         }},
        {"mesh without its required name", Bytes(3, Bytes(2, VertexBytes(0, 0, 0))), false, {}},
        {"vertex without its required position",
         Bytes(3, Bytes(1, "m") + Bytes(2, Bytes(2, Vec3Bytes(0, 0, 1)))), false, {}},
        {"matrix row without w", Bytes(2, camera + Bytes(2, identityRows + Bytes(4, Vec3Bytes(0, 0, 0)))),
         false, {}},
        {"camera without a matrix", Bytes(2, camera), true,
         [](const P3dFile& f) { EXPECT_FALSE(f.cameras(0).has_matrix()); }},
        {"mesh entry without its mesh name", Bytes(5, Bytes(2, VarintField(2, 1))), false, {}},
        {"vertex type out of range", Bytes(3, MeshBytes("m", VarintField(3, 9))), true,
         [](const P3dFile& f) {
             // An enum value outside the known set does not fail the parse. The field counts as
             // absent and its getter falls back to the default, 1. In the next row a valid 2 comes
             // first, and the later 9 does not displace it.
             EXPECT_FALSE(f.meshes(0).has_vertex_type());
             EXPECT_EQ(f.meshes(0).vertex_type(), 1);
         }},
        {"vertex type out of range after a valid one",
         Bytes(3, MeshBytes("m", VarintField(3, 2) + VarintField(3, 9))), true,
         [](const P3dFile& f) { EXPECT_EQ(f.meshes(0).vertex_type(), 2); }},
        {"negative primitive type (ten bytes)",
         Bytes(3, MeshBytes("m", VarintField(5, uint64_t(int64_t(-1))))), true,
         [](const P3dFile& f) { EXPECT_EQ(f.meshes(0).primitive_type(), 1); }},
        {"primitive type 0", Bytes(3, MeshBytes("m", VarintField(5, 0))), true,
         [](const P3dFile& f) { EXPECT_FALSE(f.meshes(0).has_primitive_type()); }},
        {"blend mode 7 and address u 5",
         meshEffect(Bytes(1, VarintField(4, 7)) + Bytes(2, VarintField(2, 5) + VarintField(3, 4))),
         true,
         [](const P3dFile& f) {
             // Each field is judged by itself: blend mode 7 and address u 5 are dropped, while
             // address v 4 from the same message as the bad u is kept.
             const auto& effect = f.models(0).meshes(0).effect();
             EXPECT_FALSE(effect.abstract().has_blend_mode());
             EXPECT_EQ(effect.abstract().blend_mode(), 1);
             EXPECT_FALSE(effect.basic().has_address_u());
             EXPECT_EQ(effect.basic().address_v(), 4);
         }},
        {"3D part with a field 1", meshEffect(Bytes(4, VarintField(1, 3) + VarintField(2, 2))),
         true,
         [](const P3dFile& f) {
             EXPECT_EQ(f.models(0).meshes(0).effect().effect3d().shade_mode(), 2);
         }},
        {"empty 2D part is present", meshEffect(Bytes(3, "")), true,
         [](const P3dFile& f) { EXPECT_TRUE(f.models(0).meshes(0).effect().has_effect2d()); }},
        {"index 65537 reads as written", Bytes(3, MeshBytes("m", Packed(4, {65537, 2}))), true,
         [](const P3dFile& f) {
             // The message keeps the full 32-bit index. The narrowing happens later, when the mesh
             // is built; IndexOf65537BecomesOneInTheMesh covers that step.
             ASSERT_EQ(f.meshes(0).indices_size(), 2);
             EXPECT_EQ(f.meshes(0).indices(0), 65537u);
         }},
        // protobuf 3.21 reads both encodings of a packed field; the older reader skipped the
        // unpacked one. Kept: the engine never writes it and dropping indices loses geometry.
        {"unpacked indices are read",
         Bytes(3, MeshBytes("m", VarintField(4, 0) + VarintField(4, 1) + VarintField(4, 2))),
         true,
         [](const P3dFile& f) {
             // Three separate varints of field 4 append to one list in file order, so the third
             // entry is 2.
             ASSERT_EQ(f.meshes(0).indices_size(), 3);
             EXPECT_EQ(f.meshes(0).indices(2), 2u);
         }},
        {"truncated element", Bytes(3, MeshBytes("m")).substr(0, 9), false, {}},
        {"length past the end", Key(3, 2) + Varint(200) + MeshBytes("m"), false, {}},
        {"malformed varint", Key(6, 0) + std::string(11, '\xFF'), false, {}},
        {"zero tag inside the file", Bytes(3, MeshBytes("a")) + std::string(1, '\0') +
                                         Bytes(3, MeshBytes("b")),
         false, {}},
        {"inking width as a float", meshEffect(Bytes(6, FloatField(3, 2.5f))), true,
         [](const P3dFile& f) {
             // 2.5 has an exact binary form, so plain equality is enough here.
             EXPECT_EQ(f.models(0).meshes(0).effect().inking().width(), 2.5f);
         }},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh message for each case, so nothing parsed earlier can satisfy a later check.
        P3dFile file;
        const bool parsed = Parse(c.bytes, &file);
        EXPECT_EQ(parsed, c.parses);
        // The test for an empty function matters: calling one throws std::bad_function_call. A
        // wrong verdict has already been reported by the line above.
        if (parsed && c.check) c.check(file);
    }
}

// A model's mesh entry holds an effect whose next passes nest one message deeper each: the
// root's elements are at depth 1, so a chain of n effects reaches depth n + 2.
std::string EffectChainFile(int passes) {
    // The innermost effect, the one without a next pass. The chain is built from here outwards.
    std::string effect = Bytes(1, VarintField(4, 2));
    // Starts at 1 because the innermost effect already counts as a pass: for 3 passes the loop
    // wraps twice, each time placing the chain so far in field 7 of a new effect.
    for (int i = 1; i < passes; ++i) effect = Bytes(1, VarintField(4, 2)) + Bytes(7, effect);
    return Bytes(5, Bytes(2, Bytes(1, "m") + Bytes(3, effect)));
}

// The rows at 62 and 63 passes sit on either side of the limit, so a shift by one in either
// direction fails the test. The single pass shows that the chain builder itself makes readable
// files.
TEST(P3dWire, NestingStopsAtSixtyFourMessages) {
    struct Case {
        int passes;
        bool parses;
    };
    // 62 passes nest 64 messages deep: the limit of the reader the format was made with.
    // protobuf 3.21 alone would read up to 97 passes.
    const Case cases[] = {{1, true}, {62, true}, {63, false}, {97, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        P3dFile file;
        EXPECT_EQ(Parse(EffectChainFile(c.passes), &file), c.parses);
    }
}

// The counterpart of the "index 65537 reads as written" row: the same bytes taken one step
// further, through BuildMeshFromMessage.
TEST(P3dWire, IndexOf65537BecomesOneInTheMesh) {
    P3dFile file;
    ASSERT_TRUE(Parse(Bytes(3, MeshBytes("m", Packed(4, {65537, 2, 0}))), &file));
    std::shared_ptr<TMesh> mesh = BuildMeshFromMessage("x", file.meshes(0));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetIndexCount(), 3u);
    // 65537 is 65536 + 1, so only its low 16 bits, the value 1, are left in the mesh. The 2 beside
    // it fits and is unchanged.
    EXPECT_EQ(mesh->GetIndices()[0], 1);
    EXPECT_EQ(mesh->GetIndices()[1], 2);
}

}  // namespace
}  // namespace VR50::model_test
