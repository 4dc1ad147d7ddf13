#pragma once

// A timeline of an animated texture: an ordered list of key frames that show texture frames for
// a time, wait, jump, switch timelines, run Lua or carry comments. The texture that stores a
// timeline is its owner; the owner reference is weak, so a timeline never keeps its texture
// alive.

#include <cstdint>
#include <memory>

#include "core/anim/Animation.h"
#include "core/anim/KeyFrame.h"
#include "core/base/str.h"

namespace VR50 {

class TKeyFramedAnimation : public T2dAnimation {
public:
    // Starts with no key frames, duration 0 and no owner. Built in memory, so it is loaded.
    TKeyFramedAnimation(const str& name, int32_t defaultFrameTime);
    ~TKeyFramedAnimation() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    float GetDuration() const override { return duration_; }
    TKeyFrameList& GetKeyFrames() override { return keyFrames_; }
    const TKeyFrameList& GetKeyFrames() const override { return keyFrames_; }
    // Exact comparison; the first match wins.
    int FindFrame(const str& label) const override;
    int32_t GetDefaultFrameTime() const override { return defaultFrameTime_; }
    // Stores the time and sums the duration again.
    void SetDefaultFrameTime(int32_t ms) override;
    std::shared_ptr<TAnimatedTexture> GetOwner() const override { return owner_.lock(); }

    static TClassId ClassId();

    void SetOwner(const std::shared_ptr<TAnimatedTexture>& owner) { owner_ = owner; }
    // Turns jump labels into "index;label" (a missing label is logged and jumps to 0), then
    // ComputeDuration. Jump arguments that start with a digit are left alone.
    void ResolveFrameNames();
    // Seconds of the frame and delay key frames, in single precision; a negative time other
    // than pause or default counts as its unsigned 32-bit value.
    void ComputeDuration();

private:
    TKeyFrameList keyFrames_;
    float duration_ = 0.0f;
    int32_t defaultFrameTime_;
    std::weak_ptr<TAnimatedTexture> owner_;
};

// Where a timeline stands a given time after it started, for previews, tools and checks of the
// player. Follows frame, delay, jump and comment key frames as an instance that is updated
// continuously does; a pause, a zero-time key frame, a switch or a Lua key frame holds it there.
struct TTimelinePoint {
    int position = 0;     // index of the current key frame
    int frame = 0;        // texture frame shown
    bool playing = true;  // false once past the last key frame
    bool held = false;    // stopped by a pause, a zero-time, switch or Lua key frame, or a
                          // loop of jumps that never waits
};

// defaultTime overrides the timeline's default frame time unless it is kTimeDefault.
TTimelinePoint EvaluateTimeline(const T2dAnimation& timeline, int64_t timeMs,
                                int32_t defaultTime = T2dKeyFrame::kTimeDefault);

}  // namespace VR50
