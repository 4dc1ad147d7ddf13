// What a level file hands to the gameplay handlers of the level: the plant definitions and the
// scheduled plant events and disasters. The level loader fills it; the plant and disaster
// handlers take their share from it when they are set up. The stage owns one per level.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"

struct sPlantData;

// A timed event of the level: bee swarm, rain or a disaster.
struct sLevelEvent {
    VR50::str kind;  // the element name: "beeswarm", "rain", "ants", "caterpillar", ...
    int timeMs = 0;
    int plant = -1;      // plant index for the events that take one
    int durationMs = 0;  // rain only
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

private:
    std::vector<std::shared_ptr<sPlantData>> plants_;
    std::vector<sLevelEvent> events_;
};
