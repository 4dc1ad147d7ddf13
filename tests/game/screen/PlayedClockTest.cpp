// The game's own time that the real-game runs wait on: frames fed to the clock at made-up times.
// A screen that changes nothing draws in a fraction of a millisecond, so a run's waits depend on
// the fractions adding up; a long frame counts no more than the logic takes from one frame.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "GameRunSupport.h"

namespace played_clock_test {

using game_run::PlayedClock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr milliseconds kMostPerFrame{80};

struct FrameRun {
    const char* name;
    int frames;
    microseconds each;
    milliseconds played;
};

void PrintTo(const FrameRun& run, std::ostream* out) {
    *out << run.name;
}

class PlayedClockFrames : public ::testing::TestWithParam<FrameRun> {};

TEST_P(PlayedClockFrames, CountsEveryFrameUpToTheMost) {
    const FrameRun& run = GetParam();
    PlayedClock clock(kMostPerFrame);
    PlayedClock::Clock::time_point now{};
    clock.Start(now);
    for (int i = 0; i < run.frames; ++i) {
        now += run.each;
        clock.Frame(now);
    }
    EXPECT_EQ(clock.Played().count(), run.played.count());
}

INSTANTIATE_TEST_SUITE_P(
    PlayedClock, PlayedClockFrames,
    ::testing::Values(
        FrameRun{"QuarterMillisecondFrames", 4000, microseconds(250), milliseconds(1000)},
        FrameRun{"FramesJustUnderTwoMilliseconds", 100, microseconds(1900), milliseconds(190)},
        FrameRun{"SixtyHertz", 60, microseconds(16667), milliseconds(1000)},
        FrameRun{"StarvedFrames", 10, microseconds(2000000), milliseconds(800)},
        FrameRun{"NoFrame", 0, microseconds(250), milliseconds(0)}),
    [](const ::testing::TestParamInfo<FrameRun>& frame) { return frame.param.name; });

TEST(PlayedClockStart, BeginsFromZeroAtItsTime) {
    PlayedClock clock(kMostPerFrame);
    PlayedClock::Clock::time_point now{};
    clock.Start(now);
    now += milliseconds(50);
    clock.Frame(now);
    ASSERT_EQ(clock.Played().count(), 50);
    // Time before the new start, however long, is not counted.
    now += std::chrono::seconds(30);
    clock.Start(now);
    EXPECT_EQ(clock.Played().count(), 0);
    now += microseconds(500);
    clock.Frame(now);
    now += microseconds(500);
    clock.Frame(now);
    EXPECT_EQ(clock.Played().count(), 1);
}

}  // namespace played_clock_test
