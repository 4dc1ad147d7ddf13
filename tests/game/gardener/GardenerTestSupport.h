// A level stage with its map (35 x 35 cells of 40 x 26 pixels), the gardener handler set up on
// it, and map objects whose requests and answers the tests choose. No device: pictures are
// empty, so the rules and the timing are tested, not the drawing.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlantHandler.h"
#include "game/gardener/KActionsQueue.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"
#include "support/FakeLevelStage.h"

namespace gardener_test {

using VR50::TVec2;

class FakeHud : public KLevelHud {
public:
    void setGoal(int) override {}
    void setExpertGoal(int) override {}
    void setScore(int, bool) override {}
    void updateTokenBar(int) override {}
    bool isBonusReady() override { return false; }
    int findFreeGoalSlot() override { return -1; }
    void addGoal(const std::shared_ptr<sGoalharvest>&) override {}
    void setGoalCount(const std::shared_ptr<sGoalharvest>&, int) override {}
    void completeGoal(const std::shared_ptr<sGoalharvest>&) override {}
    void blinkClock(bool, int, bool, int) override {}
    void setClockValue(float) override {}
    std::shared_ptr<KLevelClockDial> getClockDial() override { return nullptr; }
    int getRelaxLevel() override { return relax; }
    int relax = -1;
};

class FakeStage : public VR50::test::FakeLevelStage {
public:
    std::shared_ptr<KLevelHud> getLevelHud() override { return hud; }
    std::shared_ptr<KMapPlayer> getMapPlayer() override { return player.lock(); }
    std::shared_ptr<KPlantHandler> getPlantHandler() override { return plants; }
    void scoreAction(int kind, TVec2 position, int count, int, const VR50::str&, VR50::TColorF,
                     std::shared_ptr<KPot>) override {
        scored.push_back({kind, count, position});
    }

    struct Scored {
        int kind;
        int count;
        TVec2 position;
    };
    std::vector<Scored> scored;

    std::shared_ptr<FakeHud> hud;
    std::weak_ptr<KMapPlayer> player;
    std::shared_ptr<KPlantHandler> plants;
};

// An object of the garden with a stand point of its own, the requests it is given and a record
// of what the gardener does there.
class TestObject : public KMapObject {
public:
    TestObject(int type, int subtype, TVec2 standPoint) : stand(standPoint) {
        setType(type);
        setSubtype(subtype);
    }
    TVec2 getStandPoint() override { return stand; }
    bool doAction(std::shared_ptr<KRequest> request) override {
        actions.push_back(request);
        actionSubtypes.push_back(request->subtype);
        return accept;
    }
    void onPlayerAction() override { ++arrivals; }
    void onPlayerLeft() override { ++departures; }

    TVec2 stand;
    bool accept = true;
    int arrivals = 0;
    int departures = 0;
    std::vector<std::shared_ptr<KRequest>> actions;
    std::vector<int> actionSubtypes;
};

inline std::shared_ptr<KCarryingItem> Item(int type, int subtype = -1, int uses = -1) {
    return std::make_shared<KCarryingItem>(type, subtype, std::make_shared<KGameSprite>(), uses);
}

inline std::shared_ptr<KCarryingItem> Harvested(int kind) {
    auto item = Item(0, kind, 0);
    item->setHarvested(1);
    return item;
}

struct World {
    World() {
        stage = std::make_shared<FakeStage>();
        map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        stage->addChild(map, 0);
        stage->plants = std::make_shared<KPlantHandler>();
        stage->addChild(stage->plants, 0);
        stage->plants->attachToStage();
        handler = std::make_shared<KPlayerHandler>();
        stage->addChild(handler, 0);
        handler->setUp(stage, map);
        maren = handler->getPlayer();
        stage->player = maren;
        queue = handler->getActionsQueue();
    }
    ~World() { KGameGlobal::getInstance()->clearValues(); }

    std::shared_ptr<TestObject> addObject(int type, int subtype, TVec2 standPoint) {
        auto object = std::make_shared<TestObject>(type, subtype, standPoint);
        map->addChild(object, 100);
        return object;
    }
    // Runs the stage for ms milliseconds in 1 ms ticks.
    void run(int ms) {
        for (int i = 0; i < ms; ++i) stage->update(1);
    }
    // Runs 1 ms ticks until the predicate holds; the ms it took, or -1 after the limit.
    template <class F>
    int runUntil(F done, int limit = 20000) {
        for (int t = 0; t <= limit; ++t) {
            if (done()) return t;
            stage->update(1);
        }
        return -1;
    }

    std::shared_ptr<FakeStage> stage;
    std::shared_ptr<KMap> map;
    std::shared_ptr<KPlayerHandler> handler;
    std::shared_ptr<KPlayerMaren> maren;
    std::shared_ptr<KActionsQueue> queue;
};

}  // namespace gardener_test
