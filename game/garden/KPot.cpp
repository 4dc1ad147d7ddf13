#include "game/garden/KPot.h"

#include "core/base/str.h"
#include "game/garden/KMap.h"
#include "game/garden/MapItemType.h"
#include "game/garden/sPotData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KLevelStage.h"

KPot::KPot(VR50::TVec2 position, int variant) {
    setPosition(position);
    setType(kItemPot);
    setSubtype(variant);
    setPlayerOwned(true);
}

KPot::~KPot() = default;

void KPot::setup() {
    if (const std::shared_ptr<KMap> map = std::dynamic_pointer_cast<KMap>(getInputParent())) {
        potData_ = map->getPotData(getSubtype());
        const std::shared_ptr<KLevelStage> stage =
            std::dynamic_pointer_cast<KLevelStage>(map->getInputParent());
        const int venue = stage ? stage->getCurrentVenue() : 1;
        // Pictures by venue and capacity unless the record names its own.
        const VR50::str image =
            potData_ && potData_->assetPath.IsNotEmpty()
                ? potData_->assetPath
                : VR50::str::Format("mapitems/pots/venue%d/%d/pot0", venue, getCapacity() - 1);
        setNormalSprite(KMapObject::makePicture(image));
    }
    KMapObject::setup();
    setRequestCheckEnabled(false);
    setHasRequests(true);
}

int KPot::getCapacity() const {
    return potData_ ? potData_->capacity : 1;
}
