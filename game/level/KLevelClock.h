#pragma once

// The countdown the level's game data uses as its level clock; the HUD's countdown implements it.

#include <functional>
#include "game/entity/KEntityUpdate.h"

// A countdown run as an update child: it advances with each tick's dt while it runs (run state 0)
// and calls its callback once when nothing remains.
class KLevelClock : public KEntityUpdate {
public:
    ~KLevelClock() override = default;
    virtual void restart(int durationMs, std::function<void()> onDone) = 0;
    // Adds dt to the elapsed time (not below 0); runs out when nothing remains.
    virtual void advance(int dt) = 0;
    virtual int getDuration() const = 0;
    virtual int getRemaining() const = 0;
    // (duration - remaining) / duration; 1 when nothing remains.
    virtual float getFractionDone() const = 0;
};
