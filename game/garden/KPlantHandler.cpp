/*
 * Keeps the level's plant definitions and answers questions about them, reports the active threat,
 * and gives hearts to the plants standing in pots. Lookups by index go through getPlantDef, whose
 * null result becomes a default value in the callers. Map work starts from the stage remembered by
 * attachToStage; until that has run, lockMap finds nothing and addHeartsToAllPlants does nothing.
 * Delayed work is queued through after, while onUpdate drives the watering as long as it rains.
 */
#include "game/garden/KPlantHandler.h"

#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/level/sPlantData.h"

namespace {
// A plant in this state has been harvested and takes no more hearts.
constexpr int kPlantHarvested = 2;
}  // namespace

KPlantHandler::KPlantHandler() = default;

KPlantHandler::~KPlantHandler() {
    stopSounds();
}

void KPlantHandler::attachToStage() {
    // Held weakly, so the handler does not keep its own parent alive. A parent that is not a
    // KLevelStage leaves the reference empty.
    stage_ = std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    raining_ = false;
}

bool KPlantHandler::isThreatActive(eThreat threat) const {
    const std::function<bool()>* flag = nullptr;
    switch (threat) {
        case eThreat::kDogs:
            flag = &hooks_.dogsActive;
            break;
        case eThreat::kFire:
            flag = &hooks_.fireActive;
            break;
        case eThreat::kWind:
            flag = &hooks_.windActive;
            break;
        case eThreat::kNone:
            return false;
    }
    // The hook is tested before the call because calling an empty std::function throws.
    return flag && *flag && (*flag)();
}

KPlantHandler::eThreat KPlantHandler::getThreat() const {
    // The list order is the priority: with dogs and wind both active the answer is kDogs.
    for (eThreat threat : {eThreat::kDogs, eThreat::kFire, eThreat::kWind}) {
        if (isThreatActive(threat)) return threat;
    }
    return eThreat::kNone;
}

void KPlantHandler::onUpdate(int) {
    if (raining_) waterPlants();
}

std::shared_ptr<KPlantHandler> KPlantHandler::sharedHandler() {
    return std::static_pointer_cast<KPlantHandler>(sharedUpdate());
}

void KPlantHandler::after(int ms, std::function<void(KPlantHandler&)> fn, const VR50::str& name) {
    // The queued message holds only a weak reference, so it cannot prolong the handler's life; the
    // lock inside keeps the handler alive while fn runs. A negative delay is queued as 0.
    const std::weak_ptr<KPlantHandler> weak = sharedHandler();
    addMessage(
        [weak, fn] {
            if (const std::shared_ptr<KPlantHandler> handler = weak.lock()) fn(*handler);
        },
        ms < 0 ? 0 : ms, 1, name);
}

std::shared_ptr<KMap> KPlantHandler::lockMap() const {
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    if (!stage) return nullptr;
    // The stage is an entity whose first child of map type is the level map.
    const auto entity = std::dynamic_pointer_cast<KEntityDisplay>(stage);
    if (!entity || !entity->getChildren()) return nullptr;
    for (const auto& [depth, child] : *entity->getChildren()) {
        (void)depth;
        if (auto map = std::dynamic_pointer_cast<KMap>(child)) return map;
    }
    return nullptr;
}

void KPlantHandler::addPlantDef(std::shared_ptr<sPlantData> plant) {
    // Null definitions are dropped here, which is why findPlantDef can read each entry's id
    // unchecked. A dropped one takes no index.
    if (plant) plantDefs_.push_back(std::move(plant));
}

std::shared_ptr<sPlantData> KPlantHandler::getPlantDef(int index) const {
    if (index < 0 || index >= getPlantDefCount()) return nullptr;
    return plantDefs_[size_t(index)];
}

int KPlantHandler::findPlantDef(const VR50::str& id) const {
    for (size_t i = 0; i < plantDefs_.size(); ++i) {
        if (plantDefs_[i]->id == id) return int(i);
    }
    return -1;
}

int KPlantHandler::getPlantCustomer(int index) const {
    const std::shared_ptr<sPlantData> def = getPlantDef(index);
    return def ? def->customer : 0;
}

std::list<std::shared_ptr<KRequest>> KPlantHandler::getPlantRequests(int index) const {
    const std::shared_ptr<sPlantData> def = getPlantDef(index);
    return def ? def->requests : std::list<std::shared_ptr<KRequest>>();
}

// An index without a colour of its own, kColorNone included, gives opaque white.
VR50::TColorF KPlantHandler::getPotColor(int index) {
    switch (index) {
        case kColorBlue:
            return VR50::TColorF(0.0f, 0.0f, 1.0f, 1.0f);
        case kColorRed:
            return VR50::TColorF(1.0f, 0.0f, 0.0f, 1.0f);
        case kColorGreen:
            return VR50::TColorF(0.0f, 1.0f, 0.0f, 1.0f);
        case kColorYellow:
            return VR50::TColorF(1.0f, 1.0f, 0.0f, 1.0f);
        default:
            return VR50::TColorF(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

VR50::TColorF KPlantHandler::getFlagColor(int index) {
    // Only blue differs: a lighter blue reads better on the small flag.
    if (index == kColorBlue) return VR50::TColorF(24.0f / 255.0f, 93.0f / 255.0f, 1.0f, 1.0f);
    return getPotColor(index);
}

void KPlantHandler::addHeartsToAllPlants(int hearts, bool showBonus) {
    const std::shared_ptr<KMap> map = lockMap();
    if (!map) return;
    for (const std::shared_ptr<KMapObject>& object : map->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        const std::shared_ptr<KPlant> plant = pot ? pot->getPlant() : nullptr;
        // Skips empty pots, objects that are not a KPot, and harvested plants, so neither hearts
        // nor the bonus animation reach them.
        if (!plant || plant->getState() == kPlantHarvested) continue;
        plant->increaseHearts(float(hearts), false);
        if (showBonus) plant->showHeartBonus();
    }
}
