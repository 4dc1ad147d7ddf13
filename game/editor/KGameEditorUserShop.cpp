// The shop's catalogue and purchases: one slot per upgrade on offer (lock counter or price, the
// badges of new upgrades), a press that previews the upgrade and asks, the answer that pays and
// records the purchase, the automatic pot that replaces a chosen pot, and the mouse handlers
// that move a purchase on.
#include <algorithm>

#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradeDecoration.h"
#include "game/upgrade/KUpgradeObject.h"
#include "game/upgrade/KUpgradesHandler.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

constexpr const char* kShopFont = "fonts/highlander.mvec";
constexpr const char* kIconPrefix = "editor/buttons/";
constexpr const char* kIconFallback = "editor/buttons/object";
constexpr const char* kBlockPrefix = "editor/buttons/item_block/";
constexpr int kBadgeTabs = 3;
constexpr int kBadgeDepth = 250;
constexpr int kCaptionDepth = 350;
constexpr int kBadgePulseMs = 500;
constexpr int kPurchaseDelayMs = 65;
constexpr int kShopTimedFlagMs = 5000;
constexpr int kCursorNormal = 0;
constexpr int kCursorOverDrag = 3;
const TColorF kCaptionColour(68.0f / 255, 23.0f / 255, 2.0f / 255, 1.0f);
const TColorF kWhite(1, 1, 1, 1);

bool IsPot(const std::shared_ptr<KMapObject>& object) {
    return object && object->getType() == KGameEditor::kTypePot;
}

bool HasTexture(const std::shared_ptr<KGameSprite>& sprite) {
    return sprite && sprite->getSprite() && sprite->getSprite()->GetTexture();
}

// GCC 12 misreads the shared-from-this hook of these entities (a virtual base) as an access past
// the allocation and warns; the objects are whole.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"

std::shared_ptr<KButtonEditSet> MakeSlot(const str& image, const str& block) {
    return std::make_shared<KButtonEditSet>(image, image, image, image, block, TVec2());
}

// A tween that pulses the sprite's alpha from 1 to 0 and back for as long as it is updated.
std::shared_ptr<KEntityUpdate> MakePulse(const std::shared_ptr<KGameSprite>& sprite) {
    const std::weak_ptr<KGameSprite> weak = sprite;
    return std::make_shared<KInterpolator<float>>(
        kBadgePulseMs, 0, 0, [](float t) { return EaseInOutQuad(1.0f, 0.0f, t); },
        [weak](float alpha) {
            if (const auto locked = weak.lock()) locked->setAlpha(alpha);
        },
        nullptr);
}

#pragma GCC diagnostic pop

}  // namespace

void KGameEditorUser::buildShopSlots() {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KUpgradesHandler> upgrades =
        stage ? stage->getUpgradesHandler() : nullptr;
    if (!upgrades || !controlLayer_) return;
    bool newOnTab[kBadgeTabs] = {};
    const std::weak_ptr<KGameEditorUser> weak = weakEditor();
    for (const std::shared_ptr<KUpgrade>& upgrade : upgrades->getShopUpgrades(KUpgrade::kOther)) {
        if (!upgrade) continue;
        const str id = getUpgradeId(upgrade);
        str image = str(kIconPrefix) + id;
        if (!GetAssetTexture(image)) image = kIconFallback;
        const str block = str(kBlockPrefix) + id;
        int tab = upgrade->tab == -1 ? kPotTab : upgrade->tab;
        if (tab < 0 || tab >= int(tabPages_.size())) {
            // The shop has two pages; an upgrade on a tab it does not have is still sold.
            VR50::LogWarning("shop: upgrade '%s' names tab %d; it goes onto the upgrades tab",
                             upgrade->name.c_str(), upgrade->tab);
            tab = kUpgradeTab;
        }
        const bool newlyUnlocked = tab != kPotTab && upgrades->isNewlyUnlocked(upgrade->name);
        if (newlyUnlocked && tab < kBadgeTabs) newOnTab[tab] = true;
        const TVec2 plant = KUpgradesHandler::getUpgradePlant(upgrade);
        const int remaining = upgrades->getRemainingHarvest(upgrade);
        const bool locked = remaining > 0;

        const std::shared_ptr<KButtonEditSet> slot = MakeSlot(image, block);
        tabPages_[size_t(tab)]->addChild(slot, 0);
        dressSlot(upgrade->name, slot, image, block, locked);
        slot->initPriceLabel();
        const std::weak_ptr<KButtonEditSet> weakSlot = slot;
        slot->setStateCallback(KButton::kPressed, [weak, weakSlot, upgrade] {
            if (const std::shared_ptr<KGameEditorUser> editor = weak.lock()) {
                editor->onShopSlotPressed(weakSlot, upgrade);
            }
        });
        slot->setItemName(std::dynamic_pointer_cast<KUpgradeObject>(upgrade) ? id : str());
        slot->setUpgrade(upgrade);

        if (locked) {
            std::shared_ptr<KGameSprite> icon =
                makeSprite(str::Format("mapitems/plants/%d/ico_upgrade", int(plant.x)));
            if (HasTexture(icon)) {
                slot->addChild(icon, 0);
                icon->applySpec("bt_edit_unblock_ico");
                const int required = int(plant.y);
                if (auto counter = CreateTextSprite(
                        str::Format("%d/%d", required - remaining, required), kShopFont, 20,
                        VR50::TRect(0, 0, 100, 50), 0, TColorF(0, 0, 0, 1), false, 0, kWhite)) {
                    icon->addChild(counter, 0);
                    counter->applySpec("bt_edit_unblock_text");
                }
            }
        } else {
            std::shared_ptr<KGameSprite> money = makeSprite("editor/moneyicon");
            slot->addChild(money, 0);
            money->applySpec("bt_edit_unblock_ico");
            slot->setPrice(std::max(0, upgrade->price));
        }
        SlotList& list = tabSlots_[size_t(tab)];
        list.push_back(slot);
        placeSlot(slot, int(list.size()));

        if (newlyUnlocked) {
            std::shared_ptr<KGameSprite> badge = makeSprite("editor/startnewupgrade");
            slot->addChild(badge, 0);
            badge->applySpec("bt_edit_new");
            std::shared_ptr<KGameSprite> glow = makeSprite("editor/startnewupgrade_h");
            badge->addChild(glow, 0);
            addChild(MakePulse(glow), 0);
        }
    }
    for (int i = 0; i < kBadgeTabs; ++i) {
        if (!newOnTab[i]) continue;
        std::shared_ptr<KGameSprite> badge = makeSprite("editor/newupgrades");
        controlLayer_->addChild(badge, kBadgeDepth);
        badge->applySpec(str::Format("bt_edit_new_tab_%d", i + 1));
    }
    static const struct {
        const char* key;
        int width;
        const char* placement;
    } kCaptions[] = {{"upgrades", 70, "editor_upg_label"}, {"pots", 50, "editor_pots_label"}};
    for (const auto& caption : kCaptions) {
        if (auto text = CreateTextSpriteFromKey(caption.key, kShopFont, 14,
                                                VR50::TRect(0, 0, caption.width, 50), 0,
                                                kCaptionColour, true, 1, kWhite)) {
            controlLayer_->addChild(text, kCaptionDepth);
            text->applySpec(caption.placement);
        }
    }
}

void KGameEditorUser::onShopSlotPressed(std::weak_ptr<KButtonEditSet> weakSlot,
                                        std::shared_ptr<KUpgrade> upgrade) {
    const std::shared_ptr<KButtonEditSet> slot = weakSlot.lock();
    if (!slot || !upgrade) return;
    // A pot still in the hand goes back first: its slot, not the upgrade's, is the one a later
    // drop must mark and pay, and an upgrade's slot must never pay for a pot.
    if (heldObject_) flyBack();
    pressedSlot_ = slot;
    const std::shared_ptr<KStage> stage = getStage();
    if (const auto upgrades = stage ? stage->getUpgradesHandler() : nullptr) {
        upgrades->applyOn(upgrade);
    }
    selectedUpgrade_ = upgrade;
    // An object that stands on a place of its own is not set down over the player's pots: the
    // place must be cleared first. The preview shows where it would go.
    if (const std::shared_ptr<KMapObject> holder = upgradePlaceHolder(upgrade)) {
        selectedUpgrade_.reset();
        cancelUpgradePreview(upgrade);
        removeDragSprite();
        showPlaceTaken(holder);
        return;
    }

    removeDragSprite();
    // Only pots have a drag picture of their own; the others show their shop icon.
    std::shared_ptr<KGameSprite> sprite =
        makeFirstSprite({str("editor/dragobject/") + upgrade->name,
                         str(kIconPrefix) + getUpgradeId(upgrade), str(kIconFallback)});
    if (HasTexture(sprite)) {
        dragSprite_ = sprite;
        addChild(dragSprite_, kDragSpriteDepth);
        dragSprite_->setWorldPosition(slot->getWorldPosition());
    }

    const std::shared_ptr<KUpgrade> offered = slotUpgrade(slot);
    const std::shared_ptr<KEntityUpdate> timers = tutorialTimers();
    if (!offered || offered->kind != KUpgrade::kPot) {
        addMessage([this] { continuePurchase(); }, kPurchaseDelayMs, 1, "changedesc");
        if (dragSprite_) dragSprite_->setVisible(false);
        timers->addMessage([] { KGameCursor::setCursor(kCursorNormal); }, 1, 1, "cursor");
    } else {
        timers->addMessage([] { KGameCursor::setCursor(kCursorOverDrag); }, 1, 1, "cursor");
        choosingTargetPot_ = true;
        tutorialEvent("select_auto_pot");
    }
}

void KGameEditorUser::selectTab(int tab) {
    if (tab < 0 || tab >= int(tabPages_.size())) {
        VR50::LogWarning("shop: no tab %d", tab);
        return;
    }
    // The shop always opens on a tab; the lessons' locks hold from then on.
    if (currentTab_ >= 0 && tutorialActive()) {
        const int level = currentLevel();
        if (level == 2 || (level == 3 && tutorialState() != "TUTORIAL_CLICK_POT_TAB")) return;
    }
    if (tab != currentTab_) {
        setPotsShade(false);
        if (tab == kUpgradeTab) {
            tutorialEvent("show_tab_upgrades");
            setPotsShade(true);
        } else if (tab == kPotTab && currentTab_ >= 0) {
            // The level-3 lesson's tab step ends back on the pots, where its next pot waits.
            tutorialEvent("show_tab_pots");
        } else if (tab == 2) {
            tutorialEvent("show_tab_dec");
        }
    }
    KGameEditor::selectTab(tab);
    refreshSlotLocks();
}

void KGameEditorUser::continuePurchase() {
    if (heldObject_ && choosingTargetPot_) {
        askBuyHeldObject();
    } else if (selectedUpgrade_ && selectedUpgrade_->kind != KUpgrade::kPot) {
        askBuyUpgrade();
    }
}

void KGameEditorUser::askBuyUpgrade() {
    questionTail(selectedUpgrade_, false);
}

void KGameEditorUser::questionTail(const std::shared_ptr<KUpgrade>& upgrade, bool replacing) {
    // Answered over the lawn, off the shelf: the item's description goes with the question, as
    // it goes when the pointer leaves the shelf, and the slot is described afresh when the
    // pointer comes back to it.
    const auto offShelf = [this] {
        hoveredSlot_.reset();
        showItemDescription(std::weak_ptr<KButtonEditSet>(), false);
    };
    const Action no = [this, upgrade, offShelf] {
        cancelUpgradePreview(upgrade);
        offShelf();
    };
    const Action yes = [this, upgrade, offShelf] {
        onPurchaseConfirmed(upgrade);
        offShelf();
    };
    selectedUpgrade_.reset();
    removeDragSprite();
    const std::shared_ptr<KUpgrade> offered = slotUpgrade(pressedSlot_);
    if (offered && offered->kind == KUpgrade::kPot && !targetPot_) return;
    askConfirm(KStage::getLabel(replacing ? "confirm_remplace_upgrade_pot" : "confirm_buy_upgrade"),
               yes, no);
    if (const std::shared_ptr<KEditorOwner> owner = getOwner()) owner->updateSkipButton(false);
}

bool KGameEditorUser::onMouseDown(int x, int y) {
    if (flyingBack_) return true;
    setDragWatch(true);
    if (!selectedUpgrade_) {
        if (isEditEnabled() && !dialogOpen_ && slotAt(x, y)) {
            // The slot, drawn over the garden, takes the press: a pot standing under the shelf
            // is not lifted through it, nor a held one put down there. A pot lifted off the
            // garden goes back to its place as the slot's item is taken.
            (void)tabPages_[size_t(currentTab_)]->dispatchMouseDown(x, y);
            testSlotPrices(x, y);
            return true;
        }
        if (heldObject_ && isEditEnabled() && !dialogOpen_ && shelfButtonAt(x, y)) {
            // Continue, a tab or an arrow pressed with something in the hand: it goes back where
            // it came from and the button takes the press. It could never be put down there,
            // and the press would otherwise only try to.
            flyBack();
            (void)controlLayer_->dispatchMouseDown(x, y);
            return true;
        }
        const std::shared_ptr<KMapObject> held = heldObject_;
        const bool handled = KGameEditor::onMouseDown(x, y);
        if (!held && heldObject_ && liftedOffGarden_) {
            // Lifted: it stays on its place until the pointer leaves this cell.
            liftCell_ = TVec2(float(x / kSnapX), float(y / kSnapY));
            hasLiftCell_ = true;
            dragTo(x, y);
        }
        // The lesson's pot put down off the marked place goes back to where it stood, so the
        // player never holds a pot that one place alone takes.
        if (held && heldObject_ == held && inMoveStep() &&
            KGameGlobal::getInstance()->getValue("returnPot", "") == "true") {
            // The warning after the flight's start: ending the drag clears the description.
            flyBack();
            showLocationNotAllowed();
        }
        return handled;
    }
    if (selectedUpgrade_->kind == KUpgrade::kPot && choosingTargetPot_) {
        const std::shared_ptr<KUpgrade> upgrade = selectedUpgrade_;
        choosingTargetPot_ = false;
        std::shared_ptr<KPot> target = targetPot_;
        if (!target) {
            target = std::dynamic_pointer_cast<KPot>(
                objectAt(getMap(), int(dragPosition_.x), int(dragPosition_.y)));
        }
        if (!target ||
            target->getName() == upgrade->subtype + str::Format("%d", target->getCapacity())) {
            selectedUpgrade_.reset();
            removeDragSprite();
            if (pressedSlot_) (void)pressedSlot_->dispatchMouseUp(0, 0);
            cancelUpgradePreview(upgrade);
            return true;
        }
        targetPot_ = target;
        const bool replacing = target->hasAutoRequests();
        target->setOverlayPulsing(false);
        questionTail(upgrade, replacing);
        return true;
    }
    continuePurchase();
    return true;
}

std::shared_ptr<KButton> KGameEditorUser::shelfButtonAt(int x, int y) const {
    if (!controlLayer_) return nullptr;
    for (const auto& child : *controlLayer_->getChildren()) {
        const auto button = std::dynamic_pointer_cast<KButton>(child.second);
        if (button && button->isVisible() && button->hitTest(x, y)) return button;
    }
    return nullptr;
}

bool KGameEditorUser::onMouseRightDown(int, int) {
    if (!heldObject_ || flyingBack_) return false;
    flyBack();
    return true;
}

bool KGameEditorUser::onMouseUp(int x, int y) {
    if (inMoveStep() && dragSprite_) {
        KGameGlobal::getInstance()->setValue("returnPot", inTargetBox(x, y) ? "false" : "true");
    }
    dragTo(x, y);
    (void)KGameEditor::onMouseUp(x, y);
    // The basket is hidden in the shop: a release over where it would be recycles nothing.
    if (recycleBasket_ && recycleBasket_->isVisible() && recycleBasket_->hitTest(x, y)) onRecycle();
    continuePurchase();
    return true;
}

void KGameEditorUser::onPurchaseConfirmed(std::shared_ptr<KUpgrade> upgrade) {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KUpgradesHandler> upgrades =
        stage ? stage->getUpgradesHandler() : nullptr;
    if (!upgrade || !upgrades) return;
    // The answer may come after the balance or the locks changed: only what may be bought now
    // is bought, once unless it repeats, and paid in full.
    const std::list<str>& pending = upgrades->getPendingPurchases();
    const bool boughtAlready =
        std::find(pending.begin(), pending.end(), upgrade->name) != pending.end();
    const char* refusal = nullptr;
    if (std::max(0, upgrade->price) > getMoney()) {
        refusal = "too little money";
    } else if (upgrades->hasRemainingHarvest(upgrade)) {
        refusal = "locked until more is harvested";
    } else if (boughtAlready && !upgrade->repeatable) {
        refusal = "bought already";
    }
    previewApplied_ = false;
    if (!refusal && upgrade->kind == KUpgrade::kPot && !automatePot(upgrade)) {
        refusal = "no pot to automate";
    }
    if (!refusal && upgradePlaceTaken(upgrade)) refusal = "its place is taken";
    if (refusal) {
        VR50::LogWarning("shop: '%s' not bought: %s", upgrade->name.c_str(), refusal);
        cancelUpgradePreview(upgrade);
        pressedSlot_.reset();
        return;
    }
    if (pressedSlot_) pressedSlot_->setPurchased(true);
    upgrades->applyOff(upgrade);
    upgrades->addPendingPurchase(upgrade->name);
    spendMoney(std::max(0, upgrade->price));
    if (upgrade->name == "grass_stone") tutorialEvent("purchase_beverage");
    pressedSlot_.reset();
}

bool KGameEditorUser::upgradePlaceTaken(const std::shared_ptr<KUpgrade>& upgrade) const {
    return upgradePlaceHolder(upgrade) != nullptr;
}

std::shared_ptr<KMapObject> KGameEditorUser::upgradePlaceHolder(
    const std::shared_ptr<KUpgrade>& upgrade) const {
    const std::shared_ptr<KMap> map = getMap();
    if (!upgrade || !map) return nullptr;
    // A decoration lies on the ground under the garden's objects: on a pot's place it would lie
    // under the pot (the stepping stones half hidden, a press on them lifting the pot).
    if (const auto decoration = std::dynamic_pointer_cast<KUpgradeDecoration>(upgrade)) {
        const std::shared_ptr<KGameSprite> scenery = map->getSceneryRoot();
        for (const auto& record : decoration->assets) {
            const auto picture = std::dynamic_pointer_cast<KGameSprite>(
                scenery ? scenery->findChild(KUpgradeDecoration::getAssetLocationName(*record), -1)
                        : nullptr);
            const auto texture = picture ? picture->getSprite()->GetTexture() : nullptr;
            if (!texture) continue;
            // Where the scenery draws it (its draw spec at its place on the screen).
            VR50::TDrawSpec spec = picture->getDrawSpec();
            const TVec2 at = picture->getWorldPosition();
            spec.transform[2][0] = at.x;
            spec.transform[2][1] = at.y;
            TVec2 corners[4];
            texture->GetDrawCorners(spec, corners, nullptr);
            VR50::TRect rect(int(corners[0].x), int(corners[0].y), int(corners[0].x),
                             int(corners[0].y));
            for (const TVec2& corner : corners) {
                rect.left = std::min(rect.left, int(corner.x));
                rect.top = std::min(rect.top, int(corner.y));
                rect.right = std::max(rect.right, int(corner.x));
                rect.bottom = std::max(rect.bottom, int(corner.y));
            }
            if (const auto pot = KRectDeploy::PotOverPicture(*map, rect)) return pot;
        }
        return nullptr;
    }
    if (upgrade->kind != KUpgrade::kObject) return nullptr;
    // The upgrade's object (its preview while asked) stands under the upgrade's place name.
    const auto object = std::dynamic_pointer_cast<KMapObject>(
        map->findChild(KUpgrade::getLocationName(upgrade), -1));
    return object ? KRectDeploy::CoveredObject(*map, object, true) : nullptr;
}

bool KGameEditorUser::automatePot(std::shared_ptr<KUpgrade> upgrade) {
    const std::shared_ptr<KPot> old = targetPot_;
    const std::shared_ptr<KMap> map = getMap();
    const auto loader = map ? map->getLoaderMapObjects() : nullptr;
    if (!upgrade || !old || !loader) return false;
    const str item = upgrade->subtype + str::Format("%d", old->getCapacity());
    // The new pot exists before the old one goes: a kind the factory cannot make leaves the
    // player's pot where it was.
    const std::shared_ptr<KMapObject> made =
        loader->createObject(item, old->getPosition(), str(), 0, 0);
    const auto pot = std::dynamic_pointer_cast<KPot>(made);
    if (!pot) {
        VR50::LogWarning("shop: no automatic pot '%s'; the pot stays as it was", item.c_str());
        if (made) map->removeObject(made);
        return false;
    }
    old->setHighlighted(false);
    map->removeObject(old);
    pot->setColor(old->getColor());
    targetPot_.reset();
    selectTab(kPotTab);
    tutorialEvent("purchase_auto_pot");
    return true;
}

void KGameEditorUser::askBuyHeldObject() {
    if (!isPlacementAllowed() || heldUnderShelf()) {
        const std::weak_ptr<KGameEditorUser> weak = weakEditor();
        tutorialTimers()->addMessage(
            [weak] {
                if (const auto editor = weak.lock()) editor->showLocationNotAllowed();
            },
            0, 1, "");
        flyBack();
        return;
    }
    if (!pressedSlot_) {
        (void)place();
        return;
    }
    const Action yes = [this] { (void)place(); };
    const Action no = [this] { flyBack(); };
    if (tutorialState() != "TUTORIAL_UPGRADE_DRAG_POT") {
        askConfirm(KStage::getLabel("confirm_buy_upgrade"), yes, no);
        if (const std::shared_ptr<KEditorOwner> owner = getOwner()) owner->updateSkipButton(false);
        return;
    }
    if (IsPot(heldObject_)) tutorialEvent("purchase_pot");
    yes();
}

bool KGameEditorUser::heldUnderShelf() const {
    return heldObject_ && heldObject_->getImageCentre().y > float(kShelfTop);
}

bool KGameEditorUser::place() {
    if (!heldObject_) return false;
    // Back on the cells it was lifted from: it stands there again as it stood, whatever the
    // placement rules say of that place now.
    if (liftedOffGarden_ && deployRect_ && deployRect_->isAtHome()) {
        returnToStart();
        return true;
    }
    if (heldUnderShelf()) return false;
    if (tutorialActive() && KGameGlobal::getInstance()->getValue("returnPot", "") == "true") {
        return false;
    }
    const std::shared_ptr<KMapObject> object = heldObject_;
    // The drag sprite carries the deploy cells too: only another child is a drag image.
    bool dragImage = false;
    if (dragSprite_) {
        for (const auto& child : *dragSprite_->getChildren()) {
            if (!std::dynamic_pointer_cast<KRectDeploy>(child.second)) dragImage = true;
        }
    }
    if (const auto sprite = object->getSprite()) sprite->setVisible(true);
    if (const auto sprite = object->getCurrentSprite()) sprite->setVisible(true);
    object->setPosition(dragPosition_);
    if (!KGameEditor::place()) {
        if (dragImage) {
            if (const auto sprite = object->getSprite()) sprite->setVisible(false);
            if (const auto sprite = object->getCurrentSprite()) sprite->setVisible(false);
        }
        return false;
    }
    const bool pot = IsPot(object);
    if (pot) tutorialEvent("purchase_pot");
    const std::shared_ptr<KButtonEditSet> slot = pressedSlot_;
    const std::shared_ptr<KUpgrade> offered = slotUpgrade(slot);
    if (slot && !(offered && offered->kind == KUpgrade::kPot && currentTab_ == kPotTab)) {
        slot->setPurchased(true);
        slot->setRemainingCount(0);
        if (offered) {
            const std::shared_ptr<KStage> stage = getStage();
            if (const auto upgrades = stage ? stage->getUpgradesHandler() : nullptr) {
                upgrades->addPendingPurchase(offered->name);
            }
            spendMoney(std::max(0, offered->price));
        } else {
            payForObject(object);
        }
    }
    endDrag();
    if (pot) {
        KGameAudio::getInstance()->setTimedFlag(true, kShopTimedFlagMs);
        (void)PlaySoundAsset("audio/sfx/ui_pot_drop", false);
    }
    // The plain editor's place put the object on the map at its sort depth, so it is drawn in
    // the garden's order already.
    (void)checkReachability(object);
    return true;
}
