// The level's upgrade catalogue and what it decides: which upgrades are active in the level being
// played (bought at an earlier level of the same venue; "beverage" from level 7 on), putting their
// effects on the level, the purchases recorded in the player's profile ("upgrade<venue>_<name>"
// holds the level of the purchase), the shop's list, and the plant goal between the player and an
// upgrade, which the HUD shows as an upgrade goal paper.
//
// The stage makes a new handler at every level start, adds it as a child and calls
// setupEconomy; the level loader fills the catalogue; purchases queued in the shop are recorded
// when the level's data is saved. Always held by a shared pointer; main thread only.
#pragma once

#include <list>
#include <map>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KHudUpgrade;
class KUpgrade;
class KUpgradeStage;

class KUpgradesHandler : public KEntityInput {
public:
    using UpgradeList = std::list<std::shared_ptr<KUpgrade>>;
    // Levels from which "beverage" counts as active without a purchase.
    static constexpr int kFreeBeverageAfterLevel = 6;

    KUpgradesHandler();
    ~KUpgradesHandler() override;

    // Takes the input parent as the stage, then applies the active upgrades.
    void setupEconomy();
    // The first upgrade of a name stays; both get the handler's stage.
    void addUpgrade(const std::shared_ptr<KUpgrade>& upgrade);
    // Empty for a name the catalogue does not hold.
    std::shared_ptr<KUpgrade> findUpgrade(const VR50::str& name) const;
    const std::map<VR50::str, std::shared_ptr<KUpgrade>>& getCatalogue() const {
        return catalogue_;
    }

    static VR50::str makeBoughtKey(int venue, const VR50::str& name);
    static VR50::str makeUnblockedKey(int venue, const VR50::str& name);
    // 0: not bought in the current venue.
    int getBoughtLevel(const VR50::str& name) const;
    // Level -1 stands for the current level.
    void setBoughtLevel(const VR50::str& name, int level);
    int getUnblockedLevel(const VR50::str& name) const;

    bool isUpgradeActive(const VR50::str& name) const;
    bool isPrerequisiteActive(const std::shared_ptr<KUpgrade>& upgrade) const;
    void applyActiveUpgrades();
    // The shop's preview of a picked upgrade, and a purchase's effect for good.
    void applyOn(const std::shared_ptr<KUpgrade>& upgrade);
    void applyOff(const std::shared_ptr<KUpgrade>& upgrade);

    void addPendingPurchase(const VR50::str& name);
    // Records the pending purchases at the current level, after forgetting what an earlier
    // attempt of this level recorded; committing again records the same, once.
    void commitPendingPurchases();
    void clearCurrentLevelPurchases();
    // Every upgrade as bought at the level before the current one (a developer key).
    void recordAllBought();
    const std::list<VR50::str>& getPendingPurchases() const { return pending_; }
    // Queued purchases of upgrades of the kind, each purchase counted.
    int countPendingPurchases(int kind) const;

    // (plant kind, count) of the first plant kind the goal names; (-1, 1) without a goal.
    static VR50::TVec2 getUpgradePlant(const std::shared_ptr<KUpgrade>& upgrade);
    // Plants of the goal's kind still to harvest, never below 0.
    int getRemainingHarvest(const std::shared_ptr<KUpgrade>& upgrade) const;
    bool hasRemainingHarvest(const std::shared_ptr<KUpgrade>& upgrade) const;
    // The upgrade offered by now whose plant goal of that kind is nearest; empty when none.
    std::shared_ptr<KUpgrade> findUpgradeGoal(int plantKind) const;
    bool isNewlyUnlocked(const VR50::str& name) const;
    // An object upgrade's id, else its name.
    static VR50::str getUpgradeImageName(const std::shared_ptr<KUpgrade>& upgrade);
    std::shared_ptr<KUpgrade> findObjectUpgrade(const VR50::str& id) const;
    // What the shop offers now for a kind (0 to 4), or for every kind with 5.
    UpgradeList getShopUpgrades(int kind) const;

    // The upgrade as its HUD goal paper shows it; it asks this handler while the handler lives.
    std::shared_ptr<KHudUpgrade> makeHudGoal(const std::shared_ptr<KUpgrade>& upgrade);

private:
    int currentLevel() const;
    int currentVenue() const;

    std::map<VR50::str, std::shared_ptr<KUpgrade>> catalogue_;
    std::list<VR50::str> pending_;
    std::weak_ptr<KUpgradeStage> stage_;
};
