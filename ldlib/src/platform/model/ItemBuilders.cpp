/*
 * Turns the animation, skin and model messages of a .p3d file into assets. Animations and skins
 * are passed on whole, while a skinned model is put together here from its skeleton, mesh entries
 * and transform. The entries find their meshes among the assets already registered under the same
 * baseName, so meshes and skins must be built before the models that use them.
 */
#include "platform/model/ItemBuilders.h"

#include "core/assets/AssetManager.h"
#include "core/model/MeshData.h"
#include "core/model/P3dValues.h"
#include "core/model/Skeletal.h"
#include "p3d/model.pb.h"
#include "platform/model/Mesh.h"
#include "platform/model/Model.h"
#include "platform/model/Skeleton.h"

namespace VR50 {

std::shared_ptr<TAnimation> BuildSkeletalAnimationFromMessage(
    const str& baseName, const VrProtoBuf::SkeletalAnimation& message) {
    return TSkeletalAnimation::FromMessage(baseName, message);
}

std::shared_ptr<TMesh> BuildSkinMeshFromMessage(const str& baseName,
                                                const VrProtoBuf::Skin& message) {
    return BuildSkinMesh(baseName, message);
}

std::shared_ptr<TModel> BuildModelFromMessage(const str& baseName,
                                              const VrProtoBuf::Model& message) {
    if (!message.has_skeleton()) return std::shared_ptr<TModel>();
    std::shared_ptr<TSkeleton> skeleton = TSkeleton::FromMessage(baseName, message.skeleton());
    // Only needed until the model is constructed: the constructor appends the entries to a list of
    // its own.
    std::unique_ptr<TLdLinkList<TModel::TModelMeshData>> entries =
        BuildModelMeshData(baseName, message);
    TMat4 transform;
    ReadMat4(message.transform(), &transform);
    const str name(message.name().data(), int(message.name().size()));
    auto model = std::make_shared<TSkinnedModel>(name, skeleton, *entries, transform);
    // Without an asset manager the model is still answered, but cannot be found by name.
    if (TAssetManager* manager = TAssetManager::Instance()) {
        manager->AddAsset(MakeContainedName(baseName, name), model, false);
    }
    return model;
}

std::shared_ptr<TModel> BuildStaticModelFromMessage(const str& /*baseName*/,
                                                    const VrProtoBuf::Model& /*message*/) {
    return std::shared_ptr<TModel>();
}

}  // namespace VR50
