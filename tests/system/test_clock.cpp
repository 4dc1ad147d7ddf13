/*
 * Checks how TClock counts running, paused and set time against a timer moved by hand, so the
 * expected milliseconds are exact. A test that measures time builds its TManualTimer first, then
 * the clock, and alternates Advance with calls on the clock. The timer source and its count are
 * shared by the whole program, so two TManualTimer objects must not overlap: the first one
 * destroyed would put the default source back under the other.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ManualTimer.h"
#include "core/anim/Clock.h"

namespace VR50 {
namespace {

using test::TManualTimer;

TEST(Clock, StandsAtZeroUntilFirstResume) {
    TManualTimer timer;
    TClockHandle clock = TClock::Create();
    EXPECT_TRUE(clock->IsPaused());
    timer.Advance(700);
    EXPECT_EQ(clock->GetTime(), 0);

    clock->Resume();
    EXPECT_EQ(clock->GetTime(), 0) << "counts from its first Resume, not from construction";
    timer.Advance(100);
    EXPECT_EQ(clock->GetTime(), 100);
    clock->Resume();  // running already: no effect
    timer.Advance(5);
    EXPECT_EQ(clock->GetTime(), 105);
}

TEST(Clock, PauseFreezesAndResumeContinuesFromPausedTime) {
    TManualTimer timer;
    TClockHandle clock = TClock::Create();
    clock->Resume();
    timer.Advance(250);
    EXPECT_FALSE(clock->Pause());
    timer.Advance(200);
    EXPECT_TRUE(clock->Pause()) << "a second Pause reports that the clock was paused";
    timer.Advance(300);
    EXPECT_EQ(clock->GetTime(), 250) << "the second Pause kept the first paused time";

    clock->Resume();
    EXPECT_EQ(clock->GetTime(), 250);
    timer.Advance(40);
    EXPECT_EQ(clock->GetTime(), 290) << "the 500 ms paused are not counted";

    // Pauses add up.
    EXPECT_FALSE(clock->Pause());
    timer.Advance(1000);
    clock->Resume();
    timer.Advance(10);
    // 250 + 40 + 10 = 300: the 500 ms and the 1000 ms spent paused are both left out.
    EXPECT_EQ(clock->GetTime(), 300);
}

TEST(Clock, SetTimeKeepsThePausedState) {
    TManualTimer timer;
    TClockHandle clock = TClock::Create();
    clock->Resume();
    timer.Advance(50);
    (void)clock->Pause();

    clock->SetTime(1000);
    EXPECT_TRUE(clock->IsPaused());
    timer.Advance(400);
    EXPECT_EQ(clock->GetTime(), 1000);
    clock->Resume();
    timer.Advance(30);
    // Only the 30 ms after Resume are added to 1000; the 400 ms before it passed while paused.
    EXPECT_EQ(clock->GetTime(), 1030);

    // Running: counts on from the new time, earlier pauses forgotten.
    clock->SetTime(-200);
    timer.Advance(70);
    EXPECT_EQ(clock->GetTime(), -130);
}

TEST(Clock, SetTimeBeforeFirstResumeIsReplacedByTheStart) {
    TManualTimer timer;
    TClockHandle clock = TClock::Create();
    // The set time shows while the clock still stands, but it does not survive the first Resume.
    clock->SetTime(500);
    EXPECT_EQ(clock->GetTime(), 500);
    clock->Resume();
    EXPECT_EQ(clock->GetTime(), 0) << "the first Resume starts the clock at 0";
}

TEST(Clock, StopThenResumeRestartsFromZero) {
    TManualTimer timer;
    TClockHandle clock = TClock::Create();
    clock->Resume();
    timer.Advance(900);
    clock->Stop();
    EXPECT_TRUE(clock->IsPaused());
    // Stop leaves the clock started yet paused, so the two queries are not opposites of each
    // other.
    EXPECT_TRUE(clock->IsStarted());
    EXPECT_EQ(clock->GetTime(), 0);
    timer.Advance(600);
    EXPECT_EQ(clock->GetTime(), 0);
    clock->Resume();
    timer.Advance(25);
    EXPECT_EQ(clock->GetTime(), 25);
}

TEST(Clock, RunsAcrossTheWrapOfTheTimer) {
    // Starts 50 ticks below the largest unsigned value. Elapsed time must come out modulo 2^32: 69
    // - (UINT_MAX - 50) = 120.
    TManualTimer timer(UINT_MAX - 50);
    TClockHandle clock = TClock::Create();
    clock->Resume();
    timer.Advance(120);  // the engine timer wraps to 69
    EXPECT_EQ(clock->GetTime(), 120);
    (void)clock->Pause();
    timer.Advance(1000);
    clock->Resume();
    timer.Advance(5);
    EXPECT_EQ(clock->GetTime(), 125);
}

TEST(Clock, IdentityAndHandle) {
    TClockHandle clock = TClock::Create();
    EXPECT_STREQ(clock->GetClassName(), "TClock");
    EXPECT_TRUE(clock->IsKindOf(TClock::ClassId()));
    EXPECT_TRUE(clock->IsClass(TClock::ClassId()));
    EXPECT_FALSE(clock->IsKindOf(nullptr));
    EXPECT_EQ(clock->shared_from_this(), clock) << "a clock hands out handles to itself";
}

TEST(PlatformTimer, DefaultSourceIsRestored) {
    {
        TManualTimer timer(0xf0000000u);
        EXPECT_EQ(GetPlatformTimer(), 0xf0000000u);
    }
    const unsigned first = GetPlatformTimer();
    // Would fail if the manual source, which stood at exactly 0xf0000000, were still installed.
    EXPECT_LT(first, 0xf0000000u) << "the default timer counts from its first reading";
    EXPECT_GE(GetPlatformTimer(), first) << "the default timer never runs backwards";
}

}  // namespace
}  // namespace VR50
