// Every message kind written and read back: through the engine objects where they exist (values,
// materials, meshes, cameras, whole files), at the message level for the rest.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ModelTestSupport.h"
#include "core/files/File.h"
#include "core/model/Camera.h"
#include "p3d/camera.pb.h"
#include "p3d/material.pb.h"
#include "p3d/mesh.pb.h"
#include "p3d/quat.pb.h"
#include "platform/model/Mesh.h"
#include "platform/model/P3dMaterial.h"

namespace VR50::model_test {
namespace {

// Sends values through bytes and back and compares what returns with what was written. Reparse
// does this for a single message with protobuf's own calls, while whole files go through the
// Serialize and Parse helpers and so through the engine's file functions. Meshes and cameras start
// and end as engine objects, which covers both their writing and their rebuilding; skins,
// skeletons, animations and models are compared as messages. Comparisons are exact, so expected
// colours have to allow for the cut to eight bits per channel.
template <class TMessage>
TMessage Reparse(const TMessage& written) {
    TMessage read;
    EXPECT_TRUE(read.ParseFromString(written.SerializeAsString()));
    return read;
}

TEST(P3dRoundTrip, Values) {
    VrProtoBuf::Vec2 v2;
    WriteVec2(TVec2(1.5f, -2.0f), &v2);
    TVec2 r2;
    ReadVec2(Reparse(v2), &r2);
    EXPECT_EQ(r2, TVec2(1.5f, -2.0f));

    VrProtoBuf::Vec3 v3;
    WriteVec3(TVec3(0.0f, 3.25f, -7.0f), &v3);
    TVec3 r3;
    ReadVec3(Reparse(v3), &r3);
    EXPECT_EQ(r3, TVec3(0.0f, 3.25f, -7.0f));

    VrProtoBuf::Quat quat;
    WriteVec4(TVec4(0.0f, 0.0f, 0.0f, 0.0f), quat.mutable_value());  // all zero is valid
    // Starting from nines shows that the zeros were really read and not left over.
    TVec4 r4(9, 9, 9, 9);
    ReadVec4(Reparse(quat).value(), &r4);
    EXPECT_TRUE(r4.x == 0 && r4.y == 0 && r4.z == 0 && r4.w == 0);

    const TMat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    VrProtoBuf::Mat4 mat;
    WriteMat4(m, &mat);
    TMat4 rm;
    ReadMat4(Reparse(mat), &rm);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rm[i / 4][i % 4], float(i + 1));
    EXPECT_EQ(mat.row2().x(), 5.0f);  // row by row, no transposition
    // The target still holds 1 to 16 from the read above, so missing rows must actively overwrite
    // it.
    ReadMat4(VrProtoBuf::Mat4::default_instance(), &rm);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rm[i / 4][i % 4], 0.0f);  // zeros, not the identity

    VrProtoBuf::Mat3 mat3;  // in the schema, used by no message
    WriteVec3(TVec3(1, 2, 3), mat3.mutable_row1());
    WriteVec3(TVec3(4, 5, 6), mat3.mutable_row2());
    WriteVec3(TVec3(7, 8, 9), mat3.mutable_row3());
    EXPECT_EQ(Reparse(mat3).row3().z(), 9.0f);
    // The rows are required fields, so an empty matrix message does not count as complete.
    EXPECT_FALSE(VrProtoBuf::Mat3().IsInitialized());

    VrProtoBuf::Color color;
    WriteColor(TColorF(1.0f, 0.5f, 0.0f, 1.0f), &color);
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 0x7F. Alpha takes the top byte,
    // then red, green and blue.
    EXPECT_EQ(Reparse(color).argb(), 0xFFFF7F00u);
    color.set_argb(0x80FF0000u);
    TColorF rc;
    ReadColor(Reparse(color), &rc);
    // Reading divides by 255, so alpha 0x80 comes back as 128/255, slightly above one half.
    EXPECT_EQ(rc, TColorF(1.0f, 0.0f, 0.0f, 128.0f / 255.0f));
    TColor packed;
    ReadColor(VrProtoBuf::Color::default_instance(), &packed);
    EXPECT_EQ(packed.GetARGB(), 0u);
}

TEST(P3dRoundTrip, Material) {
    TMaterial material;
    material.diffuse = TColorF(1.0f, 0.5f, 0.25f, 1.0f);
    material.ambient = TColorF(0.1f, 0.2f, 0.3f, 0.4f);
    material.specular = TColorF(1.0f, 1.0f, 1.0f, 0.0f);
    material.emissive = TColorF(0.0f, 0.0f, 0.9f, 1.0f);
    material.power = 33.0f;
    VrProtoBuf::Material message;
    WriteMaterial(material, &message);
    TMaterial read;
    ReadMaterial(Reparse(message), &read);
    // Repeats the loss of one trip through an 8-bit channel, so the checks below can demand
    // equality. For example 0.25 * 255 = 63.75 is cut to 63 and returns as 63/255, about 0.247.
    auto quantised = [](float c) { return float(int(c * 255.0f)) / 255.0f; };
    const TColorF* in[] = {&material.diffuse, &material.ambient, &material.specular,
                           &material.emissive};
    const TColorF* out[] = {&read.diffuse, &read.ambient, &read.specular, &read.emissive};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i]->r, quantised(in[i]->r));
        EXPECT_EQ(out[i]->g, quantised(in[i]->g));
        EXPECT_EQ(out[i]->b, quantised(in[i]->b));
        EXPECT_EQ(out[i]->a, quantised(in[i]->a));
    }
    // The power travels as a float and is not quantised like the colours.
    EXPECT_EQ(read.power, 33.0f);
    // The target still holds the first material, so equality with a fresh one shows that absent
    // fields are reset to their defaults and not skipped.
    ReadMaterial(VrProtoBuf::Material(), &read);
    EXPECT_EQ(read, TMaterial());
}

TEST(P3dRoundTrip, MeshesOfBothLayouts) {
    std::unique_ptr<TNormalVertex[]> normals(new TNormalVertex[4]());
    for (int i = 0; i < 4; ++i) {
        normals[i].position = TVec3(float(i), float(i * i), -1.0f);
        // The normals must not be zero: the builder generates a normal where one is missing, and
        // the byte comparison below would then fail.
        normals[i].normal = TVec3(0.0f, 1.0f, 0.0f);
        normals[i].texCoord = TVec2(0.25f * float(i), 1.0f);
    }
    std::unique_ptr<TColorVertex[]> colours(new TColorVertex[3]());
    for (int i = 0; i < 3; ++i) {
        colours[i].position = TVec3(float(i), 2.0f, 3.0f);
        // The multiples 1 to 3 never carry between bytes (the third is 0x306090C0), so the
        // vertices differ in every channel and a swapped channel or vertex shows up.
        colours[i].color.SetARGB(0x10203040u * uint32_t(i + 1));
        colours[i].texCoord = TVec2(0.5f, float(i));
    }
    const TMeshImpl normalMesh("Lit", std::move(normals), 4, {0, 1, 2, 3}, kPrimitiveTriangleStrip);
    // The indices run downwards and leave vertex 0 unused, so sorting the list or dropping unused
    // vertices would be noticed.
    const TMeshImpl colourMesh("Flat", std::move(colours), 3, {2, 1}, kPrimitiveLineList);
    for (const TMeshImpl* source : {&normalMesh, &colourMesh}) {
        SCOPED_TRACE(source->GetName().c_str());
        VrProtoBuf::P3dFile file;
        source->WriteMessage(file.add_meshes());
        VrProtoBuf::P3dFile read;
        // Must stop the test on failure, because the next line reads mesh 0 of the result.
        ASSERT_TRUE(Parse(Serialize(file), &read));
        std::shared_ptr<TMesh> built = BuildMeshFromMessage("x", read.meshes(0));
        ASSERT_TRUE(built);
        // The cast is unchecked and relies on the builder creating TMeshImpl objects.
        auto* mesh = static_cast<TMeshImpl*>(built.get());
        EXPECT_EQ(mesh->GetName(), source->GetName());
        EXPECT_EQ(mesh->GetPrimitiveType(), source->GetPrimitiveType());
        ASSERT_EQ(mesh->GetIndexCount(), source->GetIndexCount());
        for (unsigned i = 0; i < mesh->GetIndexCount(); ++i) {
            EXPECT_EQ(mesh->GetIndices()[i], source->GetIndices()[i]);
        }
        ASSERT_EQ(mesh->GetVertexCount(), source->GetVertexCount());
        // The counts 4 and 3 repeat the array sizes above and must change together with them.
        const size_t bytes =
            source->GetNormalVertices() ? sizeof(TNormalVertex) * 4 : sizeof(TColorVertex) * 3;
        const void* a = source->GetNormalVertices()
                            ? static_cast<const void*>(source->GetNormalVertices())
                            : source->GetColorVertices();
        const void* b = mesh->GetNormalVertices()
                            ? static_cast<const void*>(mesh->GetNormalVertices())
                            : mesh->GetColorVertices();
        ASSERT_NE(b, nullptr);
        // Comparing raw bytes covers position, normal or colour, and texture coordinates at once.
        // It is stricter than comparing floats, since it tells -0 from 0.
        EXPECT_EQ(std::memcmp(a, b, bytes), 0);
    }
}

TEST(P3dRoundTrip, Cameras) {
    TCameraImpl camera("Overview");
    EXPECT_EQ(camera.GetMatrix()[0][0], 1.0f);  // identity until set
    // Uneven scales and a translation in the last row make this matrix differ from its transpose,
    // so swapped rows and columns would be caught.
    camera.SetMatrix(TMat4(1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1));
    VrProtoBuf::P3dFile file;
    camera.WriteMessage(file.add_cameras());
    VrProtoBuf::P3dFile read;
    ASSERT_TRUE(Parse(Serialize(file), &read));
    std::shared_ptr<TCamera> back = TCameraImpl::FromMessage("x", read.cameras(0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetName(), str("Overview"));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back->GetMatrix()[i / 4][i % 4], camera.GetMatrix()[i / 4][i % 4]);
    EXPECT_TRUE(back->IsKindOf(TCamera::ClassId()));
    EXPECT_TRUE(back->IsKindOf(TCameraImpl::ClassId()));

    VrProtoBuf::Camera bare;
    bare.set_name("Bare");
    back = TCameraImpl::FromMessage("x", bare);
    // A message without a matrix gives zeros, although a newly constructed camera starts with the
    // identity: reading replaces the matrix even when the field is absent.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back->GetMatrix()[i / 4][i % 4], 0.0f);
}

TEST(P3dRoundTrip, TypeNames) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    // A nested message is a C++ class joined with an underscore, but its type name uses a dot.
    const Case cases[] = {
        {VrProtoBuf::Vec2().GetTypeName(), "VrProtoBuf.Vec2"},
        {VrProtoBuf::Quat().GetTypeName(), "VrProtoBuf.Quat"},
        {VrProtoBuf::Mesh_VertexData().GetTypeName(), "VrProtoBuf.Mesh.VertexData"},
        {VrProtoBuf::Skin_VertexSkinData().GetTypeName(), "VrProtoBuf.Skin.VertexSkinData"},
        {VrProtoBuf::SkeletalAnimation_AnimationChannel().GetTypeName(),
         "VrProtoBuf.SkeletalAnimation.AnimationChannel"},
        {VrProtoBuf::Model_MeshData().GetTypeName(), "VrProtoBuf.Model.MeshData"},
        {VrProtoBuf::Effect2d().GetTypeName(), "VrProtoBuf.Effect2d"},
        {VrProtoBuf::P3dFile().GetTypeName(), "VrProtoBuf.P3dFile"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
    // The field-less message writes nothing and reads back from nothing.
    VrProtoBuf::Mesh_VertexData empty;
    EXPECT_EQ(empty.SerializeAsString(), "");
    EXPECT_TRUE(empty.ParseFromString(""));
}

// Skins, skeletons, skeletal animations and models with every field set survive the wire
// unchanged, and so does a whole file of every kind.
TEST(P3dRoundTrip, RemainingMessagesAndWholeFiles) {
    VrProtoBuf::P3dFile file;
    VrProtoBuf::SkeletalAnimation* animation = file.add_skeletal_animations();
    animation->set_name("Walk");
    animation->set_duration(1.25f);
    VrProtoBuf::SkeletalAnimation_AnimationChannel* channel = animation->add_channels();
    channel->set_name("hip");
    WriteVec4(TVec4(0, 0, 0, 1), channel->add_rotations()->mutable_value());
    WriteVec3(TVec3(1, 2, 3), channel->add_translations());
    WriteVec3(TVec3(1, 1, 1), channel->add_scales());
    TCameraImpl("Cam").WriteMessage(file.add_cameras());
    VrProtoBuf::Mesh* mesh = file.add_meshes();
    mesh->set_name("Body");
    // One vertex and no indices are enough, because no engine mesh is built from this message.
    AddVertex(mesh, 0, 0, 0);
    VrProtoBuf::Skin* skin = file.add_skins();
    skin->set_name("Skin");
    *skin->mutable_mesh() = *mesh;
    skin->add_bone_names("hip");
    WriteMat4(TMat4(), skin->add_inverse_bind_matrices());
    VrProtoBuf::Skin_VertexSkinData* weights = skin->add_vertex_weights();
    weights->add_bone_indices(0);
    weights->add_weights(1.0f);
    skin->add_vertex_weights();  // a vertex without influences
    VrProtoBuf::Model* model = file.add_models();
    model->set_name("Hero");
    WriteMat4(TMat4(), model->mutable_transform());
    VrProtoBuf::Skeleton* skeleton = model->mutable_skeleton();
    skeleton->set_name("Rig");
    VrProtoBuf::Skeleton_Bone* bone = skeleton->add_bones();
    bone->set_name("Hip");
    bone->set_id("hip");
    // A root bone has no parent and says so with -1, which also checks that a negative number
    // survives the trip.
    bone->set_parent_index(-1);
    WriteVec3(TVec3(0, 1, 0), bone->mutable_translation());
    WriteVec4(TVec4(0, 0, 0, 1), bone->mutable_rotation()->mutable_value());
    VrProtoBuf::Model_MeshData* entry = model->add_meshes();
    // The entry refers to the skin by name only; nothing resolves the name at the message level.
    entry->set_mesh_name("Skin");
    entry->set_flag(true);
    entry->set_bone_id("hip");
    entry->mutable_effect()->mutable_effect3d()->set_shade_mode(VrProtoBuf::SHADE_FLAT);

    const std::string bytes = Serialize(file);
    VrProtoBuf::P3dFile read;
    ASSERT_TRUE(Parse(bytes, &read));
    // Writing the parsed file again and comparing the bytes covers all the fields set above in one
    // check.
    EXPECT_EQ(read.SerializeAsString(), bytes);
    // These spot checks add what equal bytes cannot show: a value lost before the first write
    // would be missing from both sides.
    EXPECT_EQ(read.skins(0).vertex_weights(0).weights(0), 1.0f);
    EXPECT_EQ(read.skins(0).vertex_weights(1).bone_indices_size(), 0);
    EXPECT_EQ(read.models(0).skeleton().bones(0).parent_index(), -1);
    EXPECT_EQ(read.skeletal_animations(0).channels(0).translations(0).z(), 3.0f);

    // Through a file: written whole with the engine's file layer and read back.
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "roundtrip_all.p3d";
    // The temporary stream closes at the end of this statement, so the one-byte file is complete
    // before WriteP3dFile opens the path.
    std::ofstream(path, std::ios::binary).put('x');  // raw paths are written only over a file
    ASSERT_TRUE(WriteP3dFile(str(("::" + path.string()).c_str()), file));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string onDisk((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Equality also shows that the placeholder byte is gone and that nothing is added around the
    // message.
    EXPECT_EQ(onDisk, bytes);
    std::filesystem::remove(path);

    // A writer refuses a message missing a required field unless asked for partial output.
    VrProtoBuf::P3dFile incomplete;
    // A mesh with no fields set lacks a required one, which makes the whole file incomplete.
    incomplete.add_meshes();
    std::string partial;
    EXPECT_FALSE(SerializeP3dFile(incomplete, false, &partial));
    EXPECT_TRUE(SerializeP3dFile(incomplete, true, &partial));
    // Reading is strict even where writing was not: bytes from a partial write are refused.
    EXPECT_FALSE(Parse(partial, &read));
}

}  // namespace
}  // namespace VR50::model_test
