// The plant's hearts: start value and pace, pausing, the loss of the plant, and the heart meter
// itself.
#include <climits>
#include <cmath>
#include <limits>

#include "PlantTestSupport.h"
#include "game/entity/KGameState.h"
#include "game/garden/KHeartMeter.h"

namespace plant_test {
namespace {

// Runs the level until the pot blows its plant away; false when it never does.
bool RunUntilBlown(Garden& garden, int limitMs) {
    // The count is tested before each 10 ms tick, so the run stops right after the tick that blew
    // the plant away, and the caller can time what follows from there.
    for (int t = 0; t < limitMs && garden.pot->blown == 0; t += 10) garden.run(10);
    return garden.pot->blown > 0;
}

TEST(PlantHeartsTest, StartHeartsAndTheColourStreak) {
    struct Case {
        int startHearts;
        int streak;
        float hearts;
    };
    // A streak of 2 lifts 3 hearts to 4, while a streak of 1 adds nothing. The result stays within
    // the five hearts of the meter, so 5 hearts with a streak of 3 remain 5.
    const Case cases[] = {{3, 2, 4.0f}, {3, 1, 3.0f}, {3, 0, 3.0f}, {5, 3, 5.0f}, {0, 2, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startHearts << " hearts, streak " << c.streak);
        Garden garden;
        // Set before sowing, because sow() builds the plant and runs its setup, and the starting
        // hearts are checked straight afterwards without a tick.
        garden.pot->colorStreak = c.streak;
        auto plant = garden.sow({}, 30000, c.startHearts);
        EXPECT_FLOAT_EQ(plant->getHearts(), c.hearts);
        EXPECT_EQ(plant->getHeartMeter()->getHeartTime(), 30000);
        EXPECT_TRUE(garden.onMap(plant->getHeartsHolder()));
        EXPECT_EQ(plant->getHeartsHolder()->getDepth(), plant->getSortDepth() + 120);
        EXPECT_EQ(plant->getHeartMeter()->getParent(), plant->getHeartsHolder());
    }
}

TEST(PlantHeartsTest, HeartsStartPausedAndRunOnlyWhileARequestIsShown) {
    Garden garden;
    // The meter moves in 160 ms steps, so at 1600 ms a heart each step takes a tenth of a heart.
    auto plant = garden.sow({{KPlant::kWater, 5000}, {KPlant::kTalk, 5000}}, 1600, 5);
    EXPECT_FALSE(plant->areHeartsRunning());
    garden.run(4900);
    EXPECT_FLOAT_EQ(plant->getHearts(), 5.0f);
    // 4900 + 200 = 5100 ms, just past the 5000 ms delay of the water request.
    garden.run(200);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_TRUE(plant->areHeartsRunning());
    // Five steps of 160 ms fit into 800 ms, enough for a visible loss while several hearts remain.
    garden.run(800);
    EXPECT_LT(plant->getHearts(), 5.0f);
    // The answer pauses them until the next request.
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    const float answered = plant->getHearts();
    EXPECT_FALSE(plant->areHeartsRunning());
    // The second delay counts from the answer, so 4900 ms later the talk request is still hidden
    // and the hearts must not have moved.
    garden.run(4900);
    EXPECT_FLOAT_EQ(plant->getHearts(), answered);
    garden.run(200);
    EXPECT_TRUE(plant->areHeartsRunning());
    // Done: they pause for good.
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    ASSERT_TRUE(plant->isDone());
    const float done = plant->getHearts();
    // At 1600 ms a heart, 10000 ms would empty even a full meter of five, so a meter left running
    // could not go unnoticed.
    garden.run(10000, 100);
    EXPECT_FLOAT_EQ(plant->getHearts(), done);
}

TEST(PlantHeartsTest, LevelOnesTutorialHoldsTheHeartsEvenWhenTheyRun) {
    Garden garden;
    garden.stage->level = 1;
    garden.stage->tutorial = true;
    auto plant = garden.sow({{KPlant::kWater, 0}}, 1600, 5);
    garden.run(20);
    // State 0 is the running state. It is forced here because showing a request in the tutorial
    // does not start the hearts, and the test needs to see the hold itself at work.
    plant->getHeartMeter()->getGameState()->setState(0);
    // Without the hold, 3000 ms at 1600 ms a heart would cost nearly two hearts.
    garden.run(3000);
    EXPECT_FLOAT_EQ(plant->getHearts(), 5.0f);
}

TEST(PlantHeartsTest, APlantWhoseHeartsRunOutIsBlownAwayHalfASecondLater) {
    Garden garden;
    // One heart of 320 ms lasts two 160 ms steps once the request is shown, so the loss comes well
    // within the 2000 ms limit.
    auto plant = garden.sow({{KPlant::kWater, 0}}, 320, 1);
    ASSERT_TRUE(RunUntilBlown(garden, 2000));
    EXPECT_FLOAT_EQ(plant->getHearts(), 0.0f);
    // The plant stops; the pot takes it after 500 ms, as lost.
    EXPECT_EQ(plant->getGameState()->getCurrent(), 1);
    // RunUntilBlown stopped at the loss, so 480 ms stay below the 500 ms wait and the 30 ms after
    // them cross it.
    garden.run(480);
    EXPECT_TRUE(garden.pot->removals.empty());
    garden.run(30);
    // Comparing the whole list proves both that the plant was removed as lost and that it was
    // removed just once.
    EXPECT_EQ(garden.pot->removals, std::vector<bool>{true});
    EXPECT_EQ(garden.pot->plant, nullptr);
    // The local pointer keeps the plant alive after the pot has dropped it, so its place on the
    // map and its two holders can still be checked.
    EXPECT_FALSE(garden.onMap(plant));
    EXPECT_FALSE(garden.onMap(plant->getHeartsHolder()));
    EXPECT_FALSE(garden.onMap(plant->getRequestHolder()));
    EXPECT_EQ(garden.pot->blown, 1);
}

TEST(PlantHeartsTest, AFinishedPlantIsNeverBlownAway) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 0}}, 320, 1);
    garden.run(20);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    ASSERT_TRUE(plant->isDone());
    // Even when something empties the meter of a finished plant.
    plant->getHeartMeter()->setHearts(0.0f);
    // Sets the meter running again, so that neither its paused state nor the value alone can
    // explain why nothing happens.
    plant->getHeartMeter()->getGameState()->setState(0);
    // Four times the 500 ms between the loss and the removal, so a delayed removal would show up
    // as well.
    garden.run(2000);
    EXPECT_EQ(garden.pot->blown, 0);
    EXPECT_TRUE(garden.pot->removals.empty());
}

TEST(PlantHeartsTest, TakingHeartsLeavesATenthAndTheLossNeedsTime) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 0}}, 1600, 2);
    // Taking more than the plant has stops at 0.1 hearts instead of 0. The meter therefore never
    // reaches its end here, and the pot is not told of a loss.
    plant->removeHearts(10.0f);
    EXPECT_NEAR(plant->getHearts(), 0.1f, 1e-5f);
    EXPECT_EQ(garden.pot->blown, 0);
    plant->setHearts(2.5f);
    EXPECT_FLOAT_EQ(plant->getHearts(), 2.5f);
    plant->increaseHearts(1.0f, false);
    EXPECT_FLOAT_EQ(plant->getHearts(), 3.5f);
    plant->removeHearts(10.0f);
    // The request has no delay, so these ticks show it and start the hearts, which were paused
    // since sowing.
    garden.run(20);
    // A tenth of a heart at 1600 ms a heart: one 160 ms step.
    EXPECT_TRUE(RunUntilBlown(garden, 400));
}

TEST(PlantHeartsTest, TheLossCallbackHoldsNeitherPlantNorPot) {
    std::shared_ptr<KHearts> meter;
    std::weak_ptr<KPlant> weakPlant;
    std::weak_ptr<FakePot> weakPot;
    {
        Garden garden;
        auto plant = garden.sow({{KPlant::kWater, 0}}, 320, 1);
        // The meter is the one object kept beyond the block. If its callback owned the plant or
        // the pot, that ownership would keep them alive and the weak pointers below would not
        // expire.
        meter = plant->getHeartMeter();
        weakPlant = plant;
        weakPot = garden.pot;
    }
    EXPECT_TRUE(weakPlant.expired());
    EXPECT_TRUE(weakPot.expired());
    // Emptying the meter afterwards reaches nobody.
    meter->setHearts(0.0f);
    EXPECT_FLOAT_EQ(meter->getHearts(), 0.0f);
}

TEST(PlantHeartsTest, APlantOutlivingItsPotLosesItsHeartsQuietly) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 0}}, 320, 1);
    // The map owns its children too, so the pot must leave it before garden.pot.reset() can
    // release the last reference the test knows of.
    garden.map->removeChild(garden.pot);
    garden.pot->plant.reset();
    garden.pot.reset();
    plant->getHeartMeter()->setHearts(0.0f);
    // No tick has run since sowing, so even the request without delay was not shown and the state
    // is still the first one. Emptying the meter must leave it so.
    EXPECT_EQ(plant->getState(), KPlant::stCreated);
}

TEST(PlantHeartsTest, RestoringThePaceNeedsAPaceChange) {
    Garden garden;
    auto plant = garden.sow({}, 4000, 5);
    // Changes the meter directly, behind the plant's back. Restoring must then leave 500 alone
    // instead of writing back the 4000 from the definition.
    plant->getHeartMeter()->setHeartTime(500.0f);
    plant->restoreHeartPace();
    // No pest changed the pace: nothing to restore.
    EXPECT_EQ(plant->getHeartMeter()->getHeartTime(), 500);
}

// ---- the meter ----

std::vector<float> Values(const KHearts& meter) {
    // A bar's value is the drained part of its heart: 0 is full and 1 is empty.
    std::vector<float> values;
    for (int i = 0; i < meter.getBarCount(); ++i) values.push_back(meter.getBar(i)->getValue());
    return values;
}

TEST(HeartMeterTest, SettingHeartsFillsBarsFromTheLeft) {
    struct Case {
        float hearts;
        std::vector<float> values;
        int current;
        float read;
    };
    // The current bar is the last one with anything left: 2.5 hearts give bar 2, but exactly 2.0
    // give bar 1, since bar 2 is empty. Values outside 0 to 5 are clamped, and an empty meter
    // still names bar 0.
    const Case cases[] = {
        {2.5f, {0, 0, 0.5f, 1, 1}, 2, 2.5f}, {2.0f, {0, 0, 1, 1, 1}, 1, 2.0f},
        {7.0f, {0, 0, 0, 0, 0}, 4, 5.0f},    {5.0f, {0, 0, 0, 0, 0}, 4, 5.0f},
        {0.1f, {0.9f, 1, 1, 1, 1}, 0, 0.1f}, {0.0f, {1, 1, 1, 1, 1}, 0, 0.0f},
        {-3.0f, {1, 1, 1, 1, 1}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hearts);
        KHearts meter(5);
        meter.setHearts(c.hearts);
        const std::vector<float> values = Values(meter);
        for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-5f);
        EXPECT_EQ(meter.getCurrent(), c.current);
        EXPECT_NEAR(meter.getHearts(), c.read, 1e-5f);
        // Only the current heart runs; an empty meter has none running.
        for (int i = 0; i < 5; ++i) {
            const bool running = meter.getBar(i)->getGameState()->getCurrent() == 0;
            // The index alone is not enough: at 0 hearts bar 0 is current although it does not
            // run.
            EXPECT_EQ(running, i == c.current && c.read > 0.0f) << "bar " << i;
        }
    }
}

TEST(HeartMeterTest, AddingNeverEmptiesTheMeter) {
    KHearts meter(5);
    meter.setHearts(3.0f);
    // Unlike setHearts, which accepts 0, a negative addition stops at 0.1 hearts.
    meter.addHearts(-10.0f);
    EXPECT_NEAR(meter.getHearts(), 0.1f, 1e-5f);
    EXPECT_NEAR(meter.getBar(0)->getValue(), 0.9f, 1e-5f);
    EXPECT_EQ(meter.getCurrent(), 0);
    // The addition crosses a bar: 0.1 + 1.5 = 1.6 fills bar 0 and leaves the rest in bar 1.
    meter.addHearts(1.5f);
    EXPECT_NEAR(meter.getHearts(), 1.6f, 1e-5f);
}

TEST(HeartMeterTest, AFreshMeterDrainsAHeartInNineteenSteps) {
    // No setHeartTime: the meter starts with its own 3000 ms a heart.
    KHearts meter(5);
    meter.setHearts(5.0f);
    EXPECT_EQ(meter.getHeartTime(), 3000);
    // 18 steps of 160 ms are 2880 ms, so 0.04 of the heart is left. The 19th reaches 3040 ms and
    // ends it; the 40 ms too many are not taken from the next heart.
    for (int i = 0; i < 18; ++i) meter.update(KHearts::kStepInterval);
    EXPECT_EQ(meter.getCurrent(), 4);
    EXPECT_GT(meter.getHearts(), 4.0f);
    meter.update(KHearts::kStepInterval);
    EXPECT_EQ(meter.getCurrent(), 3);
    EXPECT_FLOAT_EQ(meter.getHearts(), 4.0f);
    // Steps are whole: 159 ms more moves nothing, one more does.
    meter.update(159);
    EXPECT_FLOAT_EQ(meter.getHearts(), 4.0f);
    meter.update(1);
    EXPECT_LT(meter.getHearts(), 4.0f);
}

TEST(HeartMeterTest, ThePausedMeterKeepsItsHearts) {
    KHearts meter(5);
    meter.setHearts(2.0f);
    // With 2.0 hearts bar 1 is the current one, so stopping this single bar stops the whole meter.
    meter.getBar(1)->getGameState()->setState(1);
    meter.update(5000);
    EXPECT_FLOAT_EQ(meter.getHearts(), 2.0f);
}

TEST(HeartMeterTest, TheFirstHeartsEndRunsTheCallbackOnce) {
    KHearts meter(5);
    int calls = 0;
    meter.setHeartTime(320.0f);
    // A single heart makes bar 0 current, so its end is the end of the meter. At 320 ms it takes
    // exactly two steps.
    meter.setHearts(1.0f);
    meter.setOnFirstFull([&] { ++calls; });
    meter.update(160);
    EXPECT_EQ(calls, 0);
    meter.update(160);
    EXPECT_EQ(calls, 1);
    // Further time on an empty meter must not report the end again.
    for (int i = 0; i < 10; ++i) meter.update(160);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(meter.getHearts(), 0.0f);
}

TEST(HeartMeterTest, HeartTimesAreClampedAndKeepDrainedParts) {
    struct Case {
        float ms;
        int stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting NaN or 1e20 to int is undefined in C++, so the limits have to apply before the
    // conversion. Fractions are cut off: 3000.7 is stored as 3000.
    const Case cases[] = {{0.0f, KHearts::kMinHeartTime},  {-500.0f, KHearts::kMinHeartTime},
                          {nan, KHearts::kMinHeartTime},   {3000.7f, 3000},
                          {1e20f, KHearts::kMaxHeartTime}, {160.0f, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        KHearts meter(5);
        meter.setHearts(5.0f);
        meter.setHeartTime(c.ms);
        EXPECT_EQ(meter.getHeartTime(), c.stored);
        meter.update(KHearts::kStepInterval);
        // One step takes at most one heart, whatever the pace. The shortest times reach exactly 4,
        // and at the longest the loss may be too small for a float to show, so both bounds are
        // inclusive.
        EXPECT_LE(meter.getHearts(), 5.0f);
        EXPECT_GE(meter.getHearts(), 4.0f);
    }
    // A time of 0 drains a heart in one step, not at once and not never.
    KHearts quick(5);
    quick.setHearts(5.0f);
    quick.setHeartTime(0.0f);
    quick.update(159);
    EXPECT_FLOAT_EQ(quick.getHearts(), 5.0f);
    quick.update(1);
    EXPECT_FLOAT_EQ(quick.getHearts(), 4.0f);

    // A new pace: a half-drained heart keeps its half and drains the rest at the new rate.
    KHearts half(5);
    half.setHearts(2.5f);
    half.setHeartTime(1280.0f);
    EXPECT_NEAR(half.getBar(2)->getValue(), 0.5f, 1e-5f);
    // At 1280 ms a heart takes eight steps, so the remaining half takes four. Three steps bring
    // the bar from 0.5 to 0.875, and the fourth ends it.
    for (int i = 0; i < 3; ++i) half.update(160);
    EXPECT_EQ(half.getCurrent(), 2);
    half.update(160);
    EXPECT_EQ(half.getCurrent(), 1);
    EXPECT_FLOAT_EQ(half.getBar(2)->getValue(), 1.0f);
}

// A huge caterpillar time arms a timer that never fires in a level's time.
TEST(PlantTimeTest, HugeCaterpillarTimeNeverFires) {
    Garden garden;
    // The value is in seconds. As milliseconds it no longer fits an int, and a wrapped negative
    // time could let the attack start at once.
    SetGlobal("timeTakesCater", "2147483647");
    auto plant = garden.sow({{KPlant::kWater, 600000}});
    plant->addCaterpillarRequest();
    // Shows the warning directly, as the water request would wait ten minutes; the warning's
    // showing is what starts the caterpillar time.
    plant->showNextRequest(false);
    garden.run(2000, 100);
    EXPECT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_FALSE(plant->findChild("cater", -1));
}

}  // namespace
}  // namespace plant_test
