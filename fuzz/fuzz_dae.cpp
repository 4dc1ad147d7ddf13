// A COLLADA document read as the 3D container reads it; then every model's skeleton is posed,
// its animations sampled for every bone and its skinned meshes deformed.
#include "FuzzSupport.h"
#include "core/model/Skeletal.h"
#include "platform/model/ContainerFile.h"
#include "platform/model/Skeleton.h"

using namespace VR50;

// The result of LoadData is ignored, so whatever models and animations a failed load leaves behind
// are still walked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const str path = fuzz::PutMemoryFile("fuzz.dae", data, size);
    auto file = std::make_shared<TDaeFile>(path);
    (void)file->LoadData();
    TModelList& models = file->GetModels();
    TAnimationList& animations = file->GetAnimations();
    for (auto model = models.Begin(); model != models.End(); ++model) {
        auto skinned = std::dynamic_pointer_cast<TSkinnedModel>(*model);
        // Only skinned models with a skeleton go further; the calls below all need one.
        if (!skinned || !skinned->GetSkeleton()) continue;
        const std::shared_ptr<TSkeleton>& skeleton = skinned->GetSkeleton();
        // Posed with an empty list first, so the skeleton is also exercised with no animation
        // playing.
        TLdLinkList<std::shared_ptr<TAnimationInstance>> none;
        skeleton->ApplyAnimations(none);
        skeleton->UpdateWorldMatrices();
        for (auto it = animations.Begin(); it != animations.End(); ++it) {
            auto animation = std::dynamic_pointer_cast<TSkeletalAnimation>(*it);
            if (!animation) continue;
            // Each skeletal animation of the file is tried on every bone of every such model,
            // whether or not it was made for that bone.
            for (const TBone& bone : skeleton->GetBones()) {
                TVec4 q;
                TVec3 t, s;
                // The start, the middle and a time far beyond any ordinary length.
                for (float time : {0.0f, animation->GetDuration() * 0.5f, 1e9f}) {
                    (void)animation->Sample(bone.GetId(), time, q, t, s);
                }
            }
        }
        TModel::TMeshDataList& entries = skinned->GetMeshData();
        for (auto entry = entries.Begin(); entry != entries.End(); ++entry) {
            if (auto skin = std::dynamic_pointer_cast<TSkinMesh>(entry->mesh)) {
                // Runs after the posing above, on the same skeleton.
                skin->UpdateSkin(skeleton);
            }
        }
    }
    return 0;
}
