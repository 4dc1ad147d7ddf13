// The level's upgrades and feng-shui zones on the stage: both handlers made before the level file
// fills them, the active upgrades and the level's starting money once it has, and the HUD's
// upgrade goal papers.
#include <set>

#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/MapItemType.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"

void KStage::attachUpgradeHandlers() {
    if (fengShuiHandler_) removeChild(fengShuiHandler_);
    fengShuiHandler_ = std::make_shared<KFengShuiHandler>();
    addChild(fengShuiHandler_, 0);
    fengShuiHandler_->attachToStage();
    if (upgradesHandler_) removeChild(upgradesHandler_);
    upgradesHandler_ = std::make_shared<KUpgradesHandler>();
    addChild(upgradesHandler_, 0);
    upgradesHandler_->setupEconomy();
}

void KStage::applyUpgradesAndMoney() {
    const std::shared_ptr<KEconomyHandler> money = gameData_ ? gameData_->getEconomy() : nullptr;
    if (money) money->recompute();
    if (upgradesHandler_) upgradesHandler_->applyActiveUpgrades();
    if (!money) return;
    money->setStartAmount(KGameGlobal::getInt("start_money", 0));
    money->recompute();
}

void KStage::showUpgradeGoals() {
    if (!map_) return;
    std::set<int> kinds;
    for (const auto& bag : map_->getObjects(kItemSeedBag, -1)) kinds.insert(bag->getSubtype());
    for (const int kind : kinds) showUpgradeGoal(kind);
}

void KStage::showUpgradeGoal(int plantKind) {
    if (!hud_ || !upgradesHandler_ || hud_->findUpgradeGoalByPlant(plantKind)) return;
    const std::shared_ptr<KUpgrade> upgrade = upgradesHandler_->findUpgradeGoal(plantKind);
    if (upgrade) hud_->showUpgradeGoal(upgradesHandler_->makeHudGoal(upgrade));
}
