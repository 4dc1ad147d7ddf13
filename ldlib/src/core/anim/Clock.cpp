/*
 * Derives pausable clock times from one replaceable millisecond timer. A clock does not tick: it
 * stores the timer value and clock time of the last SetTime plus the milliseconds lost to pauses,
 * and computes its time when asked. Pausing saves the time shown, and resuming adds the gap since
 * then to the lost total.
 */
#include "core/anim/Clock.h"

#include <atomic>
#include <chrono>

namespace VR50 {
namespace {

unsigned DefaultTimer() {
    using namespace std::chrono;
    // Set on the first call, so the count starts near 0 there.
    static const steady_clock::time_point start = steady_clock::now();
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    return static_cast<unsigned>(static_cast<unsigned long long>(ms));
}

std::atomic<TTimerSource> gTimerSource{&DefaultTimer};

// 32-bit wrapping arithmetic: times run past 2^31 ms after some 24 days, and signed overflow
// would be undefined.
int Add(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
int Sub(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

}  // namespace

unsigned GetPlatformTimer() {
    return gTimerSource.load(std::memory_order_acquire)();
}

void SetPlatformTimerSource(TTimerSource source) {
    gTimerSource.store(source != nullptr ? source : &DefaultTimer, std::memory_order_release);
}

TClockHandle TClock::Create() {
    return std::make_shared<TClock>();
}

const char* TClock::GetClassName() const {
    return "TClock";
}

bool TClock::IsKindOf(TClassId id) const {
    return id == ClassId();
}

bool TClock::IsClass(TClassId id) const {
    return id == ClassId();
}

TClock::TClassId TClock::ClassId() {
    return reinterpret_cast<TClassId>(&TClock::ClassId);
}

int TClock::RunningTime() const {
    const int timer = static_cast<int>(GetPlatformTimer());
    // Set to 0 at timer 1000 and paused for 200 ms since, the clock reads 0 + (1500 - 1000) - 200
    // = 300 at timer 1500.
    return Sub(Add(timeBase_, Sub(timer, platformBase_)), pausedTotal_);
}

void TClock::Resume() {
    if (!paused_) return;
    paused_ = false;
    if (!started_) {
        started_ = true;
        SetTime(0);
        return;
    }
    // Paused at 300 and resumed 200 ms later, RunningTime gives 500; adding the difference of 200
    // makes the clock continue at 300.
    pausedTotal_ = Add(pausedTotal_, Sub(RunningTime(), pausedTime_));
}

bool TClock::Pause() {
    if (paused_) return true;
    // Must come before paused_ is set, or GetTime would return the old paused time.
    pausedTime_ = GetTime();
    paused_ = true;
    return false;
}

void TClock::Stop() {
    SetTime(0);
    paused_ = true;
}

int TClock::GetTime() const {
    return paused_ ? pausedTime_ : RunningTime();
}

void TClock::SetTime(int t) {
    platformBase_ = static_cast<int>(GetPlatformTimer());
    timeBase_ = t;
    pausedTime_ = t;
    // Earlier pauses belong to the old base and would otherwise be subtracted from the new time.
    pausedTotal_ = 0;
}

}  // namespace VR50
