// The level's disasters on a stage with its map, plant handler and real pots, without a device:
// the warning's steps, the schedule with its pest retries and the broken pot's wait, the dog's
// run, the ants' column, the wind, and the fire with its spots.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/disaster/KAnts.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/disaster/KDog.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameTextSprite.h"

namespace {

using namespace pot_test;
using VR50::TVec2;

constexpr int kDisasterTick = 10;

// The garden with the level's disaster handler, as the stage makes it.
struct Disasters : Garden {
    Disasters() {
        handler = std::make_shared<KDisasterHandler>();
        stage->addChild(handler, 0);
        handler->attachToStage();
    }
    ~Disasters() {
        handler.reset();
        stage.reset();
        map.reset();
        KFxFactory::clear();
    }
    // Runs tick by tick, calling check after each; `now` is the time at the end of the tick.
    void runChecking(
        int ms, const std::function<void()>& check = [] {}) {
        const int end = now + ms;
        while (now < end) {
            now += kDisasterTick;
            stage->update(kDisasterTick);
            check();
        }
    }
    void runTo(
        int time, const std::function<void()>& check = [] {}) {
        runChecking(time - now, check);
    }
    std::shared_ptr<KPot> plantedPot(int kind, TVec2 at) {
        auto pot = addPot(PotData(1, 100, 0, {true, true, true}), at);
        prepare(pot);
        now += pot->getPrepareTime() + 32;
        EXPECT_TRUE(pot->doAction(Request(KPot::kRequestSeed, kind)));
        return pot;
    }
    // The one visible text of the warning panel; "?" when none or several show.
    std::string shownText() {
        const auto panel = handler->findChild("hud_disaster", 2);
        if (!panel) return "gone";
        std::vector<std::string> texts;
        for (const auto& [depth, child] : *panel->getChildren()) {
            (void)depth;
            const auto text = std::dynamic_pointer_cast<KGameTextSprite>(child);
            if (text && text->isVisible() && !text->getText().IsEmpty()) {
                texts.push_back(text->getText().c_str());
            }
        }
        return texts.size() == 1 ? texts[0] : std::string("?");
    }
    int mapChildrenNamedLike(const char* part) {
        int count = 0;
        for (const auto& [depth, child] : *map->getChildren()) {
            (void)depth;
            count += std::string(child->getName().c_str()).find(part) != std::string::npos;
        }
        return count;
    }

    std::shared_ptr<KDisasterHandler> handler;
    int now = 0;
};

// The panel's half-second steps from its first step (on the next update): the line about the
// disaster (suffix by the parity of the seconds left) and the numbers down to 0, then the end.
TEST(Warning, SequencesBySeconds) {
    struct Case {
        int seconds;
        std::vector<std::string> steps;  // what each step shows; "gone" once ended
        int endsAtStep;
    };
    const Case cases[] = {
        {3,
         {"event_fire_1", "3", "event_fire_2", "2", "event_fire_1", "1", "event_fire_2", "0",
          "gone"},
         8},
        {2, {"2", "event_fire_1", "1", "event_fire_2", "0", "gone"}, 5},
        {0, {"0", "gone"}, 1},
        {-1, {"gone"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Disasters d;
        int ends = 0, endedAtStep = -1;
        d.handler->showWarning(
            c.seconds, "fire", [&] { ++ends; }, false);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            // Step k runs k half seconds after the first (a timer fires on the update after its
            // time, so each step comes a tick late): looked at in the middle of its half second.
            d.runTo(int(step) * KDisasterHandler::kStepMs + 250);
            if (ends == 1 && endedAtStep < 0) endedAtStep = int(step);
            EXPECT_EQ(d.shownText(), c.steps[step]) << "step " << step;
        }
        d.runChecking(3000);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(endedAtStep, c.endsAtStep);
    }
}

// Two warnings that overlap each count their own seconds and each end once, in their own time.
TEST(Warning, OverlappingWarningsKeepTheirCountdowns) {
    Disasters d;
    int dogsEnd = -1, rainEnd = -1;
    d.handler->showWarning(
        4, "dogs", [&] { dogsEnd = d.now; }, true);
    d.runTo(1000);
    d.handler->showWarning(
        2, "rain", [&] { rainEnd = d.now; }, false);
    // The rain's end takes its own panel away; the dogs' countdown stays on the screen.
    d.runTo(3800);
    ASSERT_GE(rainEnd, 0);
    EXPECT_LT(dogsEnd, 0);
    EXPECT_NE(d.handler->findChild("hud_disaster", 2), nullptr);
    d.runTo(8000);
    // Four seconds (even) end 4.5 s after the first step; two seconds 2.5 s after theirs (each
    // half-second step a tick late).
    EXPECT_NEAR(dogsEnd, 4500, 10 * kDisasterTick);
    EXPECT_NEAR(rainEnd, 1000 + 2500, 10 * kDisasterTick);
    EXPECT_EQ(d.handler->findChild("hud_disaster", 2), nullptr);
}

// A pest finds no plant of its kind: it looks again every 5 s and strikes the first plant that
// has come meanwhile. Ants show it: their column is put on the map when they strike.
TEST(Schedule, PestRetriesEveryFiveSeconds) {
    Disasters d;
    d.handler->scheduleAnts(1000, 2);
    d.runTo(2000);
    EXPECT_EQ(d.handler->getAnts(), nullptr);
    // An iris only from 2 s on; the ants looked at 1 s and look again at 6 s.
    const auto pot = d.plantedPot(2, TVec2(600, 104));
    d.runTo(5990);
    EXPECT_EQ(d.handler->getAnts(), nullptr);
    d.runTo(6000 + 2 * kDisasterTick);
    ASSERT_NE(d.handler->getAnts(), nullptr);
    EXPECT_EQ(d.handler->getAnts()->getParent(), d.map);
}

// A plant kind with no plant on the map, or a name that no definition has (-1), never strikes.
TEST(Schedule, PestOfAKindWithoutPlantsNeverStrikes) {
    for (int kind : {0, -1}) {
        SCOPED_TRACE(kind);
        Disasters d;
        d.plantedPot(2, TVec2(600, 104));
        d.handler->scheduleAnts(0, kind);
        d.runChecking(21000);
        EXPECT_EQ(d.handler->getAnts(), nullptr);
    }
}

// The first plant in map order of the kind that is not done is the target.
TEST(Schedule, PestPicksTheFirstGrowingPlantOfItsKind) {
    Disasters d;
    const auto rose = d.plantedPot(0, TVec2(200, 104));
    const auto firstIris = d.plantedPot(2, TVec2(400, 104));
    const auto secondIris = d.plantedPot(2, TVec2(600, 104));
    EXPECT_EQ(d.handler->pickPlant(KDisasterHandler::kPestDisease, 2), firstIris->getPlant());
    firstIris->getPlant()->getPlantState()->setState(KPlant::stDone);
    EXPECT_EQ(d.handler->pickPlant(KDisasterHandler::kPestDisease, 2), secondIris->getPlant());
    EXPECT_EQ(d.handler->pickPlant(KDisasterHandler::kPestDisease, 1), nullptr);
    (void)rose;
}

// A broken pot waits, update by update, for a plant that is done, and takes each pot once.
TEST(Schedule, BrokenPotWaitsForAFinishedPlant) {
    Disasters d;
    const auto first = d.plantedPot(0, TVec2(200, 104));
    const auto second = d.plantedPot(0, TVec2(400, 104));
    d.handler->scheduleBrokePot(0);
    d.handler->scheduleBrokePot(0);
    d.runChecking(3000);
    EXPECT_FALSE(first->isBreakPending());
    EXPECT_FALSE(second->isBreakPending());
    second->getPlant()->getPlantState()->setState(KPlant::stDone);
    d.runChecking(kDisasterTick);
    EXPECT_TRUE(second->isBreakPending());
    EXPECT_FALSE(first->isBreakPending());
    first->getPlant()->getPlantState()->setState(KPlant::stDone);
    d.runChecking(kDisasterTick);
    EXPECT_TRUE(first->isBreakPending());
}

// The dog barks through a one-second warning, then runs out to A and back three times and
// escapes: seven legs of 800 ms. Every growing plant of a pot not secured is knocked down and
// blown away; a secured pot keeps its plant. The dogs leave after "timeTakesdogsLeave1".
TEST(Dogs, SevenLegsAndSecuredPotsSpared) {
    Disasters d;
    SetGlobal("timeTakesdogs", "0");
    SetGlobal("dogspeed1", "800");
    SetGlobal("dogstartx1", "900");
    SetGlobal("dogstarty1", "400");
    SetGlobal("dogpointAx1", "300");
    SetGlobal("dogpointAy1", "420");
    SetGlobal("dogscapepoint1", "1100");
    SetGlobal("timeTakesdogsLeave1", "8");
    const auto open = d.plantedPot(0, TVec2(200, 104));
    const auto secured = d.plantedPot(0, TVec2(400, 104));
    const auto openPlant = open->getPlant();
    const auto securedPlant = secured->getPlant();
    secured->protect(true);
    ASSERT_TRUE(secured->isProtected());
    const int start = d.now;
    d.handler->scheduleDogs(0);
    d.runChecking(kDisasterTick);
    ASSERT_EQ(d.handler->getDogs().size(), 1u);
    const auto dog = d.handler->getDogs()[0];
    EXPECT_TRUE(d.handler->isDogsActive());
    EXPECT_EQ(dog->getPosition(), TVec2(900, 400));
    EXPECT_EQ(dog->getAnimState(), KDog::kBark);
    // A one-second warning starts with its text and ends 2 s after its first step; then the
    // legs. The x where the dog turns and when the last leg ends, from the run's start.
    int run = -1, arrived = -1;
    std::vector<int> turns;
    float lastX = dog->getPosition().x, lastStep = 0.0f;
    d.runChecking(11000, [&] {
        if (run < 0 && dog->getRunStep() != -1) run = d.now;
        if (run < 0) {
            EXPECT_EQ(open->getPlant(), openPlant);
            return;
        }
        const float x = dog->getPosition().x;
        const float step = x - lastX;
        if (step * lastStep < 0.0f) turns.push_back(int(lastX + 0.5f));
        if (step != 0.0f) lastStep = step;
        lastX = x;
        if (arrived < 0 && dog->getPosition() == TVec2(1100, 400)) arrived = d.now - run;
    });
    EXPECT_NEAR(run - start, 2000, 6 * kDisasterTick);
    const std::vector<int> expectedTurns = {300, 900, 300, 900, 300};
    ASSERT_EQ(turns.size(), expectedTurns.size());
    for (size_t i = 0; i < turns.size(); ++i) EXPECT_NEAR(turns[i], expectedTurns[i], 16) << i;
    EXPECT_NEAR(arrived, 7 * 800, 7 * kDisasterTick);
    EXPECT_EQ(dog->getPosition(), TVec2(1100, 400));
    EXPECT_EQ(dog->getRunStep(), 4);
    EXPECT_NE(open->getPlant(), openPlant);
    EXPECT_EQ(secured->getPlant(), securedPlant) << "the secured pot is spared";
    EXPECT_FALSE(d.handler->isDogsActive());
    EXPECT_TRUE(dog->isSilenced());
    EXPECT_EQ(dog->getParent(), nullptr);
}

// Legs without time ("dogspeed1" missing or 0) are run at once, one an update: the dog ends at
// its escape point soon after the warning instead of standing on its first leg for ever.
TEST(Dogs, LegsWithoutTimeAreRunAtOnce) {
    Disasters d;
    SetGlobal("timeTakesdogs", "0");
    SetGlobal("dogstartx1", "900");
    SetGlobal("dogstarty1", "400");
    SetGlobal("dogpointAx1", "300");
    SetGlobal("dogpointAy1", "420");
    SetGlobal("dogscapepoint1", "1100");
    SetGlobal("timeTakesdogsLeave1", "8");
    d.handler->scheduleDogs(0);
    d.runChecking(kDisasterTick);
    ASSERT_EQ(d.handler->getDogs().size(), 1u);
    const auto dog = d.handler->getDogs()[0];
    int run = -1, arrived = -1;
    d.runChecking(4000, [&] {
        if (run < 0 && dog->getRunStep() != -1) run = d.now;
        if (run >= 0 && arrived < 0 && dog->getRunStep() == 4 &&
            dog->getPosition() == TVec2(1100, 400)) {
            arrived = d.now - run;
        }
    });
    ASSERT_GE(run, 0);
    EXPECT_GE(arrived, 0) << "the dog never reached its escape point";
    EXPECT_LE(arrived, 10 * kDisasterTick) << "seven legs, one an update";
}

// The dog's route to a waypoint runs through the cells' centres: from the centre of its own
// cell along its row, every leg of a run on that row shows the level running animation. Through
// the cells' top-left corners each route point would lie half a cell above it (running up).
TEST(Dogs, RoutesThroughCellCentresKeepARunAlongARowLevel) {
    Disasters d;
    SetGlobal("timeTakesdogs", "0");
    SetGlobal("dogspeed1", "800");
    SetGlobal("dogstartx1", "860");  // the centre of cell (21, 15)
    SetGlobal("dogstarty1", "403");
    SetGlobal("dogpointAx1", "460");
    SetGlobal("dogpointAy1", "403");
    SetGlobal("dogscapepoint1", "1100");
    SetGlobal("timeTakesdogsLeave1", "8");
    SetGlobal("dog1Path1X", "460");  // the centre of cell (11, 15)
    SetGlobal("dog1Path1Y", "403");
    SetGlobal("dog1Path2X", "-1");
    d.handler->scheduleDogs(0);
    d.runChecking(kDisasterTick);
    ASSERT_EQ(d.handler->getDogs().size(), 1u);
    const auto dog = d.handler->getDogs()[0];
    ASSERT_EQ(dog->getPosition(), TVec2(860, 403));
    std::set<int> states;
    d.runChecking(8000, [&] {
        if (dog->getRunStep() != -1) states.insert(dog->getAnimState());
    });
    EXPECT_EQ(dog->getRunStep(), 4);
    EXPECT_EQ(states, std::set<int>{KDog::kRun});
}

// A venue may list more waypoints than the step function's guard against a route that never
// moves the dog: each one the map cannot reach (off the grid) is dropped and the next routed,
// and the dog still runs its seven legs and escapes.
TEST(Dogs, ManyUnreachableWaypointsAreWorkedThroughAndTheRunGoesOn) {
    Disasters d;
    SetGlobal("timeTakesdogs", "0");
    SetGlobal("dogspeed1", "100");
    SetGlobal("dogstartx1", "900");
    SetGlobal("dogstarty1", "400");
    SetGlobal("dogpointAx1", "300");
    SetGlobal("dogpointAy1", "420");
    SetGlobal("dogscapepoint1", "1100");
    SetGlobal("timeTakesdogsLeave1", "8");
    constexpr int kWaypoints = 600;
    for (int i = 1; i <= kWaypoints; ++i) {
        SetGlobal(("dog1Path" + std::to_string(i) + "X").c_str(), "5000");
        SetGlobal(("dog1Path" + std::to_string(i) + "Y").c_str(), "5000");
    }
    SetGlobal(("dog1Path" + std::to_string(kWaypoints + 1) + "X").c_str(), "-1");
    d.handler->scheduleDogs(0);
    d.runChecking(kDisasterTick);
    ASSERT_EQ(d.handler->getDogs().size(), 1u);
    const auto dog = d.handler->getDogs()[0];
    d.runChecking(4000);
    EXPECT_EQ(dog->getRunStep(), 4);
    EXPECT_EQ(dog->getPosition(), TVec2(1100, 400));
}

// Thirty ants: with "timeTakesAnt" 20 and a straight path of 17 cells a cell takes 1 s; the
// first reaches the end 19 s after the column set out, each later one a second after the one
// before, hiding it; the last takes the column off the map.
TEST(Ants, FirstAntArrivesAfterNineteenSeconds) {
    Disasters d;
    SetGlobal("timeTakesAnt", "20");
    d.plantedPot(2, TVec2(600, 104));
    d.handler->scheduleAnts(0, 2);
    d.runChecking(kDisasterTick);
    const auto ants = d.handler->getAnts();
    ASSERT_NE(ants, nullptr);
    d.handler->sendAnts();
    ants->walkTo(d.map->cellToPixel(TVec2(19, 20)));
    const int start = d.now;
    ASSERT_EQ(ants->getPath().size(), 17u);
    EXPECT_EQ(ants->getMsPerCell(), 1000);
    const auto& sprites = ants->getAntSprites();
    ASSERT_EQ(sprites.size(), 30u);
    const TVec2 end = ants->getPath().back();
    // When each ant reached the end and when the ant before it was hidden. A leg that follows
    // another starts within the same update, so the column gains up to a tick per cell.
    std::vector<int> arrived(sprites.size(), -1), hidden(sprites.size(), -1);
    d.runTo(start + 50000, [&] {
        for (size_t i = 0; i < sprites.size(); ++i) {
            if (arrived[i] < 0 && sprites[i]->getPosition() == end) arrived[i] = d.now - start;
            if (hidden[i] < 0 && !sprites[i]->isVisible()) hidden[i] = d.now - start;
        }
    });
    EXPECT_NEAR(arrived[0], 19000, 20 * kDisasterTick);
    EXPECT_NEAR(arrived[1], 20000, 20 * kDisasterTick);
    EXPECT_EQ(hidden[0], arrived[1]);
    EXPECT_NEAR(arrived[29], 48000, 50 * kDisasterTick);
    EXPECT_EQ(hidden[28], -1);  // the last ant's arrival takes the column away instead
    EXPECT_EQ(ants->getParent(), nullptr);
}

// The map's path gives the cells' top-left corners; the column walks through their centres, from
// the entrance where its row stands to the centre of the plant's cell.
TEST(Ants, PathRunsThroughTheCellsCentres) {
    Disasters d;
    SetGlobal("timeTakesAnt", "20");
    d.plantedPot(2, TVec2(600, 104));
    d.handler->scheduleAnts(0, 2);
    d.runChecking(kDisasterTick);
    const auto ants = d.handler->getAnts();
    ASSERT_NE(ants, nullptr);
    d.handler->sendAnts();
    ants->walkTo(d.map->cellToPixel(TVec2(19, 20)) + TVec2(-15, 10));
    const std::list<TVec2>& path = ants->getPath();
    ASSERT_EQ(path.size(), 17u);
    EXPECT_EQ(path.front(), d.map->cellToPixel(TVec2(3, 20)));
    EXPECT_EQ(path.back(), d.map->cellToPixel(TVec2(19, 20)));
    // A straight row of cells, each point the centre of its cell.
    float column = 3.0f;
    for (const TVec2& point : path) {
        EXPECT_EQ(point, d.map->cellToPixel(TVec2(column, 20.0f))) << column;
        column += 1.0f;
    }
}

// A column whose path is empty (its target cannot be reached) arrives as soon as it reaches the
// entrance, and one without walking time arrives at once; neither stays on the map for ever.
TEST(Ants, EmptyPathAndZeroTimeArriveAtOnce) {
    struct Case {
        const char* timeTakesAnt;
        bool reachable;
        int gone;  // ms after the column set out
    };
    const Case cases[] = {{"3", false, 3000}, {"0", true, 0}, {"0", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeTakesAnt);
        Disasters d;
        SetGlobal("timeTakesAnt", c.timeTakesAnt);
        d.plantedPot(2, TVec2(600, 104));
        d.handler->scheduleAnts(0, 2);
        d.runChecking(kDisasterTick);
        const auto ants = d.handler->getAnts();
        ASSERT_NE(ants, nullptr);
        d.handler->sendAnts();
        ants->walkTo(c.reachable ? d.map->cellToPixel(TVec2(19, 20)) : TVec2(5000, 5000));
        const int start = d.now;
        if (c.gone > 0) {
            d.runTo(start + c.gone - 3 * kDisasterTick);
            EXPECT_EQ(ants->getParent(), d.map);
        }
        d.runTo(start + c.gone + 2 * kDisasterTick);
        EXPECT_EQ(ants->getParent(), nullptr);
        // Each arrival hides the ant before; the last one's takes the column away.
        for (size_t i = 0; i + 2 < ants->getAntSprites().size(); ++i) {
            EXPECT_FALSE(ants->getAntSprites()[i]->isVisible()) << i;
        }
    }
}

// Clearing the ants takes every sprite off at once; sending without ants does nothing.
TEST(Ants, ClearTakesEverySprite) {
    Disasters d;
    d.handler->sendAnts();
    d.handler->clearAnts();
    SetGlobal("timeTakesAnt", "20");
    d.plantedPot(2, TVec2(600, 104));
    d.handler->scheduleAnts(0, 2);
    d.runChecking(kDisasterTick);
    d.handler->sendAnts();
    d.runChecking(2000);
    d.handler->clearAnts();
    for (const auto& ant : d.handler->getAnts()->getAntSprites()) {
        EXPECT_EQ(ant->getParent(), nullptr);
    }
}

// Wind: the flags are on during the warning; the strong wind follows it, the gust comes a
// second later and the strong wind lasts "timeDisapearWind" seconds.
TEST(Wind, WarningThenStrongWindAndGust) {
    Disasters d;
    SetGlobal("timeTakesWind", "1");
    SetGlobal("timeDisapearWind", "6");
    const auto pot = d.plantedPot(0, TVec2(200, 104));
    const auto plant = pot->getPlant();
    const int start = d.now;
    d.handler->scheduleWind(0);
    d.runChecking(kDisasterTick);
    EXPECT_TRUE(d.handler->isWindActive());
    EXPECT_FALSE(d.handler->isFireActive());
    EXPECT_NE(d.map->findChild("wind", 2), nullptr);
    // Two seconds (even): the warning ends 2.5 s after its first step; the gust blows the plant
    // (it stops and goes) a second later.
    int end = -1, blown = -1;
    d.runChecking(10000, [&] {
        if (end < 0 && !d.handler->isWindActive()) end = d.now - start;
        if (blown < 0 && plant->getGameState()->getCurrent() != 0) blown = d.now - start;
    });
    EXPECT_NEAR(end, 2500, 8 * kDisasterTick);
    EXPECT_NEAR(blown - end, 1000, 3 * kDisasterTick);
    EXPECT_NE(pot->getPlant(), plant);
    EXPECT_EQ(d.map->findChild("wind", 2), nullptr);
}

// Fire: smoke and embers at the grill through the warning, with both flags on; at its end the
// gust, then 27 spots at random moments within 5.5 s, each on screen 2 s, all gone by 7.5 s; the
// fire's effects go 12 s after the outbreak.
TEST(Fire, SpotsFlareForTwoSecondsAndAreGoneBySevenAndAHalf) {
    Disasters d;
    SetGlobal("timeTakesFire", "0");
    auto grill = std::make_shared<KEntityDisplay>(TVec2(700, 300));
    d.map->addChild(grill, 50);
    grill->setName("bbq-grill-base");
    d.handler->scheduleFire(0);
    d.runChecking(kDisasterTick);
    EXPECT_TRUE(d.handler->isWindActive());
    EXPECT_TRUE(d.handler->isFireActive());
    ASSERT_NE(d.map->findChild("fire1", 2), nullptr);
    EXPECT_EQ(d.map->findChild("fire1", 2)->getPosition(), TVec2(700, 240));
    // One second (odd): the warning ends 2 s after its first step.
    int outbreak = -1;
    bool embersGone = false;
    // When each spot came and went, by name.
    std::map<std::string, std::pair<int, int>> seen;
    d.runTo(16000, [&] {
        if (outbreak < 0 && !d.handler->isFireActive()) {
            outbreak = d.now;
            embersGone = d.map->findChild("fire1", 2) == nullptr;
        }
        for (const auto& [depth, child] : *d.map->getChildren()) {
            (void)depth;
            const std::string name = child->getName().c_str();
            if (name.find("_venue5") == std::string::npos) continue;
            auto& [first, last] = seen.try_emplace(name, d.now, d.now).first->second;
            (void)first;
            last = d.now;
        }
    });
    EXPECT_NEAR(outbreak, 2000, 6 * kDisasterTick);
    EXPECT_TRUE(embersGone);
    EXPECT_EQ(seen.size(), 27u);
    for (const auto& [name, times] : seen) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(times.second - times.first, 2000, 3 * kDisasterTick);
        EXPECT_LE(times.second, outbreak + 7500);
    }
    EXPECT_EQ(d.mapChildrenNamedLike("_venue5"), 0);
    EXPECT_EQ(d.map->findChild("wind", 2), nullptr);
    EXPECT_EQ(d.handler->getEmberLayer()->getParent(), nullptr);
    EXPECT_EQ(d.handler->getSmokeLayer()->getParent(), d.map);
}

// A level without the grill has nothing to burn: no warning, no flags, no effects.
TEST(Fire, WithoutGrillIsSkipped) {
    Disasters d;
    d.handler->scheduleFire(0);
    d.handler->scheduleFire(100);
    d.runChecking(5000);
    EXPECT_FALSE(d.handler->isFireActive());
    EXPECT_FALSE(d.handler->isWindActive());
    EXPECT_EQ(d.handler->findChild("hud_disaster", 2), nullptr);
    EXPECT_EQ(d.map->findChild("fire1", 2), nullptr);
}

}  // namespace
