// An item in the gardener's hands: its type code (0 a harvested plant), subtype, the uses left
// (-1 unlimited, 0 or 1 used up by one delivery; above 0 shown as a number badge), whether it is a
// harvested plant, and its picture. Display entity at (0, 0); while carried it is a child of the
// gardener's sprite. Held by shared pointer (a hand slot, a request's items); main thread only.
#pragma once

#include <memory>

#include "game/entity/KEntityDisplay.h"

class KGameSprite;
class KGameTextSprite;

class KCarryingItem : public KEntityDisplay {
public:
    KCarryingItem(int type, int subtype, std::shared_ptr<KGameSprite> image, int uses);
    ~KCarryingItem() override;

    // Attaches the picture and the badge of the uses.
    void show();
    // n above 0: the uses become n and the badge shows it (made on first use). 0 or less: nothing.
    void setCount(int n);

    int getType() const { return type_; }
    int getSubtype() const { return subtype_; }
    int getUses() const { return uses_; }
    int getHarvested() const { return harvested_; }
    void setHarvested(int harvested) { harvested_ = harvested; }
    std::shared_ptr<KGameSprite> getSprite() const { return image_; }
    std::shared_ptr<KGameTextSprite> getCountText() const { return countText_; }
    // Set by construction; a station clears it on the items it hands out.
    bool isFresh() const { return fresh_; }
    void setFresh(bool fresh) { fresh_ = fresh; }

private:
    int type_;
    int subtype_;
    int uses_;
    int harvested_ = 0;
    bool fresh_ = true;
    std::shared_ptr<KGameSprite> image_;
    std::shared_ptr<KGameTextSprite> countText_;
};
