// The harvest basket and relax tokens on a level map: a stage stand-in that holds the level's
// plant goals and their HUD slots, records delivered plants, tokens and tutorial registrations,
// and may have a tutorial entity; a gardener who may refuse a walk.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "game/entity/KEntityUpdate.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/garden/PlayedSounds.h"
#include "game/level/sGoalharvest.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/TFxSpriteAnimTask.h"

namespace dispense_test {

using VR50::TVec2;

class Gardener : public garden_test::FakePlayer {
public:
    bool queueMapObjectClick(TVec2 standPoint, std::shared_ptr<KMapObject> object) override {
        if (!accepts) return false;
        onMapObjectClicked(standPoint, std::move(object));
        return true;
    }
    bool accepts = true;
};

class Stage : public garden_test::FakeStage {
public:
    Stage() {
        gardener = std::make_shared<Gardener>();
        player = gardener;
    }
    std::shared_ptr<KEntityUpdate> getTutorialEntity() override { return tutorialEntity; }
    void addTutorialInputEntity(const VR50::str& state,
                                std::shared_ptr<KEntityInput> entity) override {
        tutorialInputs.emplace_back(state, entity);
    }
    void addTokens(int count) override { tokens += count; }
    std::shared_ptr<sGoalharvest> findPlantGoal(int plantKind) override {
        const auto it = goals.find(plantKind);
        return it == goals.end() ? nullptr : it->second;
    }
    bool findGoalSlotPosition(const std::shared_ptr<sGoalharvest>& goal, TVec2* position) override {
        const auto it = slots.find(goal.get());
        if (it == slots.end()) return false;
        *position = it->second;
        return true;
    }
    void addDeliveredPlant(int plantKind, int count, bool /*toGoal*/) override {
        delivered.emplace_back(plantKind, count);
    }

    // A goal for the plant kind, shown in a HUD slot at the position unless it is queued.
    std::shared_ptr<sGoalharvest> addGoal(int plantKind, bool inSlot, TVec2 slot) {
        auto goal = std::make_shared<sGoalharvest>();
        goal->plantKind = plantKind;
        goal->count = 5;
        goals[plantKind] = goal;
        if (inSlot) slots[goal.get()] = slot;
        return goal;
    }
    // The stage's display children at a depth.
    std::vector<std::shared_ptr<KEntityDisplay>> childrenAt(int depth) const {
        std::vector<std::shared_ptr<KEntityDisplay>> found;
        const auto range = getChildren()->equal_range(depth);
        for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
        return found;
    }

    std::shared_ptr<Gardener> gardener;
    std::shared_ptr<KEntityUpdate> tutorialEntity;
    std::vector<std::pair<VR50::str, std::shared_ptr<KEntityInput>>> tutorialInputs;
    int tokens = 0;
    std::map<int, std::shared_ptr<sGoalharvest>> goals;
    std::map<const sGoalharvest*, TVec2> slots;
    std::vector<std::pair<int, int>> delivered;
};

// A stage with its map of 35 x 35 cells of 40 x 26 pixels.
struct Level {
    explicit Level(int venue = 1, int level = 1) {
        stage = std::make_shared<Stage>();
        stage->venue = venue;
        stage->level = level;
        map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        stage->addChild(map, 0);
        map->createLoaderMapObjects();
        map->setUp();
    }
    // Runs the stage in ticks of at most 10 ms.
    void run(int ms) {
        while (ms > 0) {
            const int step = ms < 10 ? ms : 10;
            stage->update(step);
            ms -= step;
        }
    }

    std::shared_ptr<Stage> stage;
    std::shared_ptr<KMap> map;
};

// The map-object fixture with the placement records loaded; the stars' and glints' particle
// systems left in the effect pool go with the test, not at the program's exit.
class DispenseTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        sounds_.emplace();
        MapObjectTest::SetUp();
        SceneLoader::getInstance()->load("drawspecification.xml", true);
    }
    void TearDown() override {
        KFxFactory::clear();
        if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
            (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
            delete task;
        }
        ClearPlacements();
        sounds_.reset();
        MapObjectTest::TearDown();
    }

    std::optional<PlayedSounds> sounds_;
};

}  // namespace dispense_test
