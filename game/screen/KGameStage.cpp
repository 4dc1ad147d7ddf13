#include "game/screen/KGameStage.h"

#include "game/core/WeakBind.h"
#include "game/stage/KGameData.h"
#include "game/stage/KStage.h"

KGameStage::KGameStage(const std::shared_ptr<KGameMain>& main)
    : main_(main), stage_(std::make_shared<KStage>()) {}

KGameStage::~KGameStage() = default;

std::shared_ptr<KMainStage> KGameStage::make(const std::shared_ptr<KGameMain>& main) {
    auto link = std::make_shared<KGameStage>(main);
    // No tutorial layer yet: the stage's own timers stand in for the tutorial's.
    link->stage_->setFlowLinks(std::weak_ptr<KStageTutorial>(), link);
    return link;
}

std::shared_ptr<KEntityInput> KGameStage::getEntity() {
    return stage_;
}

void KGameStage::startLevel(bool checkOnly) {
    (void)stage_->startLevel(checkOnly);
    if (checkOnly || stage_->isLevelFailed()) return;
    // Without an intro pop-up the intro ends at once, on the stage's next update (by then the
    // game main holds the stage and its edit mode is settled).
    stage_->addMessage(weakBind(stage_, &KStage::onIntroDone), 0, 1, "showPopUpIntro");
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
}

void KGameStage::createSkipButton() {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) main->createSkipButton();
}

void KGameStage::startTutorial(const VR50::str& state, int delay,
                               std::shared_ptr<KEntityUpdate> owner) {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) {
        main->startTutorial(state, delay, std::move(owner));
    }
}

void KGameStage::startEditing() {
    const std::shared_ptr<KGameMain> main = main_.lock();
    // The editor starts itself and hands over to play when the player finishes the shop.
    if (main && main->getEditor()) return;
    stage_->startPlay();
    stage_->onUpgradesDone();
}

void KGameStage::endTutorial(bool finish) {
    if (const std::shared_ptr<KGameMain> main = main_.lock()) main->endTutorial(finish);
}
