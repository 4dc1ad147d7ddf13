// The factory's station creators: the objects the gardener takes an item into her hands from.
#include "core/base/str.h"
#include "game/core/KGameGlobal.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
// When the placement record is applied relative to setting the position and adding to the map.
enum class Order {
    kRecordThenPosition,  // the given position wins over the record's
    kPositionThenRecord,  // a record moves the object before it is added
    kAddThenRecord,       // a record moves the object after its depth was taken
};
// How the display depth is found. kSortPlus10 lifts the station above its own sort depth, so 40
// becomes 50. kPositionY uses the vertical position cut to a whole number, so 212.7 becomes 212.
enum class Depth { kSort, kSortPlus10, kPositionY };
// Highlight picture: none, the map picture at half alpha, or a picture of its own.
enum class Highlight { kNone, kHalfAlpha, kImage };

constexpr float kHalfAlpha = 0.5f;
}  // namespace

// The fixed data of one station, read by buildStation. The recipes are filled in by position, so a
// field added or moved here shifts the values in each of them. The strings are borrowed pointers
// to literals, and a null one switches its step off.
struct KLoaderMapObjects::StationRecipe {
    // Besides naming the item, it decides whether cells are blocked: buildStation leaves them open
    // for kItemSoil.
    int type;
    // Also the source of the highlight when that is kHalfAlpha, so such a station needs no second
    // picture.
    const char* image;
    // Used by the creators when they make the object; buildStation does not read it.
    const char* carried;
    const char* overlay;  // nullptr: no overlay, no pulse on request
    Order order;
    Depth depth;
    // False leaves the uses as the object itself has them, and the uses field is then not read.
    bool setUses;
    int uses;
    Highlight highlight;
    // Read only with Highlight::kImage, where it must not be null.
    const char* highlightImage;
    // Applied right after the stand index (refill key, return sound).
    const char* restoreKey;
    const char* returnSound;
};

// Expects a station fresh from MakeStation and does the rest in a fixed order. Creators that need
// a special click area, stand rectangle or stand point set it after this call, so that their
// values come last.
void KLoaderMapObjects::buildStation(const std::shared_ptr<KMapObjectGrab>& station,
                                     const StationRecipe& recipe, VR50::TVec2 position,
                                     const VR50::str& placementName, int standIndex) {
    int depth = 0;
    // Computes the depth at the moment it is called, not when it is defined. Each order below
    // calls it at its own point, and that decides whether the record's position counts.
    const auto depthNow = [&] {
        switch (recipe.depth) {
            case Depth::kSort:
                return station->getSortDepth();
            case Depth::kSortPlus10:
                return station->getSortDepth() + 10;
            case Depth::kPositionY:
                return int(station->getPosition().y);
        }
        // Reached only by a value outside the enum. It gives the lambda a result on every path.
        return 0;
    };
    // Suppose the caller gives y 200 and the record moves the object to y 300. With
    // kRecordThenPosition the station ends at 200 with a depth for 200, with kPositionThenRecord
    // at 300 with a depth for 300, and with kAddThenRecord at 300 with a depth still taken at 200.
    switch (recipe.order) {
        case Order::kRecordThenPosition:
            station->applySpec(placementName);
            station->setPosition(position);
            depth = depthNow();
            addToMap(station, depth);
            break;
        case Order::kPositionThenRecord:
            station->setPosition(position);
            station->applySpec(placementName);
            depth = depthNow();
            addToMap(station, depth);
            break;
        case Order::kAddThenRecord:
            station->setPosition(position);
            depth = depthNow();
            addToMap(station, depth);
            station->applySpec(placementName);
            break;
    }
    // Comes after the switch because in each order the station must be positioned, have its record
    // and be handed to the map before its set-up runs.
    station->setup();
    // The obstacle rectangle is read after the set-up, when position and record are final, so the
    // blocked cells match where the station really stands.
    if (recipe.type != kItemSoil) station->blockMapCells(station->getObstacleRect());
    station->setStandPos(standIndex);
    if (recipe.restoreKey) station->setRestoreTimeKey(recipe.restoreKey);
    if (recipe.returnSound) station->setReturnSound(recipe.returnSound);
    // One field drives both steps: a station without an overlay picture does not pulse when its
    // item is asked for.
    if (recipe.overlay) {
        station->setOverlayImage(recipe.overlay, VR50::TVec2(0.0f, 0.0f));
        station->setPulseOnRequest(true);
    }
    if (recipe.setUses) station->setItemUses(recipe.uses);
    station->setReturnable(true);
    if (recipe.highlight == Highlight::kHalfAlpha) {
        // Made from the same path as the map picture and then faded, which spares a separate
        // highlight image.
        std::shared_ptr<KGameSprite> half = KMapObject::makePicture(recipe.image);
        half->setAlpha(kHalfAlpha);
        station->setHighlightSprite(half);
    } else if (recipe.highlight == Highlight::kImage) {
        station->setHighlightSprite(KMapObject::makePicture(recipe.highlightImage));
    }
    // Left for last, so the overlay, pulse, uses and highlight are all in place when the request
    // is made.
    station->createRequest();
}

namespace {
// Creates the object only. It has no position and is on no map until buildStation, or a creator
// that does those steps by hand, has run.
std::shared_ptr<KMapObjectGrab> MakeStation(int type, const char* image, const char* carried) {
    return std::make_shared<KMapObjectGrab>(type, -1, image, carried);
}
}  // namespace

// The recipe is a local static, built on the first call and shared by later ones, which works
// because it holds nothing that depends on the arguments. The given position wins over the
// record's, and the variant is ignored.
std::shared_ptr<KMapObject> KLoaderMapObjects::createPerfume(VR50::TVec2 position,
                                                             VR50::str placementName,
                                                             int standIndex, int) {
    static const StationRecipe kRecipe{kItemPerfume,
                                       "mapitems/perfume",
                                       "playermaren/carryingitems/perfume",
                                       "mapitems/perfume_h",
                                       Order::kRecordThenPosition,
                                       Depth::kSort,
                                       true,
                                       -1,
                                       Highlight::kHalfAlpha,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    return station;
}

// Here the placement record may move the station away from the given position, and the depth
// follows it. The highlight is a picture of its own instead of a faded copy.
std::shared_ptr<KMapObject> KLoaderMapObjects::createCloths(VR50::TVec2 position,
                                                            VR50::str placementName, int standIndex,
                                                            int) {
    static const StationRecipe kRecipe{kItemCloth,
                                       "mapitems/cloth",
                                       "playermaren/carryingitems/cloth",
                                       "mapitems/cloth_h",
                                       Order::kPositionThenRecord,
                                       Depth::kSort,
                                       true,
                                       -1,
                                       Highlight::kImage,
                                       "mapitems/cloth2",
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    // Replaces the clickable area after the shared steps, so the set-up has already run and this
    // rectangle is the later one.
    station->setClickRect(-12, 60, 70, 150);
    return station;
}

// The record may move the ice before its depth is taken. Nothing is adjusted after the shared
// steps, so the recipe alone describes this station.
std::shared_ptr<KMapObject> KLoaderMapObjects::createIce(VR50::TVec2 position,
                                                         VR50::str placementName, int standIndex,
                                                         int) {
    static const StationRecipe kRecipe{kItemIce,
                                       "mapitems/ice",
                                       "playermaren/carryingitems/ice",
                                       "mapitems/ice_h",
                                       Order::kPositionThenRecord,
                                       Depth::kSort,
                                       true,
                                       -1,
                                       Highlight::kHalfAlpha,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    return station;
}

// Draws 10 above its sort depth, so it comes out over a neighbour whose depth is less than 10
// higher. The given position wins over the record's.
std::shared_ptr<KMapObject> KLoaderMapObjects::createVaporizer(VR50::TVec2 position,
                                                               VR50::str placementName,
                                                               int standIndex, int) {
    static const StationRecipe kRecipe{kItemVaporizer,
                                       "mapitems/vaporizer",
                                       "playermaren/carryingitems/vaporizer",
                                       "mapitems/vaporizer_h",
                                       Order::kRecordThenPosition,
                                       Depth::kSortPlus10,
                                       true,
                                       -1,
                                       Highlight::kHalfAlpha,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    return station;
}

// The plain case: the given position wins, the depth is the sort depth, and the highlight is the
// faded map picture.
std::shared_ptr<KMapObject> KLoaderMapObjects::createWater(VR50::TVec2 position,
                                                           VR50::str placementName, int standIndex,
                                                           int) {
    static const StationRecipe kRecipe{kItemWater,
                                       "mapitems/water",
                                       "playermaren/carryingitems/water",
                                       "mapitems/water_h",
                                       Order::kRecordThenPosition,
                                       Depth::kSort,
                                       true,
                                       -1,
                                       Highlight::kHalfAlpha,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    return station;
}

// Uses the raised depth, like the vaporizer, and changes how clicks are tested once the station is
// built.
std::shared_ptr<KMapObject> KLoaderMapObjects::createScissors(VR50::TVec2 position,
                                                              VR50::str placementName,
                                                              int standIndex, int) {
    static const StationRecipe kRecipe{kItemScissors,
                                       "mapitems/scissors",
                                       "playermaren/carryingitems/scissors",
                                       "mapitems/scissors_h",
                                       Order::kRecordThenPosition,
                                       Depth::kSortPlus10,
                                       true,
                                       -1,
                                       Highlight::kHalfAlpha,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    // Thin blades: every pixel of the picture's box counts as a hit.
    station->setHitAlphaThreshold(-1);
    return station;
}

// The recipe has neither overlay nor highlight, so this station gets no pulse on request and no
// highlight sprite. The record may move it.
std::shared_ptr<KMapObject> KLoaderMapObjects::createShovel(VR50::TVec2 position,
                                                            VR50::str placementName, int standIndex,
                                                            int) {
    static const StationRecipe kRecipe{kItemShovel,
                                       "mapitems/shovel",
                                       "playermaren/carryingitems/shovel",
                                       nullptr,
                                       Order::kPositionThenRecord,
                                       Depth::kSort,
                                       true,
                                       -1,
                                       Highlight::kNone,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    return station;
}

// The depth comes straight from the vertical position instead of the sort depth. As the given
// position is set after the record, a y of 215.9 gives depth 215 whatever the record says. There
// is no overlay, so no pulse on request either.
std::shared_ptr<KMapObject> KLoaderMapObjects::createFertilizer(VR50::TVec2 position,
                                                                VR50::str placementName,
                                                                int standIndex, int) {
    static const StationRecipe kRecipe{kItemFertilizer,
                                       "mapitems/fertilizer",
                                       "playermaren/carryingitems/fertilizer",
                                       nullptr,
                                       Order::kRecordThenPosition,
                                       Depth::kPositionY,
                                       true,
                                       -1,
                                       Highlight::kHalfAlpha,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    // The venues' layouts put the gardener beside the sack in some venues.
    const int venue = currentVenue();
    // Overrides the stand index that buildStation took from the caller. In the venues not named
    // here the caller's index stays.
    if (venue == 2) {
        station->setStandPos(1);
        // The index must be the one chosen on the line before, or the gardener would use a stand
        // point that was not moved.
        station->placeStandPoint(1, VR50::TVec2(-5.0f, -5.0f));
    } else if (venue == 4 || venue == 5) {
        station->setStandPos(0);
        station->placeStandPoint(0, VR50::TVec2(0.0f, 1.0f));
    }
    // Applies in every venue, also where the stand point was left alone.
    station->setStandRect(0, 0, 1, 1);
    return station;
}

// Follows kAddThenRecord by hand: the depth is taken at the given position, then the record may
// move the station. The map cells are not blocked and no highlight is set. The caller's stand
// index and variant are ignored.
std::shared_ptr<KMapObject> KLoaderMapObjects::createSoilStation(VR50::TVec2 position,
                                                                 VR50::str placementName, int,
                                                                 int) {
    auto station = MakeStation(kItemSoil, "mapitems/soil", "playermaren/carryingitems/soil");
    // Built by hand: the stand rectangle changes right after the set-up, and the stand index is
    // fixed whatever the caller asks for.
    station->setPosition(position);
    addToMap(station, station->getSortDepth());
    station->applySpec(placementName);
    station->setup();
    // Read after the record and the set-up, so the change below starts from the rectangle they
    // left.
    const VR50::TRect saved = station->getSavedStandRect();
    // Drops the top row of the stand area: left 0, top 0, right 2, bottom 3 becomes 0, 1, 2, 3.
    station->setStandRect(saved.left, saved.top + 1, saved.right, saved.bottom);
    // The stand point moved on the next line has to carry the same index, 2.
    station->setStandPos(2);
    station->placeStandPoint(2, VR50::TVec2(2.0f, 0.0f));
    station->setOverlayImage("mapitems/soil_h", VR50::TVec2(0.0f, 0.0f));
    station->setPulseOnRequest(true);
    station->setItemUses(-1);
    station->setReturnable(true);
    station->createRequest();
    return station;
}

// The one recipe with setUses false, so the object keeps its own number of uses. The record may
// move the station before its depth is taken.
std::shared_ptr<KMapObject> KLoaderMapObjects::createHeadphoneStation(VR50::TVec2 position,
                                                                      VR50::str placementName,
                                                                      int standIndex, int) {
    static const StationRecipe kRecipe{kItemHeadphoneStation,
                                       "mapitems/headphonestation0",
                                       "playermaren/carryingitems/headphone",
                                       "mapitems/headphonestation0_h",
                                       Order::kPositionThenRecord,
                                       Depth::kSort,
                                       false,
                                       -1,
                                       Highlight::kImage,
                                       "mapitems/headphonestation1",
                                       nullptr,
                                       nullptr};
    auto station = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    buildStation(station, kRecipe, position, placementName, standIndex);
    // This and the click area are set after the shared steps, so buildStation has no say in them.
    station->setGroupHighlight(false);
    station->setClickRect(0, 0, 70, 70);
    return station;
}

// Makes the spray on the first call and hands back the same object afterwards. Later calls ignore
// their position, placement name and stand index, so the first placement counts.
std::shared_ptr<KMapObject> KLoaderMapObjects::createAntiAnt(VR50::TVec2 position,
                                                             VR50::str placementName,
                                                             int standIndex, int) {
    if (antiAnt_) return antiAnt_;
    // Decided once: a later change of the global value leaves the spray as it is.
    const int type =
        KGameGlobal::getInt("antibug_mixed", 0) == 1 ? kItemAntiBugMixed : kItemAntiAnt;
    // Not static like the other recipes, because its type depends on the global value read above.
    // A static one would carry the first factory's choice over to later factories.
    const StationRecipe recipe{type,
                               "mapitems/antiant",
                               "playermaren/carryingitems/antiant",
                               "mapitems/antiant_h",
                               Order::kRecordThenPosition,
                               Depth::kSortPlus10,
                               true,
                               -1,
                               Highlight::kHalfAlpha,
                               nullptr,
                               nullptr,
                               nullptr};
    antiAnt_ = MakeStation(recipe.type, recipe.image, recipe.carried);
    buildStation(antiAnt_, recipe, position, placementName, standIndex);
    return antiAnt_;
}

// Returns the existing supply while there is one, ignoring the new position and stand index. The
// caller's placement name is never used, since the venue chooses the record.
std::shared_ptr<KMapObject> KLoaderMapObjects::createBeverage(VR50::TVec2 position, VR50::str,
                                                              int standIndex, int) {
    if (beverage_) return beverage_;
    static const StationRecipe kRecipe{kItemBeverage,
                                       "mapitems/beverage",
                                       "playermaren/carryingitems/beverage",
                                       "mapitems/beverage_h",
                                       Order::kPositionThenRecord,
                                       Depth::kSort,
                                       true,
                                       1,
                                       Highlight::kImage,
                                       "mapitems/beverage_empty",
                                       "timeRestoreBeverage",
                                       "audio/sfx/sfx_bevrefill_v2"};
    beverage_ = MakeStation(kRecipe.type, kRecipe.image, kRecipe.carried);
    // Built by hand: placed by its venue's record, known on the map as "beverage", and its
    // refill settings come before the shared steps.
    const VR50::str record = VR50::str::Format("beverage_%d", currentVenue());
    // The position is set before the record, so the venue's record may move the supply: in venue 3
    // that is "beverage_3".
    beverage_->setPosition(position);
    beverage_->applySpec(record);
    // Added by name instead of through addToMap, with depth 0. If the map is gone this step is
    // skipped, but the supply is still set up and kept.
    if (const std::shared_ptr<KMap> map = getMap().lock())
        map->addChildNamed(beverage_, "beverage", 0);
    beverage_->setup();
    // Follows the record and the set-up, as in buildStation, so the cells blocked are those of the
    // final place.
    beverage_->blockMapCells(beverage_->getObstacleRect());
    beverage_->setStandPos(standIndex);
    beverage_->setRestoreTimeKey(kRecipe.restoreKey);
    beverage_->setReturnSound(kRecipe.returnSound);
    beverage_->setOverlayImage(kRecipe.overlay, VR50::TVec2(0.0f, 0.0f));
    beverage_->setPulseOnRequest(true);
    // One use per filling, in contrast to the -1 of the other recipes. The restore key and return
    // sound set above belong to this refilling.
    beverage_->setItemUses(kRecipe.uses);
    beverage_->setReturnable(true);
    // The picture of the empty supply serves as the highlight.
    beverage_->setHighlightSprite(KMapObject::makePicture(kRecipe.highlightImage));
    beverage_->createRequest();
    beverage_->setStandRect(0, 0, 1, 1);
    return beverage_;
}

// Makes a new bag on every call, unlike the beverage and the spray. The caller's stand index is
// ignored, because the stand point is fixed below.
std::shared_ptr<KMapObject> KLoaderMapObjects::createBirdFood(VR50::TVec2 position,
                                                              VR50::str placementName, int, int) {
    const int venue = currentVenue();
    auto bag = MakeStation(kItemBirdFood, "mapitems/birfood", "playermaren/carryingitems/birfood");
    bag->setPosition(position);
    bag->applySpec(placementName);
    if (const std::shared_ptr<KMap> map = getMap().lock()) {
        // The name on the map carries the venue, such as "birdfoodbag4", while the record applied
        // above is the caller's. Two bags made in the same venue are added under the same name.
        map->addChildNamed(bag, VR50::str::Format("birdfoodbag%d", venue), 0);
    }
    bag->setup();
    bag->blockMapCells(bag->getObstacleRect());
    // The gardener stands right below the bag; in venue 4 one cell to its right.
    bag->setStandPos(0);
    // Venue 4 gives the offset (1, -3), the other venues (0, -3). The index matches the stand
    // index 0 set just before.
    bag->placeStandPoint(0, VR50::TVec2(venue == 4 ? 1.0f : 0.0f, -3.0f));
    bag->setRestoreTimeKey("timeRestoreBirdFood");
    // A single use, after which the restore key set above governs the refill. No overlay is given,
    // so pulsing on request is not switched on.
    bag->setItemUses(1);
    bag->setReturnable(true);
    bag->setHighlightSprite(KMapObject::makePicture("mapitems/birfood_empty"));
    bag->createRequest();
    // Stored once the bag is complete. It replaces the reference to an earlier bag, so getBirdFood
    // gives the newest one, but the earlier bag is not taken off the map here.
    birdFood_ = bag;
    return bag;
}

// The value is read at each call and counts as 0 when it is not set, so a change affects only soil
// made later. The caller's stand index has no effect on either path: the draggable soil sets none
// and the station uses 2.
std::shared_ptr<KMapObject> KLoaderMapObjects::createSoil(VR50::TVec2 position,
                                                          VR50::str placementName, int standIndex,
                                                          int variant) {
    if (KGameGlobal::getInt("dragsoil", 0) == 1) {
        return createDraggableSoil(position, placementName, standIndex, variant);
    }
    return createSoilStation(position, placementName, standIndex, variant);
}

// Chooses in the same way as createSoil, but both paths honour the stand index. They differ on
// position: the draggable headphones keep the given one, while a record may move the station.
std::shared_ptr<KMapObject> KLoaderMapObjects::createHeadphones(VR50::TVec2 position,
                                                                VR50::str placementName,
                                                                int standIndex, int variant) {
    if (KGameGlobal::getInt("dragheadphone", 0) == 1) {
        return createDraggableHeadphones(position, placementName, standIndex, variant);
    }
    return createHeadphoneStation(position, placementName, standIndex, variant);
}
