#include "game/app/KEditorLink.h"

#include "core/base/Log.h"
#include "game/editor/KGameEditor.h"
#include "game/hud/KButton.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;

KEditorLink::KEditorLink(std::weak_ptr<KGameMain> main) : main_(std::move(main)) {}

KEditorLink::~KEditorLink() = default;

std::shared_ptr<KMainEditor> KEditorLink::make(const std::shared_ptr<KGameMain>& main, bool user) {
    if (user) return nullptr;
    auto link = std::make_shared<KEditorLink>(main);
    link->editor_ = std::make_shared<KGameEditor>(link);
    return link;
}

bool KEditorLink::showConfirmBox(const str& text, std::function<void()> yes,
                                 std::function<void()> no) {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    const std::shared_ptr<KEntityDisplay> box =
        tutorial ? tutorial->showPopUp(kConfirmDialog) : nullptr;
    if (!box) {
        VR50::LogWarning("The tutorial has no \"%s\" dialog; the question \"%s\" is not asked",
                         kConfirmDialog, text.c_str());
        return false;
    }
    SetChildText(box, kConfirmText, text);
    // The answers replace the buttons' tutorial steps: a question is not a tutorial state.
    const std::weak_ptr<KTutorial> weak = tutorial;
    const auto answer = [weak](std::function<void()> action) {
        return [weak, action] {
            if (const std::shared_ptr<KTutorial> layer = weak.lock()) {
                layer->closePopUp(kConfirmDialog);
            }
            if (action) action();
        };
    };
    bool answerable = true;
    for (const auto& [name, action] : {std::make_pair(kConfirmYes, answer(std::move(yes))),
                                       std::make_pair(kConfirmNo, answer(std::move(no)))}) {
        const auto button = std::dynamic_pointer_cast<KButton>(box->findChild(name, 2));
        if (button) {
            button->setStateCallback(KButton::kReleased, action);
        } else {
            answerable = false;
        }
    }
    if (!answerable) {
        VR50::LogWarning("The \"%s\" dialog lacks its yes or no button", kConfirmDialog);
        tutorial->closePopUp(kConfirmDialog);
        return false;
    }
    return true;
}

void KEditorLink::showPotDescription(const str& buttonName) {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    if (!tutorial) return;
    const std::shared_ptr<KEntityDisplay> text = tutorial->findChild("descript_select", -1);
    if (!text) return;
    int level = 0;
    if (const auto main = std::dynamic_pointer_cast<KGameMain>(tutorial->getParent())) {
        if (const std::shared_ptr<KMainStage> stage = main->getStage()) {
            level = stage->getCurrentLevel();
        }
    }
    SetChildText(tutorial, "descript_select",
                 KStage::getLabel(str::Format("select_pot%d", level) + buttonName));
}

std::shared_ptr<KEntityInput> KEditorLink::getEntity() {
    return editor_;
}

void KEditorLink::attachStage(const std::shared_ptr<KEntityInput>& stage) {
    editor_->attachStage(std::dynamic_pointer_cast<KStage>(stage));
}

void KEditorLink::buildEditor() {
    editor_->buildUi();
}

void KEditorLink::finishEditing() {
    editor_->leaveEditMode();
}

void KEditorLink::onLeaveEditMode() {
    editor_->endShopPhase();
}

void KEditorLink::deselectButton() {
    if (const std::shared_ptr<KButton> button = editor_->getContinueButton()) {
        button->processEvent(KButton::kDeselect);
    }
}

void KEditorLink::startShopPhase() {
    editor_->startShopPhase();
}

void KEditorLink::setEditMode(bool on, bool userEditor) {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) main->setEditMode(on, userEditor);
}

void KEditorLink::updateSkipButton(bool enabled) {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) main->updateSkipButton(enabled);
}
