// The plant's state machine, its request offer to the gardener and its leaving the map.
#include <climits>

#include "PlantTestSupport.h"
#include "game/core/Milliseconds.h"
#include "game/entity/KGameState.h"
#include "game/garden/KHeartMeter.h"

namespace plant_test {
namespace {

// Drives plants sown into a test garden and checks when they finish, what they offer the gardener
// and what leaves the map with them. Most tests take one path: sow a script of requests with
// delays, run the garden until a request is current, answer it with doAction, then read the state,
// the offer or the map. Answering the last request finishes the plant. Globals and pot settings
// have to be in place before the call that depends on them.
TEST(PlantStateTest, OnlyTheTableMovesTheMachineAndOnlyStateTwoFinishesThePlant) {
    struct Case {
        int from;
        int event;
        int expected;
        bool done;
    };
    // Three rows change the state: 0 to 1, 1 back to 0, and 1 to 2, which alone finishes the
    // plant. Event 2 in state 0 does nothing, so state 1 cannot be skipped.
    const Case cases[] = {
        {0, 1, 1, false}, {1, 0, 0, false}, {1, 2, 2, true},  {0, 2, 0, false},
        {0, 0, 0, false}, {2, 0, 2, false}, {2, 1, 2, false}, {3, 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.from << " event " << c.event);
        Garden garden;
        auto plant = garden.sow({});
        // State 2 is reached through the table, as in play; the others directly.
        if (c.from == 2) {
            plant->getPlantState()->setState(1);
            plant->getPlantState()->sendEvent(2);
            ASSERT_TRUE(plant->isDone());
        } else {
            plant->getPlantState()->setState(c.from);
        }
        // A plant starting in state 2 is done before the event, so the old value is kept to count
        // only a new finish: {2, 1, 2, false} gives true && !true, which is false.
        const bool doneBefore = plant->isDone();
        plant->getPlantState()->sendEvent(unsigned(c.event));
        EXPECT_EQ(plant->getState(), c.expected);
        EXPECT_EQ(plant->isDone() && !doneBefore, c.done);
    }
}

TEST(PlantStateTest, AnEmptyScriptNeverFinishesByItself) {
    Garden garden;
    auto plant = garden.sow({});
    garden.run(5000, 100);
    EXPECT_EQ(plant->getState(), KPlant::stCreated);
    EXPECT_FALSE(plant->isDone());
    // Only the shovel is on offer, besides the beverage every plant takes.
    const auto offer = plant->getRequests(false);
    ASSERT_EQ(offer.size(), 2u);
    EXPECT_EQ(offer.front()->type, KPlant::kRemove);
    EXPECT_EQ(offer.back()->type, KPlant::kBeverage);
}

TEST(PlantStateTest, TheLastAnsweredRequestFinishesThePlant) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 100}, {KPlant::kTalk, 100}});
    // A run of 120 outlasts a delay of 100, so a request is current to be answered; the second one
    // needs its own run after the first answer.
    garden.run(120);
    ASSERT_EQ(plant->getState(), KPlant::stCaring);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    garden.run(120);
    ASSERT_EQ(plant->getCurrentRequest()->type, KPlant::kTalk);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    EXPECT_EQ(plant->getState(), KPlant::stDone);
    EXPECT_TRUE(plant->isDone());
    EXPECT_TRUE(plant->canGiveItem());
    EXPECT_EQ(plant->getShownFrame(), plant->getMaxGrowFrame());
    // The hearts are off the map and rest.
    EXPECT_FALSE(garden.onMap(plant->getHeartsHolder()));
    EXPECT_FALSE(plant->areHeartsRunning());
}

TEST(PlantStateTest, RemovalDurationTakesWholeSeconds) {
    struct Case {
        const char* seconds;
        int ms;
    };
    // Fractions are cut, not rounded: 2.9 gives 2000. The last row meets the upper limit, where
    // the integer division drops any part second of kMaxDelayMs.
    const Case cases[] = {
        {"1.5", 1000}, {"2.9", 2000}, {"", 0}, {"3", 3000}, {"1e9", kMaxDelayMs / 1000 * 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Garden garden;
        // Set before sowing, because the removal request is already active when sow returns.
        SetGlobal("timePlantRemove", c.seconds);
        auto plant = garden.sow({});
        const auto& active = plant->getActiveRequests();
        ASSERT_EQ(active.size(), 1u);
        EXPECT_EQ(active.front()->type, KPlant::kRemove);
        EXPECT_EQ(active.front()->getDuration(), c.ms);
        EXPECT_TRUE(active.front()->needsItem());
        EXPECT_FALSE(active.front()->isWorking());
    }
}

TEST(PlantOfferTest, ProtectionComesFirstWhileThePotNeedsItAndThePlantGrows) {
    Garden garden;
    SetGlobal("timeTakesSecureWind", "4");
    auto plant = garden.sow({{KPlant::kWater, 0}, {KPlant::kTalk, 0}});
    garden.run(20);
    garden.pot->protectionNeeded = true;
    auto offer = plant->getRequests(false);
    // Protection, removal, the current water request and the beverage. The talk request is not
    // offered while water is unanswered.
    ASSERT_EQ(offer.size(), 4u);
    auto it = offer.begin();
    EXPECT_EQ((*it)->type, KPlant::kWindProtection);
    EXPECT_EQ((*it)->getDuration(), 4000);
    EXPECT_FALSE((*it)->needsItem());
    EXPECT_TRUE((*it)->isWorking());
    EXPECT_EQ((*++it)->type, KPlant::kRemove);
    EXPECT_EQ((*++it)->type, KPlant::kWater);
    EXPECT_EQ((*++it)->type, KPlant::kBeverage);
    // Each call makes new requests of its own.
    EXPECT_NE(plant->getRequests(false).front(), offer.front());

    garden.pot->protectionNeeded = false;
    offer = plant->getRequests(false);
    ASSERT_EQ(offer.size(), 3u);
    EXPECT_EQ(offer.front()->type, KPlant::kRemove);

    // A finished plant is never protected.
    garden.pot->protectionNeeded = true;
    // Finishing takes both answers; the run between them lets the talk request become current. The
    // pot still asks for protection, yet removal now comes first.
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    garden.run(20);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    ASSERT_TRUE(plant->isDone());
    offer = plant->getRequests(false);
    EXPECT_EQ(offer.front()->type, KPlant::kRemove);
}

TEST(PlantOfferTest, LeavingTheMapTakesTheBubbleAndTheHearts) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 0}});
    garden.run(20);
    // Both must be on the map beforehand, or the checks after the removal would prove nothing.
    ASSERT_TRUE(garden.onMap(plant->getRequestHolder()));
    ASSERT_TRUE(garden.onMap(plant->getHeartsHolder()));
    plant->removeFromMap();
    EXPECT_FALSE(garden.onMap(plant->getRequestHolder()));
    EXPECT_FALSE(garden.onMap(plant->getHeartsHolder()));
    EXPECT_EQ(garden.pot->beesReleased, 1);
}

TEST(PlantOfferTest, TheWindReplacesThePlantThroughItsPot) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 0}});
    garden.run(20);
    plant->restartInPot();
    // The plant leaves the replacing to its pot but takes its own bubble and hearts off the map.
    EXPECT_EQ(garden.pot->replaced, 1);
    EXPECT_FALSE(garden.onMap(plant->getRequestHolder()));
    EXPECT_FALSE(garden.onMap(plant->getHeartsHolder()));
}

TEST(PlantOfferTest, ClicksGoToThePot) {
    Garden garden;
    auto plant = garden.sow({});
    EXPECT_FALSE(plant->onMouseDown(200, 300));
    EXPECT_FALSE(plant->dispatchMouseDown(200, 300));
    EXPECT_FALSE(plant->dispatchMouseMove(200, 300));
}

}  // namespace
}  // namespace plant_test
