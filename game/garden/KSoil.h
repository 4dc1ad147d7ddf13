// The draggable soil: dragged onto a pot to prepare it.
// Map-object part only: type code, picture and placement; its play belongs to its own class.
#pragma once

#include "core/base/Vector.h"
#include "game/stage/KMapObject.h"

class KSoil : public KMapObject {
public:
    explicit KSoil(VR50::TVec2 position);
    ~KSoil() override;
};
