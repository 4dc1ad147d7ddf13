#include "game/garden/KPlanDispense.h"

#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KPlanDispense::KPlanDispense(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/plantdispense"));
    setPosition(position);
    setType(kItemPlantDispenser);
}

KPlanDispense::~KPlanDispense() = default;
