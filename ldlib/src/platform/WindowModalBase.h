// The part of a modal level that the window tree relies on: its focus window, the windows that
// track the pointer leaving them, the descendants covering it, and its clock and task list.
#pragma once

#include <vector>

#include "core/Clock.h"
#include "core/TaskList.h"
#include "platform/Window.h"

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
    void SetFocusWindow(TWindow* window) { focusWindow_ = window; }

    void AddTrackedWindow(TWindow* window);
    void RemoveTrackedWindow(TWindow* window);
    bool IsTrackedWindow(const TWindow* window) const;

    // The level is opaque while at least one covering window is recorded.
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
    std::vector<TWindow*> covering_;
    TTaskList tasks_;
    TClockHandle clock_;
};

}  // namespace VR50
