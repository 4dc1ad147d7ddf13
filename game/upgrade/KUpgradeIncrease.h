// An upgrade that sets a game variable to a value and, for the beverage station and the anti-pest
// stations, gives the station its improved look (and its plain look back when reverted). The
// variable is not reset by revert. In preview only the stations' upgrades act.
#pragma once

#include "game/upgrade/KUpgrade.h"

class KUpgradeIncrease : public KUpgrade {
public:
    explicit KUpgradeIncrease(const TiXmlElement& element);

    void apply(bool preview) override;
    void revert() override;

    VR50::str nameVar;
    int increase = 0;
};
