// Models: an ordered list of mesh entries (mesh, effect, optional bone) and a transform.
// TSkinnedModel owns a private copy of a skeleton, poses it from animation instances at every
// Draw and draws each entry through it (rigid meshes attached to bones, skin meshes skinned).
//
// Threads: built on the loader thread; drawn on the main thread inside the renderer's 3D block.
#pragma once

#include <memory>

#include "core/assets/Asset.h"
#include "core/base/LdList.h"
#include "core/base/Matrix.h"
#include "core/base/str.h"

namespace VrProtoBuf {
class Model;
}

namespace VR50 {

class TAnimationInstance;
class TEffect;
class TMesh;
class TSkeleton;

using TAnimationInstanceList = TLdList<std::shared_ptr<TAnimationInstance>>;

class TModel : public TAsset {
public:
    struct TModelMeshData {
        explicit TModelMeshData(const std::shared_ptr<TMesh>& m = std::shared_ptr<TMesh>())
            : mesh(m) {}
        std::shared_ptr<TMesh> mesh;
        str boneId;
        std::shared_ptr<TEffect> effect;
        bool flag = true;
    };
    using TMeshDataList = TLdList<TModelMeshData>;

    explicit TModel(const str& name);
    ~TModel() override;

    const char* GetClassName() const override;
    // Own and asset identifiers; otherwise the delegate's answer.
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    virtual TAssetHandle GetDelegate() const;

    virtual TMat4& GetTransform() = 0;
    // Leaves the renderer's world matrix as it found it.
    virtual void Draw(TMeshDataList& entries, TAnimationInstanceList* instances, TMat4& world) = 0;
    virtual TMat4 GetIdentityTransform(int32_t a, int32_t b);
    virtual TMeshDataList& GetMeshData() = 0;
    // The first entry whose mesh has this own name; null when none.
    virtual TModelMeshData* FindMeshData(const str& meshName) = 0;
    virtual void WriteMessage(VrProtoBuf::Model* message) = 0;

    static TClassId ClassId();
    const str& GetName() const { return name_; }

private:
    str name_;
};

class TModelImpl : public TModel {
public:
    TModelImpl(const str& name, const TModel::TMeshDataList& entries, TMat4 transform);
    ~TModelImpl() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    [[nodiscard]] bool LoadData() override;

    TMat4& GetTransform() override;
    // Draws with the given world matrix (not the stored transform). An entry without an effect
    // is skipped: the renderer's indexed draw needs one.
    void Draw(TMeshDataList& entries, TAnimationInstanceList* instances, TMat4& world) override;
    TMeshDataList& GetMeshData() override;
    TModelMeshData* FindMeshData(const str& meshName) override;
    void WriteMessage(VrProtoBuf::Model* message) override;

    static TClassId ClassId();

protected:
    void EnsureModelLoaded();

private:
    TLdLinkList<TModelMeshData> entries_;
    TMat4 transform_;
};

class TSkinnedModel : public TModelImpl {
public:
    // Keeps a private copy of the skeleton; the one passed in is never changed.
    TSkinnedModel(const str& name, std::shared_ptr<TSkeleton> skeleton,
                  const TModel::TMeshDataList& entries, TMat4 transform);
    ~TSkinnedModel() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    TMat4 GetIdentityTransform(int32_t a, int32_t b) override;
    void Draw(TMeshDataList& entries, TAnimationInstanceList* instances, TMat4& world) override;
    void WriteMessage(VrProtoBuf::Model* message) override;

    const std::shared_ptr<TSkeleton>& GetSkeleton() const { return skeleton_; }
    static TClassId ClassId();

private:
    std::shared_ptr<TSkeleton> skeleton_;
};

// The mesh registered as baseName<meshName>; empty when none or not a mesh.
std::shared_ptr<TMesh> FindContainedMesh(const str& baseName, const str& meshName);
// Entries of a model message; entries naming no mesh are skipped. The bone id is taken in.
std::unique_ptr<TLdLinkList<TModel::TModelMeshData>> BuildModelMeshData(
    const str& baseName, const VrProtoBuf::Model& message);

}  // namespace VR50
