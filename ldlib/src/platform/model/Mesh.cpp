/*
 * Builds meshes from .p3d messages, draws them and writes them back. BuildMeshFromMessage checks
 * the message, copies its vertices into one of two layouts and hands the array to the matching
 * TMeshImpl constructor, which leaves the mesh ready to draw. From then on the presence of
 * normalVertices_ decides which layout is drawn and written. Draw passes the mesh's own array to
 * DrawVertices, which also accepts another array of the same layout.
 */
#include "platform/model/Mesh.h"

#include <utility>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/model/P3dValues.h"
#include "p3d/mesh.pb.h"
#include "platform/render/Renderer.h"
#include "platform/render/VertexSet.h"

namespace VR50 {

// ---- TMesh ----

TMesh::TMesh(const str& name) : name_(name) {}

TMesh::~TMesh() = default;

const char* TMesh::GetClassName() const {
    return "TMesh";
}

bool TMesh::IsKindOf(TClassId id) const {
    // Own and asset identifiers are settled here; any other goes to the delegate. TMesh itself has
    // an empty delegate, so the answer is then false.
    if (id == ClassId() || id == TAsset::ClassId()) return true;
    const TAssetHandle delegate = GetDelegate();
    return delegate ? delegate->IsKindOf(id) : false;
}

bool TMesh::IsClass(TClassId id) const {
    return id == ClassId() || id == TAsset::ClassId();
}

TAsset::TClassId TMesh::ClassId() {
    // The function's own address serves as the identifier: it is the same at each call and differs
    // from that of other classes, with no table of numbers to maintain.
    return reinterpret_cast<TClassId>(&TMesh::ClassId);
}

TAssetHandle TMesh::GetDelegate() const {
    return TAssetHandle();
}

void TMesh::WriteMessage(VrProtoBuf::Mesh* /*message*/) const {}

// ---- TMeshImpl ----

TMeshImpl::TMeshImpl(const str& name, std::unique_ptr<TNormalVertex[]> vertices,
                     unsigned vertexCount, const std::vector<uint16_t>& indices, int primitiveType)
    : TMesh(name),
      primitiveType_(primitiveType),
      normalVertices_(std::move(vertices)),
      indices_(indices),
      vertexCount_(vertexCount) {
    SetLoadState(kLoaded);
    CheckIndices();
    // Works on the members, because the vertices parameter was moved from in the initialiser list
    // and is null by now.
    GenerateMeshNormals(vertexCount_, normalVertices_.get(), indices_, primitiveType_);
}

TMeshImpl::TMeshImpl(const str& name, std::unique_ptr<TColorVertex[]> vertices,
                     unsigned vertexCount, const std::vector<uint16_t>& indices, int primitiveType)
    : TMesh(name),
      primitiveType_(primitiveType),
      colorVertices_(std::move(vertices)),
      indices_(indices),
      vertexCount_(vertexCount) {
    // This layout carries a colour in place of a normal, so no normals are generated.
    SetLoadState(kLoaded);
    CheckIndices();
}

TMeshImpl::~TMeshImpl() = default;

bool TMeshImpl::CheckIndices() {
    for (uint16_t index : indices_) {
        // Valid indices run from 0 to vertexCount_ - 1: with 4 vertices, 3 passes and 4 fails. The
        // first failure ends the search, so at most one line is logged per mesh.
        if (index >= vertexCount_) {
            // Drawing it would read past the vertex array.
            WriteLogLine(TypedFormat(
                str("TMeshImpl : Mesh %s has index %d past its %d vertices and is not drawn"),
                GetName(), int(index), int(vertexCount_)));
            // The mesh stays constructed and its data readable; the cleared flag only makes
            // DrawVertices return early.
            indicesValid_ = false;
            return false;
        }
    }
    return true;
}

bool TMeshImpl::LoadData() {
    // There is nothing to fetch: the answer is the state set by the constructor.
    return GetLoadState() == kLoaded;
}

const uint16_t* TMeshImpl::GetIndices() const {
    // An empty vector's data() need not be null, so the empty case is answered explicitly.
    return indices_.empty() ? nullptr : indices_.data();
}

void TMeshImpl::Draw() {
    DrawVertices(normalVertices_ ? static_cast<const void*>(normalVertices_.get())
                                 : static_cast<const void*>(colorVertices_.get()));
}

void TMeshImpl::DrawVertices(const void* vertices) const {
    // Refuses before the renderer is touched. The vertices test also covers Draw on a mesh that
    // holds neither array.
    if (indices_.empty() || !indicesValid_ || vertices == nullptr) return;
    TRenderer* renderer = TRenderer::Existing();
    if (renderer == nullptr) return;
    // The layout comes from this mesh and not from the pointer, which carries no type. A caller's
    // array must therefore have the same layout and at least vertexCount_ elements.
    const TVertexSet set = normalVertices_ ? TVertexSet::MakeType0(vertices, vertexCount_)
                                           : TVertexSet::MakeType1(vertices, vertexCount_);
    renderer->DrawIndexedVertices(primitiveType_, set, indices_.data(), int(indices_.size()));
}

void TMeshImpl::WriteMessage(VrProtoBuf::Mesh* message) const {
    message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
    message->set_primitive_type(
        VrProtoBuf::Mesh_PrimitiveType(PrimitiveTypeToMessage(primitiveType_)));
    for (uint16_t index : indices_) message->add_indices(index);
    for (unsigned i = 0; i < vertexCount_; ++i) {
        VrProtoBuf::Vertex* vertex = message->add_vertices();
        if (normalVertices_) {
            const TNormalVertex& v = normalVertices_[i];
            WriteVec3(v.position, vertex->mutable_position());
            WriteVec3(v.normal, vertex->mutable_normal());
            WriteVec2(v.texCoord, vertex->mutable_tex_coord());
        } else {
            const TColorVertex& v = colorVertices_[i];
            WriteVec3(v.position, vertex->mutable_position());
            WriteColor(v.color, vertex->mutable_color());
            WriteVec2(v.texCoord, vertex->mutable_tex_coord());
        }
    }
    // Records which of the two field sets was written; BuildMeshFromMessage picks the layout by
    // it.
    message->set_vertex_type(normalVertices_ ? VrProtoBuf::VERTEX_POSITION_NORMAL_TEXCOORD
                                             : VrProtoBuf::VERTEX_POSITION_COLOR_TEXCOORD);
}

// ---- building ----

namespace {

template <class TVertexType, class TFill>
std::unique_ptr<TVertexType[]> ReadVertices(const VrProtoBuf::Mesh& message, TFill fill) {
    const int count = message.vertices_size();
    // The trailing parentheses value-initialise the array, so its elements do not start out
    // indeterminate before fill runs.
    std::unique_ptr<TVertexType[]> vertices(new TVertexType[size_t(count)]());
    for (int i = 0; i < count; ++i) fill(message.vertices(i), &vertices[size_t(i)]);
    return vertices;
}

}  // namespace

std::shared_ptr<TMesh> BuildMeshFromMessage(const str& baseName, const VrProtoBuf::Mesh& message) {
    const str name(message.name());
    const int primitiveType = PrimitiveTypeFromMessage(message.primitive_type());
    std::vector<uint16_t> indices;
    indices.reserve(size_t(message.indices_size()));
    // The range test below sees the shortened value: 65537 is kept, and tested, as 1.
    for (uint32_t index : message.indices()) indices.push_back(uint16_t(index));

    // Tested ahead of the vertex type, so a message without vertices is dropped without a log line
    // whatever its type.
    if (message.vertices_size() == 0) return std::shared_ptr<TMesh>();
    const unsigned vertexCount = unsigned(message.vertices_size());
    const int vertexType = message.vertex_type();
    if (vertexType != VrProtoBuf::VERTEX_POSITION_NORMAL_TEXCOORD &&
        vertexType != VrProtoBuf::VERTEX_POSITION_COLOR_TEXCOORD) {
        WriteLogLine(TypedFormat(
            str("TMeshImpl : Attempt to create a mesh with unknown vertex type %d"), vertexType));
        return std::shared_ptr<TMesh>();
    }
    // The same range as in CheckIndices, but here the whole mesh is refused. The constructor's own
    // test covers meshes that are not built from a message.
    for (uint16_t index : indices) {
        if (index >= vertexCount) {
            WriteLogLine(TypedFormat(str("TMeshImpl : Mesh %s has index %d past its %d vertices"),
                                     name, int(index), int(vertexCount)));
            return std::shared_ptr<TMesh>();
        }
    }

    std::shared_ptr<TMesh> mesh;
    if (vertexType == VrProtoBuf::VERTEX_POSITION_NORMAL_TEXCOORD) {
        auto vertices = ReadVertices<TNormalVertex>(
            message, [](const VrProtoBuf::Vertex& in, TNormalVertex* out) {
                ReadVec3(in.position(), &out->position);
                ReadVec3(in.normal(), &out->normal);
                ReadVec2(in.tex_coord(), &out->texCoord);
            });
        // The element type of the moved array selects the constructor, and with it the layout.
        mesh = std::make_shared<TMeshImpl>(name, std::move(vertices), vertexCount, indices,
                                           primitiveType);
    } else {
        auto vertices = ReadVertices<TColorVertex>(
            message, [](const VrProtoBuf::Vertex& in, TColorVertex* out) {
                ReadVec3(in.position(), &out->position);
                ReadColor(in.color(), &out->color);
                ReadVec2(in.tex_coord(), &out->texCoord);
            });
        mesh = std::make_shared<TMeshImpl>(name, std::move(vertices), vertexCount, indices,
                                           primitiveType);
    }
    // Reached only after all refusals, so no rejected mesh is registered. FindContainedMesh later
    // looks the mesh up by the same combined name. Without a manager the mesh is still answered.
    if (TAssetManager* manager = TAssetManager::Instance()) {
        manager->AddAsset(MakeContainedName(baseName, name), mesh, false);
    }
    return mesh;
}

}  // namespace VR50
