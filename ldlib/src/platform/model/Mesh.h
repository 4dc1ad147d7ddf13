// Meshes: a named vertex array in one of two layouts, 16-bit indices and a primitive type, drawn
// through the renderer's indexed draw with the caller's world transform and effect. A mesh is
// complete when constructed (missing normals are generated then) and owns no device resources,
// so device loss needs nothing here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/assets/Asset.h"
#include "core/base/str.h"
#include "core/model/MeshData.h"

namespace VrProtoBuf {
class Mesh;
}

namespace VR50 {

class TMesh : public TAsset {
public:
    explicit TMesh(const str& name);
    ~TMesh() override;

    const char* GetClassName() const override;
    // Own and asset identifiers; otherwise the delegate's answer.
    bool IsKindOf(TClassId id) const override;
    // Own and asset identifiers only.
    bool IsClass(TClassId id) const override;

    virtual TAssetHandle GetDelegate() const;
    // Inside the renderer's 3D block, main thread.
    virtual void Draw() = 0;
    // Null for a mesh without indices.
    virtual const uint16_t* GetIndices() const = 0;
    virtual unsigned GetIndexCount() const = 0;
    virtual const TNormalVertex* GetNormalVertices() const = 0;
    virtual const TColorVertex* GetColorVertices() const = 0;
    virtual unsigned GetVertexCount() const = 0;
    virtual void WriteMessage(VrProtoBuf::Mesh* message) const;

    static TClassId ClassId();
    const str& GetName() const { return name_; }

private:
    str name_;
};

// Answers kind tests and its class name exactly as TMesh.
class TMeshImpl : public TMesh {
public:
    // Takes the vertex array; copies the indices; generates the missing normals.
    TMeshImpl(const str& name, std::unique_ptr<TNormalVertex[]> vertices, unsigned vertexCount,
              const std::vector<uint16_t>& indices, int primitiveType);
    TMeshImpl(const str& name, std::unique_ptr<TColorVertex[]> vertices, unsigned vertexCount,
              const std::vector<uint16_t>& indices, int primitiveType);
    ~TMeshImpl() override;

    // True: a mesh is loaded from construction on.
    [[nodiscard]] bool LoadData() override;
    // Nothing for a mesh without indices or with an index past its vertices.
    void Draw() override;
    const uint16_t* GetIndices() const override;
    unsigned GetIndexCount() const override { return unsigned(indices_.size()); }
    const TNormalVertex* GetNormalVertices() const override { return normalVertices_.get(); }
    const TColorVertex* GetColorVertices() const override { return colorVertices_.get(); }
    unsigned GetVertexCount() const override { return vertexCount_; }
    int GetPrimitiveType() const { return primitiveType_; }
    void WriteMessage(VrProtoBuf::Mesh* message) const override;

    // Draws other vertices of this mesh's layout (a skinned copy) with this mesh's indices and
    // primitive type.
    void DrawVertices(const void* vertices) const;

private:
    bool CheckIndices();

    int primitiveType_;
    std::unique_ptr<TNormalVertex[]> normalVertices_;
    std::unique_ptr<TColorVertex[]> colorVertices_;
    std::vector<uint16_t> indices_;
    unsigned vertexCount_;
    bool indicesValid_ = true;
};

// Builds a mesh from a .p3d message and registers it as baseName<name>. Empty (nothing
// registered) for a message without vertices (silently), of a vertex type other than 1 and 2,
// or with an index past its vertices (each logged). Indices keep their low 16 bits.
std::shared_ptr<TMesh> BuildMeshFromMessage(const str& baseName, const VrProtoBuf::Mesh& message);

}  // namespace VR50
