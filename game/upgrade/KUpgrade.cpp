/*
 * Builds the shared part of an upgrade from its XML element and supplies the name and attribute
 * helpers that the derived kinds reuse. The constructor reads each field through the two attribute
 * readers, so a missing attribute becomes a default. A derived constructor runs afterwards and
 * sets its own kind over the parsed one.
 */
#include "game/upgrade/KUpgrade.h"

#include <cstdlib>

using VR50::str;

// The index is the plant kind: the same number picks the plantGoal slot and later the harvest
// total, so reordering these names would shift goals to other plants.
const char* const KUpgrade::kPlantNames[kPlantKinds] = {
    "greengrape", "basil", "tomato",   "eggplant",  "rose",     "peach",  "blueberry",
    "peppers",    "pear",  "greentea", "bluehydra", "cucumber", "garlic", "lemon"};

KUpgrade::KUpgrade(const TiXmlElement& element) {
    name = element.Value() ? element.Value() : "";
    kind = typeFromString(attributeText(element, "type"));
    repeatable = attributeInt(element, "repeat", 0) == 1;
    subtype = attributeText(element, "subtype");
    location = attributeText(element, "location");
    price = attributeInt(element, "price", 0);
    tab = attributeInt(element, "tab", -1);
    startOnlevel = attributeInt(element, "startOnlevel", 0);
    for (int i = 0; i < kPlantKinds; ++i) plantGoal[i] = attributeInt(element, kPlantNames[i], 0);
}

KUpgrade::~KUpgrade() = default;

void KUpgrade::apply(bool) {}

void KUpgrade::revert() {}

int KUpgrade::typeFromString(const str& type) {
    // The order must match the Kind enum, because the index found is returned as the kind.
    static const char* const kKinds[] = {"decoration", "object", "increase", "fengshui", "up_pot"};
    for (int i = 0; i < 5; ++i) {
        if (type == kKinds[i]) return i;
    }
    return kOther;
}

str KUpgrade::makeLocationName(const str& upgradeName, const str& upgradeLocation) {
    return upgradeLocation.IsNotEmpty() ? upgradeLocation : upgradeName + "_loc";
}

str KUpgrade::getLocationName(const std::shared_ptr<KUpgrade>& upgrade) {
    return upgrade ? makeLocationName(upgrade->name, upgrade->location) : str();
}

str KUpgrade::attributeText(const TiXmlElement& element, const char* attribute) {
    const char* text = element.Attribute(attribute);
    return text ? str(text) : str();
}

int KUpgrade::attributeInt(const TiXmlElement& element, const char* attribute, int defaultValue) {
    const char* text = element.Attribute(attribute);
    // Only missing or empty text gives the default. Text that doesn't start with a number goes
    // through atoi and gives 0, so tab="x" yields 0, not -1.
    if (text == nullptr || *text == '\0') return defaultValue;
    return std::atoi(text);
}
