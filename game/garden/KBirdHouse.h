// The bird house: birds that keep pests away. Its set-up puts the bird food bag of the venue on
// the map through the map's factory.
// Map-object part only: type code, picture and placement; its play belongs to its own class.
#pragma once

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KBirdHouse : public KMapObject {
public:
    explicit KBirdHouse(VR50::TVec2 position);
    ~KBirdHouse() override;

    void setup() override;
};
