#pragma once

// A hand-moved engine timer for tests of clocks and timed tasks: installed for the life of the
// object, the default timer restored afterwards.

#include "core/anim/Clock.h"

namespace VR50::test {

class TManualTimer {
public:
    explicit TManualTimer(unsigned start = 10000) {
        Now() = start;
        SetPlatformTimerSource(&Read);
    }
    ~TManualTimer() { SetPlatformTimerSource(nullptr); }
    TManualTimer(const TManualTimer&) = delete;
    TManualTimer& operator=(const TManualTimer&) = delete;

    void Advance(int ms) { Now() += static_cast<unsigned>(ms); }
    void Set(unsigned ms) { Now() = ms; }
    unsigned Get() const { return Now(); }

private:
    static unsigned& Now() {
        static unsigned now = 0;
        return now;
    }
    static unsigned Read() { return Now(); }
};

}  // namespace VR50::test
