#include "game/garden/KRadio.h"

#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KRadio::KRadio(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/radio"));
    setPosition(position);
    setType(kItemRadio);
}

KRadio::~KRadio() = default;
