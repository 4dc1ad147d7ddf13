// The factory's creators of pots, seed bags, decorations and the objects with a class of their
// own (trash, radio, plant dispenser, bird house, draggable soil and headphones).
#include "core/base/Log.h"
#include "core/base/str.h"
#include "game/garden/KBagSeeds.h"
#include "game/garden/KBirdHouse.h"
#include "game/garden/KHeadPhones.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObjectDecoration.h"
#include "game/garden/KPlanDispense.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/KRadio.h"
#include "game/garden/KSoil.h"
#include "game/garden/KTrash.h"
#include "game/level/KLevelStage.h"

namespace {
// The editor looks for the second pot of a level by this name.
const char* const kAllowedPotName = "allowed";
}  // namespace

// Shared by most creators here. The record is applied before the depth is read, so whatever the
// record changes already counts in the sort depth, and the set-up runs once the object has been
// handed to the map. Callers set the stand index afterwards, so their choice is the last one made.
void KLoaderMapObjects::placeObject(const std::shared_ptr<KMapObject>& object,
                                    const VR50::str& placementName) {
    object->applySpec(placementName);
    addToMap(object, object->getSortDepth());
    object->setup();
}

// Counts and builds a pot only after the variant has passed the record check. The result may be
// empty, so a caller has to test it before use.
std::shared_ptr<KMapObject> KLoaderMapObjects::createPot(VR50::TVec2 position,
                                                         VR50::str placementName, int standIndex,
                                                         int variant) {
    // The variant comes from map files and the player's profile: a pot whose record does not
    // exist would read past the pot-data table, so it is left out.
    const std::shared_ptr<KMap> map = map_.lock();
    // A map that is already gone counts as zero records, so one check refuses both a bad variant
    // and a missing map. With 3 records, variants 0, 1 and 2 pass, while -1 and 3 are refused.
    const int records = map ? map->getPotDataCount() : 0;
    if (variant < 0 || variant >= records) {
        // The text is kept for takeRefusal as well as logged, so the caller can report why it got
        // nothing. A later refusal overwrites it.
        refusal_ = VR50::str::Format(
            "pot variant %d names no pot-data record (%d records), pot at (%.0f, %.0f)", variant,
            records, double(position.x), double(position.y));
        VR50::LogWarning("map objects: %s left out", refusal_.c_str());
        return nullptr;
    }
    auto pot = std::make_shared<KPot>(position, variant);
    // Raised after the check, so a refused pot does not use up a number: if the first pot is
    // refused, the next two good ones are counted 1 and 2.
    ++potCount_;
    if (potCount_ == 2) {
        // The second pot does not use the caller's placement name. The other pots are placed by
        // theirs.
        pot->applySpec(VR50::str());
        // The qualified call sets the name kept by the display base class, which is separate from
        // the map-object name that createObject gives later.
        pot->KEntityDisplay::setName(kAllowedPotName);
    } else {
        pot->applySpec(placementName);
    }
    // The same order as placeObject, written out because the record was already applied in one of
    // the two branches above.
    addToMap(pot, pot->getSortDepth());
    pot->setup();
    pot->setStandPos(standIndex);
    return pot;
}

// Refuses a plant kind the level does not define, then lets the map make the bag. It returns empty
// without setting a refusal text when the map is gone.
std::shared_ptr<KMapObject> KLoaderMapObjects::createBagSeeds(VR50::TVec2 position,
                                                              VR50::str placementName,
                                                              int standIndex, int variant) {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return nullptr;
    // The variant is a plant kind: an index into the level's plant definitions.
    std::shared_ptr<KLevelStage> stage = map->getStage().lock();
    // The map may not know its stage yet, so its input parent is tried next. The cast gives null
    // when that parent is something other than a stage.
    if (!stage) stage = std::dynamic_pointer_cast<KLevelStage>(map->getInputParent());
    const std::shared_ptr<KPlantHandler> plants = stage ? stage->getPlantHandler() : nullptr;
    // Without a plant handler there is no count to compare with, so the kind goes through
    // unchecked. With 6 definitions, kinds 0 to 5 pass and 6 is refused.
    if (plants && (variant < 0 || variant >= plants->getPlantDefCount())) {
        refusal_ = VR50::str::Format(
            "seed bag of plant kind %d, but the level has %d plant definitions, at (%.0f, %.0f)",
            variant, plants->getPlantDefCount(), double(position.x), double(position.y));
        VR50::LogWarning("map objects: %s left out", refusal_.c_str());
        return nullptr;
    }
    std::shared_ptr<KBagSeeds> bag = map->createBagSeeds(variant);
    // Set before placeObject, so that a placement record can still move the bag from the given
    // position.
    bag->setPosition(position);
    placeObject(bag, placementName);
    bag->setStandPos(standIndex);
    return bag;
}

// The position goes in through the constructor, so the placement record applied in placeObject
// comes later and may move the trash. The variant is ignored.
std::shared_ptr<KMapObject> KLoaderMapObjects::createTrash(VR50::TVec2 position,
                                                           VR50::str placementName, int standIndex,
                                                           int) {
    auto trash = std::make_shared<KTrash>(position);
    placeObject(trash, placementName);
    trash->setStandPos(standIndex);
    return trash;
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createRadio(VR50::TVec2 position,
                                                           VR50::str placementName, int standIndex,
                                                           int) {
    auto radio = std::make_shared<KRadio>(position);
    placeObject(radio, placementName);
    radio->setStandPos(standIndex);
    return radio;
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createPlantDispense(VR50::TVec2 position,
                                                                   VR50::str placementName,
                                                                   int standIndex, int) {
    auto dispenser = std::make_shared<KPlanDispense>(position);
    placeObject(dispenser, placementName);
    dispenser->setStandPos(standIndex);
    return dispenser;
}

// Ignores the caller's placement name, stand index and variant: the venue picks the record, so
// venue 3 uses "birdhouse_3", and the gardener's stand point is fixed at 0.
std::shared_ptr<KMapObject> KLoaderMapObjects::createBirdHouse(VR50::TVec2 position, VR50::str, int,
                                                               int) {
    auto house = std::make_shared<KBirdHouse>(position);
    placeObject(house, VR50::str::Format("birdhouse_%d", currentVenue()));
    house->setStandPos(0);
    return house;
}

// Sets no stand index, unlike the other creators here, so the caller's value has no effect.
std::shared_ptr<KMapObject> KLoaderMapObjects::createDraggableSoil(VR50::TVec2 position,
                                                                   VR50::str placementName, int,
                                                                   int) {
    auto soil = std::make_shared<KSoil>(position);
    placeObject(soil, placementName);
    return soil;
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createDraggableHeadphones(VR50::TVec2 position,
                                                                         VR50::str placementName,
                                                                         int standIndex, int) {
    // Built at the origin as a placeholder, since the real position is set below, after the
    // record.
    auto headphones = std::make_shared<KHeadPhones>(VR50::TVec2(0.0f, 0.0f));
    headphones->applySpec(placementName);
    // The given position wins over a placement record's.
    headphones->setPosition(position);
    // The depth is read once the final position is set. Taken any earlier, it would belong to the
    // record's position.
    addToMap(headphones, headphones->getSortDepth());
    headphones->setup();
    headphones->setStandPos(standIndex);
    return headphones;
}

// The subtype tells the map which decoration record to build from. No placement record is applied,
// so the given position is the one handed to the map.
std::shared_ptr<KMapObject> KLoaderMapObjects::createDecorationObject(subtypeDecObject subtype,
                                                                      VR50::TVec2 position,
                                                                      int standIndex, int) {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return nullptr;
    std::shared_ptr<KMapObjectDecoration> decoration = map->createDecoration(subtype, position);
    addToMap(decoration, decoration->getSortDepth());
    decoration->setup();
    decoration->setStandPos(standIndex);
    return decoration;
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createDecTable(VR50::TVec2 position, VR50::str,
                                                              int standIndex, int variant) {
    return createDecorationObject(kDecTable, position, standIndex, variant);
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createDecLight(VR50::TVec2 position, VR50::str,
                                                              int standIndex, int variant) {
    std::shared_ptr<KMapObject> light =
        createDecorationObject(kDecLight, position, standIndex, variant);
    // The shared step returns empty when the map is gone, so this check must come before the calls
    // below.
    if (!light) return nullptr;
    light->setStandRect(0, 0, 1, 1);
    light->setSavedInMapFile(true);
    return light;
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createDecTable2(subtypeDecObject,
                                                               VR50::TVec2 position, int standIndex,
                                                               int variant) {
    std::shared_ptr<KMapObject> table =
        createDecorationObject(kDecTable2, position, standIndex, variant);
    if (!table) return nullptr;
    table->setStandRect(0, 0, 3, 1);
    table->setSavedInMapFile(true);
    // The long table's top row and last column stay walkable; its cells are not blocked again.
    const VR50::TRect o = table->getObstacleRect();
    // Done after the set-up inside createDecorationObject has run. A rectangle of left 4, top 2,
    // right 7, bottom 4 becomes 4, 3, 6, 4.
    table->setObstacleRect(o.left, o.top + 1, o.right - 1, o.bottom);
    return table;
}
