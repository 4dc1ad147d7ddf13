#include "core/anim/TaskList.h"

#include <iterator>
#include <vector>

#include "core/base/Log.h"

namespace VR50 {

TTaskList::~TTaskList() {
    DeleteAll();
    // A task's destructor may add tasks; they belong to the list and go with it.
    for (int round = 0; round < 16 && !entries_.empty(); ++round) DeleteAll();
    if (!entries_.empty()) {
        LogError(__func__, "tasks keep adding tasks while the list is destroyed; %d left",
                 GetCount());
    }
}

TTaskList::TEntries::iterator TTaskList::FindLive(const TTask* task) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->task == task && !it->removed) return it;
    }
    return entries_.end();
}

bool TTaskList::Contains(const TTask* task) const {
    for (const TEntry& entry : entries_) {
        if (entry.task == task && !entry.removed) return true;
    }
    return false;
}

void TTaskList::Add(TTask* task) {
    if (task == nullptr) {
        LogError(__func__, "null task");
        return;
    }
    if (FindLive(task) != entries_.end()) {
        LogError(__func__, "task %p is in the list already", static_cast<void*>(task));
        return;
    }
    // Deleted by DeleteAll earlier in this walk and handed in again: the list keeps it.
    for (TEntry& entry : entries_) {
        if (entry.task == task) entry.deleteLater = false;
    }
    entries_.push_back(TEntry{task, false, false});
}

bool TTaskList::Remove(TTask* task) {
    auto it = FindLive(task);
    if (it != entries_.end()) {
        if (running_) {
            it->removed = true;
        } else {
            entries_.erase(it);
        }
        return true;
    }
    // Queued to leave during this walk already. The caller takes the task back, so a deletion
    // that DeleteAll queued for it no longer applies.
    for (TEntry& entry : entries_) {
        if (entry.task == task) {
            entry.deleteLater = false;
            return true;
        }
    }
    return false;
}

void TTaskList::Run(int pass) {
    if (running_) {
        LogError(__func__, "the list is being run already");
        return;
    }
    running_ = true;
    // Only the entry being handled is erased during the walk (removals are queued), so the
    // noted successor stays valid. Tasks appended meanwhile are reached unless the current
    // entry was the last one.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto next = std::next(it);
        TTask* task = it->task;
        if (!it->removed && task->IsReady(pass) && !task->Run()) {
            // Another entry of the same task (removed, then added again during its run) would
            // be left pointing at a deleted task.
            for (TEntry& entry : entries_) {
                if (entry.task == task) {
                    entry.removed = true;
                    entry.deleteLater = false;
                }
            }
            entries_.erase(it);
            delete task;
        }
        it = next;
    }
    running_ = false;
    ApplyRemovals();
}

void TTaskList::ApplyRemovals() {
    if (running_) return;
    std::vector<TTask*> doomed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->removed) {
            ++it;
            continue;
        }
        if (it->deleteLater) doomed.push_back(it->task);
        it = entries_.erase(it);
    }
    // Deleted after the list is consistent: a destructor may add or remove tasks.
    for (TTask* task : doomed) delete task;
}

void TTaskList::DeleteAll() {
    if (running_) {
        for (TEntry& entry : entries_) {
            if (entry.removed) continue;  // handed back to whoever removed it
            entry.removed = true;
            entry.deleteLater = true;
        }
        return;
    }
    std::vector<TTask*> doomed;
    for (const TEntry& entry : entries_) {
        if (!entry.removed || entry.deleteLater) doomed.push_back(entry.task);
    }
    entries_.clear();
    for (TTask* task : doomed) delete task;
}

}  // namespace VR50
