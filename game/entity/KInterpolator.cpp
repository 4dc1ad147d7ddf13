/*
 * Moves a play position by the time of each tick and, once the interval has passed, hands the
 * setter the curve's value at position over duration. A finished pass either turns the direction
 * round or, when it was the last, sends the exact end value, queues removal from the update parent
 * and calls the completion callback.
 */
#include "game/entity/KInterpolator.h"

#include <cstdint>
#include <utility>

template <class T>
KInterpolator<T>::KInterpolator(unsigned int duration, unsigned int interval, Curve curve,
                                Setter setter, Done onDone)
    : KInterpolator(duration, interval, 1, std::move(curve), std::move(setter), std::move(onDone)) {
}

template <class T>
KInterpolator<T>::KInterpolator(unsigned int duration, unsigned int interval, int repeats,
                                Curve curve, Setter setter, Done onDone)
    : curve_(std::move(curve)),
      setter_(std::move(setter)),
      duration_(duration),
      interval_(interval),
      onDone_(std::move(onDone)),
      repeats_(repeats) {}

template <class T>
KInterpolator<T>::~KInterpolator() = default;

template <class T>
void KInterpolator<T>::onUpdate(int dt) {
    stepTimer_ += unsigned(dt);
    position_ += forward_ ? dt : -dt;

    if (duration_ != 0) {
        const bool passEnded =
            forward_ ? std::int64_t(position_) >= std::int64_t(duration_) : position_ <= 0;
        if (passEnded) {
            // Only positive counts step down to 1, so 0 or below never ends. A count of 3 runs
            // forward, back, forward and finishes on curve(1.0); a count of 2 finishes on
            // curve(0.0).
            if (repeats_ == 1) {
                if (setter_ && curve_) setter_(curve_(forward_ ? 1.0f : 0.0f));
                if (std::shared_ptr<KEntityUpdate> parent = getUpdateParent()) {
                    parent->removeChildDeferred(sharedUpdate());
                }
                // A copy: the callback may drop the last hold on this tween.
                const Done onDone = onDone_;
                if (onDone) onDone();
                return;
            }
            // The position stays where it is, possibly beyond the end; no value this tick.
            if (repeats_ > 0) --repeats_;
            forward_ = !forward_;
            return;
        }
    }

    if (stepTimer_ < interval_) return;
    // Keeps the remainder but not the missed steps: interval 50 and a tick of 120 make one call
    // and leave 20.
    stepTimer_ = interval_ != 0 ? stepTimer_ % interval_ : 0;
    if (setter_ && curve_) {
        setter_(curve_(duration_ != 0 ? float(position_) / float(duration_) : stepCount_));
    }
    stepCount_ += 1.0f;
}

template <class T>
void KInterpolator<T>::setPlayPosition(int ms) {
    position_ = ms;
}

// The member bodies are in this source, so another T needs a line here and in the header.
template class KInterpolator<float>;
template class KInterpolator<VR50::TVec2>;
template class KInterpolator<int>;
template class KInterpolator<bool>;
