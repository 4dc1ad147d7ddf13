#include "game/screen/KGameMain.h"

#include <set>
#include <string>

#include "core/base/Log.h"
#include "game/core/KDebugTest.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameWiring.h"
#include "game/core/Venues.h"
#include "game/core/WeakBind.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KTutorial.h"
#include "game/stage/KBackground.h"
#include "game/stage/KStage.h"
#include "game/stage/KStageFlow.h"
#include "platform/window/Window.h"

namespace {

// A part this game does not have yet: the main object goes on without it and says so once.
bool NotBuilt(const char* part) {
    static std::set<std::string> said;
    if (said.insert(part).second) VR50::LogWarning("the game has no %s; going on without it", part);
    return false;
}

KGameMain::Services g_services;

}  // namespace

void KGameMain::setServices(Services services) {
    g_services = std::move(services);
}

const KGameMain::Services& KGameMain::getServices() {
    return g_services;
}

KGameMain::~KGameMain() {
    if (std::shared_ptr<KMainStage> current = stage.lock()) current->saveGameData();
    KDebugTest::levelEnded();
}

std::shared_ptr<KGameMain> KGameMain::self() {
    return std::dynamic_pointer_cast<KGameMain>(sharedDisplay());
}

bool KGameMain::init(bool checkOnly) {
    // Made once, it installs the crash handler; a report is named after this level.
    KDebugTest::levelStarted();
    // A level check shows nothing: it makes no tutorial, which would take the place of the
    // tutorial of the screen it runs over.
    if (!checkOnly && !g_services.makeTutorial) KGameWiring::missing("KGameMain::makeTutorial");
    if (!checkOnly && g_services.makeTutorial) tutorial = g_services.makeTutorial();
    if (!tutorial) tutorial = std::make_shared<KEntityInput>();
    addChild(tutorial, 0);
    // The input backdrop: a move that reaches no object puts the normal cursor back.
    tutorial->addChild(std::make_shared<KBackground>(), kBackgroundDepth);
    // The ways out to the venue map that the dialogs' buttons name: "goMetaMap" leaves as it is
    // (a lost level has nothing to keep), "goMetaMapWin" keeps the level's results first.
    if (const auto dialogs = std::dynamic_pointer_cast<KStageTutorial>(tutorial)) {
        const std::weak_ptr<KGameMain> weak = self();
        dialogs->setStateCallback("goMetaMap", [weak] {
            const std::shared_ptr<KGameMain> main = weak.lock();
            if (!main) return;
            main->leaveLevel(false);
            KGameFlow::getInstance()->doTransition("goMetaMap", true);
        });
        dialogs->setStateCallback("goMetaMapWin", [weak] {
            if (const std::shared_ptr<KGameMain> main = weak.lock()) main->goMetaMap();
        });
    }

    std::shared_ptr<KMainStage> made =
        g_services.makeStage ? g_services.makeStage(self()) : nullptr;
    if (!g_services.makeStage) KGameWiring::missing("KGameMain::makeStage");
    bool checked = true;
    if (made && made->getEntity()) {
        tutorial->addChild(made->getEntity(), 0);
        checked = made->startLevel(checkOnly);
    }
    if (checkOnly || !made) return checked;

    ownedStage = made;
    stage = made;
    // The tutorial falling back to "IDLE" takes the skip button away.
    if (const auto overlay = std::dynamic_pointer_cast<KTutorial>(tutorial)) {
        overlay->setEndCallback(weakBind(self(), &KGameMain::removeSkipButton));
    }
    const int level = made->getCurrentLevel();
    if (!opensShop(level)) {
        // The first level of a venue builds the shop and leaves it at once: straight to play.
        setEditMode(true, true);
        setEditMode(false, true);
    } else {
        setEditMode(true, true);
    }
    return true;
}

void KGameMain::leaveLevel(bool keepResults) {
    if (const auto dialogs = std::dynamic_pointer_cast<KTutorial>(tutorial))
        dialogs->closeDialogs();
    if (const std::shared_ptr<KMainStage> current = stage.lock()) {
        if (keepResults) current->saveGameData();
        current->stopLevelSound();
    }
}

void KGameMain::goComic2() {
    leaveLevel(true);
    KGameFlow::getInstance()->doTransition("goComic2", true);
}

void KGameMain::goGame() {
    const std::shared_ptr<KMainStage> held = stage.lock();
    leaveLevel(false);
    KGameFlow::getInstance()->doTransition("goGame", true);
}

void KGameMain::goMetaMap() {
    leaveLevel(true);
    KGameFlow::getInstance()->doTransition("goMetaMap", true);
}

void KGameMain::onLevelEnd() {
    int level = 0;
    if (const std::shared_ptr<KMainStage> current = stage.lock()) {
        level = current->getCurrentLevel();
    }
    leaveLevel(true);
    // The game window owns this object; the logic's objects go now, the level's tree with the
    // game window when the next screen replaces it.
    const std::shared_ptr<KGameMain> keep = self();
    KGameLogic::clearInstances();
    // A venue's last level leads to its comic (which goes on to the next venue); every other
    // level straight to the next one, which the save above has made the current level.
    KGameFlow::getInstance()->doTransition(IsLastLevelOfVenue(level) ? "goComic2" : "goGame", true);
}

void KGameMain::onLevelOver() {
    // A skip asked now would start the clock of a level that is over: the button and its
    // question go with the level's play.
    if (const auto dialogs = std::dynamic_pointer_cast<KTutorial>(tutorial)) {
        if (dialogs->findPopUp("CONFIRM") && skipAsked) dialogs->closePopUp("CONFIRM");
    }
    skipAsked = false;
    skipButtonPending = false;
    levelOver = true;
    removeSkipButton();
}

void KGameMain::setEditMode(bool on, bool userEditor) {
    if (on == editMode) return;
    editMode = on;
    if (on) {
        enterEditMode(userEditor);
    } else {
        leaveEditMode();
    }
}

void KGameMain::enterEditMode(bool userEditor) {
    const std::shared_ptr<KMainStage> current = stage.lock();
    std::shared_ptr<KEntityInput> stageEntity = current ? current->getEntity() : nullptr;
    if (stageEntity) tutorial->removeChild(stageEntity);
    const bool made = createEditor(userEditor);
    if (!editor) {
        // No editor to hold the stage: it stays under the tutorial, and the level is not in
        // edit mode, whatever was asked.
        if (stageEntity) tutorial->addChild(stageEntity, 0);
        editMode = false;
        return;
    }
    if (stageEntity) editor->attachStage(stageEntity);
    if (made) editor->buildEditor();
    if (editor->getEntity()) tutorial->addChild(editor->getEntity(), 0);
}

void KGameMain::leaveEditMode() {
    if (!editor) return;
    const std::shared_ptr<KMainStage> current = stage.lock();
    std::shared_ptr<KEntityInput> stageEntity = current ? current->getEntity() : nullptr;
    if (std::shared_ptr<KEntityInput> editorEntity = editor->getEntity()) {
        if (stageEntity) editorEntity->removeChild(stageEntity);
        tutorial->removeChild(editorEntity);
    }
    if (stageEntity) tutorial->addChild(stageEntity, 0);
    const std::shared_ptr<KMainEditor> leaving = editor;
    editor.reset();
    leaving->onLeaveEditMode();
    if (current) current->onEditModeLeft();
}

bool KGameMain::createEditor(bool userEditor) {
    return userEditor ? createGameEditorUser() : createGameEditor();
}

bool KGameMain::createGameEditor() {
    if (editor && !editor->isUserEditor()) return false;
    if (!g_services.makeEditor) return NotBuilt("the garden editor");
    editor = g_services.makeEditor(self(), false);
    return editor != nullptr;
}

bool KGameMain::createGameEditorUser() {
    if (editor && editor->isUserEditor()) return false;
    if (!g_services.makeEditor) return NotBuilt("the shop");
    editor = g_services.makeEditor(self(), true);
    return editor != nullptr;
}

void KGameMain::startTutorial(const VR50::str& state, int delay,
                              std::shared_ptr<KEntityUpdate> owner) {
    std::shared_ptr<KEntityUpdate> target = owner ? owner : tutorial;
    if (target && g_services.setTutorialState) {
        target->addMessage([state] { g_services.setTutorialState(state); }, delay, 1, "");
    }
    skipButtonPending = true;
    // Level 1 keeps the button back while its intro shows; its lesson starts once the intro has
    // closed, so by then the button comes at once, or the lesson would run with no way out.
    const std::shared_ptr<KMainStage> current = stage.lock();
    // A lesson timer still running when the level ended brings no button back over its result.
    if (levelOver) skipButtonPending = false;
    if (current && (current->getCurrentLevel() != 1 || introClosed)) createSkipButton();
}

void KGameMain::onIntroClosed() {
    introClosed = true;
    createSkipButton();
}

void KGameMain::createSkipButton() {
    if (!skipButtonPending) return;
    if (g_services.makeSkipButton) {
        std::weak_ptr<KGameMain> weak = self();
        skipButton = g_services.makeSkipButton([weak] {
            if (std::shared_ptr<KGameMain> main = weak.lock()) main->onSkipButton();
        });
        if (skipButton) {
            skipButton->setName(kSkipButtonName);
            addChild(skipButton, 0);
        }
    } else {
        (void)NotBuilt("skip-tutorial button");
    }
    skipButtonPending = false;
}

void KGameMain::onSkipButton() {
    skipAsked = true;
    if (!g_services.confirm) {
        (void)NotBuilt("the confirm box");
        return;
    }
    std::weak_ptr<KGameMain> weak = self();
    g_services.confirm(
        VR50::str("sure_to_skip"),
        [weak] {
            if (std::shared_ptr<KGameMain> main = weak.lock()) main->endTutorial(true);
        },
        [weak] {
            if (std::shared_ptr<KGameMain> main = weak.lock()) main->endTutorial(false);
        });
}

void KGameMain::endTutorial(bool finish) {
    if (!finish) {
        skipAsked = false;
        return;
    }
    const std::shared_ptr<KMainStage> current = stage.lock();
    if (skipAsked && current) current->setTutorialSkipped(true);
    if (g_services.setTutorialState) g_services.setTutorialState(VR50::str());
    removeSkipButton();
    if (current) current->onTutorialEnded();
}

void KGameMain::removeSkipButton() {
    std::shared_ptr<KEntityDisplay> found = findChild(kSkipButtonName, -1);
    auto button = std::dynamic_pointer_cast<KEntityUpdate>(found);
    if (!button) return;
    removeChildDeferred(button);
    if (VR50::TWindow* pause = KStage::findPauseButton()) pause->SetEnabled(true);
    if (editor) editor->deselectButton();
}

void KGameMain::updateSkipButton(bool enabled) {
    if (!skipButton) return;
    if (!g_services.buttonEvent) {
        KGameWiring::missing("KGameMain::buttonEvent");
        return;
    }
    g_services.buttonEvent(skipButton, enabled ? 4 : 5);
}

void KGameMain::finishEditing() {
    if (editor) editor->finishEditing();
}

void KGameMain::startShopPhase() {
    if (editor) editor->startShopPhase();
}

void KGameMain::onUpdate(int) {}

bool KGameMain::onKeyDown(char key) {
    if (!KGameGlobal::isCheatMode()) return false;
    const std::shared_ptr<KMainStage> current = stage.lock();
    std::shared_ptr<KEntityInput> stageEntity = current ? current->getEntity() : nullptr;
    if (key == kKeyLevelEditor) {
        const std::shared_ptr<KStageTutorial> popUps =
            std::dynamic_pointer_cast<KStageTutorial>(tutorial);
        if (!levelEditor) {
            if (!g_services.makeLevelEditor) return NotBuilt("the level editor");
            removeChild(tutorial);
            levelEditor = g_services.makeLevelEditor(tutorial);
            if (!levelEditor) {
                addChild(tutorial, 0);
                return false;
            }
            addChild(levelEditor, 0);
            levelEditor->addChild(tutorial, 0);
            if (popUps) (void)popUps->showPopUp("EDIT_MODE");
            if (stageEntity) stageEntity->getGameState()->setState(1);
        } else {
            removeChild(levelEditor);
            levelEditor->removeChild(tutorial);
            addChild(tutorial, 0);
            levelEditor.reset();
            if (popUps) {
                (void)popUps->showPopUp("EDIT_MODE_OF");
                // The overlay's own info panel goes with it.
                popUps->closePopUp("editPopUp");
            }
            if (stageEntity) stageEntity->getGameState()->setState(0);
        }
    } else if (key == kKeyEditMode) {
        setEditMode(!editMode, false);
    }
    return false;
}
