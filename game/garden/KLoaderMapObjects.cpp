/*
 * Turns the item names of the level data into map objects through two tables of creator functions,
 * filled once at construction. createObject() looks in positionCreators_ first, then in creators_,
 * and gives the result its item name. The map is held weakly: once it is gone, nothing is added to
 * or removed from it and the venue reads 1.
 */
#include "game/garden/KLoaderMapObjects.h"

#include "core/base/Log.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/level/KLevelStage.h"

KLoaderMapObjects::KLoaderMapObjects(std::shared_ptr<KMap> map) : map_(map) {
    registerCreators();
    potCount_ = 0;
}

KLoaderMapObjects::~KLoaderMapObjects() = default;

// Wraps a member function so that it can be called like the other entries of creators_. The entry
// captures this, so it must not be called after the loader is gone; binding a name again replaces
// the earlier creator.
void KLoaderMapObjects::bindCreator(
    const VR50::str& name,
    std::shared_ptr<KMapObject> (KLoaderMapObjects::*creator)(VR50::TVec2, VR50::str, int, int)) {
    creators_[name] = [this, creator](VR50::TVec2 position, VR50::str placementName, int standIndex,
                                      int variant) {
        return (this->*creator)(position, placementName, standIndex, variant);
    };
}

// The variant fixed here is the one used; the caller's is ignored, so such a name gives the same
// pot variant whatever the placement says.
void KLoaderMapObjects::bindPotCreator(const VR50::str& name, int variant) {
    creators_[name] = [this, variant](VR50::TVec2 position, VR50::str placementName, int standIndex,
                                      int) {
        return createPot(position, placementName, standIndex, variant);
    };
}

void KLoaderMapObjects::registerCreators() {
    using K = KLoaderMapObjects;
    bindCreator("soil", &K::createSoil);
    bindCreator("water", &K::createWater);
    bindCreator("shovel", &K::createShovel);
    bindCreator("fertilizer", &K::createFertilizer);
    // The level data spells these two names this way.
    bindCreator("birfood", &K::createBirdFood);
    bindCreator("vaporaizer", &K::createVaporizer);
    bindCreator("scissor", &K::createScissors);
    bindCreator("radio", &K::createRadio);
    bindCreator("birdhouse", &K::createBirdHouse);
    bindCreator("trash", &K::createTrash);
    bindCreator("plantdispense", &K::createPlantDispense);
    bindCreator("headphones", &K::createHeadphones);
    // "pot" and "pot1" take the caller's variant; the others name their pot-data record.
    bindCreator("pot", &K::createPot);
    bindCreator("pot1", &K::createPot);
    bindPotCreator("pot2", 1);
    bindPotCreator("pot3", 2);
    static const char* const kAutoPots[] = {"autoWater", "autoPrune", "autoHarvest", "autoMusic",
                                            "autoPerfume"};
    // Numbering goes on from pot3's 2: autoWater1 to autoWater3 get 3 to 5, autoPrune1 to
    // autoPrune3 get 6 to 8, and autoPerfume3 ends at 17. Reordering the kinds or adding one in
    // between would shift the numbers after it and so select other pot-data records.
    int variant = 3;
    for (const char* kind : kAutoPots) {
        for (int level = 1; level <= 3; ++level) {
            bindPotCreator(VR50::str::Format("%s%d", kind, level), variant++);
        }
    }
    bindCreator("ice", &K::createIce);
    bindCreator("cloths", &K::createCloths);
    bindCreator("perfume", &K::createPerfume);
    bindCreator("beverage", &K::createBeverage);
    for (int bag = 1; bag <= 6; ++bag) {
        // The number selects nothing: the plant comes from the caller's variant.
        bindCreator(VR50::str::Format("bagseeds%d", bag), &K::createBagSeeds);
    }
    bindCreator("dec_table", &K::createDecTable);
    bindCreator("antiant", &K::createAntiAnt);
    // Being in this table alone, the item gets neither placement name nor variant, and
    // getItemNames(), which reads creators_, does not list it.
    positionCreators_["dec_table2"] = [this](VR50::TVec2 position, int standIndex) {
        return createDecTable2(kDecTable2, position, standIndex, 0);
    };
    bindCreator("dec_light", &K::createDecLight);
}

std::shared_ptr<KMapObject> KLoaderMapObjects::createObject(const VR50::str& itemName,
                                                            VR50::TVec2 position,
                                                            const VR50::str& placementName,
                                                            int standIndex, int variant) {
    std::shared_ptr<KMapObject> object;
    const auto byPosition = positionCreators_.find(itemName);
    if (byPosition != positionCreators_.end()) object = byPosition->second(position, standIndex);
    // Reached for a name without a position creator, and also when that creator returned nothing.
    // A name unknown here too gives null.
    if (!object) {
        const auto creator = creators_.find(itemName);
        if (creator == creators_.end()) return nullptr;
        object = creator->second(position, placementName, standIndex, variant);
    }
    // Replaces a name set during creation, so the object carries the one it was requested by.
    if (object) object->setName(itemName);
    return object;
}

// Reading clears the text, so a refusal is reported once; a further call gives an empty string
// until another is stored.
VR50::str KLoaderMapObjects::takeRefusal() {
    VR50::str refusal = refusal_;
    refusal_ = VR50::str();
    return refusal;
}

std::list<VR50::str> KLoaderMapObjects::getItemNames() const {
    std::list<VR50::str> names;
    for (const auto& entry : creators_) names.push_back(entry.first);
    return names;
}

void KLoaderMapObjects::removeBeverage() {
    if (const std::shared_ptr<KMap> map = map_.lock()) map->removeChild(beverage_);
    beverage_.reset();
}

// Unlike beverage_, the reference is kept, so the bag object lives on after it has left the map.
void KLoaderMapObjects::removeBirdFood() {
    if (!birdFood_) return;
    if (const std::shared_ptr<KMap> map = map_.lock()) map->removeChild(birdFood_);
}

void KLoaderMapObjects::addToMap(const std::shared_ptr<KMapObject>& object, int depth) {
    if (const std::shared_ptr<KMap> map = map_.lock()) map->addChild(object, depth);
}

// Asks the map's stage first, then its input parent, and settles for venue 1 when neither leads to
// a stage. The cast gives null for an input parent of another kind.
int KLoaderMapObjects::currentVenue() const {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return 1;
    std::shared_ptr<KLevelStage> stage = map->getStage().lock();
    // Before the map's set-up the stage is still only the map's input parent.
    if (!stage) stage = std::dynamic_pointer_cast<KLevelStage>(map->getInputParent());
    return stage ? stage->getCurrentVenue() : 1;
}
