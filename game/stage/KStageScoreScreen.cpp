// The result dialogs' score table and its counting; not built yet.
#include "game/stage/KStage.h"

void KStage::buildScoreScreen(std::shared_ptr<KEntityDisplay>, const VR50::str&, bool) {}

void KStage::countRemainingTime(std::shared_ptr<KEntityDisplay>, const VR50::str&) {}

void KStage::countScoreTotals(bool) {}

void KStage::showTokenResult() {}

void KStage::playOutro(std::shared_ptr<KEntityDisplay>, bool) {}
