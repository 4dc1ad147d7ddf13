// A level stage with its map (35 x 35 cells of 40 x 26 pixels) and a pot that records what its
// plant asks of it, with plant definitions the tests write. No device unless a test opens one:
// the rules and the timing are tested here, the drawing in the frame test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameSprite.h"
#include "support/FakeLevelStage.h"

namespace plant_test {

using VR50::TVec2;

class FakeStage : public VR50::test::FakeLevelStage {
public:
    // Any level but 1 keeps the special rules of the first level's tutorial out of the way; tests
    // of those rules set the level themselves.
    FakeStage() { level = 5; }

    struct ScoreCall {
        int kind;
        TVec2 position;
        int count;
        int subtype;
    };
    // Keeps what the tests compare and drops the text, the colour and the pot.
    void scoreAction(int kind, TVec2 position, int count, int subtype, const VR50::str&,
                     VR50::TColorF, std::shared_ptr<KPot>) override {
        scores.push_back({kind, position, count, subtype});
    }
    void removeTutorialInputEntity(std::shared_ptr<KEntityInput> entity,
                                   const VR50::str& state) override {
        tutorialInputsRemoved.push_back({entity, state});
    }

    std::vector<ScoreCall> scores;
    std::vector<std::pair<std::shared_ptr<KEntityInput>, VR50::str>> tutorialInputsRemoved;
};

// A pot on the map that hands its plant the definitions and records the plant's calls.
class FakePot : public KMapObject, public KPlantPot {
public:
    FakePot() { setType(22); }

    std::shared_ptr<KMapObject> getPotObject() override {
        // The result shares ownership with the pointers that already hold the pot. A new
        // shared_ptr made from this would be a second owner and delete the pot twice.
        return std::static_pointer_cast<KMapObject>(sharedDisplay());
    }
    std::shared_ptr<sPlantData> getPlantDef(int index) override {
        // An index without a definition gives null instead of reading past the list.
        if (index < 0 || index >= int(definitions.size())) return nullptr;
        return definitions[size_t(index)];
    }
    int getCapacity() const override { return capacity; }
    VR50::str getPlantImageSuffix() const override { return suffix; }
    int getColorStreak() const override { return colorStreak; }
    bool hasAutoRequest(int kind) const override { return autoKinds.count(kind) > 0; }
    void playAutomationAnim(bool on) override { automationCalls.push_back(on); }
    void showPlantSign(bool on) override { signCalls.push_back(on); }
    bool needsProtection() const override { return protectionNeeded; }
    void releaseBees() override { ++beesReleased; }
    void chaseBees() override { ++beesChased; }
    void protect(bool on) override { protections.push_back(on); }
    void stopProtection() override { ++protectionStops; }
    void replacePlant() override { ++replaced; }
    void removePlant(bool lost) override {
        // Recorded before the check for a plant, so a repeated or needless call shows up in the
        // list too.
        removals.push_back(lost);
        if (!plant) return;
        // The plant first takes its own things off the map. The map's removal is deferred because
        // this can be called while the map is updating its children. The pointer is dropped last,
        // as both steps still need it.
        plant->removeFromMap();
        if (auto map = getMap()) map->removeChildDeferred(plant);
        plant.reset();
    }
    std::shared_ptr<KMapObject> getPlantObject() override { return plant; }
    void blowPlantAway() override {
        ++blown;
        // Only the count is added here; the base class carries on with the real course of the
        // loss, which ends in removePlant.
        KPlantPot::blowPlantAway();
    }

    // Sows the plant of the definition: on the map above the pot, then set up.
    template <class PlantType = KPlant>
    std::shared_ptr<PlantType> sowAs(int definition) {
        auto self = std::static_pointer_cast<FakePot>(sharedDisplay());
        auto sown = std::make_shared<PlantType>(getPosition(), definition, self);
        // The pot and the map know the plant before setup() runs, so whatever setup asks of either
        // already finds it in place. Setup also relies on the map for the plant's holders.
        plant = sown;
        if (auto map = getMap()) map->addChild(plant, getSortDepth() + 1);
        plant->setup();
        return sown;
    }
    std::shared_ptr<KPlant> sow(int definition) { return sowAs<KPlant>(definition); }

    std::vector<std::shared_ptr<sPlantData>> definitions;
    // The pot owns its plant, so the plant must not own the pot in return, or neither would ever
    // be freed.
    std::shared_ptr<KPlant> plant;
    int capacity = 1;
    VR50::str suffix = "";
    int colorStreak = 0;
    std::set<int> autoKinds;
    bool protectionNeeded = false;
    // One entry for each call, in order, so a test can compare the whole course, such as on and
    // then off.
    std::vector<bool> automationCalls;
    std::vector<bool> signCalls;
    std::vector<bool> removals;
    int beesReleased = 0;
    int beesChased = 0;
    std::vector<bool> protections;
    int protectionStops = 0;
    int replaced = 0;
    int blown = 0;
};

struct ScriptEntry {
    int kind;
    // Time before the request shows, counted from sowing or from the answer to the one before.
    int delayMs;
};

inline std::shared_ptr<sPlantData> MakeDefinition(std::vector<ScriptEntry> script, int patience,
                                                  int startHearts) {
    auto definition = std::make_shared<sPlantData>();
    definition->id = "daisy";
    // Becomes the heart time: the milliseconds a full heart lasts.
    definition->patience = patience;
    definition->startCountHearts = startHearts;
    for (const ScriptEntry& entry : script) {
        // New request objects for each definition, so nothing a plant changes in them reaches the
        // next test.
        definition->requests.push_back(
            std::make_shared<KRequest>(entry.kind, -1, entry.delayMs, "", 0));
    }
    return definition;
}

// A stage, its map and a pot at (200, 300) on it.
struct Garden {
    Garden() {
        stage = std::make_shared<FakeStage>();
        map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        // The chain is built from the top: the map joins the stage, the pot gets its position and
        // joins the map, and only then is it set up.
        stage->addChild(map, 0);
        pot = std::make_shared<FakePot>();
        pot->setPosition(TVec2(200, 300));
        map->addChild(pot, 300);
        pot->setup();
    }
    // The globals are shared by the whole process. Clearing them here also covers tests that end
    // early at an ASSERT, and gives each round of a loop with its own garden a fresh start.
    ~Garden() { KGameGlobal::getInstance()->clearValues(); }

    std::shared_ptr<KPlant> sow(std::vector<ScriptEntry> script, int patience = 30000,
                                int startHearts = 5) {
        return sowAs<KPlant>(std::move(script), patience, startHearts);
    }
    template <class PlantType>
    std::shared_ptr<PlantType> sowAs(std::vector<ScriptEntry> script, int patience = 30000,
                                     int startHearts = 5) {
        // Replaces the whole list, so the new definition is found at index 0.
        pot->definitions = {MakeDefinition(std::move(script), patience, startHearts)};
        return pot->sowAs<PlantType>(0);
    }
    // Runs the level for ms in ticks of at most step ms.
    void run(int ms, int step = 10) {
        while (ms > 0) {
            // The last tick takes the rest: run(25) makes ticks of 10, 10 and 5 ms. The step must
            // be above 0, or the loop would not end.
            const int dt = ms < step ? ms : step;
            stage->update(dt);
            ms -= dt;
        }
    }
    bool onMap(const std::shared_ptr<KEntityDisplay>& entity) const {
        // Looks at the direct parent only. A request inside its holder does not count as on the
        // map, though the holder does; null gives false.
        return entity && entity->getParent() == map;
    }

    std::shared_ptr<FakeStage> stage;
    std::shared_ptr<KMap> map;
    std::shared_ptr<FakePot> pot;
};

// Pest hooks for one test; cleared again however the test ends.
struct PestHooksScope {
    // The hooks are static in KPlant and apply to every plant, so they must not outlast the test
    // whose locals they capture.
    explicit PestHooksScope(KPlant::PestHooks hooks) { KPlant::setPestHooks(std::move(hooks)); }
    ~PestHooksScope() { KPlant::setPestHooks({}); }
    // The destructor of a copy would clear the hooks while the original is still in use.
    PestHooksScope(const PestHooksScope&) = delete;
    PestHooksScope& operator=(const PestHooksScope&) = delete;
};

inline void SetGlobal(const char* name, const char* value) {
    // Values are passed as text, and the readers turn them into numbers. They last until a Garden
    // is destroyed.
    KGameGlobal::getInstance()->setValue(name, value);
}

}  // namespace plant_test
