/*
 * Keeps plant definitions in the order they were added and refuses null ones, so the search by id
 * can dereference each entry; of two equal ids the first wins.
 */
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
