/*
 * Switches the stage's feng-shui zones on and off through their handler, which is looked up again
 * on each call; without a stage or handler, both calls do nothing.
 */
#include "game/upgrade/KUpgradeFengShui.h"

#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgradeStage.h"

KUpgradeFengShui::KUpgradeFengShui(const TiXmlElement& element) : KUpgrade(element) {
    kind = kFengShui;
}

void KUpgradeFengShui::apply(bool) {
    // Begins from inactive, hidden zones, whatever state an earlier call left.
    revert();
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KFengShuiHandler> zones = owner ? owner->getFengShuiHandler() : nullptr;
    if (!zones) return;
    zones->setAllZonesActive(true);
    zones->showZones(true);
}

void KUpgradeFengShui::revert() {
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KFengShuiHandler> zones = owner ? owner->getFengShuiHandler() : nullptr;
    if (!zones) return;
    zones->setAllZonesActive(false);
    zones->showZones(false);
}
