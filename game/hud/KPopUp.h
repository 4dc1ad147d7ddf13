// Pop-ups as entities of the game's entity tree, not engine windows: drawn, updated and offered
// input like any other entity. The base adds an optional self-closing timer and a closing that
// takes the pop-up out of its parent.
//
// The timer runs on the pop-up's own update time, so it stops while the game (or any ancestor)
// is paused. Hold pop-ups in shared pointers from the start and attach them to a parent before
// they can close. Main thread only.
#pragma once

#include "game/entity/KEntityInput.h"

class KPopUp : public KEntityInput {
public:
    // duration in ms: above 0 the pop-up closes itself after that much running time; 0 or less
    // it stays until its owner closes it.
    explicit KPopUp(int duration);
    ~KPopUp() override;

    // Cancels the timers and has the input parent remove the pop-up after its current update
    // pass. An unattached pop-up only loses its timers.
    virtual void close();
    void cancelTimers();
};
