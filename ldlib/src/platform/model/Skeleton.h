// Skeletons and skin meshes. A skeleton is an array of bones (parents before children) posed by
// blending skeletal animation instances; a skin mesh deforms a copy of its source mesh on the
// processor to the world matrices of a skeleton's bones, just before it is drawn.
//
// Threads: built on the loader thread; posed, skinned and drawn on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/LdList.h"
#include "core/base/Matrix.h"
#include "core/base/str.h"
#include "core/model/Skeletal.h"
#include "platform/model/Mesh.h"

namespace VrProtoBuf {
class Skeleton;
class Skeleton_Bone;
class Skin;
}  // namespace VrProtoBuf

namespace VR50 {

class TAnimationInstance;
class TSkeleton;

class TBone : public std::enable_shared_from_this<TBone> {
public:
    // Every pose component holds this value while the bone is unposed.
    static constexpr float kNoPose = -3.4028235e38f;

    TBone(const str& name, const str& id, int parent, const TMat4& bind);
    TBone(const TBone& other);
    TBone& operator=(const TBone& other);
    virtual ~TBone();

    const TMat4& GetWorldMatrix() const { return world_; }
    void ResetPose();
    bool IsPosed() const { return translation_.x != kNoPose; }
    void SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale);
    // A posed bone ignores its bind matrix; a root ignores the pose's scale.
    void UpdateWorldMatrix(const TBone* parent);
    void WriteMessage(VrProtoBuf::Skeleton_Bone& message) const;
    static TBone FromMessage(const VrProtoBuf::Skeleton_Bone& message);

    const str& GetName() const { return name_; }
    const str& GetId() const { return id_; }
    int GetParent() const { return parent_; }
    const TMat4& GetBind() const { return bind_; }
    const TVec4& GetRotation() const { return rotation_; }
    const TVec3& GetTranslation() const { return translation_; }
    const TVec3& GetScale() const { return scale_; }

private:
    TMat4 world_;
    TVec4 rotation_;
    TVec3 translation_;
    TVec3 scale_;
    TMat4 bind_;
    str name_;
    str id_;
    int32_t parent_;
};

class TSkeleton : public std::enable_shared_from_this<TSkeleton> {
public:
    // A parent index that is not that of an earlier bone makes the bone a root (logged), so
    // that the forward update never reads outside the array or a stale parent.
    TSkeleton(const str& name, const std::vector<TBone>& bones);
    TSkeleton(const TSkeleton& other);
    TSkeleton& operator=(const TSkeleton&) = delete;
    virtual ~TSkeleton();

    static std::shared_ptr<TSkeleton> FromMessage(const str& baseName,
                                                  const VrProtoBuf::Skeleton& message);
    void WriteMessage(VrProtoBuf::Skeleton& message) const;

    // Poses every bone from the weighted instances; bones no instance drives are unposed.
    void ApplyAnimations(TLdList<std::shared_ptr<TAnimationInstance>>& instances);
    void UpdateWorldMatrices();
    // Draws one mesh entry: attached to the bone of boneId when there is one, skinned by this
    // skeleton when it is a skin mesh. Leaves the renderer's world matrix as it found it.
    void DrawMesh(std::shared_ptr<TMesh> mesh, const str& boneId);

    const str& GetName() const { return name_; }
    std::vector<TBone>& GetBones() { return bones_; }
    const std::vector<TBone>& GetBones() const { return bones_; }
    // -1 when no bone has the name or id.
    int FindBoneByName(const str& name) const;
    int FindBoneById(const str& id) const;

private:
    str name_;
    std::vector<TBone> bones_;
    std::map<str, int> indexByName_;
    std::map<str, int> indexById_;
};

class TSkinMesh : public TMesh {
public:
    TSkinMesh(const str& name, std::shared_ptr<TMesh> source,
              const std::vector<TSkinVertex>& influences,
              const std::vector<TMat4>& inverseBindMatrices, const std::vector<str>& boneNames);
    ~TSkinMesh() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    [[nodiscard]] bool LoadData() override;

    // The skinned copy; the source as it is before the first skinning.
    void Draw() override;
    const uint16_t* GetIndices() const override;
    unsigned GetIndexCount() const override;
    const TNormalVertex* GetNormalVertices() const override;
    const TColorVertex* GetColorVertices() const override;
    unsigned GetVertexCount() const override;
    void WriteSkinMessage(VrProtoBuf::Skin* message) const;

    // Deforms the copy to the skeleton's current world matrices.
    void UpdateSkin(const std::shared_ptr<TSkeleton>& skeleton);

    static TClassId ClassId();
    const std::shared_ptr<TMesh>& GetSource() const { return source_; }
    const std::vector<TSkinBone>& GetSkinBones() const { return bones_; }
    const std::vector<TSkinVertex>& GetInfluences() const { return influences_; }
    const std::vector<str>& GetBoneNames() const { return boneNames_; }
    // Number of skeletons whose bone indices are cached.
    size_t GetCachedSkeletonCount() const { return boneIndexCache_.size(); }

private:
    void EnsureSkinnedVertices() const;
    void UpdateBoneMatrices(const std::shared_ptr<TSkeleton>& skeleton);

    std::shared_ptr<TMesh> source_;
    std::vector<TSkinVertex> influences_;
    mutable std::unique_ptr<TNormalVertex[]> skinnedNormal_;
    mutable std::unique_ptr<TColorVertex[]> skinnedColor_;
    std::vector<TSkinBone> bones_;
    // Keyed by the skeleton object, not its name: two skeletons of one name may order their
    // bones differently. Entries of skeletons that are gone are dropped when a new one arrives.
    std::map<std::weak_ptr<const TSkeleton>, std::vector<int>,
             std::owner_less<std::weak_ptr<const TSkeleton>>>
        boneIndexCache_;
    std::vector<str> boneNames_;
};

// Builds a skin mesh (and its source mesh) from a .p3d message and registers it as
// baseName<name>.
std::shared_ptr<TSkinMesh> BuildSkinMesh(const str& baseName, const VrProtoBuf::Skin& message);

}  // namespace VR50
