// Timelines played by 2D animation instances on a clock moved by hand: frame times, jumps,
// pauses, the 200 ms cap per update, seeks, and Lua key frames steering the instance through
// gAnimData in a script state.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <lua.hpp>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/anim/KeyFramedAnimation.h"
#include "core/base/Log.h"
#include "core/script/Script.h"
#include "platform/sprite/AnimationInstance.h"
#include "system/ManualTimer.h"

namespace animtex_test {
namespace {

using namespace VR50;
using K = T2dKeyFrame;

// Builds one key frame from the values that a row of a test table needs. The argument carries what
// the kind works on, such as the target of a jump or the Lua code, and the label is a name that a
// Lua jump can go to.
K Key(int kind, int time, int frame = 0, const char* argument = "", const char* label = "") {
    K k;
    k.kind = kind;
    k.time = time;
    k.frame = frame;
    k.argument = argument;
    k.label = label;
    return k;
}
K Show(int frame, int time) {
    return Key(K::kFrame, time, frame);
}

// The timeline has a default time of 50 ms, which a key frame given kTimeDefault lasts. The check
// is an EXPECT because an ASSERT returns without a value and so cannot be used in a function that
// returns one. Names are resolved after the last key frame is in.
std::shared_ptr<TKeyFramedAnimation> Timeline(std::initializer_list<K> keys) {
    auto timeline = std::make_shared<TKeyFramedAnimation>("a", 50);
    for (const K& k : keys) EXPECT_TRUE(timeline->GetKeyFrames().PushBack(k));
    timeline->ResolveFrameNames();
    return timeline;
}

class AnimationInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = TClock::Create();
        clock_->Resume();
        // A pause at clock time 0 would not count: start the instances a little later.
        timer_.Advance(10);
    }
    // Sets an absolute time and updates exactly once. The 200 ms cap therefore applies to each
    // call: a test that needs more time to count has to get there in steps of 200 ms or less.
    void AdvanceTo(int ms) {  // instance time, from its creation
        timer_.Set(start_ + unsigned(ms));
        instance_->Update();
    }
    // Creating an instance does not start its timeline; the first AdvanceTo does. The start time
    // is taken anew here, so a test can play several timelines one after the other on the same
    // clock and count each from 0.
    void Start(const std::shared_ptr<TKeyFramedAnimation>& timeline) {
        instance_ = T2dAnimationInstance::Create(timeline, clock_);
        start_ = timer_.Get();
    }

    // Declared before the clock and the instance, so it is constructed first and destroyed after
    // both.
    test::TManualTimer timer_;
    TClockHandle clock_;
    T2dAnimationInstanceHandle instance_;
    unsigned start_ = 0;
};

// What the instance must show after a single update at ms, counted from its creation.
struct Point {
    int ms;
    int frame;
    bool playing;
};

TEST_F(AnimationInstanceTest, TimelinesShowTheirFramesForTheirTimes) {
    struct Case {
        const char* name;
        std::vector<K> keys;
        std::vector<Point> points;
    };
    // Key frames are numbered from 0, and a jump's argument is such a number. The delay row, for
    // example, shows frame 0 until 100, keeps it through the delay until 200 and then shows frame
    // 1. In the row of looping jumps, key frames 1 and 2 point at each other and neither takes
    // time, so the update at 100 ends with the timeline stopped and frame 0 still shown.
    const Case cases[] = {
        {"frames of 100 ms",
         {Show(0, 100), Show(1, 100), Show(2, 100)},
         {{0, 0, true}, {99, 0, true}, {100, 1, true}, {200, 2, true}, {300, 2, false}}},
        {"a jump to 0 loops",
         {Show(0, 100), Show(1, 100), Key(K::kJumpTo, 0, 0, "0")},
         {{0, 0, true}, {100, 1, true}, {200, 0, true}, {300, 1, true}, {400, 0, true}}},
        {"a comment costs no time",
         {Show(0, 100), Key(K::kComment, 0, 0, "note"), Show(1, 100)},
         {{0, 0, true}, {100, 1, true}, {200, 1, false}}},
        {"default time is the timeline's",
         {Show(0, K::kTimeDefault), Show(1, K::kTimeDefault)},
         {{0, 0, true}, {50, 1, true}, {100, 1, false}}},
        {"a zero time holds its frame",
         {Show(0, 100), Show(1, 0), Show(2, 100)},
         {{0, 0, true}, {100, 1, true}, {250, 1, true}, {400, 1, true}}},
        {"a delay keeps the frame",
         {Show(0, 100), Key(K::kDelay, 100), Show(1, 100)},
         {{0, 0, true}, {150, 0, true}, {200, 1, true}}},
        {"an illegal jump goes to 0",
         {Show(0, 100), Show(1, 100), Key(K::kJumpTo, 0, 0, "7")},
         {{0, 0, true}, {100, 1, true}, {200, 0, true}}},
        {"a failed switch goes on",
         {Show(0, 100), Key(K::kSwitchToTimeline, 0, 0, "nosuch"), Show(1, 100)},
         {{0, 0, true}, {100, 1, true}, {200, 1, false}}},
        {"jumps that loop without waiting stop the timeline",
         {Show(0, 100), Key(K::kJumpTo, 0, 0, "2"), Key(K::kJumpTo, 0, 0, "1")},
         {{0, 0, true}, {100, 0, false}, {200, 0, false}}},
        {"a frame before the first shows the first",
         {Show(-1, 100), Show(1, 100)},
         {{0, 0, true}, {50, 0, true}, {100, 1, true}, {200, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timeline = std::make_shared<TKeyFramedAnimation>("a", 50);
        for (const K& k : c.keys) ASSERT_TRUE(timeline->GetKeyFrames().PushBack(k));
        Start(timeline);
        EXPECT_EQ(instance_->GetFrame(), -1);  // not started before the first update
        // Points are in rising order and at most 200 ms apart; a wider gap would be cut by the cap
        // and shift the times after it.
        for (const Point& p : c.points) {
            SCOPED_TRACE(p.ms);
            AdvanceTo(p.ms);
            EXPECT_EQ(instance_->GetFrame(), p.frame);
            EXPECT_EQ(instance_->IsPlaying(), p.playing);
        }
    }
}

// Of the 1000 ms between the first two updates only 200 count, which is where frame 2 begins. The
// next 100 ms bring the timeline to 300, the start of frame 3, which lasts until 400, so it is
// still playing.
TEST_F(AnimationInstanceTest, AStallAdvancesTheTimelineByAtMost200Ms) {
    Start(Timeline({Show(0, 100), Show(1, 100), Show(2, 100), Show(3, 100)}));
    AdvanceTo(0);
    AdvanceTo(1000);
    EXPECT_EQ(instance_->GetFrame(), 2);
    AdvanceTo(1100);
    EXPECT_EQ(instance_->GetFrame(), 3);
    EXPECT_TRUE(instance_->IsPlaying());
}

// The timeline pauses itself on reaching key frame 1 at 100, and the 800 ms that follow change
// nothing. Frame 2 appears in the call to Pause itself, without an update, and its 100 ms count
// from that moment at 900, so frame 3 is due at 1000.
TEST_F(AnimationInstanceTest, APauseKeyFrameHoldsUntilResumed) {
    Start(Timeline({Show(0, 100), Show(1, K::kTimePause), Show(2, 100), Show(3, 100)}));
    AdvanceTo(0);
    AdvanceTo(100);
    EXPECT_EQ(instance_->GetFrame(), 1);
    EXPECT_TRUE(instance_->IsPaused());
    AdvanceTo(900);
    EXPECT_EQ(instance_->GetFrame(), 1);
    instance_->Pause(false);  // continues at once with the next key frame
    EXPECT_EQ(instance_->GetFrame(), 2);
    AdvanceTo(1000);
    EXPECT_EQ(instance_->GetFrame(), 3);
}

// A pause from outside keeps the part of the key frame already played: 50 ms before it and 50 ms
// after it make up the 100 ms of frame 0, and the 450 ms between do not count. GetElapsed is in
// seconds, while key frame times are in milliseconds.
TEST_F(AnimationInstanceTest, PausingStopsTheElapsedTime) {
    Start(Timeline({Show(0, 100), Show(1, 100), Show(2, 100)}));
    AdvanceTo(0);
    AdvanceTo(50);
    instance_->Pause(true);
    AdvanceTo(500);
    EXPECT_EQ(instance_->GetFrame(), 0);
    EXPECT_FLOAT_EQ(instance_->GetElapsed(), 0.05f);
    instance_->Pause(false);
    AdvanceTo(550);
    EXPECT_EQ(instance_->GetFrame(), 1);
    EXPECT_FLOAT_EQ(instance_->GetElapsed(), 0.1f);
}

// Seeking also revives a timeline that has run to its end, and does so before the next update. The
// seek happens at 300, so key frame 1 runs from there to 400; had key frame 0 been played again,
// frame 0 would still show at 350.
TEST_F(AnimationInstanceTest, SeekingRewindsToTheFirstKeyFrame) {
    Start(Timeline({Show(0, 100), Show(1, 100), Show(2, 100)}));
    for (int ms : {0, 100, 200, 300}) AdvanceTo(ms);
    EXPECT_FALSE(instance_->IsPlaying());
    instance_->SetElapsed(0.0f);
    EXPECT_TRUE(instance_->IsPlaying());
    EXPECT_EQ(instance_->GetPosition(), 0);
    AdvanceTo(350);  // key frame 0 counts as finished: 50 ms into key frame 1
    EXPECT_EQ(instance_->GetFrame(), 1);
    AdvanceTo(400);
    EXPECT_EQ(instance_->GetFrame(), 2);
}

// Created without a clock, the instance makes its own, already running. The timer stands at 10 by
// then, yet the first update shows the first frame. The timer is moved directly, since AdvanceTo
// works on the fixture's instance.
TEST_F(AnimationInstanceTest, APrivateClockStartsAtZero) {
    auto instance = T2dAnimationInstance::Create(Timeline({Show(4, 100), Show(5, 100)}));
    ASSERT_TRUE(instance->GetClock());
    EXPECT_FALSE(instance->GetClock()->IsPaused());
    instance->Update();
    EXPECT_EQ(instance->GetFrame(), 4);
    timer_.Advance(100);
    instance->Update();
    EXPECT_EQ(instance->GetFrame(), 5);
}

class LuaKeyFrameTest : public AnimationInstanceTest {
protected:
    void SetUp() override {
        AnimationInstanceTest::SetUp();
        script_ = std::make_unique<TScript>();
        T2dAnimationInstance::SetLuaScript(script_.get());
    }
    // The order matters. The instance goes first, while the script is still set, because its end
    // removes its entry from gAnimData. The static pointer is cleared before the script is
    // deleted, so it never dangles. Leaving this to the destructors would reverse it: members of
    // this class are destroyed before those of the base, which holds the instance.
    void TearDown() override {
        instance_.reset();
        T2dAnimationInstance::SetLuaScript(nullptr);
        script_.reset();
    }
    // gAnimData[key] is a table in the script state.
    bool HasEntry(const str& key) {
        lua_State* L = script_->GetOwnState();
        lua_getglobal(L, "gAnimData");
        bool found = false;
        // The global is nil until something creates it, and indexing nil would raise a Lua error
        // outside a protected call. Each value pushed is popped again, so the stack is left as it
        // was found.
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, key.c_str());
            found = lua_istable(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return found;
    }

    std::unique_ptr<TScript> script_;
};

TEST_F(LuaKeyFrameTest, CommandsSteerTheTimeline) {
    struct Case {
        const char* name;
        std::vector<K> keys;
        std::vector<Point> points;
    };
    // A command runs when its key frame is reached, here at 100 in most rows. The delay of 500
    // thus ends at 600, and the points at 300 and 500 are there to keep each step within the cap.
    // The texture frame lasts the default 50 ms, until 150. An index in jumpto counts key frames
    // from 0, so 3 means the one showing frame 2, and a delay set with it is waited out first.
    const Case cases[] = {
        {"a delay holds the frame shown before it",
         {Show(0, 100), Key(K::kLua, 0, 0, "thisAnim.delay = 500"), Show(1, 100)},
         {{0, 0, true},
          {100, 0, true},
          {300, 0, true},
          {500, 0, true},
          {599, 0, true},
          {600, 1, true}}},
        {"a texture frame shows for the default time",
         {Show(0, 100), Key(K::kLua, 0, 0, "thisAnim.textureframe = 3"), Show(1, 100)},
         {{0, 0, true}, {100, 3, true}, {149, 3, true}, {150, 1, true}}},
        {"a jump by label",
         {Show(0, 100), Key(K::kLua, 0, 0, "thisAnim.jumpto = 'end'"), Show(1, 100),
          Key(K::kFrame, 100, 2, "", "end")},
         {{0, 0, true}, {100, 2, true}, {200, 2, false}}},
        {"a jump by index after a delay",
         {Show(0, 100), Key(K::kLua, 0, 0, "thisAnim.delay = 100; thisAnim.jumpto = 3"),
          Show(1, 100), Show(2, 100)},
         {{0, 0, true}, {100, 0, true}, {200, 2, true}}},
        {"a new default time",
         {Key(K::kLua, 0, 0, "thisAnim.defaulttime = 200"), Show(0, K::kTimeDefault),
          Show(1, K::kTimeDefault)},
         {{0, 0, true}, {199, 0, true}, {200, 1, true}}},
        {"a Lua error goes on with the next key frame",
         {Show(0, 100), Key(K::kLua, 0, 0, "this is not lua"), Show(1, 100)},
         {{0, 0, true}, {100, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timeline = std::make_shared<TKeyFramedAnimation>("a", 50);
        for (const K& k : c.keys) ASSERT_TRUE(timeline->GetKeyFrames().PushBack(k));
        timeline->ResolveFrameNames();
        Start(timeline);
        for (const Point& p : c.points) {
            SCOPED_TRACE(p.ms);
            AdvanceTo(p.ms);
            EXPECT_EQ(instance_->GetFrame(), p.frame);
            EXPECT_EQ(instance_->IsPlaying(), p.playing);
        }
    }
}

TEST_F(LuaKeyFrameTest, AKeyFrameThatDoesNotCompileIsReportedOnce) {
    std::string folder = ::testing::TempDir() + "vr50_keyframes_XXXXXX";
    // mkdtemp writes the final name over the X characters in the string's own buffer, so folder
    // holds the real path afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    OpenLogFile(folder.c_str());
    // Reports are remembered for the whole process: each run of this test breaks new code.
    static int run = 0;
    const std::string broken = "thisAnim.jumpto = = " + std::to_string(run++);
    Start(Timeline({Show(0, 100), Key(K::kLua, 0, 0, broken.c_str()),
                    Key(K::kLua, 0, 0, "Ticks = (Ticks or 0) + 1"), Key(K::kJumpTo, 0, 0, "0")}));
    // One pass takes the 100 ms of frame 0, so the broken key frame is reached about ten times in
    // this second, in steps well below the cap. The check for at least 5 ticks leaves some room.
    for (int ms = 0; ms <= 1000; ms += 50) AdvanceTo(ms);
    OpenLogFile(nullptr);
    std::ifstream in(folder + "/logfile.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t reports = 0;
    // Reports are counted by the broken code they quote, so a single report must contain that text
    // exactly once.
    for (size_t at = log.find(broken); at != std::string::npos; at = log.find(broken, at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1u) << log;
    // The timeline goes on around it: the next key frame ran on every pass.
    EXPECT_GE(script_->GetGlobalNumber("Ticks"), 5.0);
    EXPECT_TRUE(instance_->IsPlaying());
}

TEST_F(LuaKeyFrameTest, TheTimelineNameReachesLuaAsTyped) {
    // A quote or backslash in a name must neither break the key frame's text nor run as Lua.
    for (const char* name : {"it's", "back\\slash", "x' ; gRan = 1 ; --"}) {
        SCOPED_TRACE(name);
        auto timeline = std::make_shared<TKeyFramedAnimation>(name, 50);
        ASSERT_TRUE(
            timeline->GetKeyFrames().PushBack(Key(K::kLua, 0, 0, "gName = thisAnim.current.a")));
        ASSERT_TRUE(timeline->GetKeyFrames().PushBack(Show(0, 100)));
        Start(timeline);
        AdvanceTo(0);
        // gName keeps its value from one name to the next, but as the names differ, a key frame
        // that failed to run would leave the wrong one here.
        EXPECT_EQ(std::string(script_->GetGlobalString("gName").c_str()), name);
        EXPECT_EQ(script_->GetGlobalNumber("gRan"), 0.0);
    }
}

TEST_F(LuaKeyFrameTest, TheInstanceEntryLivesAsLongAsTheInstance) {
    Start(Timeline({Key(K::kLua, 0, 0, "thisAnim.seen = thisAnim.current.kf + 1"), Show(0, 100)}));
    // The key is kept in a local because it is needed after the instance is gone.
    const str key = instance_->GetLuaKey();
    EXPECT_FALSE(HasEntry(key));
    // The entry is made when the first Lua key frame runs, not when the instance is created. That
    // key frame has index 0, so seen becomes 1.
    AdvanceTo(0);
    ASSERT_TRUE(HasEntry(key));
    const std::string read = "gSeen = gAnimData[ '" + std::string(key.View()) + "' ].seen";
    EXPECT_EQ(script_->DoLuaString(read.c_str()), 0);
    EXPECT_EQ(script_->GetGlobalNumber("gSeen"), 1.0);
    // This is the last handle, so the instance ends here and takes its entry with it.
    instance_.reset();
    EXPECT_FALSE(HasEntry(key));
}

}  // namespace
}  // namespace animtex_test
