/*
 * Adds up update time against a duration and, once past it, stops itself and runs the stored
 * callback, which may start the next countdown.
 */
#include "game/hud/KProgress.h"

#include <utility>

namespace {
constexpr int kRunning = 0;
constexpr int kStopped = 2;
constexpr int kNotStarted = -1;
}  // namespace

KProgress::KProgress(int duration, Callback onDone)
    : duration_(duration), onDone_(std::move(onDone)) {
    if (duration_ == kNotStarted) getGameState()->setState(kStopped);
}

KProgress::~KProgress() = default;

void KProgress::restart(int duration, Callback onDone) {
    counted_ = 0;
    duration_ = duration;
    onDone_ = std::move(onDone);
    getGameState()->setState(kRunning);
}

void KProgress::advance(int dt) {
    counted_ += dt;
    if (counted_ < 0) counted_ = 0;
    // With a duration of 1000, reaching 1000 leaves 0 and the countdown still runs; the next 1 ms
    // step gives -1 and times out.
    if (getRemaining() < 0) {
        counted_ = duration_;
        onTimeout();
    }
}

void KProgress::onUpdate(int dt) {
    advance(dt);
}

void KProgress::onTimeout() {
    // Stopping comes first: done after the callback, it would halt a countdown the callback had
    // just restarted.
    getGameState()->setState(kStopped);
    // A copy: the callback may restart the countdown with another one.
    const Callback onDone = onDone_;
    if (onDone) onDone();
}

float KProgress::getFractionDone() const {
    const int remaining = getRemaining();
    // remaining > 0 implies duration > counted >= 0, so the division below is safe.
    if (remaining <= 0) return 1.0f;
    return float(duration_ - remaining) / float(duration_);
}
