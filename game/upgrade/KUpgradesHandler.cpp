/*
 * Keeps the upgrades by name and works out from the player's stored values which are active,
 * offered or still locked behind a harvest. The stage link set in setupEconomy supplies level,
 * venue and game data, and is copied into each upgrade as it is added. Purchases wait in a queue
 * until they are committed as level numbers, and activity is then derived by comparing those
 * numbers with the current level. The shop list and the HUD goals are computed from this state on
 * each call.
 */
#include "game/upgrade/KUpgradesHandler.h"

#include "game/core/KGameGlobal.h"
#include "game/hud/KHudServices.h"
#include "game/level/KGameData.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradeObject.h"
#include "game/upgrade/KUpgradeStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

// An upgrade's goal as the HUD's paper reads it.
class KUpgradeGoal : public KHudUpgrade {
public:
    // The goal shares ownership of the upgrade but holds the handler weakly, so a goal on the HUD
    // doesn't keep an old level's handler alive. Once that handler is gone, the remaining harvest
    // reads 0 while the plant, count and image still answer.
    KUpgradeGoal(std::weak_ptr<KUpgradesHandler> handler, std::shared_ptr<KUpgrade> upgrade)
        : handler_(std::move(handler)), upgrade_(std::move(upgrade)) {}
    int getPlantKind() const override { return int(KUpgradesHandler::getUpgradePlant(upgrade_).x); }
    int getRequiredHarvest() const override {
        return int(KUpgradesHandler::getUpgradePlant(upgrade_).y);
    }
    int getRemainingHarvest() const override {
        const std::shared_ptr<KUpgradesHandler> handler = handler_.lock();
        return handler ? handler->getRemainingHarvest(upgrade_) : 0;
    }
    str getImageName() const override { return KUpgradesHandler::getUpgradeImageName(upgrade_); }

private:
    std::weak_ptr<KUpgradesHandler> handler_;
    std::shared_ptr<KUpgrade> upgrade_;
};

}  // namespace

KUpgradesHandler::KUpgradesHandler() = default;

KUpgradesHandler::~KUpgradesHandler() = default;

void KUpgradesHandler::setupEconomy() {
    // Must run before upgrades are added: addUpgrade copies this link, and an upgrade added
    // earlier would keep an empty one and have no effect on the map.
    stage_ = std::dynamic_pointer_cast<KUpgradeStage>(getInputParent());
    applyActiveUpgrades();
}

void KUpgradesHandler::addUpgrade(const std::shared_ptr<KUpgrade>& upgrade) {
    if (!upgrade) return;
    // emplace leaves an existing entry alone, so a second upgrade of the same name gets the stage
    // but is not in the catalogue and is never reached by its loops.
    catalogue_.emplace(upgrade->name, upgrade);
    upgrade->stage = stage_;
}

std::shared_ptr<KUpgrade> KUpgradesHandler::findUpgrade(const str& name) const {
    const auto found = catalogue_.find(name);
    return found == catalogue_.end() ? nullptr : found->second;
}

int KUpgradesHandler::currentLevel() const {
    const std::shared_ptr<KUpgradeStage> stage = stage_.lock();
    // Level 0 stands for no stage. A recorded purchase level of 1 or more is not below 0, so
    // nothing bought counts as active then.
    return stage ? stage->getCurrentLevel() : 0;
}

int KUpgradesHandler::currentVenue() const {
    const std::shared_ptr<KUpgradeStage> stage = stage_.lock();
    return stage ? stage->getCurrentVenue() : 0;
}

str KUpgradesHandler::makeBoughtKey(int venue, const str& name) {
    // The venue is part of the key, so the same upgrade is bought separately in each venue:
    // "speed1" in venue 2 is stored under "upgrade2_speed1".
    return str::Format("upgrade%d_", venue) + name;
}

str KUpgradesHandler::makeUnblockedKey(int venue, const str& name) {
    return str::Format("upgrade%d_unblocked_", venue) + name;
}

int KUpgradesHandler::getBoughtLevel(const str& name) const {
    return KGameGlobal::getUserInt(makeBoughtKey(currentVenue(), name), 0);
}

void KUpgradesHandler::setBoughtLevel(const str& name, int level) {
    KGameGlobal::setUserInt(makeBoughtKey(currentVenue(), name),
                            level == -1 ? currentLevel() : level);
}

int KUpgradesHandler::getUnblockedLevel(const str& name) const {
    return KGameGlobal::getUserInt(makeUnblockedKey(currentVenue(), name), 0);
}

bool KUpgradesHandler::isUpgradeActive(const str& name) const {
    const int level = currentLevel();
    if (name == "beverage" && level > kFreeBeverageAfterLevel) return true;
    const int bought = getBoughtLevel(name);
    // The comparison is strict, so a purchase recorded at level 3 is inactive when level 3 is
    // played again and active from level 4. The 0 test is needed because 0 means not bought and
    // would otherwise pass as an earlier level.
    return bought != 0 && bought < level;
}

bool KUpgradesHandler::isPrerequisiteActive(const std::shared_ptr<KUpgrade>& upgrade) const {
    const std::shared_ptr<KUpgrade> before = upgrade ? upgrade->prerequisite.lock() : nullptr;
    // An upgrade without a prerequisite passes, and so does one whose prerequisite object no
    // longer exists, since the link is weak.
    return !before || isUpgradeActive(before->name);
}

void KUpgradesHandler::applyActiveUpgrades() {
    for (const auto& entry : catalogue_) {
        if (isUpgradeActive(entry.first)) entry.second->apply(false);
    }
}

void KUpgradesHandler::applyOn(const std::shared_ptr<KUpgrade>& upgrade) {
    if (upgrade) upgrade->apply(true);
}

void KUpgradesHandler::applyOff(const std::shared_ptr<KUpgrade>& upgrade) {
    // Despite the name, this puts on the lasting, non-preview effect and does not call revert.
    if (upgrade) upgrade->apply(false);
}

void KUpgradesHandler::addPendingPurchase(const str& name) {
    pending_.push_back(name);
}

void KUpgradesHandler::commitPendingPurchases() {
    // Clearing comes first so that a replayed level drops purchases of the earlier attempt that
    // were not made again. The queue is not emptied here, which is what lets a second commit write
    // the same records back.
    clearCurrentLevelPurchases();
    const int level = currentLevel();
    for (const str& name : pending_) setBoughtLevel(name, level);
}

void KUpgradesHandler::clearCurrentLevelPurchases() {
    const int level = currentLevel();
    for (const auto& entry : catalogue_) {
        // Purchases from other levels are kept; only records equal to the current level go back to
        // 0.
        if (getBoughtLevel(entry.first) == level) setBoughtLevel(entry.first, 0);
    }
}

void KUpgradesHandler::recordAllBought() {
    // One level back makes the strict test in isUpgradeActive succeed at once: at level 5 each
    // record becomes 4.
    const int level = currentLevel() - 1;
    for (const auto& entry : catalogue_) setBoughtLevel(entry.first, level);
}

TVec2 KUpgradesHandler::getUpgradePlant(const std::shared_ptr<KUpgrade>& upgrade) {
    if (upgrade) {
        for (int i = 0; i < KUpgrade::kPlantKinds; ++i) {
            // Only the first non-zero goal in plant-kind order counts. A "tomato" goal of 20 gives
            // (2, 20), and later plants are ignored.
            if (upgrade->plantGoal[i] != 0) return TVec2(float(i), float(upgrade->plantGoal[i]));
        }
    }
    return TVec2(-1, 1);
}

int KUpgradesHandler::getRemainingHarvest(const std::shared_ptr<KUpgrade>& upgrade) const {
    if (!upgrade) return 0;
    const TVec2 goal = getUpgradePlant(upgrade);
    const int kind = int(goal.x), count = int(goal.y);
    if (kind <= -1 || count <= 0) return 0;
    const std::shared_ptr<KUpgradeStage> stage = stage_.lock();
    const std::shared_ptr<KGameData> data = stage ? stage->getGameData() : nullptr;
    // Without game data nothing counts as harvested, so the whole goal remains. With a goal of 30,
    // a harvest of 12 leaves 18 and one of 35 leaves 0.
    const int harvested = data ? data->getTotalHarvest(kind) : 0;
    return count > harvested ? count - harvested : 0;
}

bool KUpgradesHandler::hasRemainingHarvest(const std::shared_ptr<KUpgrade>& upgrade) const {
    return getRemainingHarvest(upgrade) > 0;
}

std::shared_ptr<KUpgrade> KUpgradesHandler::findUpgradeGoal(int plantKind) const {
    const int level = currentLevel();
    std::shared_ptr<KUpgrade> best;
    int bestRemaining = 0;
    for (const auto& entry : catalogue_) {
        const std::shared_ptr<KUpgrade>& upgrade = entry.second;
        if (int(getUpgradePlant(upgrade).x) != plantKind) continue;
        const int remaining = getRemainingHarvest(upgrade);
        // Goals already met and upgrades not offered until a later level are passed over. Upgrades
        // without a plant goal also fall out here, as their remainder is 0.
        if (remaining <= 0 || upgrade->startOnlevel > level) continue;
        // The strict comparison keeps the first in catalogue order when two goals are equally
        // near.
        if (!best || remaining < bestRemaining) {
            best = upgrade;
            bestRemaining = remaining;
        }
    }
    return best;
}

bool KUpgradesHandler::isNewlyUnlocked(const str& name) const {
    const std::shared_ptr<KUpgrade> upgrade = findUpgrade(name);
    if (!upgrade) return false;
    const int level = currentLevel();
    // Holds for one level only: the level after the recorded unblocking, or the first level of
    // offer. An unblocked level of 4 makes it true at level 5, provided no harvest is left to do.
    return (getUnblockedLevel(name) + 1 == level || upgrade->startOnlevel == level) &&
           !hasRemainingHarvest(upgrade);
}

str KUpgradesHandler::getUpgradeImageName(const std::shared_ptr<KUpgrade>& upgrade) {
    if (!upgrade) return str();
    if (const auto object = std::dynamic_pointer_cast<KUpgradeObject>(upgrade)) {
        if (object->id.IsNotEmpty()) return object->id;
    }
    return upgrade->name;
}

std::shared_ptr<KUpgrade> KUpgradesHandler::findObjectUpgrade(const str& id) const {
    for (const auto& entry : catalogue_) {
        const auto object = std::dynamic_pointer_cast<KUpgradeObject>(entry.second);
        // Only the id attribute is compared, so an object upgrade that relies on its name instead
        // is not found by that name.
        if (object && object->id == id) return object;
    }
    return nullptr;
}

KUpgradesHandler::UpgradeList KUpgradesHandler::getShopUpgrades(int kind) const {
    UpgradeList list;
    const int level = currentLevel();
    // These three have fixed places in the list and are inserted by the length tests below, so the
    // normal path must leave them out or they would appear twice.
    const auto special = [](const str& name) {
        return name == "speed1" || name == "speed2" || name == "grass_stone";
    };
    for (const auto& entry : catalogue_) {
        const std::shared_ptr<KUpgrade>& upgrade = entry.second;
        // The kind value kOther asks for every kind. An active upgrade stays on offer only when it
        // is repeatable.
        const bool qualifies = (upgrade->kind == kind || kind == KUpgrade::kOther) &&
                               (!isUpgradeActive(upgrade->name) || upgrade->repeatable) &&
                               isPrerequisiteActive(upgrade) && upgrade->startOnlevel <= level;
        if (!qualifies) continue;
        // The length before this entry decides the insertion: at 1, "grass_stone" becomes second,
        // and at 5, a speed upgrade becomes sixth, each ahead of the current entry. This happens
        // only when another qualifying entry arrives, so a list that ends with five entries gets
        // no speed upgrade.
        const size_t n = list.size();
        const std::shared_ptr<KUpgrade> speed1 = findUpgrade("speed1");
        const std::shared_ptr<KUpgrade> grass = findUpgrade("grass_stone");
        if (n == 5 && speed1 && !isUpgradeActive("speed1")) {
            if (!isUpgradeActive("speed2")) {
                const std::shared_ptr<KUpgrade> speed2 = findUpgrade("speed2");
                // With neither speed upgrade active, "speed2" takes the place if its prerequisite
                // is met or it has none; otherwise "speed1" does.
                list.push_back(speed2 && isPrerequisiteActive(speed2) ? speed2 : speed1);
            }
        } else if (n == 1 && grass && !isUpgradeActive("grass_stone")) {
            list.push_back(grass);
        }
        if (!special(upgrade->name)) list.push_back(upgrade);
    }
    return list;
}

std::shared_ptr<KHudUpgrade> KUpgradesHandler::makeHudGoal(
    const std::shared_ptr<KUpgrade>& upgrade) {
    if (!upgrade) return nullptr;
    return std::make_shared<KUpgradeGoal>(std::static_pointer_cast<KUpgradesHandler>(sharedInput()),
                                          upgrade);
}

int KUpgradesHandler::countPendingPurchases(int kind) const {
    int count = 0;
    for (const str& name : pending_) {
        const std::shared_ptr<KUpgrade> upgrade = findUpgrade(name);
        // Queued names that are not in the catalogue are left out, while a name queued twice
        // counts twice.
        if (upgrade && upgrade->kind == kind) ++count;
    }
    return count;
}
