// What the garden's map objects ask of the level: tokens and delivered plants for the level data,
// the HUD slot of a plant goal, and the tutorial's entity.
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/level/sGoalharvest.h"
#include "game/stage/KStage.h"

std::shared_ptr<KEntityUpdate> KStage::getTutorialEntity() {
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    return tutorial ? tutorial->getEntity() : nullptr;
}

void KStage::addTokens(int count) {
    if (gameData_) gameData_->addTokens(count);
}

std::shared_ptr<sGoalharvest> KStage::findPlantGoal(int plantKind) {
    return gameData_ ? gameData_->findPlantGoal(plantKind) : nullptr;
}

void KStage::sendDelivery(int plantKind, int count) {
    if (gameData_) gameData_->sendDelivery(plantKind, count);
}

bool KStage::findGoalSlotPosition(const std::shared_ptr<sGoalharvest>& goal,
                                  VR50::TVec2* position) {
    const std::shared_ptr<sHudGoal> slot = hud_ ? hud_->findGoal(goal) : nullptr;
    if (!slot || !slot->paper || !position) return false;
    *position = slot->paper->getWorldPosition();
    return true;
}

void KStage::addDeliveredPlant(int plantKind, int count, bool toGoal) {
    if (gameData_) gameData_->addDeliveredPlant(plantKind, count, toGoal);
    if (hud_) hud_->updateUpgradeGoal(plantKind);
    // A goal just met makes way for the next upgrade that plants of the kind unlock.
    showUpgradeGoal(plantKind);
}
