// The shop's frame between two levels: the pot choice dialog and the packs it puts in the garden,
// the screen (money counter, store sign, the shelf of upgrades), the start and end of the shop
// phase, the refusal to leave while pots wait in their slots, and the developer's keys.
#include <algorithm>

#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/hud/KButton.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/app/GameState.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

constexpr const char* kFont = "fonts/highlander.mvec";
constexpr int kTimedFlagMs = 5000;
constexpr int kDoneDepth = 80;
constexpr int kEffectsStopMs = 1000;
constexpr int kPotTutorialLevel = 3;
constexpr const char* kMoveStep = "TUTORIAL_CHECK_MOVE_POT";
constexpr const char* kTabStep = "TUTORIAL_CLICK_POT_TAB";
constexpr const char* kLessonPotArrow = "tutorial_arrow_allowed";
// A downward arrow stands this far above the middle of the picture it points at.
const TVec2 kLessonArrowOffset(0.0f, -70.0f);
const TColorF kDialogText(218.0f / 255, 1.0f, 245.0f / 255, 1.0f);
const TColorF kDialogOutline(23.0f / 255, 57.0f / 255, 50.0f / 255, 1.0f);
void SetUpgradeTime(int value) {
    if (VR50::TGameState* hub = VR50::TGameState::Instance()) {
        hub->SetStateInt("UpgradeTime", value);
    }
}

}  // namespace

std::vector<KGameEditorUser::PotPack> KGameEditorUser::potPacks() const {
    const std::shared_ptr<KStage> stage = getStage();
    const std::shared_ptr<KGameData> data = stage ? stage->getGameData() : nullptr;
    return data ? data->getNewPots() : std::vector<PotPack>();
}

void KGameEditorUser::showPotChoice() {
    dialogOpen_ = true;
    const std::vector<PotPack> packs = potPacks();
    if (packs.empty()) {
        showEditorUi();
        // Without a pack there is no DONE to wait for: the pot choice is over at once.
        if (currentLevel() == kPotTutorialLevel) startPotLesson();
        return;
    }
    auto dialog = std::make_shared<KEntityInput>();
    dialog->applySpec(kPotChoiceName);
    dialog->addChild(makeSprite("editor/selectpot/dialog"), 0);
    if (auto title = CreateTextSpriteFromKey("pot_select", kFont, 22, VR50::TRect(0, 0, 500, 70), 1,
                                             kDialogText, true, 2, kDialogOutline)) {
        dialog->addChild(title, 0);
        title->applySpec("select_pot_message");
    }

    selectedPotChoice_ = 0;
    potChoiceButtons_.clear();
    const int count = int(packs.size());
    const int venue = currentVenue();
    const int level = currentLevel();
    const std::weak_ptr<KGameEditorUser> weak = weakEditor();
    int picture = 1;
    for (int i = 1; i <= count; ++i) {
        auto button = std::make_shared<KButton>("editor/selectpot/box", "editor/selectpot/box",
                                                "editor/selectpot/box", "", "", TVec2());
        dialog->addChild(button, 0);
        button->applySpec(str::Format("edit_button_pot_%d_%d", count, i));
        button->resetImage();
        button->setHitParam(0);
        // The dialog lives on the tutorial layer, not in the editor: its buttons hold the
        // editor weakly.
        button->setStateCallback(KButton::kReleased, [weak, i] {
            if (const auto editor = weak.lock()) editor->onPotChoiceClicked(i - 1);
        });
        if (auto caption = CreateTextSprite(KStage::getLabel("PACK") + str::Format(" %d", i), kFont,
                                            28, VR50::TRect(0, 0, 100, 70), 1, kDialogText, true, 2,
                                            kDialogOutline)) {
            button->addChild(caption, 0);
            caption->applySpec("select_pot_bt_text");
        }
        std::shared_ptr<KGameSprite> highlight = makeSprite("editor/selectpot/box_h");
        highlight->setVisible(false);
        button->addChildNamed(highlight, "h_bt_select", 0);
        potChoiceButtons_.push_back(button);
        for (const int kind : packs[size_t(i - 1)]) {
            std::shared_ptr<KGameSprite> pot =
                makeSprite(str::Format("editor/selectpot/v%d/pot%d", venue, kind + 1));
            button->addChild(pot, 0);
            pot->applySpec(str::Format("select_pot_lvl%d_%d", level, picture++));
        }
    }
    auto done = std::make_shared<KButton>("buttons/button1", "buttons/button1_over",
                                          "buttons/button1_down", "", "", TVec2());
    dialog->addChild(done, kDoneDepth);
    done->resetImage();
    done->setStateCallback(KButton::kReleased, [weak] {
        if (const auto editor = weak.lock()) editor->onPotChoiceDone();
    });
    if (auto caption = CreateTextSpriteFromKey("DONE", kFont, 28, VR50::TRect(0, 0, 100, 70), 1,
                                               TColorF(0.96f, 1.0f, 0.84f, 1.0f), true, 2,
                                               TColorF(0.003f, 0.27f, 0.003f, 1.0f))) {
        done->addChild(caption, 0);
        caption->applySpec("text_button_small1");
    }
    done->applySpec("select_pot_bt_done");
    onPotChoiceClicked(0);
    std::shared_ptr<KGameSprite> flo = makeSprite("editor/selectpot/flo");
    dialog->addChild(flo, 0);
    flo->applySpec("flo_loc");
    KGameAudio::getInstance()->setTimedFlag(true, kTimedFlagMs);
    (void)PlaySoundAsset("audio/sfx/ui_flos_gift", false);
    const std::shared_ptr<KEntityInput> layer = tutorialLayer();
    (layer ? layer : sharedInput())->addChild(dialog, kPotChoiceDepth);
    if (const std::shared_ptr<KEditorOwner> owner = getOwner()) owner->setTutorialPopUpShown(true);
}

void KGameEditorUser::onPotChoiceDone() {
    if (potChoiceDone_) return;
    potChoiceDone_ = true;
    const std::vector<PotPack> packs = potPacks();
    if (selectedPotChoice_ >= 0 && selectedPotChoice_ < int(packs.size())) {
        addPotPack(packs[size_t(selectedPotChoice_)]);
    } else {
        addPotPack(PotPack());
    }
    // The pack's description goes with the dialog.
    if (const std::shared_ptr<KEditorOwner> owner = getOwner()) owner->clearPotDescription();
    if (currentLevel() == kPotTutorialLevel) startPotLesson();
}

void KGameEditorUser::startPotLesson() {
    const std::shared_ptr<KEditorOwner> owner = getOwner();
    if (!owner) return;
    // A garden that keeps the marked place taken (or has no lesson pot) would leave the player
    // holding a pot that can go nowhere: the lesson then starts with the tabs.
    if (!canMoveLessonPotToTarget()) {
        VR50::LogWarning(
            "shop: the lesson's pot cannot reach the marked place; its move is left out");
        owner->startTutorial(kTabStep);
        return;
    }
    // The arrow over the lesson's pot: the player's garden decides where it stands.
    const std::shared_ptr<KEntityDisplay> popUp = owner->getTutorialStatePopUp(kMoveStep);
    const std::shared_ptr<KEntityDisplay> arrow =
        popUp ? popUp->findChild(kLessonPotArrow, -1) : nullptr;
    if (arrow && lessonPot_) {
        // Arrows sit in their pop-up and are placed by screen points, as the file places them.
        arrow->setPosition(lessonPot_->getImageCentre() + kLessonArrowOffset -
                           popUp->getPosition());
    }
    owner->startTutorial(kMoveStep);
}

bool KGameEditorUser::canMoveLessonPotToTarget() {
    lessonPot_.reset();
    const std::shared_ptr<KMap> map = getMap();
    if (!map || heldObject_) return false;
    for (const auto& object : map->getObjects(kTypePot, -1)) {
        if (isLessonPot(object)) lessonPot_ = object;
    }
    if (!lessonPot_) return false;
    // Lifted and put where a click in the middle of the marked place puts it, then back; the
    // grid is made without it, its cells tested where a drag tests them.
    KGameEditor::pickUp(lessonPot_);
    if (!heldObject_) return false;
    rebuildObstacles();
    if (deployRect_) deployRect_->setPosition(TVec2(0.0f, float(kDeployDrop)));
    dragStart_ = lessonPot_->getPosition();
    const int x = (kTargetLeft + kTargetRight) / 2;
    const int y = (kTargetTop + kTargetBottom) / 2;
    dragPosition_ =
        TVec2(float((x / kSnapX) * kSnapX), float((y / kSnapY - kPotRowOffset) * kSnapY));
    heldObject_->setPosition(dragPosition_);
    bool fits = isPlacementAllowed();
    // The placement test looks at the cells a pot stands on, not at its picture: a pot right
    // beside another would be taken and the two pictures would cover each other.
    const VR50::TRect there = lessonPot_->getScreenRect();
    for (const auto& other : map->getObjects(kTypePot, -1)) {
        const VR50::TRect rect = other->getScreenRect();
        if (other != lessonPot_ && rect.left < there.right && there.left < rect.right &&
            rect.top < there.bottom && there.top < rect.bottom) {
            fits = false;
        }
    }
    returnToStart();
    return fits;
}

void KGameEditorUser::addPotPack(PotPack pack) {
    for (const int kind : pack) addPot(kind);
    const std::shared_ptr<KEntityInput> layer = tutorialLayer();
    const std::shared_ptr<KEntityInput> parent = layer ? layer : sharedInput();
    if (auto dialog =
            std::dynamic_pointer_cast<KEntityUpdate>(parent->findChild(kPotChoiceName, 2))) {
        parent->removeChildDeferred(dialog);
    }
    showEditorUi();
}

void KGameEditorUser::addPot(int kind) {
    const std::shared_ptr<KMap> map = getMap();
    const auto loader = map ? map->getLoaderMapObjects() : nullptr;
    const std::shared_ptr<KMapObject> pot =
        loader ? loader->createPot(TVec2(0, 0), str(), 0, kind) : nullptr;
    if (!pot) {
        VR50::LogWarning("shop: no pot of kind %d", kind);
        return;
    }
    // The shop's own pot: the lessons' pick-up gate is for the player's hand, not for this.
    KGameEditor::pickUp(pot);
    pickedFromMap_ = true;
    startDrag();
    if (!placeHeldAtFreeCell(TVec2(1, 1), map->getGridSize())) {
        if (heldObject_) removeChild(heldObject_);
        endDrag();
    }
}

bool KGameEditorUser::placeHeldAtFreeCell(TVec2 step, TVec2 gridSize) {
    if (!heldObject_) return false;
    // The search moves the pot itself; the lesson's watch over the player's drag stays out of it.
    setDragWatch(false);
    const int columns = int(gridSize.x);
    const int rows = int(gridSize.y);
    const int stepX = std::max(1, int(step.x));
    const int stepY = std::max(1, int(step.y));
    // The placement test keeps the pot's plant off the stations and seed packets.
    for (int x = 0; columns > 0 && x < columns; x += stepX) {
        for (int y = 0; rows > 0 && y < rows; y += stepY) {
            const int column = (13 + x) % columns;
            const int row = (12 + y + kPotRowOffset) % rows;
            const int py = kSnapY * row;
            if (py >= 768) continue;
            seekingCell_ = true;
            dragTo(kSnapX * column, py);
            const bool placed = isPlacementAllowed() && place();
            seekingCell_ = false;
            if (placed) return true;
        }
    }
    VR50::LogWarning("shop: no free cell for a new pot; the pots are laid out in their areas");
    if (const auto loader = getMap() ? getMap()->getLoaderMapObjects() : nullptr) {
        (void)loader->createPot(TVec2(0, 0), str(), 0, heldObject_->getSubtype());
    }
    arrangePots();
    return false;
}

void KGameEditorUser::buildUi() {
    KGameEditor::buildUi();
    warningShown_ = false;

    moneyCounter_ = makeSprite("editor/moneycounter");
    addChild(moneyCounter_, kMoneyCounterDepth);
    moneyCounter_->applySpec("edit_money_backgound");
    std::shared_ptr<KGameSprite> icon = makeSprite("editor/moneyicon");
    moneyCounter_->addChild(icon, 0);
    icon->applySpec("countermoneyicon");
    if (auto money = CreateTextSprite(str(), kFont, 30, VR50::TRect(0, 0, 100, 32), 0,
                                      TColorF(1, 1, 1, 1), false, 2, TColorF(1, 0, 0, 1))) {
        moneyCounter_->addChild(money, 10);
        money->registerForRebuild();
        money->applySpec(kMoneyTextName);
    }
    updateMoneyText();
    refreshSlotLocks();
    // A drop refused in an earlier lesson must not refuse this shop's drops.
    KGameGlobal::getInstance()->setValue("returnPot", "false");
    pickedFromMap_ = false;
    dragStart_ = TVec2(0, 0);
    buildShopSlots();
    selectTab(kPotTab);
    hideAcroTexts(true);
    decorateTutorialPopUps();

    if (recycleBasket_) recycleBasket_->setVisible(false);
    showContinueButton(false);
    if (editorLayer_) editorLayer_->setVisible(false);
    moneyCounter_->setVisible(false);
    // Continue asks whether the player is ready only once every pot the level gives stands in
    // the garden; before that it says so.
    if (continueButton_) {
        continueButton_->setStateCallback(KButton::kReleased, [this] {
            if (!areAllPotsPlaced()) {
                leaveEditMode();
                return;
            }
            // The lesson's "press Continue" box has been followed; the question takes its place.
            const std::shared_ptr<KEditorOwner> owner = getOwner();
            if (owner && tutorialState() == "TUTORIAL_UPGRADE_DONE") {
                owner->closeTutorialPopUp("TUTORIAL_UPGRADE_DONE");
            }
            askConfirm(
                KStage::getLabel(kReadyLabel), [this] { leaveEditMode(); }, Action(), true);
        });
    }

    std::shared_ptr<KGameSprite> store = makeSprite("editor/store");
    if (editorLayer_) editorLayer_->addChild(store, 0);
    store->applySpec("store");
    previewApplied_ = false;
    if (auto caption =
            CreateTextSpriteFromKey("garden_store", kFont, 24, VR50::TRect(0, 0, 200, 50), 0,
                                    TColorF(254.0f / 255, 237.0f / 255, 223.0f / 255, 1.0f), true,
                                    2, TColorF(81.0f / 255, 0.0f, 0.0f, 1.0f))) {
        store->addChild(caption, 0);
        caption->applySpec("garden_store_label");
    }
    addMessage([] { KGameAudio::getInstance()->stopEffectGroup(); }, kEffectsStopMs, 1, "");
    flyingBack_ = false;
    choosingTargetPot_ = false;
    potChoiceDone_ = false;
}

void KGameEditorUser::startShopPhase() {
    showOrnaments();
    enableEdit(true);
    showPotChoice();
    rebuildObstacles();
    SetUpgradeTime(1);
}

void KGameEditorUser::endShopPhase() {
    KGameEditor::endShopPhase();
    // The stage link starts the feng-shui tokens and play once edit mode has ended.
    if (const std::shared_ptr<KEditorOwner> owner = getOwner()) {
        owner->closeTutorialPopUp("TUTORIAL_UPGRADE_DONE");
    }
    SetUpgradeTime(0);
    setPotsShade(false);
}

void KGameEditorUser::leaveEditMode() {
    if (!areAllPotsPlaced()) {
        const std::shared_ptr<KEditorOwner> owner = getOwner();
        const std::shared_ptr<KEntityDisplay> popUp =
            owner ? owner->showTutorialPopUp(kPlaceAllPopUp) : nullptr;
        if (popUp) SetChildText(popUp, "tutorial_textBody", kPlaceAllText);
        showWaitingPot();
        return;
    }
    KGameEditor::leaveEditMode();
}

std::shared_ptr<KButtonEditSet> KGameEditorUser::findWaitingPot() const {
    const int balance = getMoney();
    for (const SlotList& list : tabSlots_) {
        for (const auto& slot : list) {
            if (slot->isMustPlace() && slot->getRemainingCount() > 0 && !slot->isPurchased() &&
                slot->getPrice() <= balance) {
                return slot;
            }
        }
    }
    return nullptr;
}

void KGameEditorUser::showWaitingPot() {
    const std::shared_ptr<KButtonEditSet> slot = findWaitingPot();
    if (!slot) return;
    // A pot in the hand goes back first: the refusal is about the one still on the shelf.
    if (heldObject_) flyBack();
    // Its tab on show, the shelf scrolled to it, and its description naming it.
    for (size_t tab = 0; tab < tabSlots_.size(); ++tab) {
        const SlotList& list = tabSlots_[tab];
        if (int(tab) == currentTab_ || std::find(list.begin(), list.end(), slot) == list.end()) {
            continue;
        }
        selectTab(int(tab));
        // A lesson that holds the tabs still lets the refusal show what it waits for.
        if (currentTab_ != int(tab)) {
            setPotsShade(false);
            KGameEditor::selectTab(int(tab));
            refreshSlotLocks();
        }
    }
    // Slots before the shelf's first place have indices of 0 and below.
    for (int guard = int(currentSlots_.size()); guard > 0 && !slot->isVisible(); --guard) {
        const bool back = slot->getSlotIndex() <= 0;
        if (back ? !canScrollBack() : !canScrollForward()) break;
        if (back) {
            scrollBack();
        } else {
            scrollForward();
        }
    }
    lastDescribedSlot_.reset();
    showItemDescription(slot, true);
}

bool KGameEditorUser::onKeyDown(char key) {
    if (static_cast<unsigned char>(key) == kKeyEscape && heldObject_ && !flyingBack_) {
        flyBack();
        return true;
    }
    if (!KGameGlobal::isCheatMode()) return false;
    const std::shared_ptr<KMap> map = getMap();
    switch (key) {
        case '1':
        case '2':
        case '3':
            addPot(key - '1');
            return true;
        case 'A':
            arrangePots();
            return true;
        case 'K':
            rebuildObstacles();
            return true;
        case 'L':
            prepareDecorationGrid();
            return true;
        case 'R':
            if (map) map->freeAllCells();
            return true;
        default:
            return false;
    }
}
