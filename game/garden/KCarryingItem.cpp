/*
 * Stores the type, subtype, picture and number of uses of an item being carried.
 */
#include "game/garden/KCarryingItem.h"

#include "game/sprite/KGameSprite.h"

KCarryingItem::KCarryingItem(int type, int subtype, std::shared_ptr<KGameSprite> sprite, int uses)
    : type_(type), subtype_(subtype), sprite_(std::move(sprite)), uses_(uses) {}

KCarryingItem::~KCarryingItem() = default;
