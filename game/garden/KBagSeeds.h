// A bag of seeds of one plant kind: a returnable station whose subtype is the plant index. It hands
// the gardener seeds with unlimited uses and tells the tutorial each time a seed is taken; sowing
// belongs to the pot and the gardener.
#pragma once

#include <list>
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

    // The base set-up, the name "bagseeds", its obstacle cells blocked.
    void setup() override;
    bool isSelectable() override;
    // "take_seed" goes to the tutorial first, also when no seed is handed out.
    std::shared_ptr<KCarryingItem> takeItem() override;
    // Never asks its seeds back: a visit while she holds them (a quick player's second
    // "packet, pot") leaves them in her hand for the next pot.
    std::list<std::shared_ptr<KRequest>> getRequests(bool all) override;

private:
    std::weak_ptr<KLevelStage> stage_;
};
