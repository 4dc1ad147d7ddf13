// A bag of seeds of one plant kind: a returnable station whose subtype is the plant index.
// Map-object part only; sowing belongs to the pot and the gardener.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/garden/KMapObjectGrab.h"

class KLevelStage;

class KBagSeeds : public KMapObjectGrab {
public:
    KBagSeeds(int type, int plantIndex, const VR50::str& image, const VR50::str& carriedImage,
              std::shared_ptr<KLevelStage> stage);
    ~KBagSeeds() override;

    int getPlantIndex() const { return getSubtype(); }

private:
    std::weak_ptr<KLevelStage> stage_;
};
