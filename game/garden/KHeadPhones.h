// The draggable headphones: put on a plant to shut out noise.
// Map-object part only: type code, picture and placement; its play belongs to its own class.
#pragma once

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KHeadPhones : public KMapObject {
public:
    explicit KHeadPhones(VR50::TVec2 position);
    ~KHeadPhones() override;
};
