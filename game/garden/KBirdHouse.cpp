#include "game/garden/KBirdHouse.h"

#include "core/base/str.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KBirdHouse::KBirdHouse(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/birdhouse"));
    setPosition(position);
    setType(kItemBirdHouse);
}

KBirdHouse::~KBirdHouse() = default;

void KBirdHouse::setup() {
    KMapObject::setup();
    const std::shared_ptr<KMap> map = getMap();
    if (!map || !map->getLoaderMapObjects()) return;
    const std::shared_ptr<KLevelStage> stage = getStage();
    const int venue = stage ? stage->getCurrentVenue() : 1;
    (void)map->getLoaderMapObjects()->createBirdFood(
        VR50::TVec2(0.0f, 0.0f), VR50::str::Format("birdfoodbag%d", venue), 0, 0);
}
