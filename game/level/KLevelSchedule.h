// What a level file hands to the gameplay handlers of the level: the plant definitions, the
// scheduled plant events and disasters, the feng-shui zones and the upgrades on offer. The level
// loader fills it; the plant, disaster, feng-shui and upgrade handlers take their share from it
// when they are set up. The stage owns one per level.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include <tinyxml.h>

#include "core/base/Rect.h"
#include "core/base/str.h"

struct sPlantData;

// A timed event of the level: bee swarm, rain or a disaster.
struct sLevelEvent {
    VR50::str kind;  // the element name: "beeswarm", "rain", "ants", "caterpillar", ...
    int timeMs = 0;
    int plant = -1;      // plant index for the events that take one
    int durationMs = 0;  // rain only
};

// One upgrade record of the level file, kept as a copy of its element for the upgrade classes.
struct sLevelUpgrade {
    int kind = 5;           // "decoration" 0, "object" 1, "increase" 2, "fengshui" 3, "up_pot" 4
    int prerequisite = -1;  // index in the upgrade list of the upgrade that must be active first
    std::shared_ptr<TiXmlElement> record;
};

class KLevelSchedule {
public:
    // ---- plant definitions; a definition's index is its position in the list ----
    void addPlantDef(std::shared_ptr<sPlantData> plant);
    int getPlantDefCount() const { return int(plants_.size()); }
    // -1 when no definition has that id.
    int findPlantDef(const VR50::str& id) const;
    std::shared_ptr<sPlantData> getPlantDef(int index) const;

    void addEvent(sLevelEvent event) { events_.push_back(std::move(event)); }
    const std::vector<sLevelEvent>& getEvents() const { return events_; }

    void addZone(VR50::TRect cells) { zones_.push_back(cells); }
    const std::vector<VR50::TRect>& getZones() const { return zones_; }

    // Answers the new upgrade's index.
    int addUpgrade(sLevelUpgrade upgrade);
    const std::vector<sLevelUpgrade>& getUpgrades() const { return upgrades_; }

    // "decoration" 0, "object" 1, "increase" 2, "fengshui" 3, "up_pot" 4, anything else 5.
    static int upgradeKindFromString(const VR50::str& type);

private:
    std::vector<std::shared_ptr<sPlantData>> plants_;
    std::vector<sLevelEvent> events_;
    std::vector<VR50::TRect> zones_;
    std::vector<sLevelUpgrade> upgrades_;
};
