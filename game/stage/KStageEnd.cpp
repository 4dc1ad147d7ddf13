// The level end and the result dialogs; until they are built the end test only calls the hook.
#include "game/stage/KStage.h"

void KStage::checkLevelEnd() {
    if (!levelEndShown_ && isLevelOver()) endLevel();
}

void KStage::endLevel() {
    levelEndShown_ = true;
    if (hooks_.levelEnd) hooks_.levelEnd();
}

void KStage::showLoseDialog() {}

void KStage::showWinDialog() {}

void KStage::checkHardModeUnlock() {}
