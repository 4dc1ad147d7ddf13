// What the pointer does in the shop: the description of the slot under it (and why a locked one
// cannot be bought), the preview of a hovered upgrade on the garden, the pot a pot upgrade would
// go to, the cursor, the red warning after a refused drop, and the level tutorials' gates.
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"

using VR50::str;
using VR50::TColorF;

namespace {

constexpr const char* kHoverFont = "fonts/highlander.mvec";
constexpr int kDescriptionSize = 20;
constexpr int kWarningMs = 1000;
// The place-taken message says what to do: it stands long enough to be read.
constexpr int kPlaceTakenMs = 3000;
constexpr const char* kPlaceTaken = "Location_Taken";
constexpr int kHoverCursorDrag = 2;
constexpr int kHoverCursorOverDrag = 3;
constexpr int kHoverPotTutorialLevel = 3;
constexpr int kPopUpTutorialLevel = 2;
constexpr const char* kHoverAnyPotState = "TUTORIAL_CLICK_ONT_POT";
constexpr const char* kMovePotState = "TUTORIAL_CHECK_MOVE_POT";
constexpr const char* kNeedHarvest = "You need more harvest to unblock this upgrade";
constexpr const char* kAlreadyPurchased = "This items is already purchased";
// The editor's run state while no question of its own is open.
constexpr int kEditorRunning = 0;

// One flag for the whole program: the lesson's first drag test after a press.
bool gDragWatch = false;

str Description(const str& name) {
    return KStage::getLabel(name + "_desc");
}

}  // namespace

void KGameEditorUser::setDragWatch(bool on) {
    gDragWatch = on;
}

bool KGameEditorUser::inTargetBox(int x, int y) {
    return x >= kTargetLeft && x <= kTargetRight && y >= kTargetTop && y <= kTargetBottom;
}

void KGameEditorUser::createDescriptionText(TColorF colour, TColorF outline, int outlineWidth) {
    descriptionText_ =
        CreateTextSprite("sadas", kHoverFont, kDescriptionSize, VR50::TRect(0, 0, 600, 100), 0,
                         colour, true, outlineWidth, outline);
    if (!descriptionText_) return;
    descriptionText_->registerForRebuild();
    descriptionText_->applySpec(kDescriptionName);
}

void KGameEditorUser::showItemDescription(std::weak_ptr<KButtonEditSet> weakSlot, bool show) {
    const std::shared_ptr<KButtonEditSet> slot = weakSlot.lock();
    if (show && slot && lastDescribedSlot_.lock() == slot) return;
    lastDescribedSlot_ = show ? weakSlot : std::weak_ptr<KButtonEditSet>();
    if (hoveredSlot_ && hoveredSlot_ == slot) return;
    warningShown_ = false;
    if (describedSlot_ && previewApplied_ && !describedSlot_->isPurchased()) {
        previewApplied_ = false;
        if (const std::shared_ptr<KUpgrade> upgrade = slotUpgrade(describedSlot_)) {
            upgrade->revert();
        }
    }
    if (descriptionText_ && editorLayer_) editorLayer_->removeChild(descriptionText_);
    createDescriptionText(TColorF(1, 1, 1, 1), TColorF(0, 0, 0, 1), 2);
    if (!show || !slot || !descriptionText_) return;

    const std::shared_ptr<KUpgrade> upgrade = slotUpgrade(slot);
    str text = Description(upgrade ? upgrade->name : slot->getItemName());
    if (text == VR50::TStringTable::kMissingText) text = Description(slot->getItemName());
    describedSlot_ = slot;
    const int state = slot->getState();
    if (state == KButton::kSelectedOver) {
        if (upgrade) {
            const std::shared_ptr<KStage> stage = getStage();
            const std::shared_ptr<KUpgradesHandler> upgrades =
                stage ? stage->getUpgradesHandler() : nullptr;
            if (upgrade->price <= getMoney() && upgrades &&
                upgrades->hasRemainingHarvest(upgrade)) {
                text = kNeedHarvest;
            }
        } else if (getObjectUpgradePrice(slot->getItemName()) <= getMoney()) {
            text = kAlreadyPurchased;
        }
    } else if ((state < KButton::kSelected || state > KButton::kSelectedReleased) &&
               !slot->isPurchased() && upgrade) {
        upgrade->apply(true);
        previewApplied_ = true;
    }
    descriptionText_->setText(text);
    descriptionText_->applySpec(kDescriptionName);
    if (editorLayer_) editorLayer_->addChild(descriptionText_, 10);
}

std::shared_ptr<KGameTextSprite> KGameEditorUser::showWarning(const VR50::str& label) {
    warningShown_ = true;
    // The warning takes the description's place: drawn over it, it could not be read.
    if (descriptionText_ && editorLayer_) editorLayer_->removeChild(descriptionText_);
    createDescriptionText(TColorF(1, 0, 0, 1), TColorF(0, 0, 0, 1), 2);
    const std::shared_ptr<KGameTextSprite> warning = descriptionText_;
    if (!warning || !editorLayer_) return nullptr;
    editorLayer_->addChild(warning, 0);
    warning->setText(KStage::getLabel(label));
    return warning;
}

void KGameEditorUser::showLocationNotAllowed() {
    const std::shared_ptr<KGameTextSprite> warning = showWarning("Location_Not_Allowed");
    if (!warning) return;
    // The layer may be gone when the timer fires (edit mode ended); both are held weakly.
    const std::weak_ptr<KEntityInput> weakLayer = editorLayer_;
    const std::weak_ptr<KGameTextSprite> weakWarning = warning;
    tutorialTimers()->addMessage(
        [weakLayer, weakWarning] {
            const std::shared_ptr<KEntityInput> layer = weakLayer.lock();
            const std::shared_ptr<KGameTextSprite> text = weakWarning.lock();
            if (layer && text) layer->removeChild(text);
        },
        kWarningMs, 1, "removeInfo");
}

void KGameEditorUser::showPlaceTaken(const std::shared_ptr<KMapObject>& holder) {
    const std::shared_ptr<KGameTextSprite> warning = showWarning(kPlaceTaken);
    if (!warning) return;
    // A pot's light is its pulsing outline, as when it waits for soil.
    if (holder) holder->setOverlayPulsing(true);
    const int shown = ++placeTakenShown_;
    const std::weak_ptr<KGameEditorUser> weakEditorUser = weakEditor();
    const std::weak_ptr<KEntityInput> weakLayer = editorLayer_;
    const std::weak_ptr<KGameTextSprite> weakWarning = warning;
    const std::weak_ptr<KMapObject> weakHolder = holder;
    tutorialTimers()->addMessage(
        [weakEditorUser, shown, weakLayer, weakWarning, weakHolder] {
            const std::shared_ptr<KEntityInput> layer = weakLayer.lock();
            const std::shared_ptr<KGameTextSprite> text = weakWarning.lock();
            if (layer && text) layer->removeChild(text);
            // A press repeated meanwhile keeps the pot lit for its own message's time.
            const std::shared_ptr<KGameEditorUser> editor = weakEditorUser.lock();
            if (editor && editor->placeTakenShown_ != shown) return;
            if (const std::shared_ptr<KMapObject> object = weakHolder.lock()) {
                object->setOverlayPulsing(false);
            }
        },
        kPlaceTakenMs, 1, "removeInfo");
}

std::shared_ptr<KButtonEditSet> KGameEditorUser::slotAt(int x, int y) const {
    for (const auto& slot : currentSlots_) {
        if (slot->isVisible() && slot->hitTest(x, y)) return slot;
    }
    return nullptr;
}

bool KGameEditorUser::dispatchMouseMove(int x, int y) {
    if (!isEditEnabled()) return true;
    // While the editor's question is open (its own run state paused) the moves are the
    // question's: a slot hovered under it would lay its preview on the garden, and nothing
    // takes that preview away again once the answer has come.
    if (getGameState()->getCurrent() != kEditorRunning) return false;
    const std::shared_ptr<KMap> map = getMap();
    // Moves always end here, as in the plain editor: the frozen garden and the backdrop under
    // the editor (which would put the normal cursor back) never see them.
    if (!hoverGate(slotAt(x, y) ? nullptr : objectAt(map, x, y))) return true;
    (void)KGameEditor::dispatchMouseMove(x, y);
    // The shelf runs along the bottom of the screen: descriptions belong to it.
    if (y < kDescriptionTop || (x > kDescriptionRight && !warningShown_)) {
        showItemDescription(std::weak_ptr<KButtonEditSet>(), false);
    }
    const std::shared_ptr<KButtonEditSet> hit = slotAt(x, y);
    if (hit) {
        showItemDescription(hit, true);
        hoveredSlot_ = hit;
        if (currentTab_ == kUpgradeTab) KGameCursor::setCursor(kHoverCursorDrag);
    } else {
        hoveredSlot_.reset();
        // Off the slots the description goes, unless it belongs to what is carried or is the
        // warning of a refused drop.
        if (!heldObject_ && !warningShown_) {
            showItemDescription(std::weak_ptr<KButtonEditSet>(), false);
        }
    }
    if (targetPot_) targetPot_->setHighlighted(false);
    if (selectedUpgrade_ && selectedUpgrade_->kind == KUpgrade::kPot) {
        targetPot_ = std::dynamic_pointer_cast<KPot>(objectAt(map, x, y));
        if (targetPot_) targetPot_->setHighlighted(true);
    } else if (tutorialState() != kHoverAnyPotState) {
        targetPot_.reset();
    }
    if (choosingTargetPot_) KGameCursor::setCursor(kHoverCursorOverDrag);
    return true;
}

void KGameEditorUser::decorateTutorialPopUps() {
    if (currentLevel() != kPopUpTutorialLevel) return;
    const std::shared_ptr<KEditorOwner> owner = getOwner();
    if (!owner) return;
    static const struct {
        const char* state;
        const char* image;
        const char* placement;
    } kPictures[] = {
        {"TUTORIAL_UPGRADE_WELCOME2", "tutorial/tutorial_img/upgradestab", "tutorial2_upgradestab"},
        {"TUTORIAL_UPGRADE_WELCOME3", "tutorial/tutorial_img/potstab", "tutorial2_potstab"},
    };
    for (const auto& picture : kPictures) {
        // A lesson without the state has no pop-up to show the picture on.
        const std::shared_ptr<KEntityDisplay> popUp = owner->getTutorialStatePopUp(picture.state);
        if (!popUp) continue;
        std::shared_ptr<KGameSprite> sprite = makeSprite(picture.image);
        popUp->addChild(sprite, 0);
        sprite->applySpec(picture.placement);
    }
}

bool KGameEditorUser::isLessonPot(const std::shared_ptr<KMapObject>& object) {
    // The factory names the lesson's pot as an entity; the map-object name is its item name
    // ("pot1"), which the player's map and the prices need.
    return object && object->KEntityDisplay::getName() == kTargetPotName;
}

bool KGameEditorUser::hoverGate(const std::shared_ptr<KMapObject>& object) const {
    if (!object || object->getType() != kTypePot || currentLevel() != kHoverPotTutorialLevel ||
        !tutorialActive()) {
        return true;
    }
    return isLessonPot(object) || tutorialState() == kHoverAnyPotState;
}

bool KGameEditorUser::pickUpGate(const std::shared_ptr<KMapObject>& object) const {
    if (!object || object->getType() != kTypePot || currentLevel() != kHoverPotTutorialLevel ||
        !tutorialActive()) {
        return true;
    }
    return isLessonPot(object) && tutorialState() == kMovePotState;
}

bool KGameEditorUser::inMoveStep() const {
    return currentLevel() == kHoverPotTutorialLevel && tutorialActive() &&
           tutorialState() == kMovePotState;
}

bool KGameEditorUser::dropTest(int x, int y) {
    // Every drag of the level-3 lesson takes the watch, also the press that lifts a pot (nothing
    // held yet): only the first move after a press is tested. Objects other than pots pass.
    if (!gDragWatch || currentLevel() != kHoverPotTutorialLevel || !tutorialActive() ||
        (heldObject_ && !std::dynamic_pointer_cast<KPot>(heldObject_))) {
        return true;
    }
    gDragWatch = false;
    // Only the move step has a marked place; by the later steps its pot stands there, and the
    // lesson's new pot goes wherever there is room.
    if (!dragSprite_ || !inMoveStep()) return true;
    const bool inside = inTargetBox(x, y);
    KGameGlobal::getInstance()->setValue("returnPot", inside ? "false" : "true");
    return inside;
}
