// An entity that runs in the game's logic ticks. It keeps a second tree of update children, a run
// state that decides whether it runs, a queue of children to remove once its update is over, and
// named timers on its own clock.
//
// Run states: 0 running; any other value stops the hook, the children and the timers (see
// KGameState for the table the constructor sets up). A paused entity freezes its whole update
// subtree, since children are updated only from their update parent.
//
// Main thread only. Code that runs inside an update or a timer removes children of the entity
// being updated only with removeChildDeferred.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "game/entity/KEntityDisplay.h"
#include "game/entity/KGameState.h"
#include "game/entity/KMessages.h"

class KEntityUpdate : public KEntityDisplay {
public:
    using UpdateMap = std::multimap<int, std::shared_ptr<KEntityUpdate>>;

    KEntityUpdate();
    ~KEntityUpdate() override;

    // One tick: when running, the hook, then the children (unless the hook switched the run state
    // to 3), then the timers; in every state the queued removals.
    virtual void update(int dt);
    virtual void onUpdate(int dt);
    // Entry hooks of run states 1 and 0.
    virtual void onPause();
    virtual void onResume();

    // Updated children also go into the update map; every child into the display map.
    void addChild(std::shared_ptr<KEntityDisplay> child, int depth) override;
    void removeChild(std::shared_ptr<KEntityDisplay> child) override;
    // Removes the child at the end of this entity's current (or next) update; the queue keeps it
    // alive until then. A child that is gone from the maps by then is passed over, and one added
    // again meanwhile stays.
    void removeChildDeferred(std::shared_ptr<KEntityUpdate> child);

    // The run state itself; callers change it with setState.
    const std::shared_ptr<KGameState>& getGameState() const { return gameState_; }
    void setUpdateParent(const std::shared_ptr<KEntityUpdate>& parent) { updateParent_ = parent; }
    std::shared_ptr<KEntityUpdate> getUpdateParent() const { return updateParent_.lock(); }
    std::shared_ptr<const UpdateMap> getUpdateChildren() const { return updateChildren_.map(); }
    std::shared_ptr<KEntityUpdate> sharedUpdate();
    // Milliseconds of the ticks in which this entity ran its hook.
    int getElapsed() const { return elapsed_; }

    // Named timers (see KMessages): delay in ms; repeats > 0 that many firings, < 0 forever.
    void addMessage(std::function<void()> callback, int delay, int repeats, const VR50::str& name);
    // Cancels every timer of the name from the next tick on.
    void removeMessage(const VR50::str& name);
    // Cancels every timer of the name and calls each callback once, now.
    void fireMessage(const VR50::str& name);

protected:
    const std::shared_ptr<KMessages>& getMessages() const { return messages_; }

private:
    std::shared_ptr<KGameState> gameState_;
    int elapsed_ = 0;
    KChildMap<KEntityUpdate> updateChildren_;
    std::vector<std::shared_ptr<KEntityUpdate>> pendingRemovals_;
    std::weak_ptr<KEntityUpdate> updateParent_;
    std::shared_ptr<KMessages> messages_;
};
