// The countdown: when it runs out, time given back, the countdown that is not started, the
// fraction done, pausing and restarting.
#include <gtest/gtest.h>

#include <memory>

#include "game/entity/KEntityUpdate.h"
#include "game/hud/KProgress.h"

namespace {

// Drives a countdown through a small update tree and checks the time left, the callback count and
// the state number. Ticks go in at the root and reach the countdown as its child, while some tests
// call advance on it directly to hit exact times. The callback adds to a counter in the fixture
// through a captured this, so the fixture must stay where it was built and not be copied or moved.
// The tests see state 0 as counting, 1 as paused and 2 as run out.
struct Clock {
    std::shared_ptr<KEntityUpdate> root = std::make_shared<KEntityUpdate>();
    std::shared_ptr<KProgress> countdown;
    int done = 0;

    explicit Clock(int duration) {
        countdown = std::make_shared<KProgress>(duration, [this] { ++done; });
        root->addChild(countdown, 0);
    }
};

TEST(Countdown, ASecondOfSixteenMillisecondTicksEndsOnTheSixtyThirdTick) {
    Clock clock(1000);
    int endedOn = 0;
    // Seventeen ticks follow the ending one, so a callback that fired on every later tick would
    // push the count past 1.
    for (int tick = 1; tick <= 80; ++tick) {
        clock.root->update(16);
        if (clock.done == 1 && endedOn == 0) endedOn = tick;
        if (tick == 62) {
            // 992 ms: still counting.
            EXPECT_EQ(clock.countdown->getRemaining(), 8);
            EXPECT_EQ(clock.done, 0);
        }
    }
    // 63 x 16 = 1008 > 1000; the count is pinned at the end and the callback ran once.
    EXPECT_EQ(endedOn, 63);
    EXPECT_EQ(clock.done, 1);
    EXPECT_EQ(clock.countdown->getRemaining(), 0);
    EXPECT_EQ(clock.countdown->getGameState()->getCurrent(), 2);
}

TEST(Countdown, LandingExactlyOnTheEndCallsNothingYet) {
    Clock clock(1000);
    clock.countdown->advance(1000);
    EXPECT_EQ(clock.done, 0);
    EXPECT_EQ(clock.countdown->getRemaining(), 0);
    EXPECT_FLOAT_EQ(clock.countdown->getFractionDone(), 1.0f);
    // The end is reached only when the count exceeds the duration: 1000 of 1000 leaves 0 and stays
    // quiet, and 1001 fires.
    clock.countdown->advance(1);
    EXPECT_EQ(clock.done, 1);
}

TEST(Countdown, NegativeAdvanceGivesTimeBackButNeverBelowZero) {
    struct Case {
        int elapsed;
        int advance;
        int remaining;
    };
    const Case cases[] = {
        {3000, -5000, 60000},  // more back than counted: the count stops at 0
        {3000, -1000, 58000},
        {0, -16, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " then " << c.advance);
        Clock clock(60000);
        clock.countdown->advance(c.elapsed);
        // Worked for the second case: 3000 - 1000 leaves 2000 counted, so 60000 - 2000 = 58000
        // remain.
        clock.countdown->advance(c.advance);
        EXPECT_EQ(clock.countdown->getRemaining(), c.remaining);
        EXPECT_EQ(clock.done, 0);
    }
}

TEST(Countdown, FractionDone) {
    struct Case {
        int duration;
        int elapsed;
        float fraction;
    };
    const Case cases[] = {
        {60000, 15000, 0.25f},
        {60000, 0, 0.0f},
        {60000, 60000, 1.0f},
        {3, 1, 1.0f / 3.0f},
        // No time to count: done, never a division by zero.
        {0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " of " << c.duration);
        // No callback is needed, as no case counts past its duration.
        KProgress countdown(c.duration, nullptr);
        countdown.advance(c.elapsed);
        EXPECT_FLOAT_EQ(countdown.getFractionDone(), c.fraction);
    }
}

TEST(Countdown, DurationMinusOneWaitsForARestart) {
    Clock clock(-1);
    EXPECT_EQ(clock.countdown->getRemaining(), -1);
    EXPECT_FLOAT_EQ(clock.countdown->getFractionDone(), 1.0f);
    for (int tick = 0; tick < 10; ++tick) clock.root->update(16);
    EXPECT_EQ(clock.countdown->getRemaining(), -1);
    EXPECT_EQ(clock.done, 0);

    int restarted = 0;
    // The restart replaces the callback as well as the duration, which is why the first counter
    // still reads 0 below.
    clock.countdown->restart(100, [&restarted] { ++restarted; });
    for (int tick = 0; tick < 7; ++tick) clock.root->update(16);
    EXPECT_EQ(restarted, 1);  // 112 > 100 on the seventh tick
    EXPECT_EQ(clock.done, 0);
}

TEST(Countdown, APausedCountdownHoldsItsTime) {
    Clock clock(1000);
    for (int tick = 0; tick < 10; ++tick) clock.root->update(16);
    clock.countdown->getGameState()->setState(1);
    // These 1600 ms exceed the whole duration, so time leaking through the pause would end the
    // countdown. Before it 160 ms were counted, leaving 840.
    for (int tick = 0; tick < 100; ++tick) clock.root->update(16);
    EXPECT_EQ(clock.countdown->getRemaining(), 840);
    EXPECT_EQ(clock.done, 0);
    clock.countdown->getGameState()->setState(0);
    clock.root->update(16);
    EXPECT_EQ(clock.countdown->getRemaining(), 824);
}

TEST(Countdown, TheCallbackMayRestartTheCountdown) {
    auto root = std::make_shared<KEntityUpdate>();
    int laps = 0;
    std::shared_ptr<KProgress> countdown;
    // The function refers to itself and to the countdown by reference, so both are declared before
    // the countdown is built.
    std::function<void()> lap = [&] {
        if (++laps < 3) countdown->restart(32, lap);
    };
    countdown = std::make_shared<KProgress>(32, lap);
    root->addChild(countdown, 0);
    for (int tick = 0; tick < 20; ++tick) root->update(16);
    // Three laps of three ticks each; then it stays stopped.
    EXPECT_EQ(laps, 3);
    EXPECT_EQ(countdown->getGameState()->getCurrent(), 2);
}

}  // namespace
