// One decoration record of the map: the picture and name of a decoration object and how its
// stand rectangle is adjusted.
#pragma once

#include "core/base/Rect.h"
#include "core/base/str.h"

struct sDecData {
    VR50::str name;
    VR50::str image;
    // Added to the stand rectangle the picture gives, when keepStandRect is set.
    VR50::TRect rect;
    // Clear: the decoration keeps no stand rectangle (it becomes (0, 0, 0, 0)).
    bool keepStandRect = true;
};
