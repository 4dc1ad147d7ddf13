// The won level's outro clock on the entity that carries the level's end effects: one clock at a
// time, and its run ends with the callback whether or not there is a clock to fill.
#include <gtest/gtest.h>

#include <memory>

#include "game/entity/KEntityUpdate.h"
#include "game/level/KSimulatorClock.h"
#include "game/stage/KTutorialEffects.h"

namespace {

int CountOutroClocks(const std::shared_ptr<KEntityUpdate>& owner) {
    int count = 0;
    for (const auto& [depth, child] : *owner->getChildren()) {
        (void)depth;
        if (std::dynamic_pointer_cast<KSimulatorClock>(child)) ++count;
    }
    return count;
}

TEST(OutroClock, ASecondClockReplacesTheFirst) {
    auto owner = std::make_shared<KEntityUpdate>();
    KTutorialEffects::showOutroClock(owner, 0.25f);
    const auto first = KTutorialEffects::findOutroClock(owner);
    ASSERT_TRUE(first);
    KTutorialEffects::showOutroClock(owner, 0.5f);
    owner->update(1);
    const auto second = KTutorialEffects::findOutroClock(owner);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FLOAT_EQ(second->getValue(), 0.5f);
    EXPECT_EQ(CountOutroClocks(owner), 1) << "the earlier clock would be drawn under the new one";
}

TEST(OutroClock, TheRunEndsWithItsCallbackWithOrWithoutAClock) {
    struct Case {
        const char* name;
        bool clock;
        int ms;
    };
    const Case cases[] = {
        {"clock", true, 300},
        {"no clock", false, 300},
        {"no time", true, 0},
        {"no clock, no time", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<KEntityUpdate>();
        if (c.clock) KTutorialEffects::showOutroClock(owner, 0.25f);
        int calls = 0;
        KTutorialEffects::runOutroClock(
            owner, [&calls] { ++calls; }, c.ms);
        int elapsed = 0;
        while (calls == 0 && elapsed < 2000) {
            owner->update(1);
            ++elapsed;
        }
        EXPECT_EQ(calls, 1);
        // Its time, within a tick (a timer fires on the update after it is due); no time at all
        // still takes an update.
        EXPECT_GE(elapsed, c.ms > 0 ? c.ms : 1);
        EXPECT_LE(elapsed, c.ms + 2);
        owner->update(500);
        EXPECT_EQ(calls, 1) << "once";
        if (c.clock) {
            EXPECT_FLOAT_EQ(KTutorialEffects::findOutroClock(owner)->getValue(), 1.0f);
        }
    }
}

}  // namespace
