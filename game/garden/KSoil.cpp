#include "game/garden/KSoil.h"

#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KSoil::KSoil(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/soil"));
    setPosition(position);
    setType(kItemSoil);
}

KSoil::~KSoil() = default;
