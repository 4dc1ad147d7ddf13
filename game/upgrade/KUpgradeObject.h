// An upgrade that has the map's object factory build a map object (a bird house, the beverage
// station or any item the factory knows) at its location. Applying takes an earlier one away
// first, or adopts the one the player's saved map brought back, so the map holds at most one.
#pragma once

#include "game/upgrade/KUpgrade.h"

class KMap;

class KUpgradeObject : public KUpgrade {
public:
    explicit KUpgradeObject(const TiXmlElement& element);

    void apply(bool preview) override;
    void revert() override;

    VR50::str id;  // the factory's item name; empty: the upgrade's name

private:
    // Takes a kept object of the item that the player's saved map brought back as this
    // upgrade's own; false when the map holds none.
    bool adoptKept(KMap& map, const VR50::str& item);
};
