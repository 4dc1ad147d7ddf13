// What a press, a release, a move and a key mean while the editor is up: drop or take objects,
// press slots and buttons, refuse a locked slot the player cannot pay for, show a hint over pots
// (kept wholly on the screen), and the plain editor's layout keys. Mouse handlers always take the
// event: the frozen garden gets no presses or moves while the editor owns the screen.
#include "core/files/StringTable.h"
#include "game/core/KEconomyHandler.h"
#include "game/core/ScriptQueue.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditor.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

constexpr int kCursorDrag = 2;
constexpr int kCursorOverDrag = 3;
// The tab of the player's editor whose items are not dragged out of the garden.
constexpr int kNoDragTab = 1;
// The level whose tutorial shows the first pot drag.
constexpr int kPotTutorialLevel = 3;
constexpr const char* kPotTutorialState = "TUTORIAL_CLICK_ONT_POT";
const TVec2 kHoverOffset(100.0f, 24.0f);

str TopModalName() {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TModalWindow* top = manager ? manager->GetTopModal() : nullptr;
    return top ? top->GetName() : str();
}

}  // namespace

bool KGameEditor::onMouseDown(int x, int y) {
    if (dragSprite_ && y < kDragTopLine) return true;
    if (!isEditEnabled()) return true;
    if (!dialogOpen_) {
        dragTo(x, y);
        if (recycleBasket_ && recycleBasket_->dispatchMouseDown(x, y)) return true;
        const auto page = [this]() -> std::shared_ptr<KEntityInput> {
            if (currentTab_ < 0 || currentTab_ >= int(tabPages_.size())) return nullptr;
            return tabPages_[size_t(currentTab_)];
        };
        if (heldObject_) {
            // A refused place keeps the object; a slot under the pointer can still be pressed.
            if (!place()) {
                if (const auto shown = page()) (void)shown->dispatchMouseDown(x, y);
            }
            return true;
        }
        if (controlLayer_ && controlLayer_->dispatchMouseDown(x, y)) return true;
        const std::shared_ptr<KStage> stage = stage_.lock();
        const std::shared_ptr<KMapObject> object = objectAt(getMap(), x, y);
        if (KGameEditor::liftsOnPress(object)) {
            pickUp(object);
            const bool tutorialLift =
                stage && stage->isTutorialActive() && currentLevel() == kPotTutorialLevel;
            if (!tutorialLift) KGameCursor::setCursor(kCursorOverDrag);
            dragTo(x, y);
            return true;
        }
        const auto shown = page();
        if (shown && shown->dispatchMouseDown(x, y) && currentTab_ == kNoDragTab) {
            KGameCursor::setCursor(kCursorOverDrag);
        }
    }
    testSlotPrices(x, y);
    return true;
}

void KGameEditor::testSlotPrices(int x, int y) {
    if (currentTab_ < 0 || currentTab_ >= int(tabSlots_.size())) return;
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KGameData> data = stage ? stage->getGameData() : nullptr;
    const std::shared_ptr<KEconomyHandler> economy = data ? data->getEconomy() : nullptr;
    const int balance = economy ? economy->getBalance() : 0;
    for (const auto& slot : tabSlots_[size_t(currentTab_)]) {
        if (!slot->hitTest(x, y) || slot->getPrice() <= balance ||
            slot->getState() != KButton::kSelectedPressed || TopModalName() == "confirm") {
            continue;
        }
        (void)QueueShowPopUp(str(), KStage::getLabel("not_enough_money"), "confirmupgrade");
        if (const std::shared_ptr<KEditorOwner> owner = owner_.lock()) {
            owner->updateSkipButton(false);
        }
        enableEdit(false);
    }
}

bool KGameEditor::onMouseUp(int x, int y) {
    if (controlLayer_) (void)controlLayer_->dispatchMouseUp(x, y);
    // The shown tab's slots get the release of their press too: a slot left pressed would take
    // no press again.
    if (currentTab_ >= 0 && currentTab_ < int(tabPages_.size())) {
        (void)tabPages_[size_t(currentTab_)]->dispatchMouseUp(x, y);
    }
    return true;
}

bool KGameEditor::liftsOnPress(const std::shared_ptr<KMapObject>& object) {
    return object && canPickUp(object) && currentLevel() >= kFirstLiftLevel &&
           currentTab_ != kNoDragTab;
}

bool KGameEditor::dispatchMouseMove(int x, int y) {
    if (!isEditEnabled()) return true;
    if (currentTab_ >= 0 && currentTab_ < int(tabPages_.size())) {
        (void)tabPages_[size_t(currentTab_)]->dispatchMouseMove(x, y);
    }
    if (controlLayer_) (void)controlLayer_->dispatchMouseMove(x, y);
    dragTo(x, y);
    if (hoverLabel_) removeChild(hoverLabel_);
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!heldObject_ && currentTab_ != kNoDragTab) {
        const std::shared_ptr<KMapObject> object = objectAt(getMap(), x, y);
        if (liftsOnPress(object) && (!stage || stage->getTutorialState() != kPotTutorialState)) {
            KGameCursor::setCursor(kCursorDrag);
            if (!hoverLabel_) {
                hoverLabel_ = CreateSpriteFromAsset("editor/roll");
                // Without its picture the label still carries its text.
                if (!hoverLabel_) hoverLabel_ = CreateSpriteFromAsset(VR50::str());
                if (auto text = CreateTextSprite(
                        KStage::getLabel("drag_pot_label"), "fonts/highlander.mvec", 16,
                        VR50::TRect(0, 0, 200, 50), 1, TColorF(0.0f, 25.0f / 255, 55.0f / 255, 1),
                        true, 2, TColorF(1, 1, 1, 1))) {
                    hoverLabel_->addChild(text, 0);
                    text->applySpec("drag_pot_label");
                }
            }
            addChildNamed(hoverLabel_, "pop", kHoverDepth);
            PlaceOnScreen(*hoverLabel_, object->getWorldPosition() + kHoverOffset);
        }
    }
    if ((dragSprite_ || heldObject_) && currentTab_ != kNoDragTab) {
        KGameCursor::setCursor(kCursorOverDrag);
    }
    return true;
}

bool KGameEditor::onKeyDown(char key) {
    const auto code = static_cast<unsigned char>(key);
    if (code == kKeyShift) {
        shift_ = true;
    } else if (code == kKeyControl) {
        control_ = true;
    } else if (key == '1') {
        if (const std::shared_ptr<KMap> map = getMap())
            map->toggleShowObstacles(KMap::kOwnerOutside);
    } else if (key == 'R') {
        if (const std::shared_ptr<KMap> map = getMap()) map->freeAllCells();
        snap_ = !snap_;
    }
    return false;
}

bool KGameEditor::onKeyUp(char key) {
    const auto code = static_cast<unsigned char>(key);
    if (code == kKeyShift) shift_ = false;
    if (code == kKeyControl) control_ = false;
    return false;
}
