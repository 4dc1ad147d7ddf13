// The level's owner of the gardener and her action queue: made by the stage when a level starts;
// everyone who needs the gardener or the queue asks it. Main thread only.
#pragma once

#include <memory>

#include "game/entity/KEntityInput.h"

class KActionsQueue;
class KLevelStage;
class KMap;
class KPlayerMaren;

class KPlayerHandler : public KEntityInput {
public:
    static constexpr int kGardenerDepth = 400;

    KPlayerHandler();
    ~KPlayerHandler() override;

    // The gardener on the map at depth 400 and her venue's placement ("maren_venue" + venue),
    // then her set-up; the queue as this handler's child. Call once, with the handler held by a
    // shared pointer.
    void setUp(std::shared_ptr<KLevelStage> stage, std::shared_ptr<KMap> map);

    std::shared_ptr<KPlayerMaren> getPlayer() const { return player_; }
    std::shared_ptr<KActionsQueue> getActionsQueue() const { return actionsQueue_; }

private:
    std::shared_ptr<KPlayerMaren> player_;
    std::weak_ptr<KLevelStage> stage_;
    std::shared_ptr<KActionsQueue> actionsQueue_;
};
