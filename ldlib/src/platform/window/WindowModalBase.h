// The data of a modal level that the window tree relies on: its focus window, the windows that
// track the pointer leaving them, the descendants covering it, and its clock and task list.
// TModalWindow adds the level's behaviour (hot keys, Enter and Escape, close messages).
#pragma once

#include <vector>

#include "core/anim/Clock.h"
#include "core/anim/TaskList.h"
#include "platform/window/Window.h"

namespace VR50 {

class TWindowModalBase : public TWindow {
public:
    TWindowModalBase();
    ~TWindowModalBase() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    static TWindowClassId ClassId();

    TWindow* GetFocusWindow() const { return focusWindow_; }
    // Stores the window; when this level holds the keyboard focus right now, the focus moves on
    // to the window.
    void SetFocusWindow(TWindow* window);

    void AddTrackedWindow(TWindow* window);
    // Raises the tracking-changed flag when the window was tracked.
    void RemoveTrackedWindow(TWindow* window);
    bool IsTrackedWindow(const TWindow* window) const;
    const std::vector<TWindow*>& GetTrackedWindows() const { return tracked_; }
    // Raised when a window left the tracking list; the input dispatch reads and lowers it.
    bool IsTrackingChanged() const { return trackingChanged_; }
    void SetTrackingChanged(bool on) { trackingChanged_ = on; }

    // The level carries the opaque flag while at least one covering window is recorded.
    void SetCoveringWindow(TWindow* window, bool covers);
    bool IsCoveredBy(const TWindow* window) const;

    void AddTask(TTask* task) { tasks_.Add(task); }
    TTaskList& GetTaskList() { return tasks_; }
    const TClockHandle& GetClock() const { return clock_; }

    // Drops every reference to a window that is being deleted.
    void ForgetWindow(TWindow* window);

private:
    TWindow* focusWindow_ = nullptr;
    std::vector<TWindow*> tracked_;
    bool trackingChanged_ = false;
    std::vector<TWindow*> covering_;
    TTaskList tasks_;
    TClockHandle clock_;
};

}  // namespace VR50
