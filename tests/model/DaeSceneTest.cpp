// The COLLADA reader's scenes: skin controllers and their weights, the skeleton root, the model
// entries with their effects, and animation channels.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "DaeTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/files/XmlParse.h"
#include "platform/model/DaeReader.h"
#include "platform/texture/Texture.h"

namespace VR50::model_test {
namespace {

// The space at the end matters: copies are joined without a separator, and without it the last 1
// and the next first 1 would read as 11.
const char* const kIdentity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ";

std::string Repeat(const char* text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

std::string FloatSource(const std::string& id, const std::string& values, int count, int stride,
                        const char* type) {
    // count is the number of floats in the array, while the accessor counts elements: 12 floats at
    // a stride of 3 are 4 elements. A stride of 0 gives no elements instead of a division by zero.
    // The single param carries the width in its type, such as float3 or float4x4, so the type has
    // to agree with the stride.
    const int elements = stride > 0 ? count / stride : 0;
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" +
           std::to_string(count) + "\">" + values +
           "</float_array><technique_common>"
           "<accessor source=\"#" +
           id + "-a\" count=\"" + std::to_string(elements) + "\" stride=\"" +
           std::to_string(stride) + "\"><param name=\"P\" type=\"" + type +
           "\"/></accessor></technique_common></source>";
}

// Four positions; the second triangle's first corner is position 0 with another normal, so
// position 0 makes two vertices.
std::string BarGeometry(const std::string& extraPrimitive = "") {
    // The p list holds pairs of position and normal: 0 0, 1 0, 2 0, then 0 1, 2 0, 3 0. The pair 2
    // 0 is shared and 0 1 is new, so the mesh has five vertices, and vertex 3 is position 0 again.
    // The weight tests rely on this order.
    return "<geometry id=\"BarGeo\"><mesh>" +
           FloatSource("bp", "0 0 0 1 0 0 0 1 0 1 1 0", 12, 3, "float3") +
           FloatSource("bn", "0 0 1 0 0 -1 0 0 1 0 0 1", 12, 3, "float3") +
           "<vertices id=\"bv\"><input semantic=\"POSITION\" source=\"#bp\"/></vertices>"
           "<triangles material=\"mat\" count=\"2\"><input semantic=\"VERTEX\" source=\"#bv\" "
           "offset=\"0\"/><input semantic=\"NORMAL\" source=\"#bn\" offset=\"1\"/>"
           "<p>0 0 1 0 2 0 0 1 2 0 3 0</p></triangles>" +
           extraPrimitive + "</mesh></geometry>";
}

// Position 0: six influences; 1: two, one of joint -1; 2: none; 3: two of weight 0.
std::string SkinController(const std::string& meter = "", const std::string& inverse = "") {
    // The v list holds pairs of joint and weight index, taken position by position as vcount says:
    // 6 + 2 + 0 + 2 = 10 pairs. Position 1 has joint -1 with weight 0.25 and joint 1 with 0.75;
    // position 3 points twice at the 0 at the end of the weights. An empty inverse stands for six
    // identity matrices, and a caller's own text must also hold 6 * 16 = 96 numbers.
    return "<controller id=\"Skin\"><skin source=\"#BarGeo\"><bind_shape_matrix>" +
           std::string(kIdentity) +
           "</bind_shape_matrix><source id=\"joints\"><Name_array id=\"joints-a\" count=\"6\">"
           "Root Tip J2 J3 J4 J5</Name_array><technique_common><accessor source=\"#joints-a\" "
           "count=\"6\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common>"
           "</source>" +
           FloatSource("ibm", inverse.empty() ? Repeat(kIdentity, 6) : inverse, 96, 16,
                       "float4x4") +
           FloatSource("w", "0.1 0.3 0.2 0.05 0.3 0.05 0.25 0.75 0", 9, 1, "float") +
           "<joints><input semantic=\"JOINT\" source=\"#joints\"/><input "
           "semantic=\"INV_BIND_MATRIX\" source=\"#ibm\"/></joints><vertex_weights count=\"4\">"
           "<input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
           "source=\"#w\" offset=\"1\"/><vcount>6 2 0 2</vcount><v>0 0 1 1 2 2 3 3 4 4 5 5 "
           "-1 6 1 7 0 8 1 8</v></vertex_weights></skin></controller>" +
           meter;
}

std::string QuadGeometry() {
    // One triangle with positions only, placed twice by the scene. Its material symbol is mat, the
    // same as in the bar geometry, so the effect it draws with depends on what each instance binds
    // to that symbol.
    return "<geometry id=\"Quad\"><mesh>" + FloatSource("qp", "0 0 0 1 0 0 0 1 0", 9, 3, "float3") +
           "<vertices id=\"qv\"><input semantic=\"POSITION\" source=\"#qp\"/></vertices>"
           "<triangles material=\"mat\" count=\"1\"><input semantic=\"VERTEX\" source=\"#qv\" "
           "offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>";
}

std::string Effects() {
    // The texture is reached through a chain of names: the diffuse names wood-sampler, its source
    // names wood-surface, that one names the image wood, and the image names the file, here with a
    // backslash. Ghost points at an effect that is not there, and the read must still succeed.
    return "<library_images><image id=\"wood\"><init_from>textures\\wood.png</init_from></image>"
           "</library_images><library_effects><effect id=\"RedFx\"><profile_COMMON>"
           "<newparam sid=\"wood-surface\"><surface type=\"2D\"><init_from>wood</init_from>"
           "</surface></newparam><newparam sid=\"wood-sampler\"><sampler2D><source>wood-surface"
           "</source><magfilter>LINEAR_MIPMAP_LINEAR</magfilter><wrap_s>MIRROR</wrap_s>"
           "</sampler2D></newparam><technique sid=\"t\"><phong><emission><color>0.1 0.2 0.3 1"
           "</color></emission><diffuse><texture texture=\"wood-sampler\" texcoord=\"uv\"/>"
           "</diffuse><shininess><float>20</float></shininess></phong></technique>"
           "</profile_COMMON></effect><effect id=\"FlatFx\"><profile_COMMON><technique sid=\"t\">"
           "<constant><emission><color>1 1 0 1</color></emission></constant></technique>"
           "</profile_COMMON></effect></library_effects><library_materials><material id=\"Red\">"
           "<instance_effect url=\"#RedFx\"/></material><material id=\"Flat\"><instance_effect "
           "url=\"#FlatFx\"/></material><material id=\"Ghost\"><instance_effect url=\"#None\"/>"
           "</material></library_materials>";
}

// Root with children Hip and Spine (and a node without id whose child is lost); Body instances
// the skin twice, naming Hip and Spine as skeletons; Arm and Leg place the quad.
std::string Scene() {
    // The matrix moves root by 2 along y, which is how the bone test recognises it. The instance
    // of #Nowhere names no geometry in the document and must be left out without adding an entry.
    return "<library_visual_scenes><visual_scene id=\"Scene\"><node id=\"root\" sid=\"Root\">"
           "<matrix>1 0 0 0 0 1 0 2 0 0 1 0 0 0 0 1</matrix><node id=\"Hip\" sid=\"Hip\"/>"
           "<node id=\"Spine\" sid=\"Spine\"/><node sid=\"NoId\"><node id=\"Lost\" sid=\"Lost\"/>"
           "</node></node><node id=\"Body\"><instance_controller url=\"#Skin\"><skeleton>#Hip"
           "</skeleton></instance_controller><instance_controller url=\"#Skin\"><skeleton>#Spine"
           "</skeleton></instance_controller></node><node id=\"Arm\"><instance_geometry "
           "url=\"#Quad\"><bind_material><technique_common><instance_material symbol=\"mat\" "
           "target=\"#Red\"/></technique_common></bind_material></instance_geometry>"
           "<node id=\"Leg\"><instance_geometry url=\"#Quad\"><bind_material><technique_common>"
           "<instance_material symbol=\"mat\" target=\"#Flat\"/></technique_common>"
           "</bind_material></instance_geometry><instance_geometry url=\"#Nowhere\"/></node>"
           "</node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#Scene\"/></scene>";
}

// The lists, the scene and the effects depend on one another, so most tests here read the same
// figure and change one part of it. The document is a member because the reader works on its
// elements.
class DaeScenes : public ::testing::Test {
protected:
    TDaeReader& Read(const std::string& text) {
        // This frees the document of the previous call, so a reader returned earlier must not be
        // used any more.
        document_ = std::make_unique<TiXmlDocument>();
        EXPECT_TRUE(ParseXml(*document_, text, "test.dae"));
        reader_ = std::make_unique<TDaeReader>("models/test", document_->RootElement(), str());
        return *reader_;
    }
    TDaeReader& ReadFigure(const std::string& asset = "", const std::string& inverse = "",
                           const std::string& extraPrimitive = "") {
        // The asset element, with the unit, is put in front of the libraries. An extra primitive
        // goes into the bar geometry, the one the skin is made from, and so gives a further skin
        // as well.
        return Read(Dae(asset + "<library_geometries>" + BarGeometry(extraPrimitive) +
                        QuadGeometry() + "</library_geometries><library_controllers>" +
                        SkinController("", inverse) + "</library_controllers>" + Effects() +
                        Scene()));
    }
    // The element at index, or a default one past the end.
    template <class TList>
    static auto At(TList& list, int index) -> std::decay_t<decltype(*list.Begin())> {
        // The entries of a model are structs, so here the default past the end is an empty entry
        // and not only a null pointer. Tests check the list's size first.
        auto it = list.Begin();
        for (int i = 0; i < index && it != list.End(); ++i) ++it;
        return it != list.End() ? *it : std::decay_t<decltype(*list.Begin())>();
    }

    // The image must be in the folder before a document is read, since the red effect has its
    // texture looked up there during the read.
    test::TAssetFolder folder_{{"models/textures/wood.png"}};
    TAssetManager manager_;
    std::unique_ptr<TiXmlDocument> document_;
    std::unique_ptr<TDaeReader> reader_;
};

TEST_F(DaeScenes, TopFourWeightsRenormalised) {
    TDaeReader& reader = ReadFigure();
    EXPECT_TRUE(reader.ok);
    // Geometry meshes first, then the skin (read once, though instanced twice).
    ASSERT_EQ(reader.meshes.Size(), 3);
    auto skin = std::dynamic_pointer_cast<TSkinMesh>(At(reader.meshes, 2));
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->GetName(), str("Skin"));
    EXPECT_EQ(manager_.FindAsset("Skin"), skin);
    EXPECT_EQ(skin->GetSource(), At(reader.meshes, 0));
    EXPECT_EQ(skin->GetBoneNames(), (std::vector<str>{"Root", "Tip", "J2", "J3", "J4", "J5"}));
    const std::vector<TSkinVertex>& influences = skin->GetInfluences();
    // The document gives weights per position, but the mesh needs them per vertex. Position 0
    // became vertices 0 and 3, so its record must appear twice, and the record of position 3 moves
    // to index 4.
    ASSERT_EQ(influences.size(), 5u);  // vertices: p0, p1, p2, p0 again, p3
    constexpr uint16_t kNo = TSkinVertex::kNoBone;
    const struct {
        int vertex;
        // The joint of each slot, heaviest first. For position 0, joints 4 and 1 share the weight
        // 0.3, then come joint 2 with 0.2 and joint 0 with 0.1; joints 3 and 5 with 0.05 each are
        // dropped.
        uint16_t bones[4];
        // The weights after division by the sum of those kept, 0.3 + 0.3 + 0.2 + 0.1 = 0.9. Joint
        // -1 keeps its share of 0.25 although it names no bone, so vertex 1 still adds up to 1.
        float weights[4];
    } cases[] = {
        // Six influences: the four heaviest, equal weights larger joint first, sum 1.
        {0, {4, 1, 2, 0}, {0.3f / 0.9f, 0.3f / 0.9f, 0.2f / 0.9f, 0.1f / 0.9f}},
        {3, {4, 1, 2, 0}, {0.3f / 0.9f, 0.3f / 0.9f, 0.2f / 0.9f, 0.1f / 0.9f}},
        // Two influences, joint -1 is no joint; the free slots hold no joint and weight 0.
        {1, {1, kNo, kNo, kNo}, {0.75f, 0.25f, 0.0f, 0.0f}},
        // No influences: the default record.
        {2, {kNo, kNo, kNo, kNo}, {1.0f, 0.0f, 0.0f, 0.0f}},
        // Weights summing to 0 keep the default record (no division by zero).
        {4, {kNo, kNo, kNo, kNo}, {1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertex);
        const TSkinVertex& record = influences[size_t(c.vertex)];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(record.bones[i], c.bones[i]) << i;
            // The weights come from a sum and a division of floats, so they are compared with a
            // tolerance; the joints must match exactly.
            EXPECT_NEAR(record.weights[i], c.weights[i], 1e-6f) << i;
        }
    }
}

TEST_F(DaeScenes, EveryMeshOfTheSkinnedGeometryGetsASkin) {
    // A second primitive: the geometry makes two meshes, the controller two skinned meshes.
    TDaeReader& reader = ReadFigure("", "",
                                    "<lines count=\"1\"><input semantic=\"VERTEX\" "
                                    "source=\"#bv\" offset=\"0\"/><p>1 3</p></lines>");
    ASSERT_EQ(reader.meshes.Size(), 5);  // BarGeo twice, Quad, Skin twice
    // All geometry meshes come before the skins, so the extra line mesh moves the first skin from
    // index 2 to index 3. The skins follow the order of the meshes they are made from.
    auto first = std::dynamic_pointer_cast<TSkinMesh>(At(reader.meshes, 3));
    auto second = std::dynamic_pointer_cast<TSkinMesh>(At(reader.meshes, 4));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(manager_.FindAsset("Skin"), first);
    EXPECT_EQ(manager_.FindAsset("Skin_"), second);
    EXPECT_EQ(second->GetSource(), At(reader.meshes, 1));
    // The line's vertices come from positions 1 and 3: two influences, and none that count.
    ASSERT_EQ(second->GetInfluences().size(), 2u);
    // The heavier influence of position 1 is joint 1 with 0.75, so it takes the first slot ahead
    // of joint -1.
    EXPECT_EQ(second->GetInfluences()[0].bones[0], 1);
    EXPECT_EQ(second->GetInfluences()[1].bones[0], TSkinVertex::kNoBone);
    // Both skins are placed twice (two instances) in the model.
    EXPECT_EQ(At(reader.models, 0)->GetMeshData().Size(), 6);
}

TEST_F(DaeScenes, ModelSkeletonRootAndEntries) {
    TDaeReader& reader = ReadFigure();
    ASSERT_EQ(reader.models.Size(), 1);
    auto model = std::dynamic_pointer_cast<TSkinnedModel>(At(reader.models, 0));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->GetName(), str("Scene"));
    // Hip and Spine meet at root: the skeleton is built from there. The node without an id
    // and its child give no bone.
    ASSERT_TRUE(model->GetSkeleton());
    const std::vector<TBone>& bones = model->GetSkeleton()->GetBones();
    // Body, Arm and Leg lie outside root and are no bones, although they place meshes.
    ASSERT_EQ(bones.size(), 3u);
    // The name of a bone comes from the node's sid and its id from the node's id; root is the one
    // node here where the two differ.
    EXPECT_EQ(bones[0].GetName(), str("Root"));
    EXPECT_EQ(bones[0].GetId(), str("root"));
    EXPECT_EQ(bones[0].GetParent(), -1);
    EXPECT_FLOAT_EQ(bones[0].GetBind()[1][3], 2.0f);
    EXPECT_EQ(bones[1].GetId(), str("Hip"));
    EXPECT_EQ(bones[2].GetId(), str("Spine"));
    // The parent is an index into the same list and -1 marks the root, so a parent stands before
    // its children.
    EXPECT_EQ(bones[2].GetParent(), 0);

    // Entries in node order: the skin twice at Body, the quad at Arm (Red) and at Leg (Flat).
    TModel::TMeshDataList& entries = model->GetMeshData();
    ASSERT_EQ(entries.Size(), 4);
    const TModel::TModelMeshData body = At(entries, 0);
    EXPECT_EQ(body.mesh, At(reader.meshes, 2));
    EXPECT_EQ(At(entries, 1).mesh, body.mesh);
    // The entry holds the id of the node that places the mesh, whether or not that node is a bone
    // of the skeleton.
    EXPECT_EQ(body.boneId, str("Body"));
    // Its symbol is bound to nothing: it draws with the reader's default effect, white, lit
    // and two-sided.
    auto fallback = std::dynamic_pointer_cast<T3dEffect>(body.effect);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->GetShadeMode(), 2);
    EXPECT_EQ(fallback->GetCullMode(), kCullNone);
    EXPECT_FLOAT_EQ(fallback->GetMaterial().diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(fallback->GetMaterial().diffuse.a, 1.0f);
    EXPECT_FALSE(fallback->GetTexture());
    const TModel::TModelMeshData arm = At(entries, 2);
    EXPECT_EQ(arm.boneId, str("Arm"));
    auto red = std::dynamic_pointer_cast<T3dEffect>(arm.effect);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->GetShadeMode(), 2);
    EXPECT_EQ(red->GetCullMode(), kCullNone);
    // The filter comes from LINEAR_MIPMAP_LINEAR, and the 2 for U from MIRROR. The sampler has no
    // wrap_t, so V keeps the default 1.
    EXPECT_EQ(red->GetFilter(), 1);
    EXPECT_EQ(red->GetAddressU(), 2);
    EXPECT_EQ(red->GetAddressV(), 1);
    ASSERT_TRUE(red->GetTexture());
    // The path in the image has its backslash turned round and is resolved against the folder of
    // the document, models.
    EXPECT_EQ(red->GetTexture()->GetName(), str("models/textures/wood.png"));
    // The diffuse of this effect is a texture and gives no colour, so the material stays white and
    // does not darken the image.
    EXPECT_FLOAT_EQ(red->GetMaterial().diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(red->GetMaterial().emissive.b, 0.3f);
    EXPECT_FLOAT_EQ(red->GetMaterial().power, 20.0f);
    const TModel::TModelMeshData leg = At(entries, 3);
    EXPECT_EQ(leg.boneId, str("Leg"));
    auto flat = std::dynamic_pointer_cast<T3dEffect>(leg.effect);
    ASSERT_TRUE(flat);
    // A constant effect gets shade mode 1, while the phong effect above and the default one get 2.
    // Its emission is still read.
    EXPECT_EQ(flat->GetShadeMode(), 1);
    EXPECT_FLOAT_EQ(flat->GetMaterial().emissive.g, 1.0f);
}

TEST_F(DaeScenes, LowestCommonAncestor) {
    TiXmlDocument doc;
    ASSERT_TRUE(ParseXml(doc,
                         "<visual_scene><node id=\"A\"><node id=\"B\"><node id=\"C\"/>"
                         "<node id=\"D\"/></node><node id=\"E\"/></node><node id=\"F\"/>"
                         "</visual_scene>",
                         "scene"));
    const struct {
        const char* a;
        const char* b;
        const char* common;
    } cases[] = {{"C", "D", "B"}, {"C", "E", "A"}, {"B", "C", "B"},
                 {"C", "C", "C"}, {"C", "F", ""},  {"C", "Z", ""}};
    // A node counts as its own ancestor, so B and C meet at B, and C with itself gives C. C and F
    // meet only in the visual_scene element, which is not a node, and Z does not exist; both give
    // an empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "," + c.b);
        EXPECT_EQ(DaeLowestCommonAncestor(doc.RootElement(), c.a, c.b), str(c.common));
    }
}

TEST_F(DaeScenes, UnitScaleMovesInverseBindTranslations) {
    // Its inverse is a translation by (100, 0, 0); at 0.01 m per unit it becomes (1, 0, 0).
    const std::string inverse = "1 0 0 -100 0 1 0 0 0 0 1 0 0 0 0 1 " + Repeat(kIdentity, 5);
    TDaeReader& reader = ReadFigure("<asset><unit meter=\"0.01\"/></asset>", inverse);
    auto skin = std::dynamic_pointer_cast<TSkinMesh>(At(reader.meshes, 2));
    ASSERT_TRUE(skin);
    ASSERT_FALSE(skin->GetSkinBones().empty());
    // The stored matrix is the inverse bind, so it is inverted once more to compare with the
    // position of the joint. Unscaled it would give 100 and not 1, and the skin would no longer
    // fit its scaled positions.
    const TMat4 bind = skin->GetSkinBones()[0].bind.Inverse();
    EXPECT_NEAR(bind[0][3], 1.0f, 1e-5f);
    // Positions scale too.
    EXPECT_FLOAT_EQ(At(reader.meshes, 0)->GetNormalVertices()[1].position.x, 0.01f);
}

std::string Channel(const std::string& id, const std::string& target, const std::string& times,
                    int keys, const std::string& matrices, int matrixCount = -1) {
    // By default there is one matrix per key time. A count passed in makes the two lists differ in
    // length, which the test uses for a channel that must be skipped.
    const int outputs = matrixCount < 0 ? keys : matrixCount;
    return FloatSource(id + "-in", times, keys, 1, "float") +
           FloatSource(id + "-out", matrices, outputs * 16, 16, "float4x4") + "<sampler id=\"" +
           id + "\"><input semantic=\"INPUT\" source=\"#" + id +
           "-in\"/><input semantic=\"OUTPUT\" source=\"#" + id +
           "-out\"/></sampler><channel "
           "source=\"#" +
           id + "\" target=\"" + target + "\"/>";
}

TEST_F(DaeScenes, AnimationChannels) {
    // A scale of 2 along x and a translation of 3 along x, without rotation, so each part that
    // Sample takes out of the matrix has a value of its own to check.
    const std::string scaled = "2 0 0 3 0 1 0 0 0 0 1 0 0 0 0 1 ";
    const std::string text =
        Dae("<library_animations><animation id=\"a1\">" +
            Channel("s1", "root/matrix", "0 1.5", 2, std::string(kIdentity) + scaled) +
            Channel("s2", "Hip/transform(3)", "0 9", 2, Repeat(kIdentity, 2)) +
            "</animation><animation id=\"a2\">" +
            Channel("s3", "Hip/transform", "0 1 2.0", 3, Repeat(kIdentity, 3)) +
            Channel("s4", "Spine/rotateZ.ANGLE", "0 7", 2, Repeat(kIdentity, 2)) +
            Channel("s5", "Short/matrix", "0 1 2", 3, Repeat(kIdentity, 2), 2) +
            "</animation></library_animations>");
    TDaeReader& reader = Read(text);
    EXPECT_TRUE(reader.ok);
    // The channels of both animation elements are gathered into one animation with a fixed name,
    // and the skipped channels do not clear ok.
    ASSERT_EQ(reader.animations.Size(), 1);
    auto animation = std::dynamic_pointer_cast<TSkeletalAnimation>(At(reader.animations, 0));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->GetName(), str("animation"));
    // transform(3) and rotateZ are skipped: only the matrix channels remain.
    EXPECT_FLOAT_EQ(animation->GetDuration(), 2.0f);
    TVec4 q;
    TVec3 t, s;
    // 1.5 is the last key of the root channel, so the values are those of the second matrix with
    // nothing blended in.
    ASSERT_TRUE(animation->Sample("root", 1.5f, q, t, s));
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_FLOAT_EQ(s.y, 1.0f);
    EXPECT_FLOAT_EQ(t.x, 3.0f);
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    // The whole transform is accepted as a target just like matrix, while transform(3), which
    // names one element of it, is not. Hip therefore has its keys from s3 alone.
    EXPECT_TRUE(animation->Sample("Hip", 0.0f, q, t, s));
    // Fewer matrices than key times: skipped.
    EXPECT_FALSE(animation->Sample("Short", 0.0f, q, t, s));
    // Sample returns false for a node without a channel, and a channel that was skipped must leave
    // no trace of its node.
    EXPECT_FALSE(animation->Sample("Spine", 0.0f, q, t, s));
}

}  // namespace
}  // namespace VR50::model_test
