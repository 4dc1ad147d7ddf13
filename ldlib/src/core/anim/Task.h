#pragma once

// The unit of work of a task list: run once per frame pass while it is in the list.

namespace VR50 {

class TTask {
public:
    // Pass 0 is the update pass, run once per frame before drawing; pass 1 the draw pass.
    static constexpr int kUpdatePass = 0;
    static constexpr int kDrawPass = 1;

    TTask() = default;
    TTask(const TTask&) = delete;
    TTask& operator=(const TTask&) = delete;
    virtual ~TTask() = default;

    // Whether the task wants to run in this pass; the base runs in every pass.
    virtual bool IsReady(int /*pass*/) { return true; }
    // One run. True keeps the task in its list; false makes the list delete it.
    virtual bool Run() = 0;

    // Lets a timed task run in the draw pass as well.
    void SetRunOnDraw(bool on) { runOnDraw_ = on; }
    bool GetRunOnDraw() const { return runOnDraw_; }

protected:
    bool runOnDraw_ = false;
};

}  // namespace VR50
