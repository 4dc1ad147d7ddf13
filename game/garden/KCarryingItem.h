// The item the gardener carries in her hands: its kind, its picture and how often it can be
// used (-1: without limit).
#pragma once

#include <memory>

class KGameSprite;

class KCarryingItem {
public:
    KCarryingItem(int type, int subtype, std::shared_ptr<KGameSprite> sprite, int uses);
    virtual ~KCarryingItem();

    int getType() const { return type_; }
    int getSubtype() const { return subtype_; }
    int getUses() const { return uses_; }
    std::shared_ptr<KGameSprite> getSprite() const { return sprite_; }
    // Set by construction; a station clears it on the items it hands out.
    bool isFresh() const { return fresh_; }
    void setFresh(bool fresh) { fresh_ = fresh; }

private:
    int type_;
    int subtype_;
    std::shared_ptr<KGameSprite> sprite_;
    int uses_;
    bool fresh_ = true;
};
