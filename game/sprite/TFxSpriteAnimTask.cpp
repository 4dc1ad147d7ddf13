/*
 * Advances running fx sprites from one shared task that CreateFxAnimTask makes on demand and puts
 * on a task list. Start hands sprites to AddSprite; each Animate run turns the time elapsed since
 * lastTime_ into whole steps and plays them on the sprites still alive. Returning false on an
 * empty list ends the task, and the destructor clears shared_, so the next start makes a new one.
 */
#include "game/sprite/TFxSpriteAnimTask.h"

#include <algorithm>

#include "game/sprite/TFxSprite.h"
#include "platform/app/Platform.h"

TFxSpriteAnimTask* TFxSpriteAnimTask::shared_ = nullptr;

TFxSpriteAnimTask::TFxSpriteAnimTask() : lastTime_(unsigned(GetTime())) {}

TFxSpriteAnimTask::~TFxSpriteAnimTask() {
    if (shared_ == this) shared_ = nullptr;
}

void TFxSpriteAnimTask::AddSprite(const std::shared_ptr<TFxSprite>& sprite) {
    // A pooled sprite restarted before the task dropped its finished run is still listed; a
    // second entry would step it twice per run.
    for (const std::weak_ptr<TFxSprite>& entry : sprites_) {
        if (entry.lock() == sprite) return;
    }
    sprites_.push_back(sprite);
}

bool TFxSpriteAnimTask::Animate() {
    const unsigned now = unsigned(GetTime());
    // Unsigned subtraction stays right when the timer wraps. 30 ms gives 30 / 12 = 2 steps; 100 ms
    // gives 8, cut to 4.
    const unsigned steps = std::min((now - lastTime_) / unsigned(kStepMs), kMaxSteps);
    for (auto it = sprites_.begin(); it != sprites_.end();) {
        // Moving on before the erase keeps the loop's iterator valid.
        const auto current = it++;
        const std::shared_ptr<TFxSprite> sprite = current->lock();
        if (!sprite || sprite->GetParticleSystem().IsDone()) {
            sprites_.erase(current);
            if (sprite && sprite->GetParent() != nullptr) {
                (void)sprite->GetParent()->RemoveChild(sprite);
            }
            continue;
        }
        for (unsigned i = 0; i < steps; ++i) sprite->Step(kStepMs);
    }
    lastTime_ = now;
    return !sprites_.empty();
}

VR50::TTaskList& TFxSpriteAnimTask::GetTaskList() {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    if (platform != nullptr && platform->GetTaskList() != nullptr) return *platform->GetTaskList();
    static VR50::TTaskList detached;
    return detached;
}

TFxSpriteAnimTask* CreateFxAnimTask() {
    if (TFxSpriteAnimTask::shared_ == nullptr) {
        auto* task = new TFxSpriteAnimTask();
        TFxSpriteAnimTask::shared_ = task;
        TFxSpriteAnimTask::GetTaskList().Add(task);
        task->SetInterval(TFxSpriteAnimTask::kIntervalMs, VR50::TAnimTask::kModeRelative);
    }
    return TFxSpriteAnimTask::shared_;
}
