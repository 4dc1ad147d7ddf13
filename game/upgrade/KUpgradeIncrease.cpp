/*
 * Writes a value into a game variable and swaps the pictures of the beverage, anti-ant or
 * anti-caterpillar station. Apply picks the station by looking for a word in the upgrade's name,
 * while revert looks for it in the location name. Both get the stations from the map's object
 * factory, reached through the weak stage link, and leave them alone when a step of that path is
 * missing. Revert sets plain images but does not touch the variable.
 */
#include "game/upgrade/KUpgradeIncrease.h"

#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/upgrade/KUpgradeStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

// A non-null result implies a non-null owner, which is why the callers use the owner without a
// check of its own once they have the factory.
std::shared_ptr<KLoaderMapObjects> FactoryOf(const std::shared_ptr<KUpgradeStage>& owner) {
    const std::shared_ptr<KMap> map = owner ? owner->getMap() : nullptr;
    return map ? map->getLoaderMapObjects() : nullptr;
}

// A station's second picture, made from the image and given the alpha.
void SetSecondImage(const std::shared_ptr<KMapObjectGrab>& station, const char* image,
                    float alpha) {
    const std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(image);
    // When the image can't be made, the station keeps the second picture it already had.
    if (!sprite) return;
    sprite->setAlpha(alpha);
    station->setHighlightSprite(sprite);
}

}  // namespace

KUpgradeIncrease::KUpgradeIncrease(const TiXmlElement& element) : KUpgrade(element) {
    kind = kIncrease;
    nameVar = attributeText(element, "nameVar");
    increase = attributeInt(element, "increase", 0);
}

void KUpgradeIncrease::apply(bool preview) {
    // These are substring tests, so a name such as "beverage2" counts as a beverage upgrade. The
    // spelling "anticatterpilard" is the key and differs from some image names below; changing it
    // in one place would break the match.
    const bool beverage = contains(name, "beverage");
    const bool antiAnt = contains(name, "antiant");
    const bool antiCaterpillar = contains(name, "anticatterpilard");
    // A preview of an upgrade without a station stops here, before the variable is written.
    if (preview && !beverage && !antiAnt && !antiCaterpillar) return;
    // The value is stored as text and replaces the old one instead of being added to it: an
    // increase of 3 stores "3" however often it is applied. This comes before the stage lookup, so
    // the variable is set even when there is no map.
    if (nameVar.IsNotEmpty()) {
        KGameGlobal::getInstance()->setValue(nameVar, str::Format("%d", increase));
    }
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KLoaderMapObjects> factory = FactoryOf(owner);
    if (!factory) return;
    const int venue = owner->getCurrentVenue();
    if (beverage) {
        if (const std::shared_ptr<KMapObjectGrab> station = factory->getBeverage()) {
            station->setImage("editor/upgrade/beverage2");
            SetSecondImage(station, "editor/upgrade/beverage2empty", 1.0f);
            // Venue 2 gives the spec "v2beverage_2"; revert uses the endings _1 and _0 for the
            // plain station.
            station->applySpec(str::Format("v%dbeverage_2", venue));
            station->setCarriedImage("playermaren/carryingitems/beverage2");
            station->setOverlayImage("editor/upgrade/beverage2_h", TVec2(0, 0));
        }
    } else if (antiAnt) {
        if (const std::shared_ptr<KMapObjectGrab> station = factory->getAntiAnt()) {
            station->setImage("editor/upgrade/antiant");
            station->setOverlayImage("editor/upgrade/antiant_h", TVec2(0, 0));
            station->setCarriedImage("playermaren/carryingitems/antiant2");
            SetSecondImage(station, "editor/upgrade/antiant", 0.5f);
        }
    } else if (antiCaterpillar) {
        if (const std::shared_ptr<KMapObjectGrab> station = factory->getAntiCaterpillar()) {
            station->setImage("editor/upgrade/anticaterpillar");
            station->setCarriedImage("playermaren/carryingitems/anticatterpilard2");
            station->setOverlayImage("editor/upgrade/anticaterpillar", TVec2(0, 0));
            SetSecondImage(station, "editor/upgrade/anticat", 0.5f);
        }
    }
}

void KUpgradeIncrease::revert() {
    const std::shared_ptr<KUpgradeStage> owner = stage.lock();
    const std::shared_ptr<KLoaderMapObjects> factory = FactoryOf(owner);
    if (!factory) return;
    // An empty location falls back to the name plus "_loc", so an upgrade named "beverage2"
    // without one is still recognised here. getSelf needs the upgrade to be owned by a shared
    // pointer, otherwise shared_from_this throws.
    const str where = getLocationName(getSelf());
    const int venue = owner->getCurrentVenue();
    if (contains(where, "beverage")) {
        if (const std::shared_ptr<KMapObjectGrab> station = factory->getBeverage()) {
            station->setImage("mapitems/beverage");
            SetSecondImage(station, "mapitems/beverage_empty", 1.0f);
            station->setCarriedImage("playermaren/carryingitems/beverage");
            // Only a location of exactly "beverage2" selects ending 1. In venue 2 that gives
            // "v2beverage_1", while "beverage2_loc" gives "v2beverage_0".
            station->applySpec(str::Format("v%dbeverage_%d", venue, where == "beverage2" ? 1 : 0));
            station->setOverlayImage("mapitems/beverage_h", TVec2(0, 0));
        }
    } else if (contains(where, "antiant")) {
        if (const std::shared_ptr<KMapObjectGrab> station = factory->getAntiAnt()) {
            station->setImage("mapitems/antiant");
            station->setCarriedImage("playermaren/carryingitems/antiant");
            station->setOverlayImage("mapitems/antiant_h", TVec2(0, 0));
            SetSecondImage(station, "mapitems/antiant", 0.5f);
        }
    } else if (contains(where, "anticatterpilard")) {
        if (const std::shared_ptr<KMapObjectGrab> station = factory->getAntiCaterpillar()) {
            station->setImage("mapitems/anticatterpilard");
            station->setCarriedImage("playermaren/carryingitems/anticatterpilard");
            station->setOverlayImage("mapitems/anticatterpilard", TVec2(0, 0));
        }
    }
}
