// The map as the registry of its objects: queries by type and subtype, adding and removing,
// group highlight and offers, requested items, decoration records, seed bags and pot data.
#include "core/base/str.h"
#include "game/garden/KBagSeeds.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KMapObjectDecoration.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/MapItemType.h"
#include "game/garden/sDecData.h"
#include "game/garden/sPotData.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

// Keeps no separate list of objects: the queries start from getAllObjects, which picks the
// KMapObject instances out of the map's children, so an object counts for as long as it is a
// child. getObjects narrows that list, and findObject, findObjectAt and the two highlight passes
// work on its result. Decoration records are stored under a chosen index and pot records by order
// of adding; createDecoration hands over whatever record its index has at that moment, so
// addDecoration must come first.
void KMap::createLoaderMapObjects() {
    loaderMapObjects_ = std::make_shared<KLoaderMapObjects>(getSharedThis());
}

// The last argument ends up in the record's keepStandRect, so entries 0 to 2 set it and entry 3
// does not.
void KMap::addDefaultDecorations() {
    addDecoration(0, "mapitems/table", "deco_table", VR50::TRect(), true);
    addDecoration(1, "mapitems/light", "deco_light", VR50::TRect(), true);
    addDecoration(2, "mapitems/reset", "deco_rest", VR50::TRect(), true);
    addDecoration(3, "mapitems/table2", "deco_table2", VR50::TRect(), false);
}

// The result is a snapshot of shared pointers, so a caller may add or remove children while
// looping over it.
std::list<std::shared_ptr<KMapObject>> KMap::getAllObjects() {
    std::list<std::shared_ptr<KMapObject>> objects;
    for (const auto& entry : *getChildren()) {
        if (auto object = std::dynamic_pointer_cast<KMapObject>(entry.second)) {
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

std::list<std::shared_ptr<KMapObject>> KMap::getObjects(int type, int subtype) {
    std::list<std::shared_ptr<KMapObject>> objects;
    for (auto& object : getAllObjects()) {
        // Subtype -1 matches every subtype of the type.
        if (object->getType() == type && (subtype == -1 || object->getSubtype() == subtype)) {
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

std::shared_ptr<KMapObject> KMap::findObject(int type, int subtype) {
    std::list<std::shared_ptr<KMapObject>> objects = getObjects(type, subtype);
    return objects.empty() ? nullptr : objects.front();
}

std::shared_ptr<KMapObject> KMap::findObjectAt(int type, VR50::TVec2 point) {
    for (auto& object : getObjects(type, -1)) {
        // The point is cut to whole pixels, and where several objects overlap the first in child
        // order wins.
        if (object->hitTest(int(point.x), int(point.y))) return object;
    }
    return nullptr;
}

bool KMap::isItemRequested(int type, int subtype) {
    for (const auto& object : getAllObjects()) {
        // Objects of the very kind asked about are skipped, so their own requests never count.
        // Here -1 is compared literally, not as a wildcard.
        if (object->getType() == type && object->getSubtype() == subtype) continue;
        if (!object->hasRequests()) continue;
        for (const auto& request : object->getRequests(true)) {
            if (request && request->type == type && request->subtype == subtype) {
                return true;
            }
        }
    }
    return false;
}

void KMap::addObject(std::shared_ptr<KMapObject> object) {
    if (!object) return;
    // Attached before the callback, so onAddedToMap runs when the object is already a child.
    addChild(object, object->getSortDepth());
    object->onAddedToMap();
}

void KMap::removeObject(std::shared_ptr<KMapObject> object) {
    if (!object) return;
    // Released first: an object off the map no longer reaches the map's cells.
    object->releaseMapCells();
    removeChild(object);
}

void KMap::unhighlightObjects(int type, int subtype) {
    for (const auto& object : getObjects(type, subtype)) {
        if (!std::dynamic_pointer_cast<KMapObjectGrab>(object)) continue;
        // Stricter than getObjects: with subtype -1 only grabs whose own subtype is -1 are
        // changed.
        if (object->getType() == type && object->getSubtype() == subtype) {
            object->setHighlighted(false);
        }
    }
}

void KMap::setGrabHighlight(int type, int subtype, bool on, bool force) {
    for (const auto& object : getObjects(type, subtype)) {
        auto grab = std::dynamic_pointer_cast<KMapObjectGrab>(object);
        if (!grab || !grab->isReturnable()) continue;
        // Force replaces only the group highlight condition; a grab that is not returnable was
        // already passed over above.
        if (force || grab->hasGroupHighlight()) grab->setOffered(on);
    }
}

void KMap::addDecoration(int index, const VR50::str& image, const VR50::str& name, VR50::TRect rect,
                         bool flag) {
    auto record = std::make_shared<sDecData>();
    record->name = name;
    record->image = image;
    record->rect = rect;
    record->keepStandRect = flag;
    // A fresh record replaces any earlier one at this index, and holders of the old pointer keep
    // the old data.
    decorations_[index] = record;
}

std::shared_ptr<sDecData> KMap::getDecData(int index) {
    return decorations_[index];
}

std::shared_ptr<KMapObjectDecoration> KMap::createDecoration(int index, VR50::TVec2 position) {
    return std::make_shared<KMapObjectDecoration>(index, position, getDecData(index));
}

std::shared_ptr<KBagSeeds> KMap::createBagSeeds(int plantIndex) {
    const VR50::str bagImage = VR50::str::Format("mapitems/plants/%d/bagseeds", plantIndex);
    const VR50::str carriedImage = VR50::str::Format("mapitems/plants/%d/carryseed", plantIndex);
    std::shared_ptr<KLevelStage> stage = getStage().lock();
    // Falls back to the input parent when the stage pointer has expired; if that is no KLevelStage
    // either, the bag is built with a null stage.
    if (!stage) stage = std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    auto bag = std::make_shared<KBagSeeds>(kItemSeedBag, plantIndex, bagImage, carriedImage, stage);
    bag->setReturnable(true);
    // A second sprite of the same image, so that halving its alpha leaves the bag's own picture
    // alone.
    std::shared_ptr<KGameSprite> half = KMapObject::makePicture(bagImage);
    half->setAlpha(0.5f);
    bag->setHighlightSprite(half);
    return bag;
}

void KMap::addPotData(std::shared_ptr<sPotData> record) {
    potData_.push_back(std::move(record));
}

std::shared_ptr<sPotData> KMap::getPotData(int index) const {
    // With three records, 0 to 2 are valid, while -1 and 3 give null.
    if (index < 0 || index >= int(potData_.size())) return nullptr;
    return potData_[size_t(index)];
}
