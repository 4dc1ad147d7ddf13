// CPU skinning: weights as given (not normalised), skipped influences, the bone-index cache per
// skeleton object, and skin meshes over both vertex layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/model/Skeletal.h"
#include "p3d/model.pb.h"
#include "p3d/skin.pb.h"
#include "platform/model/Mesh.h"
#include "platform/model/Model.h"
#include "platform/model/Skeleton.h"

namespace VR50 {
namespace {

// Tests how bone matrices move vertices, first on bare arrays and then through meshes and models.
// UpdateSkinBone turns a matrix into a bone record, and SkinNormalVertices mixes the records by
// each vertex's bone and weight pairs. TSkinMesh does the same for a rest mesh: UpdateSkin finds
// its named bones in the given skeleton, and the moved vertices are then read from the getter for
// the mesh's layout. The last tests write skins and models to messages and check which fields are
// present.
constexpr float kSkinningEps = 1e-5f;

// The offset goes into column 3; the rest relies on a default TMat4 being the identity.
TMat4 Translation(float x, float y, float z) {
    TMat4 m;
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

// Fills the slots from the front and leaves the others at their defaults, whose zero weight ends
// the list after the given pairs. The pairs must fit the arrays of TSkinVertex, as k is not
// checked.
TSkinVertex Influence(std::initializer_list<std::pair<int, float>> pairs) {
    TSkinVertex v;
    int k = 0;
    for (const auto& [bone, weight] : pairs) {
        v.bones[k] = uint16_t(bone);
        v.weights[k] = weight;
        ++k;
    }
    return v;
}

TEST(Skinning, NormalVertexTable) {
    TSkinBone bones[4];  // bone 3 keeps identity matrices
    UpdateSkinBone(bones[0], Translation(2, 0, 0));
    UpdateSkinBone(bones[1], Translation(0, 2, 0));
    TMat4 scaleX;  // stretches x by 3: normals are transformed by the inverse transpose
    scaleX[0][0] = 3.0f;
    UpdateSkinBone(bones[2], scaleX);
    const TNormalVertex rest{TVec3(1, 1, 1), TVec3(1, 0, 0), TVec2(0.25f, 0.5f)};
    const float n = 1.0f / std::sqrt(3.0f);
    // A normal with three equal parts shows the inverse transpose: stretching x by 3 divides the
    // normal's x by 3, which gives the direction (1, 3, 3) of length sqrt(19).
    const TNormalVertex slanted{TVec3(1, 1, 0), TVec3(n, n, n), TVec2(0, 0)};
    // Each bone's normal is made unit length before the weights mix them: the stretched bone's
    // shortened normal must not count for less than the other's.
    const TVec3 stretched = (1.0f / std::sqrt(19.0f)) * TVec3(1, 3, 3);
    // With both normals at unit length the mix has x of about 0.411 after normalising. Mixing the
    // shortened normal as it is would give about 0.426, far outside the tolerance.
    TVec3 mixed = 0.5f * stretched + 0.5f * TVec3(n, n, n);
    mixed.Normalize();
    // Weights are used as they stand. Half of (3, 1, 1) and half of (1, 3, 1) give (2, 2, 1); a
    // single 0.5 before the zero weight gives (1.5, 0.5, 0.5), since the pair after the zero is
    // not reached. If no pair has a valid record, the vertex keeps its rest position instead of
    // collapsing to the origin.
    struct Case {
        const char* what;
        TSkinVertex influence;
        TNormalVertex source;
        TVec3 position;
        TVec3 normal;
    } cases[] = {
        {"one bone", Influence({{0, 1.0f}}), rest, TVec3(3, 1, 1), TVec3(1, 0, 0)},
        {"half and half gives the (1,1,0) mix", Influence({{0, 0.5f}, {1, 0.5f}}), rest,
         TVec3(2, 2, 1), TVec3(1, 0, 0)},
        {"unnormalised 0.7 + 0.7 scales by 1.4", Influence({{3, 0.7f}, {3, 0.7f}}),
         TNormalVertex{TVec3(1, 2, 3), TVec3(0, 0, 1), TVec2()}, TVec3(1.4f, 2.8f, 4.2f),
         TVec3(0, 0, 1)},
        {"a zero weight ends the list", Influence({{0, 0.5f}, {1, 0.0f}, {1, 0.5f}}), rest,
         TVec3(1.5f, 0.5f, 0.5f), TVec3(1, 0, 0)},
        {"inverse transpose for normals", Influence({{2, 1.0f}}), slanted, TVec3(3, 1, 0),
         TVec3(1.0f / std::sqrt(1.0f + 9.0f + 9.0f), 3.0f / std::sqrt(19.0f),
               3.0f / std::sqrt(19.0f))},
        {"per-bone normals are unit before mixing", Influence({{2, 0.5f}, {3, 0.5f}}), slanted,
         TVec3(2, 1, 0), mixed},
        {"default 0xFFFF influence keeps the rest pose", TSkinVertex(), rest, TVec3(1, 1, 1),
         TVec3(1, 0, 0)},
        {"bone index past the records is skipped", Influence({{7, 0.5f}, {0, 1.0f}}), rest,
         TVec3(3, 1, 1), TVec3(1, 0, 0)},
        {"only indices past the records: rest pose", Influence({{4, 1.0f}, {40000, 1.0f}}), rest,
         TVec3(1, 1, 1), TVec3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Position and normal start at 9, so the rest pose rows pass only if the rest values are
        // really written to the output.
        TNormalVertex out{TVec3(9, 9, 9), TVec3(9, 9, 9), TVec2(0.25f, 0.5f)};
        SkinNormalVertices(&c.influence, &c.source, &out, 1, bones, 4);
        EXPECT_NEAR(out.position.x, c.position.x, kSkinningEps);
        EXPECT_NEAR(out.position.y, c.position.y, kSkinningEps);
        EXPECT_NEAR(out.position.z, c.position.z, kSkinningEps);
        EXPECT_NEAR(out.normal.x, c.normal.x, kSkinningEps);
        EXPECT_NEAR(out.normal.y, c.normal.y, kSkinningEps);
        EXPECT_NEAR(out.normal.z, c.normal.z, kSkinningEps);
        // Normals come out at unit length even where the weights add up to 1.4 and the position is
        // scaled by it.
        EXPECT_NEAR(out.normal.Length(), 1.0f, kSkinningEps);
    }
}

// Each corner has its own colour and texture coordinate, so values taken from the wrong vertex
// would show. The mesh takes over the vertex array.
std::shared_ptr<TMesh> ColourTriangle() {
    std::unique_ptr<TColorVertex[]> vertices(new TColorVertex[3]);
    vertices[0] = TColorVertex{TVec3(0, 0, 0), TColor(255, 0, 0, 255), TVec2(0, 0)};
    vertices[1] = TColorVertex{TVec3(1, 0, 0), TColor(0, 255, 0, 255), TVec2(1, 0)};
    vertices[2] = TColorVertex{TVec3(0, 1, 0), TColor(0, 0, 255, 255), TVec2(0, 1)};
    return std::make_shared<TMeshImpl>("tri", std::move(vertices), 3,
                                       std::vector<uint16_t>{0, 1, 2}, kPrimitiveTriangleList);
}

TEST(SkinMesh, ColourVerticesMoveAndKeepColours) {
    auto skeleton = std::make_shared<TSkeleton>(
        "rig", std::vector<TBone>{TBone("A", "a", -1, Translation(0, 0, 5))});
    // Vertex 2 has no influence entry: it keeps its rest position.
    TSkinMesh skin("skin", ColourTriangle(), {Influence({{0, 1.0f}}), Influence({{0, 1.0f}})},
                   {TMat4()}, {"A"});
    // The inverse bind matrix is the identity, so the bone's whole offset of 5 reaches the
    // vertices. The record finds its bone by the name "A", not by the id "a".
    skin.UpdateSkin(skeleton);
    const TColorVertex* v = skin.GetColorVertices();
    ASSERT_NE(v, nullptr);
    // A mesh has one vertex layout, and the getter for the other one answers null.
    EXPECT_EQ(skin.GetNormalVertices(), nullptr);
    EXPECT_FLOAT_EQ(v[0].position.z, 5.0f);
    EXPECT_FLOAT_EQ(v[1].position.x, 1.0f);
    EXPECT_FLOAT_EQ(v[1].position.z, 5.0f);
    EXPECT_FLOAT_EQ(v[2].position.z, 0.0f);
    EXPECT_EQ(v[1].color, TColor(0, 255, 0, 255));
    EXPECT_EQ(v[2].texCoord, TVec2(0, 1));
}

TEST(SkinMesh, BoneIndexCacheIsPerSkeletonObject) {
    // Two skeletons of one name with their bones in opposite orders.
    auto first = std::make_shared<TSkeleton>(
        "rig", std::vector<TBone>{TBone("A", "a", -1, Translation(1, 0, 0)),
                                  TBone("B", "b", -1, Translation(0, 1, 0))});
    auto second = std::make_shared<TSkeleton>(
        "rig", std::vector<TBone>{TBone("B", "b", -1, Translation(0, 1, 0)),
                                  TBone("A", "a", -1, Translation(1, 0, 0))});
    TSkinMesh skin("skin", ColourTriangle(),
                   {Influence({{0, 1.0f}}), Influence({{0, 1.0f}}), Influence({{0, 1.0f}})},
                   {TMat4()}, {"A"});
    // Bone A is at index 0 in the first skeleton and at index 1 in the second. An index remembered
    // under the shared name "rig" would pick B in the second pass and give (0, 1) instead of (1,
    // 0). The third pass goes back to a skeleton already seen.
    for (const auto& skeleton : {first, second, first}) {
        skin.UpdateSkin(skeleton);
        EXPECT_FLOAT_EQ(skin.GetColorVertices()[0].position.x, 1.0f);
        EXPECT_FLOAT_EQ(skin.GetColorVertices()[0].position.y, 0.0f);
    }
    // Two entries after three updates: the return to the first skeleton used its existing entry.
    EXPECT_EQ(skin.GetCachedSkeletonCount(), 2u);
}

TEST(SkinMesh, UnknownBoneNameAndMissingRecordsStayInPlace) {
    // The only bone is shifted by 1 in x, so falling back to it by mistake would move vertices 0
    // and 1 visibly. Vertex 2 points at record 2, past the two that exist, and stays at rest as
    // well.
    auto skeleton = std::make_shared<TSkeleton>(
        "rig", std::vector<TBone>{TBone("A", "a", -1, Translation(1, 0, 0))});
    // Record 0 names a bone the skeleton lacks (identity), record 1 has no name at all.
    TSkinMesh skin("skin", ColourTriangle(),
                   {Influence({{0, 1.0f}}), Influence({{1, 1.0f}}), Influence({{2, 1.0f}})},
                   {TMat4(), TMat4()}, {"Nope"});
    skin.UpdateSkin(skeleton);
    const TColorVertex* v = skin.GetColorVertices();
    EXPECT_FLOAT_EQ(v[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].position.x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].position.y, 1.0f);
}

TEST(SkinMesh, WriteSkinMessageStopsAtTheFirstZeroWeight) {
    TSkinMesh skin("skin", ColourTriangle(),
                   {TSkinVertex(), Influence({{1, 0.5f}, {0, 0.5f}}), Influence({{2, 0.0f}})},
                   {TMat4(), Translation(1, 2, 3)}, {"A", "B"});
    VrProtoBuf::Skin message;
    skin.WriteSkinMessage(&message);
    // There is one entry per vertex even when it holds no pairs, as for vertex 2, so that entry i
    // still belongs to vertex i. The assertion also guards the indexing in the loop.
    ASSERT_EQ(message.vertex_weights_size(), 3);
    const int pairs[3] = {1, 2, 0};  // the default (0xFFFF, 1) is one pair
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(message.vertex_weights(i).bone_indices_size(), pairs[i]);
        EXPECT_EQ(message.vertex_weights(i).weights_size(), pairs[i]);
    }
    EXPECT_EQ(message.vertex_weights(0).bone_indices(0), 0xFFFFu);
    EXPECT_EQ(message.mesh().vertices_size(), 3);
    ASSERT_EQ(message.bone_names_size(), 2);
    ASSERT_EQ(message.inverse_bind_matrices_size(), 2);
    EXPECT_EQ(message.name(), "skin");
}

TEST(Model, FindMeshDataAndWriteMessage) {
    std::shared_ptr<TMesh> shared = ColourTriangle();
    // Both entries share one mesh and so have the same name. FindMeshData answers the first match,
    // which the bone id "hand" set on the first entry alone makes visible.
    TLdLinkList<TModel::TModelMeshData> entries;
    TModel::TModelMeshData first(shared);
    first.boneId = "hand";
    TModel::TModelMeshData second(shared);
    second.flag = false;
    ASSERT_TRUE(entries.PushBack(first));
    ASSERT_TRUE(entries.PushBack(second));
    auto skeleton = std::make_shared<TSkeleton>(
        "rig", std::vector<TBone>{TBone("A", "a", -1, Translation(1, 0, 0))});
    TSkinnedModel model("m", skeleton, entries, TMat4());
    // The model's skeleton is its own copy.
    EXPECT_NE(model.GetSkeleton(), skeleton);
    TModel::TModelMeshData* found = model.FindMeshData("tri");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->boneId, str("hand"));
    EXPECT_EQ(model.FindMeshData("none"), nullptr);
    VrProtoBuf::Model message;
    model.WriteMessage(&message);
    EXPECT_TRUE(message.has_skeleton());
    EXPECT_EQ(message.skeleton().bones_size(), 1);
    ASSERT_EQ(message.meshes_size(), 2);
    EXPECT_EQ(message.meshes(0).bone_id(), "hand");
    // The second entry was given no bone id, yet the field is present in its message, whereas an
    // effect is left out when there is none.
    EXPECT_TRUE(message.meshes(1).has_bone_id());
    EXPECT_FALSE(message.meshes(1).flag());
    EXPECT_FALSE(message.meshes(0).has_effect());
}

}  // namespace
}  // namespace VR50
