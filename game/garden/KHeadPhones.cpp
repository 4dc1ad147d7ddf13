#include "game/garden/KHeadPhones.h"

#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KHeadPhones::KHeadPhones(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/headphones"));
    setPosition(position);
    setType(kItemHeadphones);
}

KHeadPhones::~KHeadPhones() = default;
