// An upgrade that switches every feng-shui zone of the level on and shows the zones; revert
// switches them off and hides them.
#pragma once

#include "game/upgrade/KUpgrade.h"

class KUpgradeFengShui : public KUpgrade {
public:
    explicit KUpgradeFengShui(const TiXmlElement& element);

    void apply(bool preview) override;
    void revert() override;
};
