// The level's disasters: pests that strike one plant of a kind (ants, caterpillars, disease), a
// pot that breaks under a finished plant, and the dogs, the wind and the fire, which are
// announced by a warning panel counting down while the player secures pots, then strike every
// pot that is not secured. The level schedule hands each entry to a schedule call, which arms a
// one-shot timer on the handler's own clock. The plant handler's rain uses the warning too.
//
// One per level: the stage adds it as a child and attaches it; its timers, panels and dogs run
// in the stage's updates, so a pause freezes them. Effects that lie on the ground (the ants, the
// wind, the fire and its spots) are children of the level map and go with it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KAnts;
class KDog;
class KGameTextSprite;
class KLevelStage;
class KMap;
class KPlant;
class KPot;

class KDisasterHandler : public KEntityInput {
public:
    static constexpr int kStepMs = 500;        // the panel changes every half second
    static constexpr int kPestRetryMs = 5000;  // a pest without a target looks again this late
    // Pest kinds: the plant's pest counters and the target choice.
    enum ePest { kPestAnts = 1, kPestCaterpillar = 2, kPestDisease = 3 };
    static constexpr int kFireSpotsPerSet = 9;
    static constexpr int kFireSpotWindowMs = 5500;  // spots flare up within this time
    static constexpr int kFireSpotFadeMs = 1000;    // fade in, then the same out
    static constexpr int kFireEndMs = 12000;

    KDisasterHandler();
    ~KDisasterHandler() override;

    // Takes the input parent as the stage and clears the disaster flags and the ants.
    void attachToStage();

    // What the pots ask to offer securing, and against what.
    bool isWindActive() const { return windActive_; }
    bool isDogsActive() const { return dogsActive_; }
    bool isFireActive() const { return fireActive_; }

    // ---- the level's schedule: ms of the handler's own time; plantDef -1 matches no plant ----
    void scheduleAnts(int ms, int plantDef);
    void scheduleCaterpillar(int ms, int plantDef);
    void scheduleDisease(int ms, int plantDef);
    void scheduleBrokePot(int ms);
    void scheduleWind(int ms);
    void scheduleDogs(int ms);
    void scheduleFire(int ms);

    // ---- the plants' calls ----
    // The ants' plant shows its ants request: a column sets off. Nothing without ants.
    void sendAnts();
    // The plant is rid of its ants: every ant sprite goes at once.
    void clearAnts();

    // A warning panel counting `seconds` down, flashing the texts "event_<name>_1" and "_2" (with
    // the hint, under the "protectplants" line); onEnd runs once after the panel has gone. Each
    // warning counts and ends on its own: a second one started meanwhile (a rain due while the
    // dogs are announced) shows over the first and neither loses its end.
    void showWarning(int seconds, const VR50::str& name, std::function<void()> onEnd, bool hint);

    // Every dog of the level, in creation order; dogs that have left stay listed.
    const std::vector<std::shared_ptr<KDog>>& getDogs() const { return dogs_; }
    std::shared_ptr<KAnts> getAnts() const { return ants_; }
    std::shared_ptr<KEntityInput> getEmberLayer() const { return emberLayer_; }
    std::shared_ptr<KEntityInput> getSmokeLayer() const { return smokeLayer_; }

    // The plant of the kind that the pest strikes now: the first pot's plant in map order that is
    // not done and carries no pest, or a later one with strictly fewer pests of this kind.
    std::shared_ptr<KPlant> pickPlant(int pestKind, int plantDef);

    // ---- the steps, run by the handler's timers and the warnings' ends ----
    void onAnts(int plantDef);
    void onCaterpillar(int plantDef);
    void onDisease(int plantDef);
    void onBrokePot();
    void onDogs();
    void onDogsRun();
    void tramplePlants();
    void onDogsLeave();
    void restorePlantsAfterDogs();
    void onWind();
    void onStrongWind();
    void onFire();
    void onFireBreaksOut();
    void spawnFireSpot(const VR50::str& asset, const VR50::str& placement);
    void endFire(const std::shared_ptr<KEntityDisplay>& blownEmbers);

    std::shared_ptr<KMap> getMap() const;

private:
    // One warning's own state, held by its step timers.
    struct sWarning {
        VR50::str name;
        int countdown = 0;
        std::function<void()> end;
        std::function<void()> panelRemoval;
        std::shared_ptr<KGameTextSprite> label;
        std::shared_ptr<KGameTextSprite> time;
    };
    // One half-second step of a countdown; only the warning's own timers call it.
    void tickWarning(const std::shared_ptr<sWarning>& warning, int phase);

    std::shared_ptr<KDisasterHandler> sharedHandler();
    // A one-shot timer with an empty name that runs the step while the handler lives.
    void after(int ms, std::function<void(KDisasterHandler&)> step);
    std::vector<std::shared_ptr<KPot>> pots() const;
    // The pest strikes its plant, or looks again in 5 s.
    void strikePest(int pestKind, int plantDef, void (KDisasterHandler::*retry)(int),
                    const std::function<void(KPlant&)>& start);
    // The map's "bbq-grill-base"; empty when the level has none.
    std::shared_ptr<KEntityDisplay> findGrill() const;

    bool windActive_ = false;
    bool dogsActive_ = false;
    bool fireActive_ = false;
    std::vector<std::shared_ptr<KDog>> dogs_;
    std::weak_ptr<KLevelStage> stage_;
    std::shared_ptr<KAnts> ants_;
    std::shared_ptr<KEntityInput> emberLayer_;
    std::shared_ptr<KEntityInput> smokeLayer_;
    bool noGrillSaid_ = false;
};
