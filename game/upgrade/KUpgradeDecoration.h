// An upgrade that puts pictures on the map's decoration layer (the baked scenery): one record per
// picture with its depth, its image inside "map/venue<N>/upgrades/" and its placement name.
// Applying bakes the scenery again; a picture placed at a "tire" or "fence" location takes the
// venue's plain tire or fence away, and reverting puts it back.
#pragma once

#include <memory>
#include <vector>

#include "game/upgrade/KUpgrade.h"

struct assetUpgradeData {
    int z = 0;
    VR50::str asset;
    VR50::str location;
};

class KUpgradeDecoration : public KUpgrade {
public:
    // Reads the "assets" child's records, then the element's own "assetName".
    explicit KUpgradeDecoration(const TiXmlElement& element);

    void apply(bool preview) override;
    void revert() override;

    // The record's location when not empty, else its asset + "_loc".
    static VR50::str getAssetLocationName(const assetUpgradeData& record);

    std::vector<std::shared_ptr<assetUpgradeData>> assets;
};
