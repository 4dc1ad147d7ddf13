#pragma once

// The timed task that most engine objects derive from: it wakes up at a scheduled time on a clock
// (or the engine timer) and calls Step once per elapsed interval.

#include "core/anim/Clock.h"
#include "core/anim/Task.h"

namespace VR50 {

class TAnimTask : public TTask {
public:
    // Scheduling modes of SetInterval.
    enum TMode : int {
        kModeOnce = 0,      // wait the interval once, then due at every update pass
        kModeRelative = 1,  // each wake-up one interval after the run that scheduled it
        kModeFixed = 2,     // fixed rate, at most one step per pass
        kModeCatchUp = 3,   // fixed rate, missed intervals stepped one by one
    };
    // Lateness beyond which a run drops the missed time instead of stepping through it.
    static constexpr int kMaxLateness = 1000;
    static constexpr int kNoWakeUp = -1;

    // An empty clock means the engine timer. The task is due at once.
    explicit TAnimTask(TClockHandle clock = TClockHandle());
    ~TAnimTask() override;

    // Draw pass: the run-on-draw flag. Other passes: a wake-up is scheduled and has come.
    bool IsReady(int pass) override;
    // Steps once (in catch-up mode once per missed interval) and schedules the next wake-up;
    // false when Step ended the task.
    bool Run() override;
    // One interval's work; false ends the task (its list deletes it).
    virtual bool Step() = 0;

    // Milliseconds on the task's clock, or on the engine timer without one.
    int GetTime() const;
    // Sets the step interval (ms) and mode (TMode; other values act as kModeFixed) and schedules
    // the next wake-up one interval from now (relative mode or nothing scheduled) or from the
    // wake-up already scheduled.
    void SetInterval(int interval, int mode);
    // Removes the wake-up and the run-on-draw flag: the task stays in its list, never due in the
    // update pass, until SetInterval.
    void StopTimer();
    // -1 when no wake-up is scheduled, else how late the task is in ms (negative: not due yet).
    int GetLateness() const;
    // Follows another clock (empty: the engine timer); a scheduled wake-up keeps its lateness.
    void SetClock(TClockHandle clock);
    const TClockHandle& GetClock() const { return clock_; }

    bool HasWakeUp() const { return nextWakeUp_ != kNoWakeUp; }
    int GetNextWakeUp() const { return nextWakeUp_; }
    int GetInterval() const { return interval_; }

protected:
    int nextWakeUp_;
    int interval_ = 0;
    bool relative_ = false;
    bool catchUp_ = false;
    TClockHandle clock_;
};

}  // namespace VR50
