// The gardener's two hands: what she carries, which hand a new item takes, drops and the
// placement names that put each item's picture into her hand for the pose.
#include "core/base/Matrix.h"
#include "core/image/DrawSpec.h"
#include "game/entity/KGameState.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameAnimatedSprite.h"

namespace {
constexpr int kPlant = 0;
constexpr int kSeeds = 1;
constexpr int kSoil = 3;
constexpr int kPot = 22;
constexpr int kAntiAnt = 27;
constexpr int kAntiCaterpillar = 28;
constexpr int kItemMixedAntiPest = 32;
constexpr float kCarriedScale = 1.1f;

// For these types the placement name carries the type itself, and the hand number moves to a
// suffix.
bool isFixedTool(int type) {
    return type == 5 || type == 6 || type == 9 || type == 11;
}
}  // namespace

// A type of -1 stands for no item wanted and is true even with empty hands; a subtype of -1
// matches any subtype.
bool KPlayerMaren::isCarrying(int type, int subtype) {
    if (type == -1) return true;
    for (const auto& item : hands_) {
        if (!item) continue;
        // The mixed item stands in for either single remedy, whatever subtype is asked for.
        if ((type == kAntiAnt || type == kAntiCaterpillar) &&
            item->getType() == kItemMixedAntiPest) {
            return true;
        }
        if (item->getType() == type && (subtype == -1 || subtype == item->getSubtype()))
            return true;
    }
    return false;
}

int KPlayerMaren::handOfStationItem(const KMapObject& object) const {
    const int type = object.getType();
    const int subtype = object.getSubtype();
    for (int hand = 0; hand < 2; ++hand) {
        const std::shared_ptr<KCarryingItem>& item = hands_[size_t(hand)];
        if (item && item->getType() != kPlant && item->getType() == type &&
            item->getSubtype() == subtype) {
            return hand;
        }
    }
    return -1;
}

int KPlayerMaren::countEmptyHands() const {
    int empty = 0;
    for (const auto& item : hands_) {
        if (!item) ++empty;
    }
    return empty;
}

// Two full hands alone do not prevent taking, because carryItem replaces one of the items; two
// plants do.
bool KPlayerMaren::canTakeItem() const {
    return !(hands_[0] && hands_[1] && hands_[0]->getType() == kPlant &&
             hands_[1]->getType() == kPlant);
}

// Looks for the exact type, so a request for 27 met by the mixed item passes isCarrying but gets
// null here. Type -1 gives null too, where isCarrying says true.
std::shared_ptr<KCarryingItem> KPlayerMaren::getCarriedItem(int type, int subtype) const {
    if (type == -1) return nullptr;
    for (const auto& item : hands_) {
        if (item && item->getType() == type && (subtype == -1 || item->getSubtype() == subtype)) {
            return item;
        }
    }
    return nullptr;
}

bool KPlayerMaren::canServeRequest(const std::shared_ptr<KRequest>& request) const {
    if (!request) return false;
    // isCarrying reads only the hands; it is not const because the map objects' view is not.
    const bool carried =
        const_cast<KPlayerMaren*>(this)->isCarrying(request->type, request->subtype);
    if (!carried && request->needsItem()) return false;
    // What the request hands back must fit into hands that are empty now; the hand holding the
    // requested item still counts as full. With both hands full, a request giving one item fails
    // as 1 <= 0.
    return static_cast<int>(request->getItems().size()) <= countEmptyHands();
}

bool KPlayerMaren::carryItem(std::shared_ptr<KCarryingItem> item) {
    if (!item) return false;
    const std::shared_ptr<KCarryingItem> old0 = hands_[0];
    const std::shared_ptr<KCarryingItem> old1 = hands_[1];
    if (const std::shared_ptr<KGameSprite> image = item->getSprite()) {
        if (image->getSprite()) image->getDrawSpec().transform.Scale(kCarriedScale);
    }
    // Two plants may be held together, but no second item of another kind. Through isCarrying,
    // holding the mixed item also refuses a 27 or 28.
    if (item->getType() != kPlant && isCarrying(item->getType(), item->getSubtype())) return false;

    int hand = 0;
    int kept = -1;
    // A carried plant is kept and the other hand takes the item. With plants in both hands, the
    // one in hand 0 would give way, which is why takeItemFrom asks canTakeItem first.
    if (isCarrying(kPlant, -1)) {
        if (hands_[1] && hands_[1]->getType() == kPlant) {
            hand = 0;
            kept = 1;
        } else {
            hand = 1;
            kept = 0;
        }
    } else if (isCarrying(kSeeds, -1) && item->getType() == kSeeds) {
        if (hands_[1] && hands_[1]->getType() == kSeeds) {
            hand = 1;
            kept = 0;
        } else {
            hand = 0;
            kept = 1;
        }
    } else if (!hands_[0] && !hands_[1]) {
        // Hands alternate: the initial lastHand_ of -1 or a 1 gives hand 0, and a 0 gives hand 1.
        hand = lastHand_ == 0 ? 1 : 0;
    } else if (!hands_[0] || !hands_[1]) {
        hand = hands_[0] ? 1 : 0;
        kept = 1 - hand;
    } else {
        // With both hands full, the item in the hand filled last stays and the other is replaced:
        // lastHand_ 0 means hand 1 is refilled and hand 0 kept.
        hand = lastHand_ == 0 ? 1 : 0;
        kept = lastHand_ == 0 ? 0 : 1;
    }
    // This copy must be taken before dropItems, which empties both hands; it keeps the item alive
    // until it is attached to the sprite again.
    const std::shared_ptr<KCarryingItem> keptItem = kept >= 0 ? hands_[kept] : nullptr;

    (void)dropItems(false, false);
    if (keptItem) {
        if (sprite_) sprite_->addChild(keptItem, 2);
        hands_[kept] = keptItem;
    }
    if (sprite_) sprite_->addChild(item, 2);
    lastHand_ = hand;
    hands_[hand] = item;
    item->show();
    if (item->getHarvested() > 0) ++harvestCount_;
    placeCarriedItem(item, hand);
    goIdle();

    // dropItems was told to leave the object highlights alone, so they are cleared here, once the
    // new hands are known. An old item whose type and subtype are still carried keeps its
    // highlight.
    const std::shared_ptr<KMap> map = map_.lock();
    for (const auto& old : {old0, old1}) {
        if (old && map && !isCarrying(old->getType(), old->getSubtype())) {
            map->unhighlightObjects(old->getType(), old->getSubtype());
        }
    }
    return true;
}

// Only detaches the picture and empties the slot; highlights, lastHand_ and harvestCount_ are left
// to the callers.
void KPlayerMaren::removeFromHand(int hand) {
    if (hands_[hand] && sprite_) sprite_->removeChild(hands_[hand]);
    hands_[hand].reset();
}

int KPlayerMaren::dropItems(bool keepPlants, bool unhighlight) {
    const std::shared_ptr<KMap> map = map_.lock();
    int count = 0;
    for (int hand = 0; hand < 2; ++hand) {
        // A copy rather than a reference, since the item is still in use while its slot is reset.
        const std::shared_ptr<KCarryingItem> item = hands_[hand];
        if (!item) continue;
        if (keepPlants && item->getType() == kPlant) continue;
        if (map) {
            map->setGrabHighlight(item->getType(), item->getSubtype(), false, true);
            if (unhighlight) map->unhighlightObjects(item->getType(), item->getSubtype());
            if (item->getType() == kSoil) {
                const std::shared_ptr<KMapObject> station = map->findObject(kSoil, -1);
                if (station && station->getSprite()) station->getSprite()->setAlpha(1.0f);
            }
        }
        removeFromHand(hand);
        ++count;
    }
    return count;
}

void KPlayerMaren::dropSoilWhenPotsReady() {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return;
    const std::list<std::shared_ptr<KMapObject>> pots = map->getObjects(kPot, -1);
    size_t prepared = 0;
    for (const auto& pot : pots) {
        // A null entry is not counted as prepared but is part of the list's size, so it holds the
        // soil back. States 1, 2 and 0 give 2 of 3, and she keeps it; an empty list gives 0 of 0,
        // and she drops it.
        if (pot && pot->getState() != 0) ++prepared;
    }
    if (prepared != pots.size() || !isCarrying(kSoil, -1)) return;
    for (int hand = 0; hand < 2; ++hand) {
        const std::shared_ptr<KCarryingItem> item = hands_[hand];
        if (!item || item->getType() != kSoil) continue;
        map->setGrabHighlight(kSoil, item->getSubtype(), false, true);
        map->unhighlightObjects(kSoil, item->getSubtype());
        removeFromHand(hand);
        const std::shared_ptr<KMapObject> station = map->findObject(kSoil, -1);
        if (station && station->getSprite()) station->getSprite()->setAlpha(1.0f);
        // Naming the other hand as last makes the freed hand the next choice when both are empty.
        lastHand_ = hand == 0 ? 1 : 0;
    }
}

// The hand number is reversed: hand 0 gives 1 and hand 1 gives 0. Walking left and unflipped, an
// unharvested type 5 in hand 0 becomes "carryingitem5left_1", and a type 3 in hand 1 becomes
// "carryingitem0left". The item must not be null.
VR50::str KPlayerMaren::carriedItemPlacement(const std::shared_ptr<KCarryingItem>& item, int hand) {
    int number = hand == 0 ? 1 : 0;
    VR50::str suffix;
    if (isFixedTool(item->getType())) {
        suffix = VR50::str::Format("_%d", number);
        number = item->getType();
    }
    VR50::str direction;
    switch (walkState_->getCurrent()) {
        case kLeft:
            direction = "left";
            break;
        case kRight:
            direction = "right";
            break;
        case kUp:
            direction = "up";
            break;
        case kDown:
            direction = "down";
            break;
        case kStanding:
            direction = "idle";
            break;
        // Diagonal directions add no word, so the name goes straight from the number to the
        // extras.
        default:
            break;
    }
    VR50::str extras;
    if (item->getHarvested() > 0) {
        extras = "harv";
        // For harvested items the slot replaces the number. With harvestCount_ above 1, successive
        // calls use 0, 1, 0, 1, so an extra call shifts the slots of those that follow; with a
        // count of 1 the slot stays 0.
        number = harvestSlot_;
        if (harvestSlot_ == 0 && harvestCount_ > 1) {
            harvestSlot_ = 1;
        } else if (harvestSlot_ > 0) {
            --harvestSlot_;
        }
    }
    if (sprite_ && sprite_->isFlipped()) extras += "flip";
    return VR50::str("carryingitem") + VR50::str::Format("%d", number) + direction + extras +
           suffix;
}

void KPlayerMaren::placeCarriedItem(const std::shared_ptr<KCarryingItem>& item, int hand) {
    if (!item) return;
    item->applySpec(carriedItemPlacement(item, hand));
}

// Hand 0 goes first, so two harvested items starting from slot 0 get slots 0 and 1, and the slot
// is back at 0 for the next pose.
void KPlayerMaren::placeCarriedItems() {
    for (int hand = 0; hand < 2; ++hand) {
        if (hands_[hand]) placeCarriedItem(hands_[hand], hand);
    }
}

// giveRequest hides the items for a working request and shows them again by timer after its
// duration; each call affects whatever the hands hold at that moment.
void KPlayerMaren::setCarriedItemsVisible(bool visible) {
    for (const auto& item : hands_) {
        if (item) item->setVisible(visible);
    }
}
