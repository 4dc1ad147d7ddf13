// The level's rain and bee swarms as the plant handler runs them on a stage with its map, pots
// and the real disaster warning: when the warning, the clouds, the rain and the rainbow come and
// go, the rain's watering, the choice of a swarm's pot, each swarm's own plant, the swarm's stay
// on its pot and the level's end. No device: pictures are empty entities, the timing is the test.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/disaster/KDisasterHandler.h"
#include "game/garden/KTokenPlant.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameTextSprite.h"

namespace {

using namespace pot_test;
using VR50::TVec2;

constexpr int kTick = 16;

// A garden with the level's disaster handler beside the plant handler, as the stage makes them.
struct Weather : Garden {
    Weather() {
        disasters = std::make_shared<KDisasterHandler>();
        stage->addChild(disasters, 0);
        disasters->attachToStage();
        KPlantHandler::Hooks hooks;
        hooks.showWarning = [this](int seconds, const VR50::str& name, std::function<void()> end,
                                   bool hint) {
            warnings.push_back({now, seconds, name});
            disasters->showWarning(seconds, name, std::move(end), hint);
        };
        stage->plants->setHooks(hooks);
    }
    // Effects hold Lua states: the pool goes before the test's script system does.
    ~Weather() {
        disasters.reset();
        stage.reset();
        map.reset();
        KFxFactory::clear();
    }

    // Runs tick by tick, calling check after each one.
    // `now` is the time at the end of the tick being run.
    void runChecking(int ms, const std::function<void()>& check) {
        const int end = now + ms;
        while (now < end) {
            now += kTick;
            stage->update(kTick);
            check();
        }
    }
    void advance(int ms) {
        runChecking(ms, [] {});
    }
    void advanceTo(int time) { advance(time - now); }

    std::shared_ptr<KEntityDisplay> mapChild(const char* name) { return map->findChild(name, 2); }
    // The one map child at that depth (the rainbow has no name).
    std::shared_ptr<KGameSprite> atDepth(int depth) {
        for (const auto& [d, child] : *map->getChildren()) {
            if (d == depth) return std::dynamic_pointer_cast<KGameSprite>(child);
        }
        return nullptr;
    }
    float alphaOf(const std::shared_ptr<KEntityDisplay>& entity) {
        const auto sprite = std::dynamic_pointer_cast<KGameSprite>(entity);
        return sprite ? sprite->getAlpha() : -1.0f;
    }
    int tokensOnMap() {
        int count = 0;
        for (const auto& [depth, child] : *map->getChildren()) {
            (void)depth;
            if (std::dynamic_pointer_cast<KTokenPlant>(child)) ++count;
        }
        return count;
    }
    // A pot at the position with a planted seed of the kind.
    std::shared_ptr<KPot> plantedPot(int kind, TVec2 at) {
        auto pot = addPot(PotData(1, 100, 0, {true, true, true}), at);
        prepare(pot);
        EXPECT_TRUE(pot->doAction(Request(KPot::kRequestSeed, kind)));
        return pot;
    }

    struct Warning {
        int at;
        int seconds;
        VR50::str name;
    };
    std::shared_ptr<KDisasterHandler> disasters;
    std::vector<Warning> warnings;
    int now = 0;
};

// The warning's half-second steps alternate the line about the disaster (its two texts by the
// parity of the seconds left) with the number, from the seconds down to 0; the next step removes
// the panel and then runs the end, once. A warning started meanwhile keeps its own count and end.
TEST(Warning, StepsTextsNumbersAndEnd) {
    Weather w;
    int ends = 0, otherEnds = 0;
    w.disasters->showWarning(
        3, "rain", [&] { ++ends; }, false);
    const auto panel = w.disasters->findChild("hud_disaster", 2);
    ASSERT_NE(panel, nullptr);
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (const auto& [depth, child] : *panel->getChildren()) {
            (void)depth;
            const auto text = std::dynamic_pointer_cast<KGameTextSprite>(child);
            if (text && text->isVisible()) texts.push_back(text->getText().c_str());
        }
        return texts.size() == 1 ? texts[0] : std::string("?");
    };
    std::vector<std::string> steps;
    w.advance(kTick);
    for (int i = 0; i < 8; ++i) {
        steps.push_back(shown());
        w.advance(KDisasterHandler::kStepMs + kTick);
        if (i == 2)
            w.disasters->showWarning(
                1, "wind", [&] { ++otherEnds; }, true);
    }
    const std::vector<std::string> expected = {"event_rain_1", "3", "event_rain_2", "2",
                                               "event_rain_1", "1", "event_rain_2", "0"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(otherEnds, 1) << "the second warning ended on its own";
    w.advance(kTick);
    EXPECT_EQ(w.disasters->findChild("hud_disaster", 2), nullptr);
    w.advance(5000);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(otherEnds, 1);
}

// A rain due at 20 s for 6 s: the warning at 10 s, the clouds at 15 s fading in over 3 s, the
// storm, the rain when the 10-second countdown has ended, then clouds fading over 3 s and the
// rainbow shown from the rain's end for 8 s.
TEST(Weather, RainTimelineFromWarningToRainbow) {
    Weather w;
    w.stage->plants->scheduleRain(20000, 6000);
    // A timer fires in the first tick that passes its time.
    w.advance(10000);
    EXPECT_TRUE(w.warnings.empty());
    EXPECT_EQ(w.disasters->findChild("hud_disaster", 2), nullptr);
    w.advance(kTick);
    ASSERT_EQ(w.warnings.size(), 1u);
    EXPECT_EQ(w.warnings[0].at, 10000 + kTick);
    EXPECT_EQ(w.warnings[0].seconds, 10);
    EXPECT_EQ(w.warnings[0].name, "rain");
    EXPECT_NE(w.disasters->findChild("hud_disaster", 2), nullptr);

    w.advanceTo(14990);
    EXPECT_EQ(w.mapChild("clouds"), nullptr) << "no clouds before 5 s ahead";
    w.advance(kTick);
    const auto clouds = w.mapChild("clouds");
    ASSERT_NE(clouds, nullptr);
    EXPECT_LT(w.alphaOf(clouds), 0.05f);
    // The sky's pictures are made at the size they show: drawn unscaled.
    const auto unscaled = [](const std::shared_ptr<KEntityDisplay>& entity) {
        const auto sprite = std::dynamic_pointer_cast<KGameSprite>(entity);
        if (!sprite) return false;
        const VR50::TMat3& m = sprite->getDrawSpec().transform;
        return m[0][0] == 1.0f && m[0][1] == 0.0f && m[1][0] == 0.0f && m[1][1] == 1.0f;
    };
    EXPECT_TRUE(unscaled(clouds));
    w.advance(1500);
    EXPECT_NEAR(w.alphaOf(clouds), 0.5f, 0.03f);
    w.advance(1600);
    EXPECT_FLOAT_EQ(w.alphaOf(clouds), 1.0f);
    EXPECT_FALSE(w.stage->plants->isRaining());

    // The countdown shows 10 down to 0 in half-second steps (each a tick late, as every timer)
    // and then ends: the rain starts as the panel goes.
    int rainAt = 0;
    bool panelAtStart = true;
    w.runChecking(3000, [&] {
        if (rainAt == 0 && w.stage->plants->isRaining()) {
            rainAt = w.now;
            panelAtStart = w.disasters->findChild("hud_disaster", 2) != nullptr;
        }
    });
    ASSERT_GT(rainAt, 0);
    const int steps = 21;  // eleven numbers, ten texts, then the end
    EXPECT_GE(rainAt - w.warnings[0].at, steps * KDisasterHandler::kStepMs);
    EXPECT_LE(rainAt - w.warnings[0].at, steps * (KDisasterHandler::kStepMs + kTick) + kTick);
    EXPECT_NE(w.mapChild("rain"), nullptr);
    w.advance(kTick);
    EXPECT_FALSE(panelAtStart && w.disasters->findChild("hud_disaster", 2)) << "the panel went";

    int endedAt = 0;
    w.runChecking(6200, [&] {
        if (endedAt == 0 && !w.stage->plants->isRaining()) endedAt = w.now;
    });
    ASSERT_GT(endedAt, 0);
    EXPECT_NEAR(endedAt - rainAt, 6000, kTick);
    const auto rainbow = w.atDepth(KPlantHandler::kRainbowDepth);
    ASSERT_NE(rainbow, nullptr);
    EXPECT_TRUE(unscaled(rainbow));
    struct Case {
        int at;  // ms after the rain's end
        float alpha;
    };
    const Case cases[] = {
        {1000, 0.5f},  // fading in over 2 s
        {2500, 1.0f},  // staying 3 s
        {4900, 1.0f},
        {6500, 0.5f},  // fading out over 3 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        w.advance(endedAt + c.at - w.now);
        EXPECT_NEAR(rainbow->getAlpha(), c.alpha, 0.04f);
        EXPECT_EQ(w.atDepth(KPlantHandler::kRainbowDepth), rainbow);
    }
    EXPECT_EQ(w.mapChild("clouds"), nullptr) << "the clouds went 3 s after the rain";
    EXPECT_EQ(w.mapChild("rain"), nullptr) << "the last drops landed";
    w.advance(endedAt + 8000 + 2 * kTick - w.now);
    EXPECT_EQ(w.atDepth(KPlantHandler::kRainbowDepth), nullptr) << "the rainbow lasts 8 s";
}

// A rain due in 8 s warns at once and still comes when the 10-second countdown ends; a second
// rain due while the first falls waits in 5-second steps, its clouds replacing the first's.
TEST(Weather, EarlyAndOverlappingRains) {
    Weather w;
    w.stage->plants->scheduleRain(8000, 10000);
    w.stage->plants->scheduleRain(14000, 2000);
    w.advance(kTick);
    ASSERT_EQ(w.warnings.size(), 1u) << "the delay below zero fires on the next tick";
    w.advanceTo(10000);
    EXPECT_FALSE(w.stage->plants->isRaining());
    w.advanceTo(11000);
    EXPECT_TRUE(w.stage->plants->isRaining()) << "the countdown's end, 10.5 s and a little on";
    // The second rain's warning (from 4 s) ended at about 14.8 s, while the first still fell
    // (till about 20.8 s); its clouds took the place of the first rain's.
    w.advanceTo(15000);
    EXPECT_EQ(w.warnings.size(), 2u);
    EXPECT_EQ(w.map->getChildren()->count(KPlantHandler::kCloudsDepth), 1u);
    int pauses = 0;
    bool wasRaining = true;
    int restartedAt = 0;
    w.runChecking(12000, [&] {
        const bool raining = w.stage->plants->isRaining();
        if (wasRaining && !raining) ++pauses;
        if (!wasRaining && raining && restartedAt == 0) restartedAt = w.now;
        wasRaining = raining;
    });
    EXPECT_EQ(pauses, 2) << "the first rain's end, then the second's";
    // The second rain retried about 5 s and 10 s after its countdown ended.
    EXPECT_GE(restartedAt, 24500);
    EXPECT_LE(restartedAt, 25000);
}

// While it rains, a plant whose water request shows has it answered in the same tick, without
// the gardener, and scored; other requests stay.
TEST(Weather, RainWatersEveryWaterRequestInTheTickItShows) {
    Weather w;
    auto def = Definition("fern", 2);
    def->requests.clear();
    def->requests.push_back(std::make_shared<KRequest>(5, -1, 1000, "", 0));    // water
    def->requests.push_back(std::make_shared<KRequest>(9, -1, 1000, "", 0));    // scissors
    def->requests.push_back(std::make_shared<KRequest>(5, -1, 600000, "", 0));  // much later
    w.stage->plants->addPlantDef(def);
    w.stage->plants->startRain(60000);
    const auto pot = w.plantedPot(3, TVec2(200, 312));
    const auto plant = pot->getPlant();
    ASSERT_NE(plant, nullptr);
    int watered = 0;
    bool scissorsShown = false;
    w.runChecking(5000, [&] {
        const auto current = plant->getCurrentRequest();
        EXPECT_FALSE(current && current->type == 5) << "a water request left standing at " << w.now;
        scissorsShown = scissorsShown || (current && current->type == 9);
        for (const ScoreCall& score : w.stage->scores) watered += score.kind == 3;
        w.stage->scores.clear();
    });
    EXPECT_EQ(watered, 1);
    EXPECT_TRUE(scissorsShown) << "the rain leaves the other requests to the gardener";
}

// Three pots of the swarm's kind with 1, 0 and 0 visits: it flies to the second, counts the visit
// there, and settles on the pot after its 6-second flight.
TEST(Bees, SwarmGoesToThePotWithTheFewestVisits) {
    SetGlobal("timeStayPotBees", "10");
    Weather w;
    const auto first = w.plantedPot(0, TVec2(100, 312));
    const auto second = w.plantedPot(0, TVec2(300, 312));
    const auto third = w.plantedPot(0, TVec2(500, 312));
    const auto other = w.plantedPot(1, TVec2(700, 312));
    first->addBeeVisit();
    w.stage->plants->scheduleBees(1000, 0);
    w.advance(1000 + kTick);
    EXPECT_EQ(first->getBeeVisits(), 1);
    EXPECT_EQ(second->getBeeVisits(), 1);
    EXPECT_EQ(third->getBeeVisits(), 0);
    EXPECT_EQ(other->getBeeVisits(), 0);
    EXPECT_TRUE(second->hasBees());
    EXPECT_EQ(second->getBeesSwarm(), nullptr) << "still flying";
    w.advance(6100);
    ASSERT_NE(second->getBeesSwarm(), nullptr);
    EXPECT_EQ(w.stage->plants->getSwarmPlant(second->getBeesSwarm()), second->getPlant());
}

// A swarm whose kind has no plant, or whose only pot holds bees, waits in 5-second steps.
TEST(Bees, SwarmWaitsForASuitablePot) {
    SetGlobal("timeStayPotBees", "8");
    Weather w;
    const auto pot = w.plantedPot(0, TVec2(200, 312));
    w.stage->plants->startBees(0);
    w.stage->plants->startBees(0);  // the pot holds bees already: waits
    w.stage->plants->startBees(2);  // no plant of that kind
    EXPECT_EQ(w.stage->plants->getSwarmCount(), 1);
    w.advance(6000 + kTick);
    ASSERT_NE(pot->getBeesSwarm(), nullptr);
    // The first swarm leaves at 14 s; the waiting one sets out at the 15 s retry.
    w.advance(14100 - w.now);
    EXPECT_EQ(w.stage->plants->getSwarmCount(), 0);
    EXPECT_FALSE(pot->hasBees());
    w.advance(15100 - w.now);
    EXPECT_EQ(w.stage->plants->getSwarmCount(), 1);
    EXPECT_EQ(pot->getBeeVisits(), 2);
}

// Two swarms out at once each keep the plant they visit: the one that stays its full time
// rewards its own plant with its tokens, the one the gardener chases rewards nobody.
TEST(Bees, EachSwarmKeepsItsPlantAndOnlyAFullStayRewards) {
    SetGlobal("timeStayPotBees", "10");
    SetGlobal("tokenTimeDisapear", "8");
    Weather w;
    const auto rosePot = w.plantedPot(0, TVec2(200, 312));
    const auto irisPot = w.plantedPot(2, TVec2(500, 312));
    w.stage->plants->startBees(0);
    w.advance(1000);
    w.stage->plants->startBees(2);
    w.advance(7000);
    const auto roseSwarm = rosePot->getBeesSwarm();
    const auto irisSwarm = irisPot->getBeesSwarm();
    ASSERT_NE(roseSwarm, nullptr);
    ASSERT_NE(irisSwarm, nullptr);
    EXPECT_EQ(w.stage->plants->getSwarmPlant(roseSwarm), rosePot->getPlant());
    EXPECT_EQ(w.stage->plants->getSwarmPlant(irisSwarm), irisPot->getPlant());

    // The gardener cares for the iris: its swarm is driven off, no token.
    EXPECT_TRUE(irisPot->getPlant()->doAction(std::make_shared<KRequest>(19, -1, 0, "", 0)));
    EXPECT_EQ(irisPot->getBeesSwarm(), nullptr);
    EXPECT_EQ(w.tokensOnMap(), 0);
    EXPECT_EQ(irisSwarm->getParent(), w.map) << "flying off on the map";

    // The rose's swarm stays its 10 s from its arrival at 6 s, then rewards the rose.
    w.advance(15800 - w.now);
    EXPECT_NE(rosePot->getBeesSwarm(), nullptr);
    w.advance(400);
    EXPECT_EQ(rosePot->getBeesSwarm(), nullptr);
    EXPECT_EQ(w.tokensOnMap(), rosePot->getPlant()->getTokenCount());
    EXPECT_EQ(w.stage->plants->getSwarmCount(), 0);
    // Both swarms have flown off the map 2 s after leaving.
    w.advance(2100);
    EXPECT_EQ(roseSwarm->getParent(), nullptr);
    EXPECT_EQ(irisSwarm->getParent(), nullptr);
}

// A second swarm on a pot rides on the first and leaves with it when the first one's stay ends.
TEST(Bees, ALaterSwarmRidesOnTheFirst) {
    SetGlobal("timeStayPotBees", "10");
    Weather w;
    const auto pot = w.plantedPot(0, TVec2(200, 312));
    w.stage->plants->startBees(0);
    w.advance(6000 + kTick);
    const auto first = pot->getBeesSwarm();
    ASSERT_NE(first, nullptr);
    // The second is sent straight to the pot, as a swarm flying in when the pot was free.
    auto second = CreateFxSprite("fx/bees.lua");
    ASSERT_NE(second, nullptr);
    w.map->addChild(second, KPlantHandler::kSwarmArrivingDepth);
    pot->receiveBees(second);
    EXPECT_EQ(second->getParent(), first);
    w.advance(10000);
    EXPECT_EQ(pot->getBeesSwarm(), nullptr);
    EXPECT_EQ(second->getParent(), first) << "it leaves riding on the first";
    EXPECT_EQ(first->getParent(), w.map);
}

// A swarm whose plant is harvested during its flight turns back; the level's end stops the
// swarms and the weather where they are.
TEST(Bees, LostPlantAndTheLevelsEnd) {
    Weather w;
    const auto pot = w.plantedPot(0, TVec2(200, 312));
    w.stage->plants->startBees(0);
    w.advance(3000);
    pot->removePlant(false);
    w.advance(3000 + kTick);
    EXPECT_EQ(pot->getBeesSwarm(), nullptr);
    EXPECT_FALSE(pot->hasBees());
    EXPECT_EQ(w.stage->plants->getSwarmCount(), 0);

    const auto next = w.plantedPot(0, TVec2(500, 312));
    w.stage->plants->scheduleBees(1000, 0);
    w.stage->plants->scheduleRain(12000, 5000);
    w.stage->plants->endLevel();
    w.advance(20000);
    EXPECT_EQ(w.stage->plants->getSwarmCount(), 0);
    EXPECT_FALSE(next->hasBees());
    EXPECT_TRUE(w.warnings.empty());
    EXPECT_EQ(w.mapChild("clouds"), nullptr);
}

// Wind: a growing unprotected plant is blown out of its pot (scored as lost); an empty pot
// sheds leaves instead, a second gust replacing the first's.
TEST(Wind, BlowsAGrowingPlantAwayOrShakesLeavesOffThePot) {
    Weather w;
    const auto pot = w.plantedPot(0, TVec2(200, 312));
    pot->onWind();
    EXPECT_NE(pot->getPlant(), nullptr) << "the plant goes after the gust's 500 ms";
    w.advance(500 + kTick);
    EXPECT_EQ(pot->getPlant(), nullptr);
    ASSERT_FALSE(w.stage->scores.empty());
    EXPECT_EQ(w.stage->scores.back().kind, 8);
    EXPECT_EQ(pot->getPotFx(), nullptr);

    pot->onWind();
    const auto leaves = pot->getPotFx();
    ASSERT_NE(leaves, nullptr);
    EXPECT_EQ(leaves->getParent(), pot);
    pot->onWind();
    EXPECT_NE(pot->getPotFx(), leaves);
    EXPECT_EQ(leaves->getParent(), nullptr);
    // Bee handling ends the leaves too.
    pot->releaseBees();
    EXPECT_EQ(pot->getPotFx(), nullptr);
}

}  // namespace
