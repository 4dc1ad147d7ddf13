// The game's tween: an updated entity that, while it runs, feeds the value of a curve to a setter
// for a given time, optionally back and forth a number of times, then removes itself from its
// update parent and calls its completion callback.
//
// Add it with addChild to a running updated entity (as a rule the one it animates, at depth 0);
// it runs in that entity's ticks and freezes while the entity is paused. Bind the setter weakly
// (weakBind) when it reaches the entity the tween is a child of, or the two keep each other alive.
//
// Instantiated for float, VR50::TVec2, int and bool.
#pragma once

#include <functional>

#include "core/base/Vector.h"
#include "game/entity/KEntityUpdate.h"

template <class T>
class KInterpolator : public KEntityUpdate {
public:
    using Curve = std::function<T(float)>;
    using Setter = std::function<void(T)>;
    using Done = std::function<void()>;

    // One forward pass. A duration of 0 makes the tween free-running: the curve is fed the step
    // count 0, 1, 2, ... and it never ends by itself. interval: minimum ms between two setter
    // calls (0: every tick). Neither constructor calls the setter.
    KInterpolator(unsigned int duration, unsigned int interval, Curve curve, Setter setter,
                  Done onDone);
    // repeats above 1: that many passes, alternating direction; 0 or below: back and forth
    // without end, never calling onDone.
    KInterpolator(unsigned int duration, unsigned int interval, int repeats, Curve curve,
                  Setter setter, Done onDone);
    ~KInterpolator() override;

    void onUpdate(int dt) override;
    // Moves the current pass to ms from its start, so a running tween continues from there.
    void setPlayPosition(int ms);
    int getPlayPosition() const { return position_; }

private:
    Curve curve_;
    Setter setter_;
    unsigned int duration_;
    unsigned int stepTimer_ = 0;
    unsigned int interval_;
    Done onDone_;
    int repeats_ = 1;
    int position_ = 0;  // ms into the pass: counted up going forward, down going back
    bool forward_ = true;
    float stepCount_ = 0.0f;
};

extern template class KInterpolator<float>;
extern template class KInterpolator<VR50::TVec2>;
extern template class KInterpolator<int>;
extern template class KInterpolator<bool>;
