/*
 * Passes calls between the game's main object and the garden editor. Calls from the main object go
 * straight to editor_, which make fills in, so a link has to come from make before they are used.
 * Calls from the editor lock main_ first and do nothing, or return empty, once the main object is
 * gone. The pot descriptions go through KTutorial::getInstance instead and need no main object.
 */
#include "game/app/KEditorLink.h"

#include "core/base/Log.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KGameEditorUser.h"
#include "game/hud/KButton.h"
#include "game/screen/KConfirmBox.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;

KEditorLink::KEditorLink(std::weak_ptr<KGameMain> main) : main_(std::move(main)) {}

KEditorLink::~KEditorLink() = default;

// Works in two steps because the editor's constructor takes a shared pointer to the link, which
// exists only once the link has been built. user_ and the editor's class come from the same flag,
// so isUserEditor agrees with the editor made here.
std::shared_ptr<KMainEditor> KEditorLink::make(const std::shared_ptr<KGameMain>& main, bool user) {
    auto link = std::make_shared<KEditorLink>(main);
    link->user_ = user;
    if (user) {
        link->editor_ = std::make_shared<KGameEditorUser>(link);
    } else {
        link->editor_ = std::make_shared<KGameEditor>(link);
    }
    return link;
}

bool KEditorLink::showConfirmBox(const str& text, std::function<void()> yes,
                                 std::function<void()> no) {
    return ShowConfirmBox(str(), text, std::move(yes), std::move(no)) != nullptr;
}

void KEditorLink::showPotDescription(const str& buttonName) {
    if (const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance()) {
        tutorial->showPotDescription(buttonName);
    }
}

void KEditorLink::clearPotDescription() {
    if (const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance()) tutorial->clearText();
}

std::shared_ptr<KEntityInput> KEditorLink::getEntity() {
    return editor_;
}

void KEditorLink::attachStage(const std::shared_ptr<KEntityInput>& stage) {
    // An entity that is not a KStage casts to null, and the editor then receives an empty pointer.
    editor_->attachStage(std::dynamic_pointer_cast<KStage>(stage));
}

void KEditorLink::buildEditor() {
    editor_->buildUi();
}

void KEditorLink::finishEditing() {
    editor_->leaveEditMode();
}

// Ends the shop phase only; the call that makes the editor leave edit mode is finishEditing.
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

std::shared_ptr<KEntityInput> KEditorLink::getTutorialLayer() {
    const std::shared_ptr<KGameMain> main = main_.lock();
    return main ? main->getTutorial() : nullptr;
}

// Empty in three cases: the main object is gone, it has no tutorial layer, or the layer is of
// another class. The pop-up methods below test for that.
std::shared_ptr<KTutorial> KEditorLink::tutorial() const {
    const std::shared_ptr<KGameMain> main = main_.lock();
    return main ? std::dynamic_pointer_cast<KTutorial>(main->getTutorial()) : nullptr;
}

std::shared_ptr<KEntityDisplay> KEditorLink::showTutorialPopUp(const str& name) {
    const std::shared_ptr<KTutorial> tutorial = this->tutorial();
    return tutorial ? tutorial->showPopUp(name) : nullptr;
}

void KEditorLink::closeTutorialPopUp(const str& name) {
    if (const std::shared_ptr<KTutorial> tutorial = this->tutorial()) {
        tutorial->closePopUp(name);
    }
}

void KEditorLink::setTutorialPopUpShown(bool shown) {
    if (const std::shared_ptr<KTutorial> tutorial = this->tutorial())
        tutorial->setPopUpShown(shown);
}

std::shared_ptr<KEntityDisplay> KEditorLink::getTutorialStatePopUp(const str& state) {
    const std::shared_ptr<KTutorial> tutorial = this->tutorial();
    // The && binds tighter than the ?:, so getStatePopUp is asked only for a state the tutorial
    // has.
    return tutorial && tutorial->hasState(state) ? tutorial->getStatePopUp(state) : nullptr;
}

void KEditorLink::startTutorial(const str& state) {
    if (const std::shared_ptr<KGameMain> main = main_.lock())
        main->startTutorial(state, 0, nullptr);
}
