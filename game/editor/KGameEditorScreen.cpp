// The editor's screen over the frozen garden: its two layers, the continue button with its
// ready-to-start question, the recycle basket, the scroll arrows, the tabs with their pages and
// the highlight over the current tab, and the confirmation box. Every entity is placed by name
// from the scene placements; the names are the screen's layout keys.
#include "game/core/KGameGlobal.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditor.h"
#include "game/entity/KGameState.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KButton.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/window/Window.h"

using VR50::str;
using VR50::TColorF;

namespace {

constexpr const char* kFont = "fonts/highlander.mvec";
constexpr const char* kActiveTabName = "tab_upgrade_active_bt";
constexpr const char* kBackArrowName = "edit_button_backO";
constexpr const char* kNextArrowName = "edit_button_nextO";
constexpr int kTabsOfPlainEditor = 2;
constexpr int kBasketDepth = 51;
constexpr int kArrowDepth = 100;
constexpr int kHighlightDepth = 150;
constexpr int kContinueTextSize = 26;

void SetPauseEnabled(bool enabled) {
    if (VR50::TWindow* pause = KStage::findPauseButton()) pause->SetEnabled(enabled);
}

}  // namespace

void KGameEditor::buildUi() {
    const auto self = std::dynamic_pointer_cast<KGameEditor>(sharedDisplay());
    editorLayer_ = std::make_shared<KEntityInput>();
    addChild(editorLayer_, kLayerDepth);
    editorLayer_->applySpec("gameeditor");
    // Editing begins with the shop phase.
    enableEdit(false);
    controlLayer_ = std::make_shared<KEntityInput>();
    editorLayer_->addChild(controlLayer_, kControlDepth);

    continueButton_ = std::make_shared<KButton>("buttons/button1", "buttons/button1_over",
                                                "buttons/button1_down", "", "", VR50::TVec2());
    controlLayer_->addChild(continueButton_, 0);
    // The editor owns its buttons, so their actions hold it by a plain pointer.
    continueButton_->setStateCallback(
        KButton::kReleased, makeConfirm(
                                KStage::getLabel(kReadyLabel), [this] { leaveEditMode(); }, true));
    // The stage's string lookup, like the question: one source for the editor's texts.
    if (auto label = CreateTextSprite(
            KStage::getLabel("CONTINUE"), kFont, kContinueTextSize, VR50::TRect(0, 0, 120, 70), 1,
            TColorF(0.96f, 1.0f, 0.84f, 1.0f), true, 2, TColorF(0.003f, 0.27f, 0.003f, 1.0f))) {
        continueButton_->addChild(label, 0);
        label->applySpec("text_button_normall2");
    }
    continueButton_->applySpec("edit_button_next");
    continueButton_->resetImage();

    recycleBasket_ =
        std::make_shared<KButton>("editor/recyclebasket", "", "", "", "", VR50::TVec2());
    controlLayer_->addChild(recycleBasket_, kBasketDepth);
    recycleBasket_->setStateCallback(KButton::kReleased, [this] { onRecycle(); });
    recycleBasket_->applySpec("edit_button_trash");
    recycleBasket_->resetImage();
    recycleBasket_->setHitParam(0);

    auto back = std::make_shared<KButton>("editor/buttons/bt_left", "editor/buttons/bt_left_over",
                                          "editor/buttons/bt_left_pres", "", "", VR50::TVec2());
    controlLayer_->addChild(back, kArrowDepth);
    back->setStateCallback(KButton::kReleased, [this] { scrollBack(); });
    back->applySpec(kBackArrowName);
    back->resetImage();

    auto next = std::make_shared<KButton>("editor/buttons/bt_right", "editor/buttons/bt_right_over",
                                          "editor/buttons/bt_right_pres", "", "", VR50::TVec2());
    controlLayer_->addChild(next, kArrowDepth);
    next->setStateCallback(KButton::kReleased, [this] { scrollForward(); });
    next->applySpec(kNextArrowName);
    next->resetImage();

    tabHighlight_ = CreateSpriteFromAsset("editor/buttons/tab-highlight");
    controlLayer_->addChild(tabHighlight_, kHighlightDepth);

    for (int i = 0; i < kTabsOfPlainEditor; ++i) addTab();
    buildSlots();
    selectTab(0);

    if (const std::shared_ptr<KStage> stage = stage_.lock()) {
        if (const std::shared_ptr<KPlayerHandler> handler = stage->getPlayerHandler()) {
            if (const std::shared_ptr<KPlayerMaren> player = handler->getPlayer()) {
                player->setVisible(false);
            }
        }
    }
    snap_ = true;
}

void KGameEditor::addTab() {
    // Every page stays on the layer, in tab order; only the current tab's is shown.
    auto page = std::make_shared<KEntityInput>();
    tabPages_.push_back(page);
    tabSlots_.emplace_back();
    page->addChild(CreateSpriteFromAsset("editor/taback"), 0);
    page->setVisible(false);
    editorLayer_->addChild(page, 0);

    const int n = int(tabPages_.size());
    const str number = str::Format("%d", n);
    auto button = std::make_shared<KButton>(str("editor/buttons/tab") + number + "bt_inactive", "",
                                            "", "", "", VR50::TVec2());
    controlLayer_->addChild(button, 0);
    tabButtons_.push_back(button);
    button->setStateCallback(KButton::kReleased, [this, n] { selectTab(n - 1); });
    button->applySpec(str("edit_button_tab") + number);
    button->resetImage();
    button->setHitParam(0);
    button->setName("label");

    std::shared_ptr<KGameSprite> active =
        CreateSpriteFromAsset(str("editor/buttons/tab") + number + "bt");
    button->addChildNamed(active, kActiveTabName, 0);
}

void KGameEditor::selectTab(int tab) {
    const int count = int(tabPages_.size());
    const auto activeImage = [this](int index) -> std::shared_ptr<KEntityDisplay> {
        if (index < 0 || index >= int(tabButtons_.size())) return nullptr;
        return tabButtons_[size_t(index)]->findChild(kActiveTabName, -1);
    };
    if (currentTab_ >= 0) {
        if (const auto image = activeImage(currentTab_)) image->setVisible(false);
    }
    if (const auto image = activeImage(tab)) image->setVisible(true);
    if (currentTab_ >= 0 && currentTab_ < count) tabPages_[size_t(currentTab_)]->setVisible(false);
    if (tab >= 0 && tab < count) tabPages_[size_t(tab)]->setVisible(true);
    currentTab_ = tab;
    currentSlots_ = tab >= 0 && tab < count ? tabSlots_[size_t(tab)] : SlotList();
    // The shop builds its screen (and selects its first tab) in the level's load.
    KGameGlobal::setUserIntUncommitted("currenttab", tab);
    if (tabHighlight_) {
        tabHighlight_->setPosition(GetSpecPosition(str::Format("edit_button_tab%d", tab + 1)));
    }
    const bool fully = isTabFullyShown(tab);
    for (const char* arrow : {kBackArrowName, kNextArrowName}) {
        if (const auto found = controlLayer_->findChild(arrow, -1)) found->setVisible(!fully);
    }
}

bool KGameEditor::isTabFullyShown(int tab) const {
    if (tab < 0 || tab >= int(tabSlots_.size())) return true;
    for (const auto& slot : tabSlots_[size_t(tab)]) {
        if (!slot->isVisible()) return false;
    }
    return true;
}

KGameEditor::Action KGameEditor::makeConfirm(const str& text, Action yes, bool readyQuestion) {
    return [this, text, yes, readyQuestion] { askConfirm(text, yes, Action(), readyQuestion); };
}

void KGameEditor::askConfirm(const str& text, Action yes, Action no, bool readyQuestion) {
    // The question is known by who asks it, never by its text: a translated or reworded text
    // must still keep the pause menu shut while the level is about to start.
    if (readyQuestion) SetPauseEnabled(false);
    const std::weak_ptr<KGameEditor> weak = std::dynamic_pointer_cast<KGameEditor>(sharedDisplay());
    const auto answer = [weak](Action action) {
        return [weak, action] {
            if (const std::shared_ptr<KGameEditor> editor = weak.lock()) {
                editor->afterConfirm(action);
            }
        };
    };
    const Hooks& hooks = getHooks();
    if (!hooks.confirm || !hooks.confirm(text, answer(yes), answer(std::move(no)))) {
        // No box to ask with: the answer is yes, so the editor is never left waiting.
        afterConfirm(yes);
        return;
    }
    getGameState()->setState(1);
}

void KGameEditor::afterConfirm(const Action& action) {
    SetPauseEnabled(true);
    if (const std::shared_ptr<KEditorOwner> owner = owner_.lock()) owner->updateSkipButton(true);
    getGameState()->setState(0);
    if (action) action();
}
