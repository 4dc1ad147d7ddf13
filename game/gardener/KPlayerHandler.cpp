/*
 * Creates the gardener, places her on the map and then creates the queue that she reaches through
 * this handler.
 */
#include "game/gardener/KPlayerHandler.h"

#include "core/base/str.h"
#include "game/garden/KMap.h"
#include "game/gardener/KActionsQueue.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KLevelStage.h"

KPlayerHandler::KPlayerHandler() = default;

KPlayerHandler::~KPlayerHandler() = default;

void KPlayerHandler::setUp(std::shared_ptr<KLevelStage> stage, std::shared_ptr<KMap> map) {
    stage_ = stage;
    player_ = std::make_shared<KPlayerMaren>(
        stage, map, std::static_pointer_cast<KPlayerHandler>(sharedInput()));
    if (map) map->addChild(player_, kGardenerDepth);
    if (stage) player_->applySpec(VR50::str::Format("maren_venue%d", stage->getCurrentVenue()));
    player_->setup();
    // Made after the gardener's set-up, so getActionsQueue still returns null while that runs.
    actionsQueue_ = std::make_shared<KActionsQueue>();
    addChild(actionsQueue_, 0);
}
