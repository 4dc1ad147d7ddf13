#include "game/screen/KGameStage.h"

#include <lua.hpp>

#include "core/base/Log.h"

#include "game/core/ScriptBinding.h"
#include "game/core/WeakBind.h"
#include "game/level/KGameData.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KGameTutorialHandler.h"
#include "game/screen/KTutorial.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KFengShuiHandler.h"

KGameStage::KGameStage(const std::shared_ptr<KGameMain>& main)
    : main_(main), stage_(std::make_shared<KStage>()) {}

KGameStage::~KGameStage() = default;

KStage::Hooks KGameStage::makeStageHooks(const std::shared_ptr<KGameMain>& main,
                                         const std::shared_ptr<KTutorial>& tutorial) {
    KStage::Hooks hooks;
    hooks.levelEnd = [weakMain = std::weak_ptr<KGameMain>(main)] {
        if (const std::shared_ptr<KGameMain> locked = weakMain.lock()) locked->onLevelOver();
    };
    const std::weak_ptr<KTutorial> weakTutorial = tutorial;
    hooks.tutorialActive = [weakTutorial] {
        const std::shared_ptr<KTutorial> locked = weakTutorial.lock();
        return locked && locked->isActive();
    };
    hooks.tutorialEvent = [weakTutorial](const VR50::str& event) {
        if (const std::shared_ptr<KTutorial> locked = weakTutorial.lock()) locked->onEvent(event);
    };
    hooks.tutorialState = [weakTutorial] {
        const std::shared_ptr<KTutorial> locked = weakTutorial.lock();
        return locked ? locked->getState() : VR50::str(KTutorial::kIdle);
    };
    hooks.tutorialRemoveInput = [weakTutorial](std::shared_ptr<KEntityInput> entity,
                                               const VR50::str& state) {
        if (const std::shared_ptr<KTutorial> locked = weakTutorial.lock()) {
            locked->removeInputEntity(state, entity);
        }
    };
    if (tutorial) hooks.hudTutorial = tutorial->makeHudTutorial();
    // A level that cannot be played goes back to the main menu. The screen change is queued for
    // the window script like every transition, so the game screen that is opening finishes
    // first; the error dialog queued by the loader opens over the menu.
    hooks.levelFailed = [] { KGameFlow::getInstance()->doTransition("goMain", true); };
    return hooks;
}

std::shared_ptr<KMainStage> KGameStage::make(const std::shared_ptr<KGameMain>& main) {
    auto link = std::make_shared<KGameStage>(main);
    // Without a tutorial layer the stage's own timers stand in for the tutorial's.
    const auto tutorial =
        main ? std::dynamic_pointer_cast<KTutorial>(main->getTutorial()) : nullptr;
    link->tutorial_ = tutorial;
    link->stage_->setFlowLinks(tutorial, link);
    link->stage_->setHooks(makeStageHooks(main, tutorial));
    KStage::LevelServices services;
    // Developer R: the tutorial's states are built again with the placements.
    services.reloadTutorial = [weakTutorial = std::weak_ptr<KTutorial>(tutorial)] {
        if (const std::shared_ptr<KTutorial> locked = weakTutorial.lock()) locked->reload();
    };
    link->stage_->setLevelServices(std::move(services));
    if (tutorial) {
        tutorial->addShadeSprite(link->stage_);
        // The result dialogs' buttons: a won level's Continue ends it (the next level, or after
        // a venue's last level its comic), the lost level's Try again plays it again; the way
        // back to the map ("goMetaMap") is the game main's.
        const std::weak_ptr<KGameMain> weakMain = main;
        const std::weak_ptr<KStage> weakStage = link->stage_;
        tutorial->setStateCallback("win", [weakMain] {
            if (const std::shared_ptr<KGameMain> locked = weakMain.lock()) locked->onLevelEnd();
        });
        tutorial->setStateCallback("goLastComic", [weakMain] {
            if (const std::shared_ptr<KGameMain> locked = weakMain.lock()) locked->goComic2();
        });
        tutorial->setStateCallback("retry", [weakMain, weakStage] {
            const std::shared_ptr<KGameMain> locked = weakMain.lock();
            const std::shared_ptr<KStage> stage = weakStage.lock();
            if (!locked || !stage) return;
            if (lua_State* state = game::GameScriptState()) {
                lua_pushnumber(state, 1);
                lua_setglobal(state, "gGoRetry");
                lua_pushnumber(state, stage->getCurrentLevel());
                lua_setglobal(state, "gLevelRetry");
            }
            stage->saveGameData();
            stage->stopLevelSound();
            locked->goGame();
        });
    }
    return link;
}

std::shared_ptr<KEntityInput> KGameStage::getEntity() {
    return stage_;
}

bool KGameStage::startLevel(bool checkOnly) {
    if (checkOnly) return stage_->checkLevel();
    (void)stage_->startLevel(false);
    stage_->queuePreloads(KGameMain::opensShop(stage_->getCurrentLevel()));
    if (stage_->isLevelFailed() || !tutorial_.expired()) return true;
    // Without a tutorial there is no intro pop-up: the intro ends at once, on the stage's next
    // update (by then the game main holds the stage and its edit mode is settled).
    stage_->addMessage(weakBind(stage_, &KStage::onIntroDone), 0, 1, "showPopUpIntro");
    return true;
}

int KGameStage::getCurrentLevel() {
    return stage_->getCurrentLevel();
}

void KGameStage::saveGameData() {
    stage_->saveGameData();
}

void KGameStage::stopLevelSound() {
    stage_->stopLevelSound();
}

void KGameStage::onTutorialEnded() {
    if (const std::shared_ptr<KGameData> data = stage_->getGameData()) data->setClockPaused(false);
    stage_->setClockStarted(true);
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    if (tutorial && tutorial->getLevelHandler()) tutorial->getLevelHandler()->hideClockHints();
}

// The stage asks for the button as its intro closes.
void KGameStage::createSkipButton() {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) main->onIntroClosed();
}

void KGameStage::startTutorial(const VR50::str& state, int delay,
                               std::shared_ptr<KEntityUpdate> owner) {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) {
        main->startTutorial(state, delay, std::move(owner));
    }
}

// Leaving the editor starts the feng-shui zones' tokens and shows the zones; without an editor,
// play starts them.
void KGameStage::startZoneTokens() {
    if (const std::shared_ptr<KFengShuiHandler> zones = stage_->getFengShuiHandler()) {
        zones->startTokens();
        zones->showZones(true);
    }
}

void KGameStage::startEditing() {
    const std::shared_ptr<KGameMain> main = main_.lock();
    // The editor held now edits until the player leaves it; play begins then.
    if (main && main->getEditor()) {
        playAfterEditor_ = true;
        main->startShopPhase();
        return;
    }
    startZoneTokens();
    stage_->startPlay();
    stage_->onUpgradesDone();
}

void KGameStage::onEditModeLeft() {
    if (!playAfterEditor_) return;
    playAfterEditor_ = false;
    startZoneTokens();
    stage_->startPlay();
    stage_->onUpgradesDone();
}

void KGameStage::endTutorial(bool finish) {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) main->endTutorial(finish);
}
