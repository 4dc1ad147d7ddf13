// The shop's life and small steps, and its money: the level's account, the prices the slots show
// and the slot locks. The other concerns are in the KGameEditorUser*.cpp files beside this one.
#include "game/editor/KGameEditorUser.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/base/Log.h"
#include "game/core/KEconomyHandler.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/garden/KMapObject.h"
#include "game/hud/KButton.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradeObject.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/controls/Text.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

using VR50::str;

namespace {

constexpr const char* kUserIconPrefix = "editor/buttons/";
constexpr const char* kUserIconFallback = "editor/buttons/object";
constexpr const char* kHighlightName = "h_bt_select";

// Decides the shelf tab in buildSlots and whether the item has to be placed, so a new kind of pot
// must be added here to be treated as one.
bool IsPotItem(const str& name) {
    return name == "pot1" || name == "pot2" || name == "pot3";
}

}  // namespace

// Never returns null: a missing picture gives an empty sprite, so callers can add children or
// apply a placement without a test. The static set limits the warning to one for each name,
// however often a screen is rebuilt.
std::shared_ptr<KGameSprite> KGameEditorUser::makeSprite(const str& name) {
    if (std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(name)) return sprite;
    static std::set<std::string> reported;
    if (reported.insert(name.c_str()).second) {
        VR50::LogWarning("shop: no picture '%s'; it is left out", name.c_str());
    }
    return std::make_shared<KGameSprite>(VR50::TVec2());
}

// The order of the names is the order of preference, and the first one that yields a sprite wins.
// If none does, the result is an empty sprite, not null.
std::shared_ptr<KGameSprite> KGameEditorUser::makeFirstSprite(const std::vector<str>& names) {
    for (const str& name : names) {
        if (std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(name)) return sprite;
    }
    // The joined list, such as 'a', 'b' for two names, is both the text of the warning and the key
    // that keeps it from repeating. The same names in another order count as a new list.
    str tried;
    for (const str& name : names) tried += (tried.IsEmpty() ? "'" : ", '") + name + "'";
    static std::set<std::string> reported;
    if (reported.insert(tried.c_str()).second) {
        VR50::LogWarning("shop: no picture of %s; it is left out", tried.c_str());
    }
    return std::make_shared<KGameSprite>(VR50::TVec2());
}

KGameEditorUser::KGameEditorUser(std::shared_ptr<KEditorOwner> owner)
    : KGameEditor(std::move(owner)) {}

KGameEditorUser::~KGameEditorUser() = default;

std::shared_ptr<KGameEditorUser> KGameEditorUser::sharedEditor() {
    return std::dynamic_pointer_cast<KGameEditorUser>(sharedDisplay());
}

std::shared_ptr<KEntityInput> KGameEditorUser::tutorialLayer() const {
    const std::shared_ptr<KEditorOwner> owner = getOwner();
    return owner ? owner->getTutorialLayer() : nullptr;
}

std::shared_ptr<KEntityUpdate> KGameEditorUser::tutorialTimers() {
    if (std::shared_ptr<KEntityInput> layer = tutorialLayer()) return layer;
    // Without a tutorial layer the editor's own timers stand in; they go with the editor.
    return sharedUpdate();
}

bool KGameEditorUser::tutorialActive() const {
    const std::shared_ptr<KStage> stage = getStage();
    return stage && stage->isTutorialActive();
}

// Without a stage the answer is IDLE, so callers can compare the state without testing for a stage
// first.
str KGameEditorUser::tutorialState() const {
    const std::shared_ptr<KStage> stage = getStage();
    return stage ? stage->getTutorialState() : str("IDLE");
}

void KGameEditorUser::tutorialEvent(const str& event) {
    if (const std::shared_ptr<KStage> stage = getStage()) stage->sendTutorialEvent(event);
}

int KGameEditorUser::currentVenue() const {
    const std::shared_ptr<KStage> stage = getStage();
    return stage ? stage->getCurrentVenue() : 1;
}

// Null for a null slot and also when the upgrade is gone, since the slot holds it weakly. Callers
// must test the result.
std::shared_ptr<KUpgrade> KGameEditorUser::slotUpgrade(
    const std::shared_ptr<KButtonEditSet>& slot) {
    return slot ? slot->getUpgrade().lock() : nullptr;
}

void KGameEditorUser::hideAcroTexts(bool now) {
    if (now) clearAcroTexts();
}

// The texts are looked up in the top modal window, so nothing happens when none is open. The
// search ends at the first name not found, leaving the names after it untouched.
void KGameEditorUser::clearAcroTexts() {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TModalWindow* top = manager ? manager->GetTopModal() : nullptr;
    if (!top) return;
    for (const char* name : {"acro", "acroleft", "acroright"}) {
        VR50::TWindow* found = top->FindChildWindow(name, -1);
        if (!found) return;
        if (auto* text = VR50::WindowCast<VR50::TText>(found)) {
            text->SetLabel(str());
            text->SetVisible(false);
        }
    }
}

void KGameEditorUser::showOrnaments() {
    std::shared_ptr<KGameSprite> ornaments = makeSprite("editor/ornaments/ornaments");
    addChild(ornaments, kOrnamentsDepth);
    ornaments->applySpec("ornaments");
}

// Besides showing the widgets again, this ends the dialog state: the editor's own flag is cleared
// and the owner is told that the tutorial pop-up is no longer shown.
void KGameEditorUser::showEditorUi() {
    showContinueButton(true);
    if (editorLayer_) editorLayer_->setVisible(true);
    if (moneyCounter_) moneyCounter_->setVisible(true);
    dialogOpen_ = false;
    if (const std::shared_ptr<KEditorOwner> owner = getOwner()) owner->setTutorialPopUpShown(false);
}

void KGameEditorUser::onPotChoiceClicked(int index) {
    const auto highlight = [this](int at) -> std::shared_ptr<KEntityDisplay> {
        if (at < 0 || at >= int(potChoiceButtons_.size())) return nullptr;
        return potChoiceButtons_[size_t(at)]->findChild(kHighlightName, -1);
    };
    // The old highlight goes off before the new one comes on, so clicking the current choice again
    // leaves it lit. An index out of range clears the highlight but keeps the stored choice.
    if (const auto old = highlight(selectedPotChoice_)) old->setVisible(false);
    if (index < 0 || index >= int(potChoiceButtons_.size())) return;
    selectedPotChoice_ = index;
    if (const auto now = highlight(index)) now->setVisible(true);
}

// The upgrade is reverted even when no slot is pressed; either part may be absent. The leave event
// has to be sent before the pointer to the slot is dropped.
void KGameEditorUser::cancelUpgradePreview(std::shared_ptr<KUpgrade> upgrade) {
    if (upgrade) upgrade->revert();
    if (!pressedSlot_) return;
    pressedSlot_->processEvent(KButton::kLeave);
    // A declined slot is done with: a pot put down later must not be paid through it.
    pressedSlot_.reset();
}

// ---- money, prices and slot locks ----

str KGameEditorUser::getUpgradeId(const std::shared_ptr<KUpgrade>& upgrade) {
    if (!upgrade) return str();
    if (const auto object = std::dynamic_pointer_cast<KUpgradeObject>(upgrade)) {
        if (object->id.IsNotEmpty()) return object->id;
    }
    return upgrade->name;
}

// An unknown id costs 0, the same as a free item, so the result cannot tell the two apart.
int KGameEditorUser::getObjectUpgradePrice(const str& id) const {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KUpgradesHandler> upgrades =
        stage ? stage->getUpgradesHandler() : nullptr;
    const std::shared_ptr<KUpgrade> upgrade = upgrades ? upgrades->findObjectUpgrade(id) : nullptr;
    // A negative price in the level file would pay the player for taking the item.
    return upgrade ? std::max(0, upgrade->price) : 0;
}

// The object's name serves as the upgrade id, so an object and its upgrade entry must be named
// alike for the price to be found.
int KGameEditorUser::getObjectPrice(const std::shared_ptr<KMapObject>& object) const {
    return object ? getObjectUpgradePrice(object->getName()) : 0;
}

// With a balance of -50 this returns 0. The account itself is not corrected, so a later refund of
// 30 would still show 0.
int KGameEditorUser::getMoney() const {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KGameData> data = stage ? stage->getGameData() : nullptr;
    const std::shared_ptr<KEconomyHandler> economy = data ? data->getEconomy() : nullptr;
    // Spendings stored by an older version may exceed the earnings; the shop never shows debt.
    return economy ? std::max(0, economy->getBalance()) : 0;
}

// The balance is not checked here; a caller that must not overspend has to compare with getMoney
// first. The text and the locks are refreshed after the spending because both read the new
// balance.
void KGameEditorUser::spendMoney(int amount) {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KGameData> data = stage ? stage->getGameData() : nullptr;
    if (const std::shared_ptr<KEconomyHandler> economy = data ? data->getEconomy() : nullptr) {
        economy->spend(amount);
    }
    updateMoneyText();
    refreshSlotLocks();
}

// Giving money back is spending a negative amount: refund(40) passes -40 to the economy, and the
// counter and locks follow by the same path.
void KGameEditorUser::refund(int amount) {
    spendMoney(-amount);
}

void KGameEditorUser::payForObject(const std::shared_ptr<KMapObject>& object) {
    spendMoney(getObjectPrice(object));
}

void KGameEditorUser::updateMoneyText() {
    // The counter is found by name each time, so a call made before it exists, or after it is
    // gone, simply does nothing.
    const auto text = std::dynamic_pointer_cast<KGameTextSprite>(findChild(kMoneyTextName, -1));
    if (text)
        text->setText(str::Format("<outline color=\"000000\" size=1>%d</outline>", getMoney()));
}

// Only the current tab's slots are updated, so switching tabs needs a refresh of its own. Each
// slot gets a select or deselect event on every call, even if its lock has not changed.
void KGameEditorUser::refreshSlotLocks() {
    const int balance = getMoney();
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KUpgradesHandler> upgrades =
        stage ? stage->getUpgradesHandler() : nullptr;
    for (const auto& slot : currentSlots_) {
        const std::shared_ptr<KUpgrade> upgrade = slotUpgrade(slot);
        bool locked = false;
        // The tests run in order, and price comes first: with a balance of 100 an item at 120 is
        // locked whatever its upgrade says, while one at exactly 100 goes on to the next test.
        if (slot->getPrice() > balance) {
            locked = true;
        } else if (slot->isPurchased()) {
            // A bought item stays open only if its upgrade can be repeated; one whose upgrade is
            // gone counts as used up.
            locked = !(upgrade && upgrade->repeatable);
        } else {
            locked = upgrades && upgrade && upgrades->hasRemainingHarvest(upgrade);
        }
        slot->processEvent(locked ? KButton::kSelect : KButton::kDeselect);
    }
}

// One slot is made for each copy the level gives, and no slots appear without game data. The tabs
// must exist first, or createSlot returns null and the item is skipped.
void KGameEditorUser::buildSlots() {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KGameData> data = stage ? stage->getGameData() : nullptr;
    if (!data) return;
    const std::weak_ptr<KGameEditorUser> weak = weakEditor();
    for (const auto& [name, counts] : data->getNewObjects()) {
        // Only the first number counts, and an empty list means none: pot1 with 2 and 5 gives two
        // slots on the pot tab, each with a remaining count of 1.
        const int count = counts.empty() ? 0 : counts.front();
        str image = str(kUserIconPrefix) + name;
        if (!GetAssetTexture(image)) image = kUserIconFallback;
        const bool pot = IsPotItem(name);
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<KButtonEditSet> slot =
                createSlot(name, image, pot ? kPotTab : kUpgradeTab);
            if (!slot) continue;
            slot->setPrice(getObjectUpgradePrice(name));
            // A pot the level gives must stand in the garden before play.
            slot->setMustPlace(pot);
            slot->setRemainingCount(pot ? 1 : 0);
            const std::weak_ptr<KButtonEditSet> weakSlot = slot;
            // Both pointers are weak: the slot stores this callback, so it must keep neither
            // itself nor the editor alive. The press action set by createSlot belongs to another
            // state and stays in force.
            slot->setStateCallback(KButton::kOver, [weak, weakSlot] {
                if (const std::shared_ptr<KGameEditorUser> editor = weak.lock()) {
                    editor->showItemDescription(weakSlot, true);
                }
            });
        }
    }
}
