// The upgrade goal papers: one per upgrade that harvests unlock, in six slots, with the harvest
// count, until the upgrade is earned.
#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "game/hud/KHud.h"
#include "game/hud/KHudParts.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameTextSprite.h"

using hud_detail::MakeSprite;
using hud_detail::MakeText;
using VR50::str;
using VR50::TRect;

namespace {

bool HasAsset(const str& name) {
    return KGameLibrary::getInstance()->getAsset(name) != nullptr;
}

}  // namespace

int KHud::findFreeUpgradeGoalSlot() const {
    for (int i = 0; i < int(upgradeGoalSlots.size()); ++i) {
        if (!upgradeGoalSlots[size_t(i)]) return i;
    }
    return -1;
}

std::shared_ptr<sHudGoalUpgrade> KHud::findUpgradeGoalByPlant(int plantKind) const {
    for (const auto& slot : upgradeGoalSlots) {
        if (slot && slot->upgrade && slot->upgrade->getPlantKind() == plantKind) return slot;
    }
    return nullptr;
}

int KHud::indexOfUpgradeGoal(const std::shared_ptr<sHudGoalUpgrade>& record) const {
    if (!record) return -1;
    for (int i = 0; i < int(upgradeGoalSlots.size()); ++i) {
        if (upgradeGoalSlots[size_t(i)] == record) return i;
    }
    return -1;
}

void KHud::showUpgradeGoal(const std::shared_ptr<KHudUpgrade>& upgrade) {
    if (!upgrade) return;
    // With all six slots taken the paper is left out: replacing slot 0 would leave the older
    // paper on the stage with no record to remove it by.
    const int slot = findFreeUpgradeGoalSlot();
    if (slot < 0) {
        VR50::LogWarning("KHud::showUpgradeGoal: every upgrade slot is taken");
        return;
    }
    const std::shared_ptr<KHudStage> stage = getStage();
    auto record = std::make_shared<sHudGoalUpgrade>();
    record->paper = MakeSprite("hud/upgrades/paper");
    record->paper->addChild(MakeSprite("hud/upgrades/frontpaper"), 0);
    const std::shared_ptr<KGameSprite> lock = MakeSprite("hud/upgrades/lock");
    record->paper->addChild(lock, 0);
    lock->applySpec("goal_upgrade_lock");
    // Upgrade notes fill the note places from the right: the customers' notes fill them from
    // the left over the notes below them (depth 20), which would hide an upgrade note in the
    // same place.
    record->paper->applySpec(str::Format("goalpaper%d", kUpgradeSlots - 1 - slot));
    upgradeGoalSlots[size_t(slot)] = record;

    const int plant = upgrade->getPlantKind();
    const str plantIcon = str::Format("mapitems/plants/%d/", plant) + "ico_upgrade";
    if (HasAsset(plantIcon)) {
        const std::shared_ptr<KGameSprite> icon = MakeSprite(plantIcon);
        record->paper->addChild(icon, 0);
        icon->applySpec("hud_goalUpgradeHarvest");
    }
    str upgradeIcon = "hud/upgrades/" + upgrade->getImageName();
    if (!HasAsset(upgradeIcon)) upgradeIcon = "editor/buttons/" + upgrade->getImageName();
    if (HasAsset(upgradeIcon)) {
        const std::shared_ptr<KGameSprite> icon = MakeSprite(upgradeIcon);
        record->paper->addChild(icon, 0);
        icon->applySpec("hud_goalUpgradeIco");
    }
    const std::shared_ptr<KGameData> data = getGameData();
    const int harvested = data ? data->getTotalHarvest(plant) : 0;
    record->countText =
        MakeText(str::Format("%d", harvested) + str::Format("/%d", upgrade->getRequiredHarvest()),
                 13, TRect(0, 0, 64, 32), 0);
    if (record->countText) {
        record->paper->addChild(record->countText, 2);
        record->countText->applySpec("hud_goalUpgradeHarvest_text");
    }
    if (stage) stage->addChild(record->paper, 0);
    record->upgrade = upgrade;
}

void KHud::updateUpgradeGoal(int plantKind) {
    const std::shared_ptr<sHudGoalUpgrade> record = findUpgradeGoalByPlant(plantKind);
    if (!record) return;
    const std::shared_ptr<KGameData> data = getGameData();
    const int harvested = data ? data->getTotalHarvest(record->upgrade->getPlantKind()) : 0;
    if (record->countText) {
        record->countText->setText(str::Format("%d", harvested) +
                                   str::Format("/%d", record->upgrade->getRequiredHarvest()));
    }
    if (record->upgrade->getRemainingHarvest() > 0) return;
    const int slot = indexOfUpgradeGoal(record);
    if (slot >= 0) upgradeGoalSlots[size_t(slot)] = nullptr;
    if (const std::shared_ptr<KHudStage> stage = getStage()) stage->removeChild(record->paper);
}
