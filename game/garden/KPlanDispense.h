// The plant dispenser: the basket where the gardener delivers the plants she harvested. Each
// delivery plays the harvest animation and a basket sound, sends a trail of stars to the paper of
// the goal it counts against when a goal of the level still needs that plant, and counts the plant
// 1.5 seconds later. Deliveries in quick succession overlap, each with its own animation, stars
// and count, and each against a goal the ones before it left open.
//
// Made by the map-object loader for "plantdispense"; held by shared pointer; main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/garden/KMapObject.h"

class KRequest;

class KPlanDispense : public KMapObject {
public:
    static constexpr int kAnimDepth = 90000;
    static constexpr int kAnimMs = 1000;
    static constexpr int kCountDelayMs = 1500;
    static constexpr int kStarFlightMs = 1500;
    // The stars fly above the map, on the stage.
    static constexpr int kStarDepth = 50;

    explicit KPlanDispense(VR50::TVec2 position);
    ~KPlanDispense() override;

    // The basket picture and the base set-up, the name "plantdispense", the stand rectangle one
    // row lower at the top, the venue's stand point, its obstacle cells blocked.
    void setup() override;
    // Always delivers; the request carries the plant kind (subtype) and number (itemValue).
    bool doAction(std::shared_ptr<KRequest> request) override;
    // Two deliveries of a plant of any kind, without work time.
    std::list<std::shared_ptr<KRequest>> getRequests(bool query) override;

    void deliver(const std::shared_ptr<KRequest>& request);
    // Counts the delivery; toGoal when deliver found a goal still needing it and sent it there.
    void recordDelivery(const std::shared_ptr<KRequest>& request, bool toGoal);

private:
    std::shared_ptr<KPlanDispense> sharedDispenser();
    void sendStars(VR50::TVec2 target);
};
