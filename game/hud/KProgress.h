// A countdown entity: counts the milliseconds of its running ticks up to a duration and calls
// back once when a tick takes it strictly past the end. The level clock is one; the stage reads
// the time left and the fraction done from it.
//
// Run states: 0 counting, 1 paused by its owner, 2 stopped (after the time-out, or from the start
// when made with duration -1). Only restart, or an owner setting state 0, starts it again.
// Main thread only.
#pragma once

#include <functional>

#include "game/entity/KEntityUpdate.h"

class KProgress : public KEntityUpdate {
public:
    using Callback = std::function<void()>;

    // duration in ms; -1 makes a countdown that stays stopped until restart. onDone may be empty.
    KProgress(int duration, Callback onDone);
    ~KProgress() override;

    // Elapsed 0, the new duration and callback, and running.
    void restart(int duration, Callback onDone);
    // Counts dt (negative gives time back, never below 0); a step past the end pins the count at
    // the duration and times out. Landing exactly on the end calls nothing.
    void advance(int dt);
    void onUpdate(int dt) override;
    // Stops the countdown (run state 2), then runs onDone.
    virtual void onTimeout();

    // duration − elapsed, in ms (-1 for a countdown that was never started).
    int getRemaining() const { return duration_ - counted_; }
    // 1 when nothing remains, else the part of the duration already counted.
    float getFractionDone() const;
    int getDuration() const { return duration_; }

private:
    int duration_;
    Callback onDone_;
    int counted_ = 0;  // ms counted so far, within 0..duration
};
