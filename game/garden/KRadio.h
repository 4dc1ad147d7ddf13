// The radio: music that calms the plants.
// Map-object part only: type code, picture and placement; its play belongs to its own class.
#pragma once

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KRadio : public KMapObject {
public:
    explicit KRadio(VR50::TVec2 position);
    ~KRadio() override;
};
