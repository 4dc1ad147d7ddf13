#pragma once

// Millisecond time for everything that moves: the engine timer and pausable clocks over it.

#include <memory>

namespace VR50 {

// A source of the engine timer: unsigned milliseconds since start.
using TTimerSource = unsigned (*)();

// The engine's millisecond timer, which clocks and timed tasks without a clock follow. By default
// a monotonic count from the first reading; the platform installs its own timer (which leaves
// out the time the game spent paused) and tests install one they move by hand.
unsigned GetPlatformTimer();
// Installs the timer source; null restores the default. Any thread may read the timer.
void SetPlatformTimerSource(TTimerSource source);

class TClock;
using TClockHandle = std::shared_ptr<TClock>;

// A pausable millisecond clock over the engine timer. A new clock is paused and reads 0 until its
// first Resume, from which it counts from 0; time spent paused is not counted. Times are 32-bit
// and wrap. Main thread only.
class TClock : public std::enable_shared_from_this<TClock> {
public:
    using TClassId = void (*)();

    TClock() = default;
    TClock(const TClock&) = delete;
    TClock& operator=(const TClock&) = delete;
    virtual ~TClock() = default;

    static TClockHandle Create();

    virtual const char* GetClassName() const;
    virtual bool IsKindOf(TClassId id) const;
    virtual bool IsClass(TClassId id) const;
    static TClassId ClassId();

    // Runs the clock: the first Resume starts it at 0, later ones continue from the paused time.
    // Nothing happens when the clock runs already.
    virtual void Resume();
    // Freezes the clock at its current time. Answers true (and changes nothing) when the clock
    // was paused already.
    virtual bool Pause();
    // Sets the clock to 0 and pauses it; the next Resume counts on from 0.
    virtual void Stop();
    // The clock's time in milliseconds.
    virtual int GetTime() const;
    // Sets the time without changing the paused state: a paused clock shows t and, resumed,
    // continues from t.
    virtual void SetTime(int t);

    bool IsPaused() const { return paused_; }
    bool IsStarted() const { return started_; }

private:
    int RunningTime() const;

    bool paused_ = true;
    bool started_ = false;
    int platformBase_ = 0;  // engine timer at the last SetTime
    int timeBase_ = 0;      // clock time set by the last SetTime
    int pausedTime_ = 0;    // the time shown while paused
    int pausedTotal_ = 0;   // running time lost to pauses since the last SetTime
};

}  // namespace VR50
