// One purchasable upgrade of a level, made from its element of the level file's "upgrades"
// section: price in tokens, the level it is offered from, its shop tab, an optional plant goal
// (plants of one kind to harvest before it unlocks) and an optional prerequisite upgrade. Its
// kind decides what apply and revert do to the running level; this base (pot upgrades and
// unknown types) does nothing. The fields are read directly by the upgrades handler and the shop.
//
// Always held by a shared pointer. The stage link is set when the upgrade enters the handler's
// catalogue; every effect works on that stage's map. Main thread only.
#pragma once

#include <memory>
#include <string_view>

#include <tinyxml.h>

#include "core/base/str.h"

class KUpgradeStage;

class KUpgrade : public std::enable_shared_from_this<KUpgrade> {
public:
    enum Kind : int {
        kDecoration = 0,
        kObject = 1,
        kIncrease = 2,
        kFengShui = 3,
        kPot = 4,
        kOther = 5,
    };
    static constexpr int kPlantKinds = 14;
    // The plant-goal attributes, by plant kind.
    static const char* const kPlantNames[kPlantKinds];

    explicit KUpgrade(const TiXmlElement& element);
    virtual ~KUpgrade();
    KUpgrade(const KUpgrade&) = delete;
    KUpgrade& operator=(const KUpgrade&) = delete;

    // Puts the effect on the stage's level; preview when the shop shows it as a candidate.
    virtual void apply(bool preview);
    // Takes the effect off again.
    virtual void revert();

    // "decoration" 0, "object" 1, "increase" 2, "fengshui" 3, "up_pot" 4 (exact case), else 5.
    static int typeFromString(const VR50::str& type);
    // The location when not empty, else name + "_loc".
    static VR50::str makeLocationName(const VR50::str& name, const VR50::str& location);
    static VR50::str getLocationName(const std::shared_ptr<KUpgrade>& upgrade);
    std::shared_ptr<KUpgrade> getSelf() { return shared_from_this(); }

    bool repeatable = false;  // "repeat" exactly 1
    int kind = kOther;
    VR50::str subtype;
    VR50::str name;  // the element's tag: the catalogue and profile key
    VR50::str location;
    int price = 0;
    int tab = -1;
    int startOnlevel = 0;
    int plantGoal[kPlantKinds] = {};
    std::weak_ptr<KUpgrade> prerequisite;
    std::weak_ptr<KUpgradeStage> stage;
    bool birdHousePlaced = false;

protected:
    static bool contains(const VR50::str& text, const char* part) {
        return text.View().find(part) != std::string_view::npos;
    }
    // Missing or empty attributes give the default.
    static VR50::str attributeText(const TiXmlElement& element, const char* name);
    static int attributeInt(const TiXmlElement& element, const char* name, int defaultValue);
};
