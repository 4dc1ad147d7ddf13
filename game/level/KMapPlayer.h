// What map objects need of the gardener: where a click sends her and what she carries.
// Implemented by the gardener; the stage hands it out through KLevelStage::getMapPlayer.
#pragma once

#include <memory>
#include <utility>

#include "core/base/Vector.h"

class KMapObject;

class KMapPlayer {
public:
    virtual ~KMapPlayer() = default;
    // The gardener decides what to do at the object and queues walking to the stand point.
    virtual void onMapObjectClicked(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) = 0;
    // The same, telling whether the walk was queued (a full queue or a busy gardener refuses).
    virtual bool queueMapObjectClick(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) {
        onMapObjectClicked(standPoint, std::move(object));
        return true;
    }
    // Subtype -1 matches any subtype.
    virtual bool isCarrying(int type, int subtype) = 0;
    // Empties her hands (plants kept when asked); the number of items dropped.
    virtual int dropItems(bool, bool) { return 0; }
    // Takes her walking speed from the global value "walkingSpeed" (at the start of play).
    virtual void applyWalkingSpeed() {}
    // She drops soil she carries once no pot of the map is empty.
    virtual void dropSoilWhenPotsReady() {}
};
