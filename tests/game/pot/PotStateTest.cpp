// The pot's state machine, the requests it offers in each state, its answers to the gardener, the
// soil preparation and its timing, soil uses, breaking, sowing and the plant it makes.
#include <cmath>
#include <limits>

#include "game/core/Milliseconds.h"
#include "game/core/SceneLoader.h"
#include "game/entity/KGameState.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KProgressBar.h"

namespace pot_test {
namespace {

using R = KPot;

// Puts a fresh pot into a state by the road of play (no direct state changes).
void Reach(Garden& garden, const std::shared_ptr<KPot>& pot, int state) {
    // A failed ASSERT or FAIL in here returns from Reach alone and the calling test runs on, so a
    // caller that depends on the state has to check it afterwards, as TransitionTable does.
    switch (state) {
        case KPot::stEmpty:
            return;
        case KPot::stPreparing:
            // No time is run after the soil goes in, so a pot whose record takes 4000 ms is still
            // preparing when Reach returns.
            ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
            return;
        case KPot::stSoilReady:
            garden.prepare(pot);
            return;
        case KPot::stPlanted:
            garden.prepare(pot);
            ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
            return;
        case KPot::stBroken:
            garden.prepare(pot);
            ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
            // The break has to be pending before the plant leaves: with no soil uses in the
            // record, removePlant would otherwise leave the pot empty instead of broken.
            pot->setBreakPending();
            pot->removePlant(false);
            return;
        default:
            FAIL() << "no road to state " << state;
    }
}

// Capacity moves just the right edges. For obstacle and stand rectangles that edge equals the
// capacity; for the click rectangle it goes 75, 130, 170. Left, top and bottom stay the same.
TEST(PotState, FreshPotAndTheShapeOfEachCapacity) {
    struct Case {
        int capacity;
        VR50::TRect obstacle;
        VR50::TRect stand;
        VR50::TRect click;
    };
    const Case cases[] = {
        {1, VR50::TRect(1, 3, 1, 5), VR50::TRect(0, 0, 1, 1), VR50::TRect(-10, 60, 75, 160)},
        {2, VR50::TRect(1, 3, 2, 5), VR50::TRect(0, 0, 2, 1), VR50::TRect(-10, 60, 130, 160)},
        {3, VR50::TRect(1, 3, 3, 5), VR50::TRect(0, 0, 3, 1), VR50::TRect(-10, 60, 170, 160)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Garden garden;
        auto pot = garden.addPot(c.capacity);
        EXPECT_EQ(pot->getState(), KPot::stEmpty);
        EXPECT_EQ(pot->getColor(), 5);
        EXPECT_EQ(pot->getColorStreak(), 1);
        EXPECT_EQ(pot->getPrepareSpeed(), 1.0f);
        EXPECT_EQ(pot->getPlantDefIndex(), -1);
        EXPECT_EQ(pot->getSoilUsesLeft(), 0);
        ASSERT_TRUE(pot->getSoilBar());
        EXPECT_FALSE(pot->getSoilBar()->isVisible());
        // The bar is a child of the stage, not of the pot, so it does not leave with the pot by
        // itself; APotThatGoesTakesItsSoilBarOffTheStage covers that.
        EXPECT_EQ(pot->getSoilBar()->getParent(), garden.stage);
        EXPECT_EQ(pot->getName(), VR50::str("pot1"));
        EXPECT_EQ(pot->getType(), 22);
        const VR50::TRect o = pot->getObstacleRect();
        EXPECT_EQ(VR50::TRect(o.left, o.top, o.right, o.bottom), c.obstacle);
        EXPECT_EQ(pot->getStandRect(), c.stand);
        EXPECT_EQ(pot->getClickRect(), c.click);
        // The pot stands at (200, 312), so the check position is 10 to the right and 70 down,
        // whatever the capacity.
        EXPECT_EQ(pot->getCheckPosition(), TVec2(210, 382));
    }
}

TEST(PotState, TransitionTable) {
    // Next state for every (state, event); -1 means "ignored": the state stays.
    const int table[5][5] = {
        // evClear evBreak evSoil evSeed evReuseSoil
        {-1, 3, 2, -1, 1},    // 0 empty
        {-1, -1, -1, 4, -1},  // 1 soil ready
        {-1, -1, 1, -1, -1},  // 2 preparing
        {0, -1, -1, -1, -1},  // 3 broken
        {0, -1, -1, -1, -1},  // 4 planted
    };
    // The loops use bare numbers as states and events, so the rows and columns must keep the order
    // of the KPot enumerators; renumbering those means reordering the table.
    for (int state = 0; state < 5; ++state) {
        for (int event = 0; event < 5; ++event) {
            SCOPED_TRACE(testing::Message() << "state " << state << " event " << event);
            Garden garden;
            auto pot = garden.addPot();
            Reach(garden, pot, state);
            // Stops the test here if Reach gave up part of the way; otherwise the event would be
            // tried on the wrong state.
            ASSERT_EQ(pot->getState(), state);
            // A sowing event needs the seed the gardener hands over.
            if (event == KPot::evSeed) pot->sow(0);
            // Sent straight to the state machine, past doAction, so that pairs no request would
            // produce are covered too.
            pot->getPotState()->sendEvent(unsigned(event));
            const int expected = table[state][event] < 0 ? state : table[state][event];
            EXPECT_EQ(pot->getState(), expected);
        }
    }
}

// The plain values of one request, copied out so that a test can compare them by index.
struct Offer {
    int type;
    int duration;
    bool working;
    bool needsItem;
};

// Keeps the order in which the pot lists its requests; RequestTable compares them position by
// position.
std::vector<Offer> Offers(const std::shared_ptr<KPot>& pot) {
    std::vector<Offer> offers;
    for (const auto& request : pot->getRequests(false)) {
        offers.push_back(
            {request->type, request->getDuration(), request->isWorking(), request->needsItem()});
    }
    return offers;
}

// What a pot offers depends on its state, on fertiliser already given and on a pending break. With
// soil ready there is one request of type 1 for each plant the record allows, here three.
TEST(PotState, RequestTable) {
    struct Case {
        const char* name;
        int state;
        bool fertilised;
        bool pending;
        std::vector<int> types;
    };
    const Case cases[] = {
        {"empty", KPot::stEmpty, false, false, {17, 3}},
        {"empty fertilised", KPot::stEmpty, true, false, {3}},
        {"preparing", KPot::stPreparing, false, false, {17}},
        {"soil ready", KPot::stSoilReady, false, false, {1, 1, 1}},
        {"planted", KPot::stPlanted, false, false, {}},
        {"broken", KPot::stBroken, false, false, {30}},
        {"broken, break still pending", KPot::stBroken, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Garden garden;
        // Set again for every case, because the Garden destructor clears the global values at the
        // end of each pass. The value is in seconds: "3" becomes the 3000 ms expected below.
        SetGlobal("timeTakesFixPot", "3");
        SetGlobal("fertilizeIncreasePer", "2");
        auto pot = garden.addPot();
        Reach(garden, pot, c.state);
        if (c.fertilised) {
            ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestFertilizer)));
        }
        // Breaking used up the flag that Reach had set, so it is raised a second time here; a
        // broken pot with the flag up offers no repair.
        if (c.pending) pot->setBreakPending();
        const std::vector<Offer> offers = Offers(pot);
        ASSERT_EQ(offers.size(), c.types.size());
        for (size_t i = 0; i < offers.size(); ++i) EXPECT_EQ(offers[i].type, c.types[i]);
        if (c.state == KPot::stBroken && !c.pending) {
            EXPECT_EQ(offers[0].duration, 3000);
            EXPECT_TRUE(offers[0].working);
            EXPECT_FALSE(offers[0].needsItem);
        }
        // The map's search for objects that want a carried item never finds a pot.
        EXPECT_TRUE(pot->getRequests(true).empty());
    }
}

// The record's plants are a list of flags by plant index: {true, false, true} offers subtypes 0
// and 2 and skips 1. The 2.5 seconds become 2500 ms.
TEST(PotState, SowingRequestsFollowTheRecordsPlantsAndPersist) {
    SetGlobal("timePlantSeed", "2.5");
    Garden garden;
    auto pot = garden.addPot(PotData(1, 1000, 0, {true, false, true}), TVec2(200, 312));
    garden.prepare(pot);
    const auto first = pot->getRequests(false);
    const auto second = pot->getRequests(false);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.front()->subtype, 0);
    EXPECT_EQ(first.back()->subtype, 2);
    // Compares pointers, not contents: a sowing request can be recognised by identity from one
    // call to the next.
    EXPECT_EQ(first.front(), second.front()) << "the same request objects every time";
    EXPECT_EQ(first.front()->getDuration(), 2500);
    EXPECT_TRUE(first.front()->isWorking());
    // Other requests are new on every call.
    Garden other;
    auto empty = other.addPot();
    // The last request of an empty pot is the soil one. Both temporary lists live until the
    // comparison is done, so two requests cannot share an address by reuse of memory.
    EXPECT_NE(empty->getRequests(false).back(), empty->getRequests(false).back());
}

// The answer and the state change are separate matters. Soil on a planted pot answers true and
// changes nothing, while request 17 on a preparing pot answers false and yet leaves the soil
// ready.
TEST(PotState, ActionTable) {
    struct Case {
        int state;
        int type;
        bool result;
        int next;
    };
    const Case cases[] = {
        {KPot::stEmpty, 3, true, KPot::stPreparing},
        {KPot::stPreparing, 3, true, KPot::stSoilReady},
        {KPot::stSoilReady, 3, true, KPot::stSoilReady},
        {KPot::stBroken, 3, true, KPot::stBroken},
        {KPot::stPlanted, 3, true, KPot::stPlanted},
        {KPot::stEmpty, 17, true, KPot::stEmpty},
        {KPot::stPreparing, 17, false, KPot::stSoilReady},
        {KPot::stSoilReady, 17, false, KPot::stSoilReady},
        {KPot::stSoilReady, 1, true, KPot::stPlanted},
        {KPot::stEmpty, 1, false, KPot::stEmpty},
        {KPot::stPlanted, 1, false, KPot::stPlanted},
        {KPot::stBroken, 30, true, KPot::stEmpty},
        {KPot::stEmpty, 30, false, KPot::stEmpty},
        {KPot::stSoilReady, 5, false, KPot::stSoilReady},
        {KPot::stPlanted, 9, false, KPot::stPlanted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " request " << c.type);
        Garden garden;
        SetGlobal("fertilizeIncreasePer", "2");
        auto pot = garden.addPot();
        Reach(garden, pot, c.state);
        // Subtype 0 matters to the sowing rows, where it names the plant to sow.
        EXPECT_EQ(pot->doAction(Garden::Request(c.type, 0)), c.result);
        EXPECT_EQ(pot->getState(), c.next);
        // A plant exists exactly when the pot ends up planted, so a refused seed must not leave
        // one behind.
        EXPECT_EQ(bool(pot->getPlant()), c.next == KPot::stPlanted);
    }
}

TEST(PotState, SoilPreparationFillsTheBarInTimePrepare) {
    Garden garden;
    auto pot = garden.addPot(1, 4000);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
    const auto bar = pot->getSoilBar();
    EXPECT_EQ(pot->getState(), KPot::stPreparing);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->getValue(), 0.0f);
    const sScenePlacement offset = SceneLoader::getInstance()->getPlacement("bar_pot");
    EXPECT_EQ(bar->getWorldPosition(),
              pot->getWorldPosition() + TVec2(float(offset.position_x), float(offset.position_y)));
    ASSERT_EQ(garden.stage->scores.size(), 1u);
    EXPECT_EQ(garden.stage->scores[0].kind, 0);
    EXPECT_EQ(garden.stage->scores[0].count, 1);
    // The soil is scored as soon as it goes in, 60 below the pot's position: 312 + 60 = 372.
    EXPECT_EQ(garden.stage->scores[0].position, TVec2(200, 372));
    EXPECT_FALSE(garden.stage->scores[0].withPot);

    // 249 ticks of 16 ms, the last whole tick before 4000 ms: 3984 / 4000 = 0.996 of the bar. The
    // two ticks that follow reach 4016 and cross the end.
    garden.run(3984);
    EXPECT_EQ(pot->getState(), KPot::stPreparing);
    EXPECT_NEAR(bar->getValue(), 0.996f, 0.005f);
    EXPECT_EQ(garden.stage->count("done_prepare_soil"), 0);
    garden.run(32);
    EXPECT_EQ(pot->getState(), KPot::stSoilReady);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(garden.stage->count("done_prepare_soil"), 1);
    EXPECT_EQ(garden.stage->player->soilDropChecks, 1);
    // Runs well past the end to show that a full bar does not report again on later ticks.
    garden.run(1000);
    EXPECT_EQ(garden.stage->count("done_prepare_soil"), 1) << "the bar ends once";
}

TEST(PotState, APotThatGoesTakesItsSoilBarOffTheStage) {
    // Taken off the map while its soil is worked in (the shop, the editor): no bar stays behind.
    Garden garden;
    auto pot = garden.addPot(1, 4000);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
    // Held weakly, since a shared pointer here would itself keep the bar alive and the last check
    // could not pass.
    const std::weak_ptr<KProgressBar> bar = pot->getSoilBar();
    ASSERT_EQ(bar.lock()->getParent(), garden.stage);
    garden.map->removeChild(pot);
    // The map's reference and the test's own must both go before the pot can be destroyed; the
    // tick after that lets the stage finish its update.
    pot.reset();
    garden.run(16);
    EXPECT_TRUE(bar.expired()) << "nothing holds the bar of a pot that is gone";
}

TEST(PotState, SoilOnAPreparingPotEndsItAtOnce) {
    Garden garden;
    auto pot = garden.addPot(1, 4000);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
    garden.run(100);
    // Only 100 of the 4000 ms have passed, so it is the second soil request and not the timer that
    // finishes the preparation.
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
    EXPECT_EQ(pot->getState(), KPot::stSoilReady);
    EXPECT_FALSE(pot->getSoilBar()->isVisible());
}

// The first filling sends "dragsoil" alone; the second sends it again together with "dragsoil2".
// The count is kept in a global value, not in the pot.
TEST(PotState, DragSoilTutorialEvents) {
    Garden garden;
    auto pot = garden.addPot(1, 0, 0);
    garden.prepare(pot);
    EXPECT_EQ(garden.stage->count("dragsoil"), 1);
    EXPECT_EQ(garden.stage->count("dragsoil2"), 0);
    EXPECT_EQ(KGameGlobal::getInt("dragsoil_tutorial", 0), 1);
    // With no soil uses the harvest empties the pot, which is what lets it be filled a second
    // time.
    garden.sowAndHarvest(pot, 0);
    garden.prepare(pot);
    EXPECT_EQ(garden.stage->count("dragsoil"), 2);
    EXPECT_EQ(garden.stage->count("dragsoil2"), 1);
}

// soilUses counts the plants after the first one, so a filling serves soilUses + 1 of them: with 2
// the pot is ready, ready, then empty.
TEST(PotState, SoilUsesCycles) {
    // State after each plant leaves, for a record's soilUses.
    struct Case {
        int soilUses;
        std::vector<int> afterEachPlant;
    };
    const Case cases[] = {
        {0, {0}},
        {1, {1, 0}},
        {2, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soilUses);
        Garden garden;
        auto pot = garden.addPot(1, 500, c.soilUses);
        garden.prepare(pot);
        for (size_t i = 0; i < c.afterEachPlant.size(); ++i) {
            SCOPED_TRACE(i);
            // Checked before each sowing, because a failed ASSERT inside sowAndHarvest would not
            // stop this loop.
            ASSERT_EQ(pot->getState(), KPot::stSoilReady);
            garden.sowAndHarvest(pot, 0);
            EXPECT_EQ(pot->getState(), c.afterEachPlant[i]);
            EXPECT_FALSE(pot->getPlant());
        }
        EXPECT_EQ(garden.stage->count("dragsoil"), 1) << "one soil filling";
    }
}

TEST(PotState, BreaksOnlyWhenItsSoilIsUsedUp) {
    Garden garden;
    auto pot = garden.addPot(1, 500, 1);
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
    // The break is asked for while one soil use remains. The first plant to leave spends that use
    // and the flag waits; the second finds none left, and the pot breaks and drops the flag.
    pot->setBreakPending();
    pot->removePlant(false);
    EXPECT_EQ(pot->getState(), KPot::stSoilReady) << "a soil use is left";
    EXPECT_TRUE(pot->isBreakPending());
    garden.sowAndHarvest(pot, 0);
    EXPECT_EQ(pot->getState(), KPot::stBroken);
    EXPECT_TRUE(pot->isBroken());
    EXPECT_FALSE(pot->isBreakPending());
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestRepair)));
    EXPECT_EQ(pot->getState(), KPot::stEmpty);
    EXPECT_FALSE(pot->isBroken());
}

TEST(PotState, SowingScoresAndMakesThePlantAboveThePot) {
    Garden garden;
    auto pot = garden.addPot(1, 500);
    garden.prepare(pot);
    // Preparing the soil has already scored once; clearing leaves the sowing as the one entry to
    // check.
    garden.stage->scores.clear();
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 2)));
    EXPECT_EQ(pot->getState(), KPot::stPlanted);
    const auto plant = pot->getPlant();
    ASSERT_TRUE(plant);
    EXPECT_EQ(plant->getSubtype(), 2);
    // The plant is a child of the map, beside its pot, and is drawn in front of it through a depth
    // one higher.
    EXPECT_EQ(plant->getParent(), garden.map);
    EXPECT_EQ(plant->getDepth(), pot->getSortDepth() + 1);
    EXPECT_EQ(plant->getPot(), std::static_pointer_cast<KPlantPot>(pot));
    ASSERT_EQ(garden.stage->scores.size(), 1u);
    EXPECT_EQ(garden.stage->scores[0].kind, 1);
    EXPECT_EQ(garden.stage->scores[0].count, 1);
    EXPECT_TRUE(garden.stage->scores[0].withPot);
    EXPECT_EQ(garden.stage->scores[0].colour, KPlantHandler::getPotColor(0)) << "iris is blue";
    EXPECT_EQ(garden.stage->count("done_plant"), 1);
    // No tutorial state is set here, so the gardener keeps what he carries; the next test sets one
    // and expects the drop.
    EXPECT_TRUE(garden.stage->player->drops.empty());
}

TEST(PotState, SowingInTheSeedTutorialEmptiesTheGardenersHands) {
    Garden garden;
    garden.stage->tutorialState = "TUTORIAL_SELECT_SEED_1";
    auto pot = garden.addPot(1, 500);
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
    ASSERT_EQ(garden.stage->player->drops.size(), 1u);
    // The pair is (keepPlants, unhighlight): plants are dropped as well, and the highlight goes.
    EXPECT_EQ(garden.stage->player->drops[0], std::make_pair(false, true));
}

TEST(PotState, LeavingPlants) {
    Garden garden;
    auto pot = garden.addPot(1, 500);
    pot->removePlant(true);
    EXPECT_TRUE(garden.stage->scores.empty()) << "nothing without a plant";
    EXPECT_EQ(pot->getState(), KPot::stEmpty);
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
    // Keeps the plant alive after the pot lets go of it, so that its parent can still be examined.
    const auto plant = pot->getPlant();
    garden.stage->scores.clear();
    pot->removePlant(true);
    garden.run(16);
    EXPECT_FALSE(plant->getParent()) << "off the map after the update pass";
    ASSERT_EQ(garden.stage->scores.size(), 1u);
    EXPECT_EQ(garden.stage->scores[0].kind, 8);
    EXPECT_EQ(garden.stage->scores[0].position, pot->getPosition());
}

// The pot takes the click in both cases, but passes the gardener its plant as the target once
// there is one, and itself before that.
TEST(PotState, ClicksGoToThePlantWhenThereIsOne) {
    Garden garden;
    auto pot = garden.addPot(1, 500);
    pot->onClicked();
    ASSERT_EQ(garden.stage->player->clicked.size(), 1u);
    EXPECT_EQ(garden.stage->player->clicked[0], pot);
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
    pot->onClicked();
    ASSERT_EQ(garden.stage->player->clicked.size(), 2u);
    EXPECT_EQ(garden.stage->player->clicked[1], pot->getPlant());
}

TEST(PotState, SowingTimeNeverOverflowsNorRunsBackwards) {
    // A huge "timePlantSeed" makes the longest sowing the timers hold, not a negative one; a
    // negative one sows at once.
    struct Case {
        const char* seconds;
        int ms;
    };
    const Case cases[] = {
        {"1e12", kMaxDelayMs},
        {"-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Has to come before the pot offers its sowing requests, and again in each pass, as the
        // previous garden cleared it.
        SetGlobal("timePlantSeed", c.seconds);
        Garden garden;
        auto pot = garden.addPot(1, 0);
        garden.prepare(pot);
        // 1e12 seconds are 1e15 ms, far beyond a 32-bit int, so the duration stops at kMaxDelayMs;
        // -1 second becomes 0.
        EXPECT_EQ(pot->getRequests(false).front()->getDuration(), c.ms);
    }
}

}  // namespace
}  // namespace pot_test
