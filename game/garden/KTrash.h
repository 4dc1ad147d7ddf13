// The trash can: the gardener throws carried items away here.
// Map-object part only: type code, picture and placement; its play belongs to its own class.
#pragma once

#include "core/base/Vector.h"
#include "game/stage/KMapObject.h"

class KTrash : public KMapObject {
public:
    explicit KTrash(VR50::TVec2 position);
    ~KTrash() override;
};
