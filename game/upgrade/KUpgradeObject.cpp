#include "game/upgrade/KUpgradeObject.h"

#include "core/base/Log.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/sprite/KGameSprite.h"
#include "game/upgrade/KUpgradeStage.h"

using VR50::str;

KUpgradeObject::KUpgradeObject(const TiXmlElement& element) : KUpgrade(element) {
    kind = kObject;
    id = attributeText(element, "id");
}

void KUpgradeObject::apply(bool preview) {
    revert();
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KMap> map = owner ? owner->getMap() : nullptr;
    const std::shared_ptr<KLoaderMapObjects> factory = map ? map->getLoaderMapObjects() : nullptr;
    if (!factory) return;
    const str item = id.IsNotEmpty() ? id : name;
    if (!preview && adoptKept(*map, item)) return;
    const std::shared_ptr<KMapObject> object =
        factory->createObject(item, VR50::TVec2(0, 0), getLocationName(getSelf()), 0, 0);
    if (!object) {
        VR50::LogWarning("Upgrade \"%s\": the map makes no \"%s\"", name.c_str(), item.c_str());
        return;
    }
    const int venue = owner->getCurrentVenue();
    if (item == "beverage") {
        object->applySpec(str::Format("v%dbeverage_1", venue));
    } else if (item == "birdhouse") {
        object->applySpec(str::Format("birdhouse_%d", venue));
        birdHousePlaced = true;
    } else {
        object->applySpec(getLocationName(getSelf()));
    }
    if (preview) {
        if (const std::shared_ptr<KGameSprite> image = object->getSprite()) image->setAlpha(0.5f);
    }
}

bool KUpgradeObject::adoptKept(KMap& map, const str& item) {
    // An object the player keeps (a lantern she may move in the shop) is written to her map at
    // the level's end and comes back with it at the next level's start, unnamed. That one is
    // this upgrade's object, where she left it; building another would stand a second lantern
    // beside it, one more every level. Copies an older save kept are spares and go.
    std::shared_ptr<KMapObject> kept;
    for (const std::shared_ptr<KMapObject>& object : map.getAllObjects()) {
        if (!object->isSavedInMapFile() || object->getName() != item) continue;
        const str entityName = object->KEntityDisplay::getName();
        if (entityName.IsNotEmpty() && entityName != item) continue;
        if (!kept) {
            kept = object;
        } else {
            map.removeObject(object);
        }
    }
    if (!kept) return false;
    kept->KEntityDisplay::setName(getLocationName(getSelf()));
    return true;
}

void KUpgradeObject::revert() {
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KMap> map = owner ? owner->getMap() : nullptr;
    if (!map) return;
    const std::shared_ptr<KLoaderMapObjects> factory = map->getLoaderMapObjects();
    // A bird house was renamed after the venue's bird-house place when it was built, whatever
    // the upgrade's location says; seeking only the location would leave it and build another.
    str sought = getLocationName(getSelf());
    if (contains(sought, "birdhouse") || (id.IsNotEmpty() ? id : name) == "birdhouse") {
        sought = str::Format("birdhouse_%d", owner->getCurrentVenue());
    }
    const std::shared_ptr<KEntityDisplay> placed = map->findChild(sought, -1);
    if (placed && placed != map) {
        const auto object = std::dynamic_pointer_cast<KMapObject>(placed);
        if (object && placed->getParent() == map) {
            map->removeObject(object);
        } else if (const std::shared_ptr<KEntityDisplay> parent = placed->getParent()) {
            parent->removeChild(placed);
        }
        if (birdHousePlaced && factory) factory->removeBirdFood();
    }
    if (contains(sought, "beverage") && factory) factory->removeBeverage();
}
