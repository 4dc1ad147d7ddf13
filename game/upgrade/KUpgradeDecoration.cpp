/*
 * Places an upgrade's pictures on the map's scenery layer and takes them off again. The
 * constructor gathers the records, and both apply and revert walk them, deriving the same child
 * name from each record, which is how revert finds what apply added. Both reach the layer through
 * the weak stage link and do nothing when the stage, map or layer is missing. After changing
 * children they have the map rebuild its scenery.
 */
#include "game/upgrade/KUpgradeDecoration.h"

#include "core/base/Log.h"
#include "game/garden/KMap.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/upgrade/KUpgradeStage.h"

using VR50::str;

namespace {

constexpr int kPlainPieceDepth = -70;

}  // namespace

KUpgradeDecoration::KUpgradeDecoration(const TiXmlElement& element) : KUpgrade(element) {
    kind = kDecoration;
    // Each child element counts as a record, whatever its tag; its text is the picture name, empty
    // when it has none.
    if (const TiXmlElement* list = element.FirstChildElement("assets")) {
        for (const TiXmlElement* entry = list->FirstChildElement(); entry;
             entry = entry->NextSiblingElement()) {
            auto record = std::make_shared<assetUpgradeData>();
            record->asset = entry->GetText() ? str(entry->GetText()) : str();
            record->z = attributeInt(*entry, "z", 0);
            record->location = attributeText(*entry, "location");
            assets.push_back(std::move(record));
        }
    }
    const str own = attributeText(element, "assetName");
    if (own.IsNotEmpty()) {
        auto record = std::make_shared<assetUpgradeData>();
        record->asset = own;
        record->z = attributeInt(element, "z", 0);
        record->location = attributeText(element, "location");
        assets.push_back(std::move(record));
    }
}

str KUpgradeDecoration::getAssetLocationName(const assetUpgradeData& record) {
    // This is the child's name on the layer as well as its placement spec, so apply and revert
    // must both take it from here. An asset "bench" without a location becomes "bench_loc".
    return record.location.IsNotEmpty() ? record.location : record.asset + "_loc";
}

void KUpgradeDecoration::apply(bool preview) {
    // Removes pictures from an earlier apply first, so that applying a preview and then the
    // purchase doesn't stack two copies.
    revert();
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KMap> map = owner ? owner->getMap() : nullptr;
    const std::shared_ptr<KGameSprite> layer = map ? map->getSceneryRoot() : nullptr;
    if (!layer) return;
    // The owner can be used unchecked here, since a layer is found only through a live stage.
    // Venue 2 gives "map/venue2/upgrades/".
    const str folder = str::Format("map/venue%d/upgrades/", owner->getCurrentVenue());
    for (const auto& record : assets) {
        const std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(folder + record->asset);
        if (!sprite) {
            VR50::LogWarning("Upgrade \"%s\": no picture \"%s\"", name.c_str(),
                             (folder + record->asset).c_str());
            // A missing picture skips only its own record, and the plain tire or fence stays
            // because its removal comes further down.
            continue;
        }
        const str where = getAssetLocationName(*record);
        layer->addChildNamed(sprite, where, record->z);
        sprite->applySpec(where);
        if (contains(where, "tire")) {
            layer->removeChildByName("backtire");
        } else if (contains(where, "fence")) {
            layer->removeChildByName("Afence");
        }
        if (preview) sprite->setAlpha(1.0f);
    }
    map->rebuildScenery();
}

void KUpgradeDecoration::revert() {
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KMap> map = owner ? owner->getMap() : nullptr;
    const std::shared_ptr<KGameSprite> layer = map ? map->getSceneryRoot() : nullptr;
    if (!layer) return;
    for (const auto& record : assets) {
        const str where = getAssetLocationName(*record);
        const std::shared_ptr<KEntityDisplay> placed = layer->findChild(where, -1);
        // Without a placed picture the plain piece was not taken away by this record, so nothing
        // is put back. The second test keeps the layer itself from being removed.
        if (!placed || placed == layer) continue;
        if (const std::shared_ptr<KEntityDisplay> parent = placed->getParent()) {
            parent->removeChild(placed);
        }
        const char* plain = contains(where, "tire")    ? "map/venue2/tire1"
                            : contains(where, "fence") ? "map/venue2/fence"
                                                       : nullptr;
        if (plain == nullptr) continue;
        std::shared_ptr<KGameSprite> piece = CreateSpriteFromAsset(plain);
        // An empty sprite stands in when the image can't be made, so the layer still has a child
        // under the plain piece's name.
        if (!piece) piece = std::make_shared<KGameSprite>();
        layer->addChildNamed(piece, contains(where, "tire") ? "backtire" : "Afence",
                             kPlainPieceDepth);
    }
    map->rebuildScenery();
}
