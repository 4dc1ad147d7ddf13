#include "game/app/KEditorLink.h"

#include "core/base/Log.h"
#include "game/editor/KGameEditor.h"
#include "game/hud/KButton.h"
#include "game/screen/KConfirmBox.h"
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
    return ShowConfirmBox(str(), text, std::move(yes), std::move(no)) != nullptr;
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
