/*
 * Turns keyframe messages into bone animations that can be sampled, and deforms mesh vertices with
 * bone matrices on the CPU. FromMessage copies the channels, the constructor makes their key lists
 * equally long, and Sample relies on that to index all three lists with one key number, blending
 * rotations through Slerp and the rest linearly. For skinning, UpdateSkinBone must refresh a
 * bone's matrices from its world matrix before the vertex functions read them.
 */
#include "core/model/Skeletal.h"

#include <cmath>
#include <type_traits>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/model/P3dValues.h"
#include "p3d/skeletalanimation.pb.h"

namespace VR50 {

TVec4& Slerp(TVec4& out, const TVec4& a, const TVec4& b, float t) {
    float c = Dot(a, b);
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    float s = 1.0f;
    // A quaternion and its negative are the same rotation, so a negative dot product is handled by
    // negating b. With c = -0.5 the blend runs over 60 degrees instead of 120.
    if (c < 0.0f) {
        c = -c;
        s = -1.0f;
    }
    // As the quaternions align, sin(theta) goes to zero and the divisions below break down. A
    // cosine of 0.99 is an angle of about 8 degrees.
    if (double(c) >= double(0.99f)) {
        TVec4 sum = (1.0f - t) * a + (s * t) * b;
        const float length = sum.Length();
        out = length > 0.0f ? sum / length : sum;
        return out;
    }
    const float theta = std::acos(c);
    const float sinTheta = std::sin(theta);
    out = (std::sin((1.0f - t) * theta) / sinTheta) * a + (s * std::sin(t * theta) / sinTheta) * b;
    return out;
}

void QuaternionToMatrix(const TVec4& q, TMat4& out) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The signs pair with MatrixToQuaternion, which recovers z from m[0][1] - m[1][0]; here that
    // difference is 4zw. Changing one function alone would invert rotations on a round trip.
    out = TMat4(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * z * w,
                2.0f * x * z - 2.0f * y * w, 0.0f,  //
                2.0f * x * y - 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z,
                2.0f * y * z + 2.0f * x * w, 0.0f,  //
                2.0f * x * z + 2.0f * y * w, 2.0f * y * z - 2.0f * x * w,
                1.0f - 2.0f * x * x - 2.0f * y * y, 0.0f,  //
                0.0f, 0.0f, 0.0f, 1.0f);
}

namespace {

// A zero vector comes back unchanged instead of being divided by zero.
TVec3 Normalised(const TVec3& v) {
    const float length = v.Length();
    return length > 0.0f ? TVec3(v.x / length, v.y / length, v.z / length) : v;
}

}  // namespace

void MatrixToQuaternion(TVec4& out, const TMat4& source) {
    TMat4 m = source;
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    // A determinant away from 1 means scale or mirroring. Row 0 keeps its direction, row 2 is made
    // perpendicular to rows 0 and 1, and row 1 is rebuilt from those two. A uniform scale of 2 has
    // determinant 8 and is removed; 1.003 gives about 1.009 and passes as it is.
    if (std::fabs(m.Determinant() - 1.0f) > 0.01f) {
        const TVec3 a = Normalised(TVec3(m[0][0], m[0][1], m[0][2]));
        const TVec3 c = Normalised(Cross(a, TVec3(m[1][0], m[1][1], m[1][2])));
        const TVec3 b = Cross(c, a);
        const TVec3 rows[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            m[i][0] = rows[i].x;
            m[i][1] = rows[i].y;
            m[i][2] = rows[i].z;
        }
    }
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation, r is four times the component that the branch stores as r * 0.25. Choosing
    // by trace and largest diagonal element keeps that divisor away from zero. The identity has
    // trace 3 and r = 4, giving (0, 0, 0, 1); a half turn about x has trace -1 and takes the
    // second branch, giving x = 1.
    if (trace > 0.0f) {
        const float r = 2.0f * std::sqrt(1.0f + trace);
        out = TVec4((m[1][2] - m[2][1]) / r, (m[2][0] - m[0][2]) / r, (m[0][1] - m[1][0]) / r,
                    r * 0.25f);
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float r = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        out = TVec4(r * 0.25f, (m[1][0] + m[0][1]) / r, (m[2][0] + m[0][2]) / r,
                    (m[1][2] - m[2][1]) / r);
    } else if (m[1][1] > m[2][2]) {
        const float r = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        out = TVec4((m[1][0] + m[0][1]) / r, r * 0.25f, (m[2][1] + m[1][2]) / r,
                    (m[2][0] - m[0][2]) / r);
    } else {
        const float r = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        out = TVec4((m[2][0] + m[0][2]) / r, (m[2][1] + m[1][2]) / r, r * 0.25f,
                    (m[0][1] - m[1][0]) / r);
    }
}

T3dAnimation::T3dAnimation(const str& name) : TAnimation(name) {}

T3dAnimation::~T3dAnimation() = default;

const char* T3dAnimation::GetClassName() const {
    return "T3dAnimation";
}

bool T3dAnimation::IsKindOf(TClassId id) const {
    return id == ClassId() || TAnimation::IsKindOf(id);
}

bool T3dAnimation::IsClass(TClassId id) const {
    return IsKindOf(id);
}

// The address of this function is the class identifier, so no central list of numbers is needed.
// It holds only within the running process and must not be stored.
TAsset::TClassId T3dAnimation::ClassId() {
    return reinterpret_cast<TClassId>(&T3dAnimation::ClassId);
}

// Unwraps one layer per call until an animation of the wanted kind turns up; a null link ends the
// search with null. The IsKindOf test is what makes the static cast valid.
std::shared_ptr<T3dAnimation> CastToT3dAnimation(const std::shared_ptr<TAnimation>& animation) {
    if (!animation) return std::shared_ptr<T3dAnimation>();
    if (animation->IsKindOf(T3dAnimation::ClassId())) {
        return std::static_pointer_cast<T3dAnimation>(animation);
    }
    return CastToT3dAnimation(animation->GetWrappedAnimation());
}

TSkeletalAnimation::TSkeletalAnimation(const str& name, const std::vector<TChannel>& channels,
                                       float duration)
    : T3dAnimation(name), duration_(duration) {
    channels_.reserve(channels.size());
    for (const TChannel& channel : channels) {
        if (channel.rotations.empty()) {
            LogWarning("TSkeletalAnimation : %s drops channel %s without rotation keys",
                       name.c_str(), channel.name.c_str());
            continue;
        }
        channels_.push_back(channel);
        TChannel& kept = channels_.back();
        const size_t keys = kept.rotations.size();
        // Three rotations with one translation and no scales become three of each, the added keys
        // moving and scaling nothing.
        kept.translations.resize(keys, TVec3(0.0f, 0.0f, 0.0f));
        kept.scales.resize(keys, TVec3(1.0f, 1.0f, 1.0f));
    }
    // The keys are complete at construction, so LoadData has nothing to fetch and only reports
    // this state.
    SetLoadState(kLoaded);
}

TSkeletalAnimation::~TSkeletalAnimation() = default;

std::shared_ptr<TSkeletalAnimation> TSkeletalAnimation::FromMessage(
    const str& baseName, const VrProtoBuf::SkeletalAnimation& message) {
    std::vector<TChannel> channels(size_t(message.channels_size()));
    for (int i = 0; i < message.channels_size(); ++i) {
        const auto& in = message.channels(i);
        TChannel& out = channels[size_t(i)];
        out.name = str(in.name().data(), int(in.name().size()));
        out.rotations.resize(size_t(in.rotations_size()));
        out.translations.resize(size_t(in.translations_size()));
        out.scales.resize(size_t(in.scales_size()));
        for (size_t j = 0; j < out.rotations.size(); ++j) {
            ReadVec4(in.rotations(int(j)).value(), &out.rotations[j]);
        }
        for (size_t j = 0; j < out.translations.size(); ++j) {
            ReadVec3(in.translations(int(j)), &out.translations[j]);
        }
        for (size_t j = 0; j < out.scales.size(); ++j) ReadVec3(in.scales(int(j)), &out.scales[j]);
    }
    const str name(message.name().data(), int(message.name().size()));
    auto animation = std::make_shared<TSkeletalAnimation>(name, channels, message.duration());
    // Without an asset manager the animation is still returned, only not registered.
    if (TAssetManager* manager = TAssetManager::Instance()) {
        manager->AddAsset(MakeContainedName(baseName, name), animation, false);
    }
    return animation;
}

const char* TSkeletalAnimation::GetClassName() const {
    return "TSkeletalAnimation";
}

bool TSkeletalAnimation::IsKindOf(TClassId id) const {
    return id == ClassId() || T3dAnimation::IsKindOf(id);
}

bool TSkeletalAnimation::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TSkeletalAnimation::ClassId() {
    return reinterpret_cast<TClassId>(&TSkeletalAnimation::ClassId);
}

bool TSkeletalAnimation::LoadData() {
    return GetLoadState() == kLoaded;
}

void TSkeletalAnimation::WriteToMessage(google::protobuf::MessageLite& message) const {
    // A message of another type is left untouched.
    if (auto* out = dynamic_cast<VrProtoBuf::SkeletalAnimation*>(&message)) WriteMessage(*out);
}

void TSkeletalAnimation::WriteMessage(VrProtoBuf::SkeletalAnimation& message) const {
    message.set_name(GetName().c_str());
    message.set_duration(GetDuration());
    // Channels are appended, so the caller passes an empty message to get just this animation.
    // Padded keys are written out like the original ones.
    for (const TChannel& channel : channels_) {
        auto* out = message.add_channels();
        out->set_name(channel.name.c_str());
        for (size_t j = 0; j < channel.rotations.size(); ++j) {
            WriteVec4(channel.rotations[j], out->add_rotations()->mutable_value());
            WriteVec3(channel.translations[j], out->add_translations());
            WriteVec3(channel.scales[j], out->add_scales());
        }
    }
}

float TSkeletalAnimation::GetKeyRate() const {
    // The first channel with more than one key sets the rate for all channels. Ten keys over 2
    // seconds give 5 per second, so key 9 is reached at 1.8 seconds and held to the end.
    for (const TChannel& channel : channels_) {
        if (channel.rotations.size() > 1) return float(channel.rotations.size()) / duration_;
    }
    return 0.0f;
}

bool TSkeletalAnimation::Sample(const str& boneId, float time, TVec4& rotation, TVec3& translation,
                                TVec3& scale) const {
    const float d = GetDuration();
    float t = time;
    if (d <= time) t = d;
    // Written as a negated test because NaN fails every comparison; t < 0 would let it through.
    if (!(t > 0.0f)) t = 0.0f;
    const TChannel* channel = nullptr;
    for (const TChannel& c : channels_) {
        // When channels share a name, the first one wins.
        if (c.name == boneId) {
            channel = &c;
            break;
        }
    }
    if (!channel) return false;
    const size_t n = channel->rotations.size();
    // A zero, negative or non-finite rate (duration 0) gives no position between keys.
    const float x = GetKeyRate() * t;
    // With duration 0 the rate is infinite and t is 0, so x is NaN and must be caught before it is
    // cast to an index.
    if (n <= 1 || !std::isfinite(x) || !(x >= 0.0f)) {
        rotation = channel->rotations[0];
        translation = channel->translations[0];
        scale = channel->scales[0];
        return true;
    }
    const float last = float(n - 1);
    // Comparing before the cast keeps the index inside the list. With 5 keys, x = 2.25 blends keys
    // 2 and 3 with weights 0.75 and 0.25, while x = 4.6 gives key 4 twice and is copied unblended.
    const size_t i0 = x >= last ? n - 1 : size_t(x);
    const size_t i1 = i0 + 1 < n ? i0 + 1 : n - 1;
    if (i0 == i1) {
        rotation = channel->rotations[i0];
        translation = channel->translations[i0];
        scale = channel->scales[i0];
        return true;
    }
    const float f = x - float(i0);
    const float g = 1.0f - f;
    Slerp(rotation, channel->rotations[i0], channel->rotations[i1], f);
    translation = g * channel->translations[i0] + f * channel->translations[i1];
    scale = g * channel->scales[i0] + f * channel->scales[i1];
    return true;
}

void UpdateSkinBone(TSkinBone& bone, const TMat4& world) {
    bone.skin = world * bone.bind;
    // The inverse transpose keeps normals perpendicular to surfaces under uneven scale: where x is
    // stretched by 2, a normal's x part is halved.
    bone.normal = bone.skin.Inverse().Transposed();
}

namespace {

// Sums the weighted bone transforms of one vertex. d is written only after the loop, so src and
// dst may be the same array. The normal pointer is used only for TNormalVertex, which lets colour
// vertices pass null. On false, d is unchanged and the caller supplies the rest position.
template <class TVertex>
bool SkinPosition(const TSkinVertex& influence, const TVertex& s, TVertex& d,
                  const TSkinBone* bones, size_t boneCount, [[maybe_unused]] TVec3* normal) {
    TVec3 position(0.0f, 0.0f, 0.0f);
    bool applied = false;
    for (int k = 0; k < 4; ++k) {
        const float w = influence.weights[k];
        // Weights {0.5, 0, 0.5, 0} therefore use slot 0 alone, at half strength, since nothing
        // rescales the rest.
        if (w == 0.0f) break;
        const size_t b = influence.bones[k];
        if (b >= boneCount) continue;  // 0xFFFF and indices past the records
        const TSkinBone& r = bones[b];
        position = position + w * (r.skin * s.position);
        if constexpr (std::is_same_v<TVertex, TNormalVertex>) {
            TVec3 n = r.normal * s.normal;
            // Normalising per bone removes the matrix's scale, so a bone's pull on the direction
            // depends on its weight alone.
            n.Normalize();
            *normal = *normal + w * n;
        }
        applied = true;
    }
    if (applied) d.position = position;
    return applied;
}

}  // namespace

void SkinNormalVertices(const TSkinVertex* influences, const TNormalVertex* src, TNormalVertex* dst,
                        unsigned count, const TSkinBone* bones, size_t boneCount) {
    for (unsigned i = 0; i < count; ++i) {
        TVec3 normal(0.0f, 0.0f, 0.0f);
        if (SkinPosition(influences[i], src[i], dst[i], bones, boneCount, &normal)) {
            // Blended unit normals come out short when bones disagree: two at right angles,
            // weighted 0.5 each, sum to a length of about 0.707.
            normal.Normalize();
            dst[i].normal = normal;
        } else {
            dst[i].position = src[i].position;
            dst[i].normal = src[i].normal;
        }
    }
}

// Writes positions only, so dst must already hold the colours and texture coordinates.
void SkinColorVertices(const TSkinVertex* influences, const TColorVertex* src, TColorVertex* dst,
                       unsigned count, const TSkinBone* bones, size_t boneCount) {
    for (unsigned i = 0; i < count; ++i) {
        if (!SkinPosition(influences[i], src[i], dst[i], bones, boneCount, nullptr)) {
            dst[i].position = src[i].position;
        }
    }
}

}  // namespace VR50
