#include "core/anim/AnimTask.h"

#include <utility>

namespace VR50 {
namespace {

// 32-bit wrapping arithmetic on times (see Clock.cpp).
int WrapAdd(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
int WrapSub(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

// A computed wake-up that lands on the value meaning "none" is moved 1 ms on, so the task is not
// parked by accident.
int WakeUpAt(int t) {
    return t == TAnimTask::kNoWakeUp ? 0 : t;
}

}  // namespace

TAnimTask::TAnimTask(TClockHandle clock) : nextWakeUp_(0), clock_(std::move(clock)) {
    nextWakeUp_ = WakeUpAt(GetTime());
}

TAnimTask::~TAnimTask() = default;

int TAnimTask::GetTime() const {
    return clock_ ? clock_->GetTime() : static_cast<int>(GetPlatformTimer());
}

bool TAnimTask::IsReady(int pass) {
    if (pass == kDrawPass) return runOnDraw_;
    return HasWakeUp() && WrapSub(GetTime(), nextWakeUp_) >= 0;
}

bool TAnimTask::Run() {
    const int now = GetTime();
    // Far behind (a stall, a long pause of the timer): drop the missed time rather than
    // stepping through it.
    if (WrapSub(now, nextWakeUp_) > kMaxLateness) nextWakeUp_ = WakeUpAt(GetTime());
    for (;;) {
        nextWakeUp_ = WakeUpAt(WrapAdd(relative_ ? now : nextWakeUp_, interval_));
        if (!Step()) return false;
        if (!catchUp_) return true;
        // Without a positive interval the wake-up never passes now; one step is all there is.
        if (interval_ <= 0) return true;
        // Unsigned, so that a Step that stopped the timer (-1) ends the catch-up.
        if (!(static_cast<unsigned>(nextWakeUp_) < static_cast<unsigned>(now))) return true;
    }
}

void TAnimTask::SetInterval(int interval, int mode) {
    interval_ = interval;
    relative_ = false;
    catchUp_ = false;
    if (mode == kModeOnce) interval_ = 0;
    if (mode == kModeRelative) relative_ = true;
    if (mode == kModeCatchUp) catchUp_ = true;
    nextWakeUp_ = WakeUpAt(WrapAdd(relative_ || !HasWakeUp() ? GetTime() : nextWakeUp_, interval));
}

void TAnimTask::StopTimer() {
    nextWakeUp_ = kNoWakeUp;
    runOnDraw_ = false;
}

int TAnimTask::GetLateness() const {
    return HasWakeUp() ? WrapSub(GetTime(), nextWakeUp_) : kNoWakeUp;
}

void TAnimTask::SetClock(TClockHandle clock) {
    if (!HasWakeUp()) {
        clock_ = std::move(clock);
        return;
    }
    // Keep the task as late (or as early) on the new time line as it was on the old one.
    const int lateness = WrapSub(GetTime(), nextWakeUp_);
    clock_ = std::move(clock);
    nextWakeUp_ = WakeUpAt(WrapSub(GetTime(), lateness));
}

}  // namespace VR50
