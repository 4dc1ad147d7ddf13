// Skeletal animation and CPU skinning arithmetic: quaternion interpolation and conversions,
// skeletal animations (evenly spaced rotation, translation and scale keys per bone), and the
// per-vertex skinning of the two mesh layouts. Quaternions are TVec4 (x, y, z, w); matrices hold
// the translation in the last column and transform column vectors.
//
// Threads: animations are built on the loader thread and then only read; skinning touches only
// the arrays it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/anim/Animation.h"
#include "core/base/Matrix.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "core/model/MeshData.h"

namespace VrProtoBuf {
class SkeletalAnimation;
}

namespace VR50 {

// Shorter-arc interpolation; nearly parallel keys are blended linearly and normalised.
TVec4& Slerp(TVec4& out, const TVec4& a, const TVec4& b, float t);
// Rotation matrix of q (not normalised first: the zero quaternion gives the identity).
void QuaternionToMatrix(const TVec4& q, TMat4& out);
// Rotation of the upper-left 3x3 part; re-orthonormalised first when its determinant is off.
void MatrixToQuaternion(TVec4& out, const TMat4& m);

class T3dAnimation : public TAnimation {
public:
    explicit T3dAnimation(const str& name);
    ~T3dAnimation() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    // The local transform of a bone at a time; false (outputs untouched) when no channel
    // drives the bone.
    virtual bool Sample(const str& boneId, float time, TVec4& rotation, TVec3& translation,
                        TVec3& scale) const = 0;

    static TClassId ClassId();
};

std::shared_ptr<T3dAnimation> CastToT3dAnimation(const std::shared_ptr<TAnimation>& animation);

class TSkeletalAnimation : public T3dAnimation {
public:
    struct TChannel {
        str name;
        std::vector<TVec4> rotations;
        std::vector<TVec3> translations;
        std::vector<TVec3> scales;
    };

    // Channels are checked here so that sampling never reads past a list: a channel without
    // rotation keys is dropped (logged), shorter translation lists are padded with zero and
    // shorter scale lists with one, longer ones cut to the rotation count.
    TSkeletalAnimation(const str& name, const std::vector<TChannel>& channels, float duration);
    ~TSkeletalAnimation() override;

    // Builds the animation and registers it as baseName<name>.
    static std::shared_ptr<TSkeletalAnimation> FromMessage(
        const str& baseName, const VrProtoBuf::SkeletalAnimation& message);

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    [[nodiscard]] bool LoadData() override;

    float GetDuration() const override { return duration_; }
    void WriteToMessage(google::protobuf::MessageLite& message) const override;
    void WriteMessage(VrProtoBuf::SkeletalAnimation& message) const;
    // Clamps the time to [0, duration] (NaN samples as 0). With no usable key rate (every
    // channel holds one key, or the duration is not positive and finite) the first key holds.
    bool Sample(const str& boneId, float time, TVec4& rotation, TVec3& translation,
                TVec3& scale) const override;
    // Keys per second; 0 when there is nothing to interpolate.
    float GetKeyRate() const;

    const std::vector<TChannel>& GetChannels() const { return channels_; }

    static TClassId ClassId();

private:
    std::vector<TChannel> channels_;
    float duration_;
};

// Influences of one vertex: the slots before the first zero weight count.
struct TSkinVertex {
    static constexpr uint16_t kNoBone = 0xFFFF;
    uint16_t bones[4] = {kNoBone, kNoBone, kNoBone, kNoBone};
    float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

struct TSkinBone {
    TMat4 bind;    // inverse bind matrix: rest mesh space into bone space
    TMat4 skin;    // bone world x bind
    TMat4 normal;  // transpose of the inverse of skin
};

// Sets skin and normal from a bone's world matrix.
void UpdateSkinBone(TSkinBone& bone, const TMat4& world);

// Skins vertex i of count from src into dst. Weights are used as they are (not normalised).
// Influences naming no bone record (the default 0xFFFF or past boneCount) are skipped; a vertex
// left with no influence keeps its rest position and normal.
void SkinNormalVertices(const TSkinVertex* influences, const TNormalVertex* src, TNormalVertex* dst,
                        unsigned count, const TSkinBone* bones, size_t boneCount);
void SkinColorVertices(const TSkinVertex* influences, const TColorVertex* src, TColorVertex* dst,
                       unsigned count, const TSkinBone* bones, size_t boneCount);

}  // namespace VR50
