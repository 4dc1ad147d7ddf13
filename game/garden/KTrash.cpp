#include "game/garden/KTrash.h"

#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KTrash::KTrash(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/trash"));
    setPosition(position);
    setType(kItemTrash);
}

KTrash::~KTrash() = default;
