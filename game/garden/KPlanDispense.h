// The plant dispenser: hands out ready plants.
// Map-object part only: type code, picture and placement; its play belongs to its own class.
#pragma once

#include "core/base/Vector.h"
#include "game/stage/KMapObject.h"

class KPlanDispense : public KMapObject {
public:
    explicit KPlanDispense(VR50::TVec2 position);
    ~KPlanDispense() override;
};
