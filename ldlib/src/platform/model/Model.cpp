/*
 * Holds, draws and writes models, and turns a model message into mesh entries. Both Draw methods
 * set the world matrix for the length of the call and then, entry by entry, set the effect before
 * drawing the mesh. TModelImpl draws the meshes directly; TSkinnedModel first poses its skeleton
 * and draws through it. BuildModelMeshData resolves mesh names against the registered assets, so
 * the meshes must be there first.
 */
#include "platform/model/Model.h"

#include "core/assets/AssetManager.h"
#include "core/model/MeshData.h"
#include "core/model/P3dValues.h"
#include "p3d/model.pb.h"
#include "platform/model/Mesh.h"
#include "platform/model/Skeleton.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"

namespace VR50 {

namespace {

str FromProto(const std::string& text) {
    return str(text.data(), int(text.size()));
}

// Restores the renderer's world matrix when a draw ends.
class TWorldScope {
public:
    // The old matrix is saved before the new one is set. With a null renderer the object does
    // nothing, at construction or destruction.
    TWorldScope(TRenderer* renderer, const TMat4& world) : renderer_(renderer) {
        if (!renderer_) return;
        saved_ = renderer_->GetWorldMatrix();
        renderer_->SetWorldMatrix(world);
    }
    // Not copyable, since a copy would restore the saved matrix a second time, possibly in the
    // middle of a later draw.
    TWorldScope(const TWorldScope&) = delete;
    TWorldScope& operator=(const TWorldScope&) = delete;
    ~TWorldScope() {
        if (renderer_) renderer_->SetWorldMatrix(saved_);
    }

private:
    TRenderer* renderer_;
    TMat4 saved_;
};

}  // namespace

TModel::TModel(const str& name) : name_(name) {}

TModel::~TModel() = default;

const char* TModel::GetClassName() const {
    return "TModel";
}

bool TModel::IsKindOf(TClassId id) const {
    if (id == ClassId() || id == TAsset::ClassId()) return true;
    const TAssetHandle delegate = GetDelegate();
    return delegate ? delegate->IsKindOf(id) : false;
}

bool TModel::IsClass(TClassId id) const {
    return id == ClassId() || id == TAsset::ClassId();
}

TAsset::TClassId TModel::ClassId() {
    return reinterpret_cast<TClassId>(&TModel::ClassId);
}

TAssetHandle TModel::GetDelegate() const {
    return TAssetHandle();
}

TMat4 TModel::GetIdentityTransform(int32_t /*a*/, int32_t /*b*/) {
    return TMat4();
}

TModelImpl::TModelImpl(const str& name, const TModel::TMeshDataList& entries, TMat4 transform)
    : TModel(name), transform_(transform) {
    (void)entries_.AppendList(entries);
}

TModelImpl::~TModelImpl() = default;

const char* TModelImpl::GetClassName() const {
    return "TModelImpl";
}

bool TModelImpl::IsKindOf(TClassId id) const {
    // Each class adds its own identifier and passes the rest to its parent, so a TSkinnedModel is
    // also a TModelImpl, a TModel and a TAsset.
    return id == ClassId() || TModel::IsKindOf(id);
}

bool TModelImpl::IsClass(TClassId id) const {
    // Wider than TModel::IsClass, which accepts two identifiers only: here the whole parent chain
    // counts as a match.
    return IsKindOf(id);
}

TAsset::TClassId TModelImpl::ClassId() {
    return reinterpret_cast<TClassId>(&TModelImpl::ClassId);
}

bool TModelImpl::LoadData() {
    return GetLoadState() == kLoaded;
}

void TModelImpl::EnsureModelLoaded() {
    // Only the not-loaded state starts a load; in any other state the call returns at once.
    // TSkinnedModel sets kLoaded in its constructor, so for it this does nothing.
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
}

TMat4& TModelImpl::GetTransform() {
    EnsureModelLoaded();
    return transform_;
}

TModel::TMeshDataList& TModelImpl::GetMeshData() {
    EnsureModelLoaded();
    return entries_;
}

void TModelImpl::Draw(TMeshDataList& entries, TAnimationInstanceList* /*instances*/, TMat4& world) {
    EnsureModelLoaded();
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer) return;
    TWorldScope scope(renderer, world);
    // Walks the list passed by the caller and not entries_, so a caller may draw a changed or
    // partial set of entries.
    for (auto it = entries.Begin(); it != entries.End(); ++it) {
        const TModelMeshData& entry = *it;
        if (!entry.mesh || !entry.effect) continue;
        renderer->SetEffect(entry.effect);
        entry.mesh->Draw();
    }
}

TModel::TModelMeshData* TModelImpl::FindMeshData(const str& meshName) {
    for (auto it = entries_.Begin(); it != entries_.End(); ++it) {
        // The result points into the model's own list, so changes made through it affect the
        // model, and it must not be used after the entry is removed.
        if (it->mesh && it->mesh->GetName() == meshName) return &*it;
    }
    return nullptr;
}

void TModelImpl::WriteMessage(VrProtoBuf::Model* message) {
    message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
    // GetTransform also loads the model if needed, and so comes before entries_ is read directly
    // below.
    WriteMat4(GetTransform(), message->mutable_transform());
    for (auto it = entries_.Begin(); it != entries_.End(); ++it) {
        auto* out = message->add_meshes();
        // An entry without a mesh is still written, with its flag, bone and effect.
        const str meshName = it->mesh ? it->mesh->GetName() : str("");
        out->set_mesh_name(meshName.c_str(), size_t(meshName.ByteLength()));
        out->set_flag(it->flag);
        out->set_bone_id(it->boneId.c_str(), size_t(it->boneId.ByteLength()));
        if (it->effect) it->effect->WriteMessage(*out->mutable_effect());
    }
}

TSkinnedModel::TSkinnedModel(const str& name, std::shared_ptr<TSkeleton> skeleton,
                             const TModel::TMeshDataList& entries, TMat4 transform)
    : TModelImpl(name, entries, transform) {
    // Posing in Draw changes the skeleton, so the model works on its own TSkeleton object. Models
    // built from the same skeleton would otherwise pose one shared object.
    if (skeleton) skeleton_ = std::make_shared<TSkeleton>(*skeleton);
    SetLoadState(kLoaded);
}

TSkinnedModel::~TSkinnedModel() = default;

const char* TSkinnedModel::GetClassName() const {
    return "TSkinnedModel";
}

bool TSkinnedModel::IsKindOf(TClassId id) const {
    return id == ClassId() || TModelImpl::IsKindOf(id);
}

bool TSkinnedModel::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TSkinnedModel::ClassId() {
    return reinterpret_cast<TClassId>(&TSkinnedModel::ClassId);
}

TMat4 TSkinnedModel::GetIdentityTransform(int32_t /*a*/, int32_t /*b*/) {
    EnsureModelLoaded();
    return TMat4();
}

void TSkinnedModel::Draw(TMeshDataList& entries, TAnimationInstanceList* instances, TMat4& world) {
    EnsureModelLoaded();
    // Without a skeleton there is nothing to pose, and the entries are drawn as rigid meshes.
    if (!skeleton_) {
        TModelImpl::Draw(entries, instances, world);
        return;
    }
    if (instances) {
        skeleton_->ApplyAnimations(*instances);
    } else {
        // A null list is treated as an empty one, so ApplyAnimations still runs before each draw.
        TLdLinkList<std::shared_ptr<TAnimationInstance>> none;
        skeleton_->ApplyAnimations(none);
    }
    // Has to follow ApplyAnimations and precede DrawMesh, so that the matrices belong to this
    // draw's pose. It comes before the renderer test, so the skeleton is updated even when nothing
    // can be drawn.
    skeleton_->UpdateWorldMatrices();
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer) return;
    TWorldScope scope(renderer, world);
    for (auto it = entries.Begin(); it != entries.End(); ++it) {
        const TModelMeshData& entry = *it;
        if (!entry.mesh || !entry.effect) continue;
        renderer->SetEffect(entry.effect);
        // The bone id goes along with the mesh, leaving it to the skeleton how the entry is
        // placed.
        skeleton_->DrawMesh(entry.mesh, entry.boneId);
    }
}

void TSkinnedModel::WriteMessage(VrProtoBuf::Model* message) {
    // The skeleton part is also the mark of a skinned model: BuildModelFromMessage answers empty
    // without it.
    if (skeleton_) skeleton_->WriteMessage(*message->mutable_skeleton());
    TModelImpl::WriteMessage(message);
}

std::shared_ptr<TMesh> FindContainedMesh(const str& baseName, const str& meshName) {
    TAssetManager* manager = TAssetManager::Instance();
    if (!manager) return std::shared_ptr<TMesh>();
    return CastToAsset<TMesh>(manager->FindAsset(MakeContainedName(baseName, meshName)));
}

std::unique_ptr<TLdLinkList<TModel::TModelMeshData>> BuildModelMeshData(
    const str& baseName, const VrProtoBuf::Model& message) {
    auto entries = std::make_unique<TLdLinkList<TModel::TModelMeshData>>();
    for (const auto& in : message.meshes()) {
        std::shared_ptr<TMesh> mesh = FindContainedMesh(baseName, FromProto(in.mesh_name()));
        // A skipped entry leaves no gap, so positions in the list may differ from those in the
        // message; the order of the others is kept.
        if (!mesh) continue;
        TModel::TModelMeshData entry(mesh);
        // An entry without an effect stays in the list and can be found by name, but both Draw
        // methods pass over it until it is given one.
        if (in.has_effect()) entry.effect = TEffect::CreateFromMessage(baseName, in.effect());
        entry.flag = in.flag();
        // Taken in so that an attached mesh survives a write and read.
        entry.boneId = FromProto(in.bone_id());
        (void)entries->PushBack(entry);
    }
    return entries;
}

}  // namespace VR50
