#include "platform/model/ItemBuilders.h"

#include "core/anim/Animation.h"
#include "platform/model/Mesh.h"
#include "platform/model/Model.h"

namespace VR50 {

std::shared_ptr<TAnimation> BuildSkeletalAnimationFromMessage(
    const str& /*baseName*/, const VrProtoBuf::SkeletalAnimation& /*message*/) {
    return std::shared_ptr<TAnimation>();
}

std::shared_ptr<TMesh> BuildSkinMeshFromMessage(const str& /*baseName*/,
                                                const VrProtoBuf::Skin& /*message*/) {
    return std::shared_ptr<TMesh>();
}

std::shared_ptr<TModel> BuildModelFromMessage(const str& /*baseName*/,
                                              const VrProtoBuf::Model& /*message*/) {
    return std::shared_ptr<TModel>();
}

std::shared_ptr<TModel> BuildStaticModelFromMessage(const str& /*baseName*/,
                                                    const VrProtoBuf::Model& /*message*/) {
    return std::shared_ptr<TModel>();
}

}  // namespace VR50
