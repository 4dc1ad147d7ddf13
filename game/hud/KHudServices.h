// What the HUD uses of its level stage, of the tutorial overlay and of an upgrade, as small
// interfaces: the stage, the tutorial and the upgrades are higher groups' classes, which implement
// these (or adapt to them).
#pragma once

#include <functional>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KEntityUpdate;
class KGameData;
class KLevelSchedule;
class KMapPlayer;

// The level stage as the HUD sees it: the entity the HUD's elements hang from, with what the
// papers, the relax meter and the clock ask of the level.
class KHudStage : public KEntityInput {
public:
    virtual std::shared_ptr<KGameData> getGameData() const = 0;
    virtual std::shared_ptr<KLevelSchedule> getLevelSchedule() const = 0;
    // The layer that keeps running while the level is paused; may be empty.
    virtual std::shared_ptr<KEntityUpdate> getHudLayer() const = 0;
    virtual bool isLevelEndShown() const = 0;
    virtual void addCompletedGoal() = 0;
    // A customer's goal was met: the customer counts as served.
    virtual void addCustomerServed() = 0;
    // Bonus-time stars flying from the point to the clock, for the seconds won.
    virtual void showTimeBonus(VR50::TVec2 from, float seconds) = 0;
    virtual int getCurrentLevel() = 0;
    virtual std::shared_ptr<KMapPlayer> getMapPlayer() = 0;
    virtual void sendTutorialEvent(const VR50::str& event) = 0;
};

// The tutorial overlay as the HUD sees it. Blinkers and the bonus's timer are children of its
// entity, so they keep running while the tutorial holds the stage.
class KHudTutorial {
public:
    virtual ~KHudTutorial() = default;
    // The entity blinkers are added to and found on by name.
    virtual std::shared_ptr<KEntityUpdate> getEntity() = 0;
    // Freezes the overlay's subtree (the stage with it) for ms, then runs done once.
    virtual void showShadeWithCallback(int ms, std::function<void()> done) = 0;
    virtual void setState(const VR50::str& state) = 0;
    virtual void onEvent(const VR50::str& event) = 0;
};

// An upgrade unlocked by harvesting plants of one kind, as its goal paper shows it.
class KHudUpgrade {
public:
    virtual ~KHudUpgrade() = default;
    virtual int getPlantKind() const = 0;
    virtual int getRequiredHarvest() const = 0;
    // Plants still to harvest; 0 or less unlocks the upgrade.
    virtual int getRemainingHarvest() const = 0;
    // The icon's name under "hud/upgrades/" or "editor/buttons/".
    virtual VR50::str getImageName() const = 0;
};
