// One plant definition of the level file: the plant a customer asks for, with its colour,
// patience and the requests the customer makes while it grows.
#pragma once

#include <list>
#include <memory>

#include "core/base/str.h"

class KRequest;

struct sPlantData {
    VR50::str id;
    std::list<std::shared_ptr<KRequest>> requests;
    int color = 5;     // colour index, 5 none
    int patience = 0;  // ms
    int startCountHearts = 0;
    int customer = 0;
};
