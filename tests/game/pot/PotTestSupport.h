// A level stage with its map (35 x 35 cells of 40 x 26 pixels), the level's plant handler with
// plant definitions the tests write, pot-data records, and a record of the scoring, tutorial and
// gardener calls the pots make. No device unless a test opens one: pictures are empty, so the
// rules and the timing are tested here, the drawing in the frame test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/sPotData.h"
#include "game/level/KLevelStage.h"
#include "game/level/KMapPlayer.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "support/FakeLevelStage.h"

namespace pot_test {

using VR50::TVec2;

struct ScoreCall {
    int kind;
    TVec2 position;
    int count;
    VR50::TColorF colour;
    bool withPot;
};

class FakePlayer : public KMapPlayer {
public:
    void onMapObjectClicked(TVec2, std::shared_ptr<KMapObject> object) override {
        clicked.push_back(object);
    }
    bool isCarrying(int, int) override { return false; }
    int dropItems(bool keepPlants, bool unhighlight) override {
        drops.push_back({keepPlants, unhighlight});
        return 0;
    }
    void dropSoilWhenPotsReady() override { ++soilDropChecks; }

    std::vector<std::shared_ptr<KMapObject>> clicked;
    std::vector<std::pair<bool, bool>> drops;
    int soilDropChecks = 0;
};

class FakeStage : public VR50::test::FakeLevelStage {
public:
    FakeStage() { level = 5; }
    std::shared_ptr<KMapPlayer> getMapPlayer() override { return player; }
    std::shared_ptr<KPlantHandler> getPlantHandler() override { return plants; }
    void scoreAction(int kind, TVec2 position, int count, int, const VR50::str&,
                     VR50::TColorF colour, std::shared_ptr<KPot> pot) override {
        scores.push_back(ScoreCall{kind, position, count, colour, bool(pot)});
    }
    VR50::str getTutorialState() override { return tutorialState; }

    VR50::str tutorialState;
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::shared_ptr<KPlantHandler> plants;
    std::vector<ScoreCall> scores;
};

inline std::shared_ptr<sPlantData> Definition(const char* id, int color) {
    auto def = std::make_shared<sPlantData>();
    def->id = id;
    def->color = color;
    def->patience = 30000;
    def->startCountHearts = 5;
    // A long wait so that the plant shows no request while a test runs.
    def->requests.push_back(std::make_shared<KRequest>(5, -1, 600000, "", 0));
    return def;
}

inline std::shared_ptr<sPotData> PotData(int capacity, int timePrepareMs, int soilUses,
                                         std::vector<bool> plants) {
    auto data = std::make_shared<sPotData>();
    data->capacity = capacity;
    data->timePrepare = timePrepareMs;
    data->soilUses = soilUses;
    data->plants = std::move(plants);
    return data;
}

// A stage with its map and plant handler: plants 0 "rose" (red), 1 "poppy" (red), 2 "iris"
// (blue); pot-data records are added by the tests before their pots.
struct Garden {
    Garden() {
        stage = std::make_shared<FakeStage>();
        map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        stage->addChild(map, 0);
        stage->plants = std::make_shared<KPlantHandler>();
        stage->addChild(stage->plants, 0);
        stage->plants->attachToStage();
        stage->plants->addPlantDef(Definition("rose", 1));
        stage->plants->addPlantDef(Definition("poppy", 1));
        stage->plants->addPlantDef(Definition("iris", 0));
    }
    ~Garden() { KGameGlobal::getInstance()->clearValues(); }

    // A pot of a new record at the position, made as the map-object loader makes it.
    std::shared_ptr<KPot> addPot(std::shared_ptr<sPotData> data, TVec2 position) {
        map->addPotData(std::move(data));
        auto pot = std::make_shared<KPot>(position, map->getPotDataCount() - 1);
        map->addChild(pot, pot->getSortDepth());
        pot->setup();
        return pot;
    }
    std::shared_ptr<KPot> addPot(int capacity = 1, int timePrepareMs = 4000, int soilUses = 0) {
        return addPot(PotData(capacity, timePrepareMs, soilUses, {true, true, true}),
                      TVec2(200, 312));
    }
    // Runs the level for ms in ticks of at most step ms.
    void run(int ms, int step = 16) {
        while (ms > 0) {
            const int dt = ms < step ? ms : step;
            stage->update(dt);
            ms -= dt;
        }
    }
    // A soil request, as the soil station hands it over.
    static std::shared_ptr<KRequest> Request(int type, int subtype = -1) {
        return std::make_shared<KRequest>(type, subtype, 0, "", 0);
    }
    // Soil in, the bar run full: the pot is ready for a seed.
    void prepare(const std::shared_ptr<KPot>& pot) {
        EXPECT_TRUE(pot->doAction(Request(KPot::kRequestSoil)));
        run(pot->getPrepareTime() + 32);
    }
    void sowAndHarvest(const std::shared_ptr<KPot>& pot, int kind) {
        ASSERT_TRUE(pot->doAction(Request(KPot::kRequestSeed, kind)));
        pot->removePlant(false);
    }

    std::shared_ptr<FakeStage> stage;
    std::shared_ptr<KMap> map;
};

inline void SetGlobal(const char* name, const char* value) {
    KGameGlobal::getInstance()->setValue(name, value);
}

}  // namespace pot_test
