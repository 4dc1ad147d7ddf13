// The gardener's action queue: the player's clicks as up to 20 opaque actions run one after the
// other, each shown over its object by a check image with its 1-based place in the queue.
//
// The first action runs inside addAction; each later one when the gardener ends the one before
// (next). A run may re-enter the queue (hideCurrentCheck, clearPending, next) before it returns,
// so running is always the last step and the running action is kept alive by a copy.
// Display child of the gardener handler; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "game/entity/KEntityDisplay.h"

class KGameSprite;
class KGameTextSprite;

class KActionsQueue : public KEntityDisplay {
public:
    using Action = std::function<void()>;
    static constexpr int kMaxActions = 20;

    KActionsQueue();
    ~KActionsQueue() override;

    // The action's index, or -1 when the queue is full (nothing is added, shown or played).
    [[nodiscard]] int addAction(Action action, VR50::TVec2 checkPosition);
    // The current action is over: its check and number go, the later numbers count down and the
    // next action runs.
    void next();
    // Drops every action but the current one.
    void clearPending();
    void hideCurrentCheck();
    // Moves a check image 30 px aside (at most three times) while it lies on an earlier one;
    // plays the click sound unless the shifts ran out.
    VR50::TVec2 findCheckPosition(VR50::TVec2 position);

    int size() const { return static_cast<int>(actions_.size()); }
    const std::vector<std::shared_ptr<KGameSprite>>& getChecks() const { return checks_; }
    const std::vector<std::shared_ptr<KGameTextSprite>>& getLabels() const { return labels_; }

private:
    void runCurrent();

    std::vector<Action> actions_;
    std::vector<std::shared_ptr<KGameSprite>> checks_;
    std::vector<std::shared_ptr<KGameTextSprite>> labels_;
};
