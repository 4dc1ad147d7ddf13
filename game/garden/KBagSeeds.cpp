/*
 * Builds the seed bag on top of the grab station, adding its request, its blocked cells and a
 * tutorial event on each take.
 */
#include "game/garden/KBagSeeds.h"

#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"

KBagSeeds::KBagSeeds(int type, int plantIndex, const VR50::str& image,
                     const VR50::str& carriedImage, std::shared_ptr<KLevelStage> stage)
    : KMapObjectGrab(type, plantIndex, image, carriedImage), stage_(stage) {
    setItemUses(-1);
    createRequest();
}

KBagSeeds::~KBagSeeds() = default;

void KBagSeeds::setup() {
    KMapObject::setup();
    setName("bagseeds");
    blockMapCells(getObstacleRect());
}

bool KBagSeeds::isSelectable() {
    return KMapObject::isSelectable();
}

std::shared_ptr<KCarryingItem> KBagSeeds::takeItem() {
    // The constructor's stage is held weakly; once it is gone getStage() is asked, and with
    // neither the base take still runs, without the event.
    std::shared_ptr<KLevelStage> stage = stage_.lock();
    if (!stage) stage = getStage();
    if (stage) stage->sendTutorialEvent("take_seed");
    return KMapObjectGrab::takeItem();
}

std::list<std::shared_ptr<KRequest>> KBagSeeds::getRequests(bool) {
    return {};
}
