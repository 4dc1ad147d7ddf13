// The one task that advances every running fx sprite: every 15 ms of the engine timer it steps
// each sprite by whole 12 ms steps of the time since its last run (at most four, so a pause or
// a slow frame never costs more), and drops sprites that are gone or done, taking a done one
// off its parent sprite. It holds sprites weakly. The shared task is made by the first start
// and ends (its list deletes it) after a run that finds nothing left. Main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/anim/AnimTask.h"
#include "core/anim/TaskList.h"

class TFxSprite;

class TFxSpriteAnimTask : public VR50::TAnimTask {
public:
    static constexpr int kStepMs = 12;
    static constexpr unsigned kMaxSteps = 4;
    static constexpr int kIntervalMs = 15;

    TFxSpriteAnimTask();
    ~TFxSpriteAnimTask() override;

    bool Step() override { return Animate(); }
    bool Animate();
    // Appends the sprite unless it is listed already.
    void AddSprite(const std::shared_ptr<TFxSprite>& sprite);
    size_t GetSpriteCount() const { return sprites_.size(); }

    // The shared task, or null while none exists.
    static TFxSpriteAnimTask* GetShared() { return shared_; }
    // The list the shared task joins: the platform's per-frame list, or without a platform
    // (tools, tests) a list of this module's that only its owner runs.
    static VR50::TTaskList& GetTaskList();

private:
    std::list<std::weak_ptr<TFxSprite>> sprites_;
    unsigned lastTime_ = 0;
    static TFxSpriteAnimTask* shared_;

    friend TFxSpriteAnimTask* CreateFxAnimTask();
};

// The shared task, made (and put on the task list, due every 15 ms) on first use. Pausing the
// game stops its timer; resuming sets the interval (15, mode 1) again.
TFxSpriteAnimTask* CreateFxAnimTask();
