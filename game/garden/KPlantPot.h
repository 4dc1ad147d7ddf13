// What a plant needs of the pot it grows in. The pot implements it beside its map-object base;
// the plant holds it weakly (the pot owns the plant).
//
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"

class KMapObject;
class KRequest;
struct sPlantData;

class KPlantPot {
public:
    static constexpr int kBlowAwayDelay = 500;  // ms from the blow animation to the removal

    virtual ~KPlantPot() = default;

    // The pot as a map object: the stand point, the check position, its timers.
    virtual std::shared_ptr<KMapObject> getPotObject() = 0;
    // The plant definition at that index (the level's plant handler); empty when there is none.
    virtual std::shared_ptr<sPlantData> getPlantDef(int index) = 0;
    // Plant slots of the pot: 1 to 3.
    virtual int getCapacity() const = 0;
    // Appended to the names of the plant's placement records ("_pot2", ...).
    virtual VR50::str getPlantImageSuffix() const = 0;
    // Pots sown in a row of the same colour: above 1 the plant starts with one heart more.
    virtual int getColorStreak() const = 0;
    // Whether the pot's automation serves that request kind by itself.
    virtual bool hasAutoRequest(int kind) const = 0;
    virtual void playAutomationAnim(bool on) = 0;
    virtual void showPlantSign(bool on) = 0;
    // Wind or dogs about and no protection up.
    virtual bool needsProtection() const = 0;
    // The pot's bee swarm leaves on its own.
    virtual void releaseBees() = 0;
    // The gardener drives the pot's bee swarm off (no relax token is left); nothing without one.
    virtual void chaseBees() {}
    // The protection against wind and dogs goes up (true) or down.
    virtual void protect(bool on) { (void)on; }
    // The protection pictures stop.
    virtual void stopProtection() {}
    // A fresh plant of the same kind takes the old one's place and hearts.
    virtual void replacePlant() = 0;
    // The plant leaves the pot; lost plants are scored as lost.
    virtual void removePlant(bool lost) = 0;
    // The pot's plant, empty when it holds none.
    virtual std::shared_ptr<KMapObject> getPlantObject() = 0;

    // The plant is lost: the blow animation plays on it, it stops running, and after
    // kBlowAwayDelay the pot removes it as lost. Nothing happens on an empty pot.
    virtual void blowPlantAway();
};
