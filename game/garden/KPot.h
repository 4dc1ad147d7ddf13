// A pot the player places and grows plants in. Its subtype is the index of its pot-data record,
// which sets its capacity and what it does by itself; every pot belongs to the player's map.
// Map-object part only: type code, picture, record and placement; soil, sowing and growing
// belong to the pot's play.
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "game/stage/KMapObject.h"

struct sPotData;

class KPot : public KMapObject {
public:
    KPot(VR50::TVec2 position, int variant);
    ~KPot() override;

    // Takes the pot-data record of its subtype and the picture it names.
    void setup() override;

    // The record's capacity; 1 without a record.
    int getCapacity() const;
    std::shared_ptr<sPotData> getPotData() const { return potData_; }

private:
    std::shared_ptr<sPotData> potData_;
};
