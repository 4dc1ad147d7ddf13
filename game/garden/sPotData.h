// One pot definition of the level file; a pot finds it by its index in the map's pot-data table.
#pragma once

#include <list>
#include <vector>

#include "core/base/str.h"

struct sPotData {
    VR50::str id;
    int capacity = 1;
    int timePrepare = 0;  // ms
    // One flag per plant definition: whether the pot accepts that plant.
    std::vector<bool> plants;
    VR50::str assetPath;
    int soilUses = 0;
    int countYield = 0;
    int speedYield = 0;
    int startYield = 0;
    // Request kinds the pot asks for by itself.
    std::list<int> autoRequests;
};
