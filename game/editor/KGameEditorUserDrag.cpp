// The shop's drag life cycle: a pot taken out of a slot or lifted off the garden, dragged on the
// 40 x 26 grid three rows above the pointer, put back, sent flying back to where it came from, or
// taken away for a refund.
#include "core/base/Log.h"
#include "core/image/DrawSpec.h"
#include "game/core/KGameGlobal.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlacement.h"
#include "game/garden/KPot.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

constexpr int kTimedFlagMs = 5000;
constexpr int kDragImageDepth = 100;
constexpr int kFlyingDepth = 100;
const TVec2 kSlotTargetOffset(-30.0f, -25.0f);

bool IsPot(const std::shared_ptr<KMapObject>& object) {
    return object && object->getType() == KGameEditor::kTypePot;
}

// The held object's own pictures, hidden while its drag image stands for it.
void ShowPictures(const std::shared_ptr<KMapObject>& object, bool show) {
    if (!object) return;
    if (const auto sprite = object->getSprite()) sprite->setVisible(show);
    if (const auto sprite = object->getCurrentSprite()) sprite->setVisible(show);
}

}  // namespace

void KGameEditorUser::takeFromSlot(std::weak_ptr<KButtonEditSet> slot) {
    // The base drops what is held; a pot lifted off the garden is the player's and goes back to
    // its place instead.
    if (heldObject_ && pickedFromMap_) returnToStart();
    KGameEditor::takeFromSlot(slot);
    const std::shared_ptr<KButtonEditSet> pressed = slot.lock();
    if (!heldObject_ || !pressed) return;
    pressedSlot_ = pressed;
    startDrag();
    pressed->enterState(KButton::kOver);
}

bool KGameEditorUser::canPickUp(std::shared_ptr<KMapObject> object) {
    // The objects the player's own map keeps: her pots and the decorations she placed.
    return object && object->isSavedInMapFile();
}

bool KGameEditorUser::liftsOnPress(const std::shared_ptr<KMapObject>& object) {
    return KGameEditor::liftsOnPress(object) && pickUpGate(object);
}

void KGameEditorUser::pickUp(std::shared_ptr<KMapObject> object) {
    if (!object || !pickUpGate(object)) return;
    KGameEditor::pickUp(object);
    // A pot moved in the garden is no purchase: no slot pays for it.
    pressedSlot_.reset();
    pickedFromMap_ = true;
    startDrag();
    liftedOffGarden_ = heldObject_ == object;
    if (liftedOffGarden_ && deployRect_) deployRect_->setHome(dragStart_);
}

void KGameEditorUser::startDrag() {
    if (!heldObject_) return;
    dragStart_ = heldObject_->getPosition();
    const bool pot = IsPot(heldObject_);
    if (pot) {
        KGameAudio::getInstance()->setTimedFlag(true, kTimedFlagMs);
        (void)PlaySoundAsset("audio/sfx/ui_pot_grab", false);
    }
    if (const std::shared_ptr<KMap> map = getMap()) {
        KPlacement::PrepareGrid(*map, heldObject_);
        map->showEditFreeLocations(true);
    }
    // The shop's own refusals are part of the one answer its cells show and its drop takes.
    if (deployRect_) {
        const std::weak_ptr<KGameEditorUser> weak = weakEditor();
        deployRect_->setOwnerRule([weak] {
            const std::shared_ptr<KGameEditorUser> editor = weak.lock();
            return editor ? editor->shopRefusal() : KPlacement::kTaken;
        });
    }
    if (dragSprite_) removeChild(dragSprite_);
    dragSprite_ = std::make_shared<KGameSprite>(TVec2());
    addChild(dragSprite_, kDragSpriteDepth);
    // Only pots have drag images; any other object is dragged as itself.
    const auto potObject = std::dynamic_pointer_cast<KPot>(heldObject_);
    if (potObject) {
        const str name =
            str::Format("editor/dragobject/pot%dv%d", potObject->getCapacity(), currentVenue());
        std::shared_ptr<KGameSprite> image = makeSprite(name);
        if (image && image->getSprite() && image->getSprite()->GetTexture()) {
            image->getDrawSpec().center = TVec2(0.0f, 0.0f);
            image->getDrawSpec().flags = VR50::kDrawExplicitCenter;
            potObject->tintAsPot(image);
            dragSprite_->addChild(image, kDragImageDepth);
            ShowPictures(heldObject_, false);
        }
    }
    // The deploy rectangle rides on the drag sprite, below the drag image, where the carried pot's
    // foot stands: the cells it tests are the ones the pot's placement rectangle takes.
    if (deployRect_) {
        if (const std::shared_ptr<KEntityDisplay> parent = deployRect_->getParent()) {
            parent->removeChild(deployRect_);
        }
        dragSprite_->addChildNamed(deployRect_, kDeployRectName, 0);
    }
    // The held object's no-entry sign stands over the picture the pointer carries.
    addChild(heldObject_, kHeldOverDragDepth);
    dragSprite_->setPosition(dragPosition_);
    if (deployRect_) deployRect_->setPosition(TVec2(0.0f, float(kDeployDrop)));
}

void KGameEditorUser::dragTo(int x, int y) {
    pointer_ = TVec2(float(x), float(y));
    if (!dropTest(x, y)) return;
    const int rows = IsPot(heldObject_) ? kPotRowOffset : 0;
    dragPosition_ = TVec2(float((x / kSnapX) * kSnapX), float((y / kSnapY - rows) * kSnapY));
    if (hasLiftCell_ && heldObject_ && x / kSnapX == int(liftCell_.x) &&
        y / kSnapY == int(liftCell_.y)) {
        dragPosition_ = dragStart_;
    }
    if (heldObject_ && heldObject_->getPosition() != dragPosition_) {
        if (dragSprite_) dragSprite_->setPosition(dragPosition_);
        heldObject_->setPosition(dragPosition_);
        if (deployRect_) (void)deployRect_->checkPlacement();
    } else if (dragSprite_) {
        dragSprite_->setPosition(dragPosition_);
    }
}

void KGameEditorUser::endDrag() {
    showItemDescription(std::weak_ptr<KButtonEditSet>(), false);
    if (const std::shared_ptr<KMap> map = getMap()) {
        for (const auto& pot : map->getObjects(kTypePot, -1)) pot->setVisible(true);
        map->showEditFreeLocations(false);
    }
    ShowPictures(heldObject_, true);
    if (deployRect_) deployRect_->detach();
    heldObject_.reset();
    deployRect_.reset();
    pressedSlot_.reset();
    removeDragSprite();
    pickedFromMap_ = false;
    liftedOffGarden_ = false;
    hasLiftCell_ = false;
}

void KGameEditorUser::removeDragSprite() {
    if (dragSprite_) removeChild(dragSprite_);
    dragSprite_.reset();
}

void KGameEditorUser::returnToStart() {
    const std::shared_ptr<KMapObject> object = heldObject_;
    const std::shared_ptr<KMap> map = getMap();
    if (!object || !map) return;
    object->setPosition(dragStart_);
    const VR50::TRect saved = object->getSavedStandRect();
    removeChild(object);
    map->addObject(object);
    object->blockMapCells(saved);
    object->resetState();
    object->setHighlighted(false);
    endDrag();
}

void KGameEditorUser::flyBack() {
    const std::shared_ptr<KGameSprite> flying = dragSprite_;
    std::shared_ptr<KMapObject> kept;
    TVec2 target = dragStart_;
    if (pickedFromMap_) {
        kept = heldObject_;
        returnToStart();
        if (kept) kept->setVisible(false);
    } else {
        if (pressedSlot_) target = pressedSlot_->getWorldPosition() + kSlotTargetOffset;
        if (heldObject_) removeChild(heldObject_);
        endDrag();
    }
    if (flying) addChildNamed(flying, kFlyingName, kFlyingDepth);
    flyingBack_ = true;
    const TVec2 from = flying ? flying->getPosition() : target;
    const std::weak_ptr<KGameEditorUser> weak = weakEditor();
    const std::weak_ptr<KGameSprite> weakFlying = flying;
    auto tween = std::make_shared<KInterpolator<TVec2>>(
        kFlyBackMs, 0, [from, target](float t) { return EaseInOutQuadVec2(from, target, t); },
        [weakFlying](TVec2 at) {
            if (const std::shared_ptr<KGameSprite> sprite = weakFlying.lock()) sprite->placeAt(at);
        },
        [weak, kept, weakFlying] {
            const std::shared_ptr<KGameSprite> sprite = weakFlying.lock();
            if (const std::shared_ptr<KGameEditorUser> editor = weak.lock()) {
                editor->onFlyBackDone(kept, sprite);
            } else if (kept) {
                // Edit mode ended during the flight: the object is back on the map all the same.
                kept->setVisible(true);
            }
        });
    tutorialTimers()->addChild(tween, 0);
    heldObject_.reset();
    dragSprite_.reset();
    selectedUpgrade_.reset();
}

void KGameEditorUser::onFlyBackDone(std::shared_ptr<KMapObject> object,
                                    std::shared_ptr<KGameSprite> sprite) {
    flyingBack_ = false;
    if (object) object->setVisible(true);
    if (sprite) removeChild(sprite);
}

bool KGameEditorUser::isPlacementAllowed() const {
    return deployRect_ && !deployRect_->checkPlacement();
}

KPlacement::Verdict KGameEditorUser::shopRefusal() const {
    // The player's pointer: a press above the garden's top line is no drop
    // (KGameEditor::onMouseDown), and one on a slot or a button of the shelf goes to it. The
    // shop's own search for a new pot's cell moves no pointer.
    if (!seekingCell_) {
        const int x = int(pointer_.x);
        const int y = int(pointer_.y);
        if (dragSprite_ && y < kDragTopLine) return KPlacement::kPointerAboveGarden;
        if (slotAt(x, y) || shelfButtonAt(x, y)) return KPlacement::kPointerOnShelf;
    }
    if (heldUnderShelf()) return KPlacement::kUnderShelf;
    if (tutorialActive() && KGameGlobal::getInstance()->getValue("returnPot", "") == "true") {
        return KPlacement::kOutsideLessonPlace;
    }
    return KPlacement::kTaken;
}

std::shared_ptr<KButtonEditSet> KGameEditorUser::findPurchasedSlot(const str& itemName) const {
    for (const auto& slot : currentSlots_) {
        if (slot->getItemName() == itemName && slot->isPurchased()) return slot;
    }
    return nullptr;
}

void KGameEditorUser::removeObject(std::shared_ptr<KMapObject> object) {
    if (!object) return;
    const std::shared_ptr<KButtonEditSet> slot = findPurchasedSlot(object->getName());
    if (!pressedSlot_ && slot) {
        slot->setPurchased(false);
        if (slot->isMustPlace()) slot->setRemainingCount(1);
    }
    removeChild(object);
    if (const std::shared_ptr<KMap> map = getMap()) map->removeObject(object);
    refund(getObjectPrice(object));
    endDrag();
}

void KGameEditorUser::onRecycle() {
    if (heldObject_) removeObject(heldObject_);
}
