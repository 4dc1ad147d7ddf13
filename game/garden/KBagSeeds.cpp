#include "game/garden/KBagSeeds.h"

#include "game/stage/KLevelStage.h"

KBagSeeds::KBagSeeds(int type, int plantIndex, const VR50::str& image,
                     const VR50::str& carriedImage, std::shared_ptr<KLevelStage> stage)
    : KMapObjectGrab(type, plantIndex, image, carriedImage), stage_(stage) {}

KBagSeeds::~KBagSeeds() = default;
