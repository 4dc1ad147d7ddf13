#include "game/level/KLevelSchedule.h"

#include "game/level/sPlantData.h"

void KLevelSchedule::addPlantDef(std::shared_ptr<sPlantData> plant) {
    if (plant) plants_.push_back(std::move(plant));
}

int KLevelSchedule::findPlantDef(const VR50::str& id) const {
    for (size_t i = 0; i < plants_.size(); ++i) {
        if (plants_[i]->id == id) return int(i);
    }
    return -1;
}

std::shared_ptr<sPlantData> KLevelSchedule::getPlantDef(int index) const {
    if (index < 0 || index >= int(plants_.size())) return nullptr;
    return plants_[size_t(index)];
}

int KLevelSchedule::addUpgrade(sLevelUpgrade upgrade) {
    upgrades_.push_back(std::move(upgrade));
    return int(upgrades_.size()) - 1;
}

int KLevelSchedule::upgradeKindFromString(const VR50::str& type) {
    static const char* const kKinds[] = {"decoration", "object", "increase", "fengshui", "up_pot"};
    for (int i = 0; i < 5; ++i) {
        if (type == kKinds[i]) return i;
    }
    return 5;
}
