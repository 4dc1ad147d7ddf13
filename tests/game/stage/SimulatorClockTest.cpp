// The level clock's counters: the hand follows the value, bonus pieces come in whole steps and
// shrink as the hand moves on unless held.
#include <gtest/gtest.h>

#include <memory>

#include "game/level/KSimulatorClock.h"

namespace {

std::shared_ptr<KSimulatorClock> MakeClock() {
    return std::make_shared<KSimulatorClock>(KSimulatorClock::Parts());
}

TEST(SimulatorClock, HandFollowsTheValueAndGetValueKeepsTheLastPositive) {
    struct Case {
        float value;
        float hand;
        float kept;  // getValue afterwards, starting from 0.25
    };
    // The hand runs 73 units over a level, so 0.5 puts it at 36.5. It takes zero and negative
    // values as they come, -0.1 giving -7.3, while getValue passes over both and still answers the
    // 0.25 set first.
    const Case cases[] = {
        {0.0f, 0.0f, 0.25f},   {0.5f, 36.5f, 0.5f},    {1.0f, 73.0f, 1.0f},
        {-0.1f, -7.3f, 0.25f}, {0.25f, 18.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto clock = MakeClock();
        EXPECT_EQ(clock->getHandPosition(), 0.0f);
        clock->setValue(0.25f);
        clock->setValue(c.value);
        EXPECT_FLOAT_EQ(clock->getHandPosition(), c.hand);
        EXPECT_EQ(clock->getValue(), c.kept);
        EXPECT_EQ(clock->getBonusCount(), 0.0f);
    }
}

TEST(SimulatorClock, BonusTimeComesInWholePiecesAndShrinksAsTheHandMoves) {
    auto clock = MakeClock();
    clock->setValue(20.0f / 73.0f);
    clock->addBonusTime(0.1f);
    // 0.1 of 73 units is 7.3, which gives 7 whole pieces, and the hand steps back by them from 20
    // to 13. The total stays 20, hand and bonus together.
    EXPECT_EQ(clock->getBonusCount(), 7.0f);
    EXPECT_FLOAT_EQ(clock->getHandPosition(), 13.0f);
    EXPECT_FLOAT_EQ(clock->getTotal(), 20.0f);
    clock->setValue(15.0f / 73.0f);
    // The hand goes from 13 to 15, and those 2 units come off the 7 pieces.
    EXPECT_FLOAT_EQ(clock->getBonusCount(), 5.0f);
    // A step past the bonus stops it at 0.
    clock->setValue(0.9f);
    EXPECT_EQ(clock->getBonusCount(), 0.0f);

    auto tiny = MakeClock();
    tiny->addBonusTime(0.001f);
    // 0.001 of 73 is far less than a piece, yet one whole piece is given, and it takes the hand
    // from 0 to below zero.
    EXPECT_EQ(tiny->getBonusCount(), 1.0f);
    EXPECT_EQ(tiny->getHandPosition(), -1.0f);
    EXPECT_FALSE(tiny->isBonusHeld());
}

TEST(SimulatorClock, AWholeLevelOfBonusHoldsTheBonusToTheEnd) {
    auto clock = MakeClock();
    clock->setValue(0.5f);
    clock->addBonusTime(1.0f);
    EXPECT_TRUE(clock->isBonusHeld());
    EXPECT_EQ(clock->getBonusCount(), 73.0f);
    clock->setValue(0.75f);
    clock->setValue(1.0f);
    // Held pieces do not shrink, though the hand has moved on to the end.
    EXPECT_EQ(clock->getBonusCount(), 73.0f);
    EXPECT_FLOAT_EQ(clock->getHandPosition(), 73.0f);
}

}  // namespace
