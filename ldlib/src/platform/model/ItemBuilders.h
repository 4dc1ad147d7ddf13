// The .p3d loader's builders for skeletal animations, skin meshes and models. Each builds one
// item from its message, registers it as baseName<name> and answers it, or answers an empty
// pointer.
#pragma once

#include <memory>

#include "core/base/str.h"

namespace VrProtoBuf {
class Model;
class SkeletalAnimation;
class Skin;
}  // namespace VrProtoBuf

namespace VR50 {

class TAnimation;
class TMesh;
class TModel;

std::shared_ptr<TAnimation> BuildSkeletalAnimationFromMessage(
    const str& baseName, const VrProtoBuf::SkeletalAnimation& message);
std::shared_ptr<TMesh> BuildSkinMeshFromMessage(const str& baseName,
                                                const VrProtoBuf::Skin& message);
// For a model message with a skeleton.
std::shared_ptr<TModel> BuildModelFromMessage(const str& baseName,
                                              const VrProtoBuf::Model& message);
// For a model message without a skeleton: such models are not built.
std::shared_ptr<TModel> BuildStaticModelFromMessage(const str& baseName,
                                                    const VrProtoBuf::Model& message);

}  // namespace VR50
