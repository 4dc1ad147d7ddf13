// What the HUD uses of the tutorial overlay and of an upgrade, as small interfaces: the tutorial
// and the upgrades are other groups' classes, which implement these (or adapt to them).
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"

class KEntityUpdate;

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
