/*
 * Keeps a timeline's key frames with their cached total length, and works out where playback
 * stands at a given time. ResolveFrameNames puts an index in front of a jump's label and
 * EvaluateTimeline reads just that number, so names have to be resolved before jumps are
 * evaluated. Key frames edited through GetKeyFrames leave the cached duration as it was until
 * ComputeDuration runs again. EvaluateTimeline leaves the timeline unchanged and replays it from
 * time 0 on each call.
 */
#include "core/anim/KeyFramedAnimation.h"

#include <vector>

#include "core/base/Log.h"
#include "core/base/TypedFormat.h"

namespace VR50 {

TKeyFramedAnimation::TKeyFramedAnimation(const str& name, int32_t defaultFrameTime)
    : T2dAnimation(name), defaultFrameTime_(defaultFrameTime) {
    SetLoadState(kLoaded);
}

TKeyFramedAnimation::~TKeyFramedAnimation() = default;

const char* TKeyFramedAnimation::GetClassName() const {
    return "TKeyFramedAnimation";
}

bool TKeyFramedAnimation::IsKindOf(TClassId id) const {
    return id == ClassId() || id == T2dAnimation::ClassId() || TAnimation::IsKindOf(id);
}

bool TKeyFramedAnimation::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TKeyFramedAnimation::ClassId() {
    return reinterpret_cast<TClassId>(&TKeyFramedAnimation::ClassId);
}

int TKeyFramedAnimation::FindFrame(const str& label) const {
    int index = 0;
    // Key frames of every kind are counted, so the result is a position in the list, not a texture
    // frame number.
    for (TKeyFrameList::TIterator it = keyFrames_.Begin(), end = keyFrames_.End(); it != end;
         ++it, ++index) {
        if (it->label == label) return index;
    }
    return -1;
}

void TKeyFramedAnimation::SetDefaultFrameTime(int32_t ms) {
    defaultFrameTime_ = ms;
    ComputeDuration();
}

void TKeyFramedAnimation::ResolveFrameNames() {
    for (TKeyFrameList::TIterator it = keyFrames_.Begin(), end = keyFrames_.End(); it != end;
         ++it) {
        T2dKeyFrame& keyFrame = *it;
        if (keyFrame.kind != T2dKeyFrame::kJumpTo) continue;
        // An empty argument is looked up like a label. A resolved argument starts with a digit, so
        // a second call skips it and keeps its index even if key frames were moved in between.
        const char first = keyFrame.argument.IsEmpty() ? '\0' : keyFrame.argument.c_str()[0];
        if (first >= '0' && first <= '9') continue;
        int index = FindFrame(keyFrame.argument);
        if (index == -1) {
            WriteLogLine(str("Frame name not found: %s"), keyFrame.argument);
            index = 0;
        }
        // With the label run at index 3, the argument run becomes 3;run.
        keyFrame.argument = TypedFormat(str("%d;%s"), index, keyFrame.argument);
    }
    ComputeDuration();
}

void TKeyFramedAnimation::ComputeDuration() {
    float duration = 0.0f;
    for (TKeyFrameList::TIterator it = keyFrames_.Begin(), end = keyFrames_.End(); it != end;
         ++it) {
        // Jumps add nothing and are not followed, so a looping timeline counts a single pass.
        if (it->kind != T2dKeyFrame::kFrame && it->kind != T2dKeyFrame::kDelay) continue;
        const uint32_t ms = static_cast<uint32_t>(GetKeyFrameTime(*it, T2dKeyFrame::kTimeDefault));
        duration += static_cast<float>(ms / 1000.0);
    }
    duration_ = duration;
}

namespace {

// The leading decimal integer of a text, C atoi rules, 0 when there is none.
int LeadingInt(const str& text) {
    return text.ToInt(0);
}

}  // namespace

TTimelinePoint EvaluateTimeline(const T2dAnimation& timeline, int64_t timeMs, int32_t defaultTime) {
    std::vector<const T2dKeyFrame*> keyFrames;
    const TKeyFrameList& list = timeline.GetKeyFrames();
    for (TKeyFrameList::TIterator it = list.Begin(), end = list.End(); it != end; ++it) {
        keyFrames.push_back(it.Get());
    }
    TTimelinePoint point;
    const int count = static_cast<int>(keyFrames.size());
    if (count == 0) return point;  // the default key frame: frame 0, held

    int64_t start = 0;  // time at which the current key frame began
    int zeroSteps = 0;  // key frames executed since time last moved on
    while (true) {
        if (point.position >= count) {
            point.position = count - 1;
            point.playing = false;
            return point;
        }
        // More than count steps without a wait must have visited some position twice, and the same
        // path would repeat for ever. Two jumps to each other stop after the third step.
        if (zeroSteps > count) {  // jumps that loop without ever waiting
            point.held = true;
            return point;
        }
        const T2dKeyFrame& k = *keyFrames[static_cast<size_t>(point.position)];
        switch (k.kind) {
            case T2dKeyFrame::kFrame:
            case T2dKeyFrame::kDelay: {
                if (k.kind == T2dKeyFrame::kFrame) point.frame = k.frame;
                const int32_t wait = timeline.GetKeyFrameTime(k, defaultTime);
                if (k.time == T2dKeyFrame::kTimePause || wait == 0) {
                    point.held = true;
                    return point;
                }
                // Unsigned, as the duration counts it: a negative time waits very long.
                const int64_t end = start + static_cast<uint32_t>(wait);
                // The end time belongs to the next key frame: with two frames of 100 and 200 ms,
                // time 100 stands at position 1, and time 300 is past the end, reported as
                // position 1 with playing false.
                if (timeMs < end) return point;
                start = end;
                zeroSteps = 0;
                ++point.position;
                break;
            }
            case T2dKeyFrame::kJumpTo: {
                // 3;run gives 3; a label left unresolved has no leading number, so it gives 0 and
                // restarts the timeline.
                const int target = LeadingInt(k.argument);
                point.position = (target < 0 || target >= count) ? 0 : target;
                ++zeroSteps;
                break;
            }
            case T2dKeyFrame::kComment:
                ++point.position;
                ++zeroSteps;
                break;
            default:  // switches and Lua need the player
                point.held = true;
                return point;
        }
    }
}

}  // namespace VR50
