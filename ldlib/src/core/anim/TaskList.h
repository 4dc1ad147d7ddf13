#pragma once

// Runs a set of tasks once per frame pass. The list owns its tasks: Add hands a task over, and the
// list deletes it when its Run answers false, in DeleteAll and in the destructor. Tasks may add,
// remove and delete all tasks while the list is being run; removals and deletions asked for
// during a walk take effect when the walk ends, so the walk stays valid. Main thread only.

#include <list>

#include "core/anim/Task.h"

namespace VR50 {

class TTaskList {
public:
    TTaskList() = default;
    ~TTaskList();

    TTaskList(const TTaskList&) = delete;
    TTaskList& operator=(const TTaskList&) = delete;

    // Appends the task, which the list owns from now on. A task added during a walk runs in the
    // same walk unless it was added by the last task. Null and a task already in the list are
    // refused (logged): the list would delete it twice.
    void Add(TTask* task);
    // Hands the task back to the caller without deleting it; false when it is not in the list.
    // During a walk the task is not run again and leaves the list when the walk ends.
    bool Remove(TTask* task);
    // Runs every task whose IsReady(pass) answers true, in the order they were added, and
    // deletes those whose Run answers false. A Run from inside one of the list's tasks is
    // refused (logged).
    void Run(int pass);
    // Deletes every task; during a walk no further task of the list runs, and the deletion
    // happens when the walk ends.
    void DeleteAll();
    // Outside a walk, carries out the removals and deletions queued during the last walk (Run
    // does so itself when its walk ends); during a walk it does nothing.
    void ApplyRemovals();

    bool IsRunning() const { return running_; }
    // Tasks in the list, counting those that leave it when the current walk ends.
    int GetCount() const { return static_cast<int>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    // True while the task is in the list and not queued to leave it.
    bool Contains(const TTask* task) const;

private:
    // Each entry carries its own removal marks, so a task queued to leave during a walk is told
    // apart from a new task that was later added at the same address.
    struct TEntry {
        TTask* task;
        bool removed;      // queued to leave the list when the walk ends
        bool deleteLater;  // queued to be deleted when the walk ends
    };
    using TEntries = std::list<TEntry>;

    TEntries::iterator FindLive(const TTask* task);

    bool running_ = false;
    TEntries entries_;
};

}  // namespace VR50
