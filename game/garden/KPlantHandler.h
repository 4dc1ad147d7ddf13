// The level's plant knowledge: the plant definitions in file order (a definition's position is the
// plant kind used by pots, plants, seed bags and goals), lookups by index and id, the pot and flag
// colour tables, and hearts for every growing plant when a bonus asks for it. The weather and
// bee-swarm events hook in here too.
//
// One per level: the stage creates it, adds it as a child at depth 0 and then attaches it; the
// level loader appends the definitions. Main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "platform/sound/Sound.h"

struct sPlantData;
class KGameSprite;
class KLevelStage;
class KMap;
class KPlant;
class KPot;
class KRequest;

class KPlantHandler : public KEntityInput {
public:
    // Colour indexes shared by plant definitions, pots, flags and the goal panel.
    static constexpr int kColorBlue = 0;
    static constexpr int kColorRed = 1;
    static constexpr int kColorGreen = 2;
    static constexpr int kColorYellow = 3;
    static constexpr int kColorNone = 5;

    struct Hooks {
        // The level's disaster warning: a countdown of that many seconds, then onEnd runs once.
        std::function<void(int seconds, const VR50::str& name, std::function<void()> onEnd,
                           bool hint)>
            showWarning;
        // The disasters that threaten the plants now; a pot's protection shows the first active
        // one of dogs, fire and wind. Unset reads as not active.
        std::function<bool()> dogsActive;
        std::function<bool()> fireActive;
        std::function<bool()> windActive;
    };
    enum class eThreat { kNone, kDogs, kFire, kWind };

    // Map depths of the weather and the swarms.
    static constexpr int kRainDepth = 2000;
    static constexpr int kRainbowDepth = 2500;
    static constexpr int kCloudsDepth = 3000;
    static constexpr int kSwarmArrivingDepth = 850;
    static constexpr int kSwarmLeavingDepth = 800;
    // A rain or a swarm that cannot start now tries again after this many ms.
    static constexpr int kRetryMs = 5000;

    KPlantHandler();
    // Stops the bee loops still playing: the sound manager would play them on.
    ~KPlantHandler() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The first active of dogs, fire and wind.
    eThreat getThreat() const;
    bool isThreatActive(eThreat threat) const;

    // Takes the input parent as the stage; runs after the stage added the handler.
    void attachToStage();
    void onUpdate(int dt) override;

    void addPlantDef(std::shared_ptr<sPlantData> plant);
    int getPlantDefCount() const { return int(plantDefs_.size()); }
    // Empty for an index outside the list.
    std::shared_ptr<sPlantData> getPlantDef(int index) const;
    // Index of the first definition with exactly that id; -1 when none has it.
    int findPlantDef(const VR50::str& id) const;
    // 0 for an index outside the list.
    int getPlantCustomer(int index) const;
    // A copy of the definition's script; the request objects are shared. Empty outside the list.
    std::list<std::shared_ptr<KRequest>> getPlantRequests(int index) const;

    static VR50::TColorF getPotColor(int index);
    static VR50::TColorF getFlagColor(int index);

    // Every plant in a pot that is not harvested gains the hearts (bonus animation on request).
    void addHeartsToAllPlants(int hearts, bool showBonus);

    // ---- rain: times in ms from now ----
    // The warning 10 s before `time` (its end starts the rain), the clouds 5 s before.
    void scheduleRain(int time, int duration);
    void bringClouds();
    void startRain(int duration);
    void removeRain();
    void setStormSound(bool on);
    bool isRaining() const { return raining_; }

    // ---- bee swarms ----
    // A swarm sets out at `time` ms for a pot whose plant is of that kind.
    void scheduleBees(int time, int kind);
    void startBees(int kind);
    // The swarm is the "fx/bees.lua" effect (a plain sprite when the effect cannot be made).
    void beesArrived(std::shared_ptr<KGameSprite> swarm, std::shared_ptr<KPot> pot);
    // The swarm flies off the map from `from`; one that was not chased lets the plant it visited
    // drop its relax tokens. Swarms riding on it go with it.
    void sendBeesAway(std::shared_ptr<KEntityDisplay> swarm, VR50::TVec2 from, bool chased);
    // Swarms flying in or sitting on a pot.
    int getSwarmCount() const { return int(swarms_.size()); }
    // The plant a swarm visits; empty for an unknown swarm or a plant that is gone.
    std::shared_ptr<KPlant> getSwarmPlant(const std::shared_ptr<KEntityDisplay>& swarm) const;
    VR50::TSoundInstanceHandle getSwarmSound(const std::shared_ptr<KEntityDisplay>& swarm) const;

    // The level is over: its weather and swarms stand still and their sounds fade out.
    void endLevel();

    std::shared_ptr<KLevelStage> getStage() const { return stage_.lock(); }

private:
    // One swarm out on the level, with the plant it visits and its own loop sound.
    struct sSwarm {
        std::shared_ptr<KEntityDisplay> swarm;
        std::weak_ptr<KPlant> plant;
        std::weak_ptr<KPot> pot;
        VR50::TSoundInstanceHandle sound;
    };

    std::shared_ptr<KMap> lockMap() const;
    std::shared_ptr<KPlantHandler> sharedHandler();
    // Runs fn on the handler after ms of its updates, unless the handler is gone by then.
    void after(int ms, std::function<void(KPlantHandler&)> fn, const VR50::str& name = "");
    void waterPlants();
    void stopSounds();

    Hooks hooks_;
    std::weak_ptr<KLevelStage> stage_;
    VR50::TSoundInstanceHandle stormSound_;
    std::vector<sSwarm> swarms_;
    std::vector<std::shared_ptr<sPlantData>> plantDefs_;
    bool raining_ = false;
};
