// Timelines on their own: the key-frame time rule, durations, labels, class tests and where a
// timeline stands at a given time.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "AnimTestSupport.h"
#include "core/anim/Animation.h"
#include "core/anim/KeyFramedAnimation.h"

namespace {

using VR50::T2dAnimation;
using VR50::T2dKeyFrame;
using VR50::TAnimation;
using VR50::TAsset;
using VR50::TKeyFramedAnimation;

using namespace animtest::kinds;
// Builds small key-frame timelines in memory and checks what they answer, with no player, picture
// or clock involved. MakeTimeline turns rows of KF into a TKeyFramedAnimation. The tests then
// query that object directly, or pass it to EvaluateTimeline with a time counted from the start.
// Key-frame times are whole milliseconds, while GetDuration answers in seconds. A position is an
// index into the key-frame list and a frame is the picture number stored there; the two often
// differ.
constexpr int32_t kPause = T2dKeyFrame::kTimePause;
constexpr int32_t kDefault = T2dKeyFrame::kTimeDefault;

// One row of a timeline table. Rows are brace-initialised, so the field order is part of every
// table below: kind, frame, time, label, argument. The argument holds a jump target, a script or
// comment text, depending on the kind.
struct KF {
    int32_t kind;
    int32_t frame;
    int32_t time;
    const char* label;
    const char* argument;
};

// Passes each row through a T2dKeyFrame and keeps the order given, so a row's index is its
// position in the timeline.
std::shared_ptr<TKeyFramedAnimation> MakeTimeline(int32_t defaultTime,
                                                  std::initializer_list<KF> keyFrames,
                                                  bool resolve = true) {
    auto timeline = std::make_shared<TKeyFramedAnimation>("t", defaultTime);
    for (const KF& k : keyFrames) {
        T2dKeyFrame keyFrame;
        keyFrame.kind = k.kind;
        keyFrame.frame = k.frame;
        keyFrame.time = k.time;
        keyFrame.label = k.label;
        keyFrame.argument = k.argument;
        // This check is not fatal, so the timeline is returned even after a failed push and the
        // caller's own checks still run.
        EXPECT_TRUE(timeline->GetKeyFrames().PushBack(keyFrame));
    }
    // Comes after the last push because a jump may name a label further down. The duration is also
    // known only after this step; a timeline built with resolve false still answers 0.
    if (resolve) timeline->ResolveFrameNames();
    return timeline;
}

TEST(Animation, ResolveTime) {
    // No key frames are needed: the rule uses only the two times passed in and the timeline's own
    // default of 60.
    const auto timeline = MakeTimeline(60, {});
    struct Case {
        int32_t time, defaultTime, expected;
    };
    // An explicit 0 stays 0 and does not count as "not given"; only kDefault falls through, first
    // to the caller's default and then to 60.
    const Case cases[] = {
        {kPause, 75, 0},    {kPause, kDefault, 0},
        {kDefault, 75, 75}, {kDefault, kDefault, 60},  // no caller default: the timeline's own
        {40, 75, 40},       {0, 75, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.defaultTime);
        EXPECT_EQ(timeline->ResolveTime(c.time, c.defaultTime), c.expected);
    }
}

TEST(Animation, KeyFrameTimeIsZeroForCommands) {
    const auto timeline = MakeTimeline(60, {});
    struct Case {
        int32_t kind, time, expected;
    };
    // The kind is looked at before the time: a script command with kDefault gives 0, while a delay
    // with the same time gives the timeline's 60.
    const Case cases[] = {
        {F, 500, 500}, {D, kDefault, 60}, {C, 500, 500},  // comments keep their time field
        {J, 500, 0},   {S, 500, 0},       {L, kDefault, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        T2dKeyFrame k;
        k.kind = c.kind;
        k.time = c.time;
        EXPECT_EQ(timeline->GetKeyFrameTime(k, kDefault), c.expected);
    }
}

// Stands for another animation, as 3D animation wrappers do.
class WrapperAnimation : public TAnimation {
public:
    explicit WrapperAnimation(VR50::TAnimationHandle inner)
        : TAnimation("wrapper"), inner_(std::move(inner)) {}
    // The kind test follows this handle to the wrapped animation. It may be null, which the test
    // below covers.
    VR50::TAnimationHandle GetWrappedAnimation() const override { return inner_; }
    float GetDuration() const override { return 0.0f; }

private:
    VR50::TAnimationHandle inner_;
};

// A class id is a function address, so an empty function of its own is an id that no animation
// class answers to.
void UnrelatedClassId() {}

// IsKindOf and IsClass agree for a plain timeline and differ only for a wrapper, which is why both
// are asked for each id.
TEST(Animation, ClassTests) {
    const auto timeline = MakeTimeline(50, {});
    const TAsset::TClassId ids[] = {TAsset::ClassId(), TAnimation::ClassId(),
                                    T2dAnimation::ClassId(), TKeyFramedAnimation::ClassId()};
    for (TAsset::TClassId id : ids) {
        EXPECT_TRUE(timeline->IsKindOf(id));
        EXPECT_TRUE(timeline->IsClass(id));
    }
    EXPECT_FALSE(timeline->IsKindOf(&UnrelatedClassId));
    EXPECT_STREQ(timeline->GetClassName(), "TKeyFramedAnimation");
    EXPECT_EQ(timeline->GetLoadState(), TAsset::kLoaded);

    // A wrapper is a kind of what it wraps, but its own class stays TAnimation.
    WrapperAnimation wrapper(timeline);
    EXPECT_TRUE(wrapper.IsKindOf(T2dAnimation::ClassId()));
    EXPECT_FALSE(wrapper.IsClass(T2dAnimation::ClassId()));
    EXPECT_TRUE(wrapper.IsClass(TAsset::ClassId()));
    // With nothing wrapped, the kind test has to answer from the wrapper's own classes instead of
    // following a null handle.
    WrapperAnimation empty(nullptr);
    EXPECT_FALSE(empty.IsKindOf(T2dAnimation::ClassId()));
}

// Only frames and delays add up: 100 (default) + 250 + 0 (pause) = 350 ms. The 500, 700 and 900 on
// the jump, comment and script rows are there to show up in the sum if they were counted.
TEST(Animation, DurationCountsFramesAndDelays) {
    auto timeline = MakeTimeline(100, {{F, 0, kDefault, "", ""},
                                       {F, 1, 250, "", ""},
                                       {D, 0, kPause, "", ""},
                                       {J, 0, 500, "", "0"},
                                       {C, 0, 700, "", "x"},
                                       {L, 0, 900, "", "f()"}});
    EXPECT_FLOAT_EQ(timeline->GetDuration(), 0.35f);
    // Changing the default must refresh the stored duration: 40 + 250 + 0 = 290 ms.
    timeline->SetDefaultFrameTime(40);
    EXPECT_FLOAT_EQ(timeline->GetDuration(), 0.29f);

    // A negative time other than pause or default counts as its unsigned value.
    auto odd = MakeTimeline(100, {{F, 0, -5, "", ""}});
    // -5 read as an unsigned 32-bit number is 2^32 - 5 = 4294967291 ms, so the duration is huge
    // rather than negative.
    EXPECT_FLOAT_EQ(odd->GetDuration(), static_cast<float>(4294967291u / 1000.0));
}

TEST(Animation, DefaultTimelineDurationWaitsForDefaultTime) {
    // Filled without resolving, as the default timeline is: no duration until the time is set.
    auto timeline = MakeTimeline(50, {{F, 0, kDefault, "", ""}, {F, 1, kDefault, "", ""}},
                                 /*resolve=*/false);
    EXPECT_EQ(timeline->GetDuration(), 0.0f);
    // Sets the value the timeline already has. The duration must still be computed, 2 x 50 = 100
    // ms, so the setter may not return early when nothing changes.
    timeline->SetDefaultFrameTime(50);
    EXPECT_FLOAT_EQ(timeline->GetDuration(), 0.1f);
}

// The log checks need a fixture, and gtest does not allow TEST and TEST_F in one suite, hence the
// separate suite name.
class AnimationLog : public animtest::AnimTest {};

// A bare label becomes "position;label", so the jump to "loop" turns into "1;loop" although
// position 2 has the same label. Arguments that already start with a number are kept, even 7,
// which is past the last frame row. An unknown label goes to position 0 and is logged.
TEST_F(AnimationLog, JumpLabelsResolveToTheFirstMatch) {
    auto timeline = MakeTimeline(50, {{F, 0, 10, "start", ""},
                                      {F, 1, 10, "loop", ""},
                                      {F, 2, 10, "loop", ""},
                                      {J, 0, 0, "", "loop"},
                                      {J, 0, 0, "", "7;loop"},
                                      {J, 0, 0, "", "7"},
                                      {J, 0, 0, "", "missing"},
                                      {L, 0, 0, "", "loop"}});
    EXPECT_EQ(timeline->FindFrame("loop"), 1);
    EXPECT_EQ(timeline->FindFrame("Loop"), -1);  // exact comparison
    // Read after resolving, because it is the rewritten arguments that are compared; the first
    // three entries are the frames, so the jumps start at index 3.
    const std::vector<T2dKeyFrame> k = animtest::KeyFramesOf(*timeline);
    EXPECT_EQ(k[3].argument, "1;loop");
    EXPECT_EQ(k[4].argument, "7;loop");
    EXPECT_EQ(k[5].argument, "7");
    EXPECT_EQ(k[6].argument, "0;missing");
    EXPECT_EQ(k[7].argument, "loop");  // only jumps are resolved
    EXPECT_TRUE(Logged("Frame name not found: missing"));
    EXPECT_FALSE(Logged("Frame name not found: loop"));
}

TEST(Animation, OwnerIsWeak) {
    auto timeline = MakeTimeline(50, {});
    // Before any owner is set, the answer is an empty pointer, which has a use count of 0.
    EXPECT_EQ(timeline->GetOwner().use_count(), 0);
    // The texture class is elsewhere; any shared owner shows that the reference is weak.
    auto holder = std::make_shared<int>(1);
    // The aliasing constructor shares holder's count while pointing at null, so no texture object
    // is needed. The temporary is gone at the end of the statement and leaves only what the
    // timeline keeps.
    timeline->SetOwner(std::shared_ptr<VR50::TAnimatedTexture>(holder, nullptr));
    // A strong reference inside the timeline would make this 3.
    EXPECT_EQ(timeline->GetOwner().use_count(), 2);  // holder + the answer
    holder.reset();
    EXPECT_EQ(timeline->GetOwner().use_count(), 0);
}

// Frames 4 and 5 sit at positions 0 and 1, so an answer that mixed up frame numbers and positions
// would be noticed.
TEST(Animation, KeyFrameAt) {
    auto timeline = MakeTimeline(50, {{F, 4, 10, "a", ""}, {F, 5, 10, "b", ""}});
    ASSERT_NE(timeline->GetKeyFrameAt(1), nullptr);
    EXPECT_EQ(timeline->GetKeyFrameAt(1)->frame, 5);
    // Position 2 equals the count, the first one past the end; it and negative positions answer
    // null.
    EXPECT_EQ(timeline->GetKeyFrameAt(2), nullptr);
    EXPECT_EQ(timeline->GetKeyFrameAt(-1), nullptr);
    EXPECT_EQ(timeline->GetKeyFrameCount(), 2);
}

// Playing turns false only when a timeline runs off its end. Held means it still plays but time
// alone will not move it on, as with a pause or a script command that needs a player.
TEST(Animation, EvaluateAtTimes) {
    const auto three =
        MakeTimeline(50, {{F, 0, 100, "", ""}, {F, 1, 100, "", ""}, {F, 2, 100, "", ""}});
    // start: 100 ms; loop: default time; a comment; 50 ms; back to the label: period 100 ms.
    const auto looped = MakeTimeline(50, {{F, 0, 100, "start", ""},
                                          {F, 1, kDefault, "loop", ""},
                                          {C, 0, 0, "", "costs nothing"},
                                          {F, 2, 50, "", ""},
                                          {J, 0, 0, "", "loop"}});
    // The third frame must never be reached: a pause has no length that could run out.
    const auto paused =
        MakeTimeline(50, {{F, 0, 100, "", ""}, {F, 1, kPause, "", ""}, {F, 2, 100, "", ""}});
    const auto zero = MakeTimeline(50, {{F, 3, 0, "", ""}, {F, 4, 100, "", ""}});
    // The delay row carries frame 9, which must not show: a delay keeps the frame before it, here
    // 3.
    const auto delay = MakeTimeline(50, {{F, 3, 100, "", ""}, {D, 9, 100, "", ""}});
    // Two jumps that point at each other use up no time, so the evaluation has to stop by itself.
    // It ends at position 1 with frame 0, held.
    const auto spin = MakeTimeline(50, {{J, 0, 0, "", "1"}, {J, 0, 0, "", "0"}});
    const auto lua = MakeTimeline(50, {{F, 1, 10, "", ""}, {L, 0, 0, "", "x()"}});
    // Target 9 lies outside the two entries. At 15 ms the 10 ms frame is over, the jump restarts
    // at position 0, and 5 ms of that frame have passed.
    const auto badJump = MakeTimeline(50, {{F, 1, 10, "", ""}, {J, 0, 0, "", "9"}});
    const auto empty = MakeTimeline(50, {});

    struct Case {
        const char* what;
        // Plain pointers are enough here, because the timelines above live until the end of the
        // test.
        const TKeyFramedAnimation* timeline;
        // The default an instance would bring along; kDefault means the timeline's own 50 is used.
        int32_t defaultTime;
        int64_t t;
        int position, frame;
        bool playing, held;
    };
    // The looped rows follow from one sum: after the first 100 ms the period is 50 + 50 = 100. At
    // 100060 ms, 99960 ms lie in the loop and 60 are left over, past the first 50, so position 3
    // shows. With a default of 20 the loop frame ends at 120 and the jump comes at 170.
    const Case cases[] = {
        {"three", three.get(), kDefault, 0, 0, 0, true, false},
        {"three", three.get(), kDefault, 99, 0, 0, true, false},
        {"three", three.get(), kDefault, 100, 1, 1, true, false},
        {"three", three.get(), kDefault, 200, 2, 2, true, false},
        {"three", three.get(), kDefault, 299, 2, 2, true, false},
        {"three ends on its last frame", three.get(), kDefault, 300, 2, 2, false, false},
        {"three", three.get(), kDefault, 100000, 2, 2, false, false},
        {"looped", looped.get(), kDefault, 99, 0, 0, true, false},
        {"looped", looped.get(), kDefault, 100, 1, 1, true, false},
        {"looped", looped.get(), kDefault, 149, 1, 1, true, false},
        {"looped: comment is free", looped.get(), kDefault, 150, 3, 2, true, false},
        {"looped: back to the label", looped.get(), kDefault, 200, 1, 1, true, false},
        {"looped", looped.get(), kDefault, 250, 3, 2, true, false},
        {"looped forever", looped.get(), kDefault, 100000, 1, 1, true, false},
        {"looped forever", looped.get(), kDefault, 100060, 3, 2, true, false},
        {"instance default", looped.get(), 20, 119, 1, 1, true, false},
        {"instance default", looped.get(), 20, 120, 3, 2, true, false},
        {"instance default", looped.get(), 20, 170, 1, 1, true, false},
        {"pause holds", paused.get(), kDefault, 100, 1, 1, true, true},
        {"pause holds", paused.get(), kDefault, 5000, 1, 1, true, true},
        {"zero time holds", zero.get(), kDefault, 5000, 0, 3, true, true},
        {"delay keeps frame", delay.get(), kDefault, 150, 1, 3, true, false},
        {"delay keeps frame", delay.get(), kDefault, 200, 1, 3, false, false},
        {"jumps without wait", spin.get(), kDefault, 10, 1, 0, true, true},
        {"lua needs a player", lua.get(), kDefault, 10, 1, 1, true, true},
        {"illegal jump restarts", badJump.get(), kDefault, 15, 0, 1, true, false},
        {"empty", empty.get(), kDefault, 40, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.t);
        // Each call works out the state from time 0 and the table alone, so the rows do not depend
        // on one another and can be reordered or extended freely.
        const VR50::TTimelinePoint p = VR50::EvaluateTimeline(*c.timeline, c.t, c.defaultTime);
        EXPECT_EQ(p.position, c.position);
        EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.playing, c.playing);
        EXPECT_EQ(p.held, c.held);
    }
}

}  // namespace
