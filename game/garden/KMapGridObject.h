// What the map's grid and its debug views need of an object standing on the map: its walk-cell
// rectangle and its stand points. The map objects implement it next to their entity bases; the
// map finds them among its display children by this interface.
#pragma once

#include "core/base/Rect.h"
#include "core/base/Vector.h"

class KMapGridObject {
public:
    virtual ~KMapGridObject() = default;
    // Cells blocked for walking, relative to the object's grid position; both corners included.
    virtual VR50::TRect getObstacleRect() = 0;
    // Blocks the rectangle's cells on the map; (-1, -1, -1, -1) re-applies the stored one.
    virtual void blockMapCells(VR50::TRect rect) = 0;
    // Map pixel position of stand point 0 .. 3.
    virtual VR50::TVec2 getStandPointAt(int index) = 0;
};
