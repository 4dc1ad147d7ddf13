/*
 * Answers type questions and works out key-frame times, while derived classes store the key
 * frames. A kind query compares the id with the class's own, climbs to the base and ends at a
 * wrapped animation if there is one. A time query looks at the key frame's kind first, then at its
 * time value, and falls back on a default where that value asks for it.
 */
#include "core/anim/Animation.h"

namespace VR50 {

TAnimation::TAnimation(const str& name) : name_(name) {}

TAnimation::~TAnimation() = default;

const char* TAnimation::GetClassName() const {
    return "TAnimation";
}

bool TAnimation::IsKindOf(TClassId id) const {
    if (id == ClassId() || id == TAsset::ClassId()) return true;
    const TAnimationHandle wrapped = GetWrappedAnimation();
    return wrapped && wrapped->IsKindOf(id);
}

bool TAnimation::IsClass(TClassId id) const {
    return id == ClassId() || id == TAsset::ClassId();
}

TAnimationHandle TAnimation::GetWrappedAnimation() const {
    return TAnimationHandle();
}

void TAnimation::WriteToMessage(google::protobuf::MessageLite& /*message*/) const {}

TAsset::TClassId TAnimation::ClassId() {
    // The function's own address serves as the id, so no table of ids has to be kept.
    return reinterpret_cast<TClassId>(&TAnimation::ClassId);
}

T2dAnimation::T2dAnimation(const str& name) : TAnimation(name) {}

T2dAnimation::~T2dAnimation() = default;

const char* T2dAnimation::GetClassName() const {
    return "T2dAnimation";
}

bool T2dAnimation::IsKindOf(TClassId id) const {
    return id == ClassId() || TAnimation::IsKindOf(id);
}

bool T2dAnimation::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId T2dAnimation::ClassId() {
    return reinterpret_cast<TClassId>(&T2dAnimation::ClassId);
}

int32_t T2dAnimation::ResolveTime(int32_t time, int32_t defaultTime) const {
    if (time == T2dKeyFrame::kTimePause) return 0;
    if (time == T2dKeyFrame::kTimeDefault) {
        // With a default frame time of 100, ResolveTime(-2, 40) gives 40 and ResolveTime(-2, -2)
        // gives 100.
        return defaultTime != T2dKeyFrame::kTimeDefault ? defaultTime : GetDefaultFrameTime();
    }
    return time;
}

int32_t T2dAnimation::GetKeyFrameTime(const T2dKeyFrame& keyFrame, int32_t defaultTime) const {
    switch (keyFrame.kind) {
        case T2dKeyFrame::kJumpTo:
        case T2dKeyFrame::kSwitchToTimeline:
        case T2dKeyFrame::kLua:
            // The stored time is ignored for these kinds, even when it is positive.
            return 0;
        default:
            return ResolveTime(keyFrame.time, defaultTime);
    }
}

const T2dKeyFrame* T2dAnimation::GetKeyFrameAt(int index) const {
    const TKeyFrameList& list = GetKeyFrames();
    // An index equal to Size() is already outside, and the check keeps the walk below from passing
    // the end.
    if (index < 0 || index >= list.Size()) return nullptr;
    TKeyFrameList::TIterator it = list.Begin();
    for (int i = 0; i < index; ++i) ++it;
    return it.Get();
}

}  // namespace VR50
