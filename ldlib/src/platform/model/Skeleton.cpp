/*
 * Poses a bone array from weighted animation instances and deforms skin meshes to it. Each frame
 * the calls must run in this order: ApplyAnimations writes the bones' poses, UpdateWorldMatrices
 * turns them into world matrices from parents to children, and DrawMesh hands those matrices to a
 * skin mesh and draws it. Skinning reads the untouched source mesh and writes a separate copy. The
 * rest converts skeletons and skins to and from their protobuf messages; a skin read from a
 * message is also registered with the asset manager.
 */
#include "platform/model/Skeleton.h"

#include <algorithm>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/model/P3dValues.h"
#include "p3d/skeleton.pb.h"
#include "p3d/skin.pb.h"
#include "platform/render/Renderer.h"
#include "platform/sprite/AnimationInstance.h"

namespace VR50 {

namespace {

// The length is passed explicitly, so the conversion does not depend on where a NUL stands in the
// text.
str StrFromProto(const std::string& text) {
    return str(text.data(), int(text.size()));
}

}  // namespace

// A new bone starts unposed, so its first world matrix comes from the bind matrix. world_ is not
// worked out here: UpdateWorldMatrix must run before it is read.
TBone::TBone(const str& name, const str& id, int parent, const TMat4& bind)
    : bind_(bind), name_(name), id_(id), parent_(parent) {
    ResetPose();
}

TBone::TBone(const TBone& other) = default;
TBone& TBone::operator=(const TBone& other) = default;
TBone::~TBone() = default;

void TBone::ResetPose() {
    rotation_ = TVec4(kNoPose, kNoPose, kNoPose, kNoPose);
    translation_ = TVec3(kNoPose, kNoPose, kNoPose);
    scale_ = TVec3(kNoPose, kNoPose, kNoPose);
}

// IsPosed looks at the x of the translation alone, so that component decides whether the whole
// pose counts; a translation whose x equals kNoPose would leave the bone unposed.
void TBone::SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale) {
    rotation_ = rotation;
    translation_ = translation;
    scale_ = scale;
}

// The parent's world_ is used as it stands, so the parent must have been updated in the same pass;
// otherwise the child follows last frame's parent.
void TBone::UpdateWorldMatrix(const TBone* parent) {
    if (!IsPosed()) {
        world_ = parent ? parent->world_ * bind_ : bind_;
        return;
    }
    TMat4 local;
    QuaternionToMatrix(rotation_, local);
    if (parent) {
        // Scaling column c by s[c] applies the scale before the rotation, along the bone's own
        // axes. With a scale of (2, 1, 1) only the three entries of column 0 double.
        const float s[3] = {scale_.x, scale_.y, scale_.z};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) local[r][c] *= s[c];
        }
    }
    // The translation sits in column 3 and is written after the scaling, which leaves it unscaled.
    local[0][3] = translation_.x;
    local[1][3] = translation_.y;
    local[2][3] = translation_.z;
    world_ = parent ? parent->world_ * local : local;
}

// Of the bind matrix only the translation column and the rotation, as a quaternion, are written.
// FromMessage rebuilds the matrix from these two, so a bind that holds scale does not come back
// the same.
void TBone::WriteMessage(VrProtoBuf::Skeleton_Bone& message) const {
    message.set_name(name_.c_str(), size_t(name_.ByteLength()));
    message.set_id(id_.c_str(), size_t(id_.ByteLength()));
    if (parent_ != 0) message.set_parent_index(parent_);
    WriteVec3(TVec3(bind_[0][3], bind_[1][3], bind_[2][3]), message.mutable_translation());
    TVec4 q;
    MatrixToQuaternion(q, bind_);
    WriteVec4(q, message.mutable_rotation()->mutable_value());
}

TBone TBone::FromMessage(const VrProtoBuf::Skeleton_Bone& message) {
    TVec4 q;
    ReadVec4(message.rotation().value(), &q);
    TVec3 t;
    ReadVec3(message.translation(), &t);
    TMat4 bind;
    QuaternionToMatrix(q, bind);
    bind[0][3] = t.x;
    bind[1][3] = t.y;
    bind[2][3] = t.z;
    return TBone(StrFromProto(message.name()), StrFromProto(message.id()), message.parent_index(),
                 bind);
}

// Checks every parent index before the first matrix update, because UpdateWorldMatrices uses it as
// an array index unchecked. Bone 2 may have parent 0, 1 or -1; a parent of 2, 5 or -3 turns it
// into a root. A root given as -1 passes without a warning.
TSkeleton::TSkeleton(const str& name, const std::vector<TBone>& bones)
    : name_(name), bones_(bones) {
    for (size_t i = 0; i < bones_.size(); ++i) {
        const int parent = bones_[i].GetParent();
        if (parent != -1 && (parent < 0 || size_t(parent) >= i)) {
            LogWarning("TSkeleton : %s bone %s has parent %d, not an earlier bone: made a root",
                       name.c_str(), bones_[i].GetName().c_str(), parent);
            // The parent has no setter, so the bone is built anew; any pose it carried is dropped
            // with it.
            bones_[i] = TBone(bones_[i].GetName(), bones_[i].GetId(), -1, bones_[i].GetBind());
        }
        // With duplicate names or ids the later bone wins, since the assignment overwrites the
        // earlier index.
        indexByName_[bones_[i].GetName()] = int(i);
        indexById_[bones_[i].GetId()] = int(i);
    }
    // Gives the bones valid world matrices even if no animation is ever applied.
    UpdateWorldMatrices();
}

// The shared_from_this base is built fresh, so the copy does not share the original's ownership.
// The maps hold indices rather than pointers, which keeps them right for the copied array.
TSkeleton::TSkeleton(const TSkeleton& other)
    : std::enable_shared_from_this<TSkeleton>(),
      name_(other.name_),
      bones_(other.bones_),
      indexByName_(other.indexByName_),
      indexById_(other.indexById_) {}

TSkeleton::~TSkeleton() = default;

std::shared_ptr<TSkeleton> TSkeleton::FromMessage(const str& /*baseName*/,
                                                  const VrProtoBuf::Skeleton& message) {
    std::vector<TBone> bones;
    bones.reserve(size_t(message.bones_size()));
    for (const auto& bone : message.bones()) bones.push_back(TBone::FromMessage(bone));
    return std::make_shared<TSkeleton>(StrFromProto(message.name()), bones);
}

void TSkeleton::WriteMessage(VrProtoBuf::Skeleton& message) const {
    message.set_name(name_.c_str(), size_t(name_.ByteLength()));
    for (const TBone& bone : bones_) bone.WriteMessage(*message.add_bones());
}

int TSkeleton::FindBoneByName(const str& name) const {
    const auto it = indexByName_.find(name);
    return it == indexByName_.end() ? -1 : it->second;
}

int TSkeleton::FindBoneById(const str& id) const {
    const auto it = indexById_.find(id);
    return it == indexById_.end() ? -1 : it->second;
}

// Leaves the world matrices as they were: UpdateWorldMatrices must follow before anything is
// drawn.
void TSkeleton::ApplyAnimations(TLdList<std::shared_ptr<TAnimationInstance>>& instances) {
    for (auto it = instances.Begin(); it != instances.End(); ++it) {
        const std::shared_ptr<TAnimationInstance>& instance = *it;
        if (instance && instance->GetAnimation() && instance->GetWeight() != 0.0f) {
            // Updating in a loop of its own runs Update once per instance; inside the bone loop it
            // would run again for every bone.
            instance->Update();
        }
    }
    // Blends each bone by weighted average over the instances that have a sample for its id.
    // Weights 1 and 3 with x translations 4 and 8 give a sum of 28 and a total of 4, so x becomes
    // 7. An instance without a sample for the bone adds nothing to the total and so does not
    // dilute the others.
    for (TBone& bone : bones_) {
        float total = 0.0f;
        TVec4 q(0.0f, 0.0f, 0.0f, 0.0f);
        TVec3 t(0.0f, 0.0f, 0.0f);
        TVec3 s(0.0f, 0.0f, 0.0f);
        for (auto it = instances.Begin(); it != instances.End(); ++it) {
            const std::shared_ptr<TAnimationInstance>& instance = *it;
            if (!instance) continue;
            const std::shared_ptr<T3dAnimation> animation =
                CastToT3dAnimation(instance->GetAnimation());
            const float w = instance->GetWeight();
            if (!animation || w == 0.0f) continue;
            TVec4 sq(0.0f, 0.0f, 0.0f, 0.0f);
            TVec3 st(0.0f, 0.0f, 0.0f);
            TVec3 ss(0.0f, 0.0f, 0.0f);
            if (animation->Sample(bone.GetId(), instance->GetPlayTime(), sq, st, ss)) {
                total += w;
                q = q + w * sq;
                t = t + w * st;
                s = s + w * ss;
            }
        }
        // Also keeps the division below from meeting zero when weights such as 1 and -1 cancel
        // out.
        if (total == 0.0f) {
            bone.ResetPose();
            continue;
        }
        // The rotation is brought to unit length instead of being divided by the total, as a
        // weighted sum of unit quaternions is in general not one itself.
        q.Normalize();
        bone.SetPose(q, (1.0f / total) * t, (1.0f / total) * s);
    }
}

void TSkeleton::UpdateWorldMatrices() {
    for (TBone& bone : bones_) {
        const int parent = bone.GetParent();
        bone.UpdateWorldMatrix(parent < 0 ? nullptr : &bones_[size_t(parent)]);
    }
}

// The skeleton must be owned by a shared_ptr when a skin mesh is drawn, because shared_from_this
// needs an owner. An unknown bone id is no error: the mesh is drawn under the current world
// matrix.
void TSkeleton::DrawMesh(std::shared_ptr<TMesh> mesh, const str& boneId) {
    if (!mesh) return;
    TRenderer* renderer = TRenderer::Existing();
    bool restore = false;
    TMat4 saved;
    if (renderer && boneId.IsNotEmpty()) {
        const int bone = FindBoneById(boneId);
        if (bone >= 0) {
            saved = renderer->GetWorldMatrix();
            // Bone matrices keep their translation in a column, while the renderer's matrix
            // multiplies from the other side; hence the transpose, with the bone's matrix applied
            // first and the saved one after it.
            renderer->SetWorldMatrix(bones_[size_t(bone)].GetWorldMatrix().Transposed() * saved);
            restore = true;
        }
    }
    if (mesh->IsKindOf(TSkinMesh::ClassId())) {
        std::static_pointer_cast<TSkinMesh>(mesh)->UpdateSkin(shared_from_this());
    }
    mesh->Draw();
    // restore is set only where a renderer was found, so the pointer needs no further test here.
    if (restore) renderer->SetWorldMatrix(saved);
}

// The number of skin bones follows the inverse bind matrices, not the names; the two lists may
// differ in length. All data arrives here, so the mesh counts as loaded at once and LoadData has
// nothing to fetch.
TSkinMesh::TSkinMesh(const str& name, std::shared_ptr<TMesh> source,
                     const std::vector<TSkinVertex>& influences,
                     const std::vector<TMat4>& inverseBindMatrices,
                     const std::vector<str>& boneNames)
    : TMesh(name), source_(std::move(source)), influences_(influences), boneNames_(boneNames) {
    bones_.resize(inverseBindMatrices.size());
    for (size_t i = 0; i < bones_.size(); ++i) bones_[i].bind = inverseBindMatrices[i];
    SetLoadState(kLoaded);
}

TSkinMesh::~TSkinMesh() = default;

const char* TSkinMesh::GetClassName() const {
    return "TSkinMesh";
}

bool TSkinMesh::IsKindOf(TClassId id) const {
    return id == ClassId() || TMesh::IsKindOf(id);
}

bool TSkinMesh::IsClass(TClassId id) const {
    return IsKindOf(id);
}

// The function's own address serves as the class tag, so no number has to be assigned or kept
// unique by hand.
TAsset::TClassId TSkinMesh::ClassId() {
    return reinterpret_cast<TClassId>(&TSkinMesh::ClassId);
}

bool TSkinMesh::LoadData() {
    return GetLoadState() == kLoaded;
}

const uint16_t* TSkinMesh::GetIndices() const {
    return source_ ? source_->GetIndices() : nullptr;
}

unsigned TSkinMesh::GetIndexCount() const {
    return source_ ? source_->GetIndexCount() : 0;
}

unsigned TSkinMesh::GetVertexCount() const {
    return source_ ? source_->GetVertexCount() : 0;
}

const TNormalVertex* TSkinMesh::GetNormalVertices() const {
    EnsureSkinnedVertices();
    return skinnedNormal_.get();
}

const TColorVertex* TSkinMesh::GetColorVertices() const {
    EnsureSkinnedVertices();
    return skinnedColor_.get();
}

// Makes at most one copy, in the vertex format the source has, with normal vertices taking
// precedence. It starts as the rest pose, so a getter called before any skinning already returns
// usable positions.
void TSkinMesh::EnsureSkinnedVertices() const {
    if (skinnedNormal_ || skinnedColor_ || !source_) return;
    const unsigned count = source_->GetVertexCount();
    if (const TNormalVertex* normals = source_->GetNormalVertices()) {
        skinnedNormal_.reset(new TNormalVertex[count]);
        std::copy(normals, normals + count, skinnedNormal_.get());
    } else if (const TColorVertex* colours = source_->GetColorVertices()) {
        skinnedColor_.reset(new TColorVertex[count]);
        std::copy(colours, colours + count, skinnedColor_.get());
    }
}

void TSkinMesh::UpdateBoneMatrices(const std::shared_ptr<TSkeleton>& skeleton) {
    // Ordering by owner stays stable after a skeleton dies, and a new skeleton at the same address
    // cannot match the old entry.
    const std::weak_ptr<const TSkeleton> key = skeleton;
    auto it = boneIndexCache_.find(key);
    if (it == boneIndexCache_.end()) {
        for (auto old = boneIndexCache_.begin(); old != boneIndexCache_.end();) {
            old = old->first.expired() ? boneIndexCache_.erase(old) : std::next(old);
        }
        std::vector<int> indices(boneNames_.size(), -1);
        for (size_t i = 0; i < boneNames_.size(); ++i) {
            indices[i] = skeleton->FindBoneByName(boneNames_[i]);
        }
        it = boneIndexCache_.emplace(key, std::move(indices)).first;
    }
    const std::vector<int>& indices = it->second;
    // Cached indices are not checked again, so a skeleton's bones must not be removed or reordered
    // once a mesh has been skinned to it.
    const std::vector<TBone>& bones = skeleton->GetBones();
    for (size_t i = 0; i < bones_.size(); ++i) {
        // A record without a name, or whose name the skeleton lacks, follows no bone.
        const int b = i < indices.size() ? indices[i] : -1;
        UpdateSkinBone(bones_[i], b >= 0 ? bones[size_t(b)].GetWorldMatrix() : TMat4());
    }
}

// Each call deforms the source's rest vertices afresh into the copy, so errors do not build up
// from frame to frame. With 100 vertices and 80 influences, the first 80 are skinned.
void TSkinMesh::UpdateSkin(const std::shared_ptr<TSkeleton>& skeleton) {
    if (!skeleton || !source_) return;
    EnsureSkinnedVertices();
    UpdateBoneMatrices(skeleton);
    // Vertices past the influence list keep their rest position.
    const unsigned count =
        unsigned(std::min<size_t>(source_->GetVertexCount(), influences_.size()));
    if (skinnedNormal_) {
        SkinNormalVertices(influences_.data(), source_->GetNormalVertices(), skinnedNormal_.get(),
                           count, bones_.data(), bones_.size());
    } else if (skinnedColor_) {
        SkinColorVertices(influences_.data(), source_->GetColorVertices(), skinnedColor_.get(),
                          count, bones_.data(), bones_.size());
    }
}

void TSkinMesh::Draw() {
    if (!source_) return;
    if (!skinnedNormal_ && !skinnedColor_) {
        source_->Draw();
        return;
    }
    // The copy is drawn through the source's implementation; a source of another kind draws
    // nothing once a copy exists.
    auto* impl = dynamic_cast<TMeshImpl*>(source_.get());
    if (!impl) return;
    impl->DrawVertices(skinnedNormal_ ? static_cast<const void*>(skinnedNormal_.get())
                                      : static_cast<const void*>(skinnedColor_.get()));
}

void TSkinMesh::WriteSkinMessage(VrProtoBuf::Skin* message) const {
    message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
    for (const TSkinVertex& influence : influences_) {
        // A vertex without weights still gets an empty entry, which keeps entries and vertices in
        // step.
        auto* out = message->add_vertex_weights();
        // Writing stops at the first zero weight, so used pairs must come first: weights 0.7, 0.3,
        // 0, 0 write two pairs.
        for (int k = 0; k < 4 && influence.weights[k] != 0.0f; ++k) {
            out->add_bone_indices(influence.bones[k]);
            out->add_weights(influence.weights[k]);
        }
    }
    if (source_) source_->WriteMessage(message->mutable_mesh());
    for (const str& name : boneNames_)
        message->add_bone_names(name.c_str(), size_t(name.ByteLength()));
    for (const TSkinBone& bone : bones_) WriteMat4(bone.bind, message->add_inverse_bind_matrices());
}

std::shared_ptr<TSkinMesh> BuildSkinMesh(const str& baseName, const VrProtoBuf::Skin& message) {
    const str name = StrFromProto(message.name());
    std::vector<TSkinVertex> influences(size_t(message.vertex_weights_size()));
    for (size_t i = 0; i < influences.size(); ++i) {
        const auto& in = message.vertex_weights(int(i));
        // Pairs past the fourth, or without a weight, are not read.
        const int pairs = std::min(4, std::min(in.bone_indices_size(), in.weights_size()));
        for (int k = 0; k < pairs; ++k) {
            influences[i].bones[k] = uint16_t(in.bone_indices(k) & 0xFFFFu);
            influences[i].weights[k] = in.weights(k);
        }
    }
    std::shared_ptr<TMesh> source = BuildMeshFromMessage(baseName, message.mesh());
    std::vector<str> boneNames;
    for (const std::string& bone : message.bone_names()) boneNames.push_back(StrFromProto(bone));
    std::vector<TMat4> matrices(size_t(message.inverse_bind_matrices_size()));
    for (size_t i = 0; i < matrices.size(); ++i) {
        ReadMat4(message.inverse_bind_matrices(int(i)), &matrices[i]);
    }
    auto skin = std::make_shared<TSkinMesh>(name, source, influences, matrices, boneNames);
    // Without an asset manager the skin is still returned, only not registered.
    if (TAssetManager* manager = TAssetManager::Instance()) {
        manager->AddAsset(MakeContainedName(baseName, name), skin, false);
    }
    return skin;
}

}  // namespace VR50
