/*
 * Stacks the pictures of a venue by depth, where a higher depth stands further in front. The
 * dispatcher picks a builder by venue number; the builder fetches the map's scenery root and hangs
 * its layers there, and venue 5 also adds pictures and animated figures to the map itself. The
 * root must exist first, or the builders return without adding anything. No record is kept of what
 * was built, so a second call adds the layers again.
 */
#include "game/garden/VenueScenery.h"

#include <utility>

#include "game/entity/KEntityDisplay.h"
#include "game/garden/KMap.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// A scenery layer: a picture added at the depth and given the name (when not empty).
std::shared_ptr<KGameSprite> AddLayer(const std::shared_ptr<KEntityDisplay>& parent,
                                      const char* image, int depth, const char* name) {
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(image);
    // When no picture comes back, an empty sprite takes its place, so the layer still exists under
    // its name and the builders can call setPositionXY on the result without a test.
    if (!sprite) sprite = std::make_shared<KGameSprite>();
    parent->addChild(sprite, depth);
    if (name[0] != '\0') sprite->setName(name);
    return sprite;
}

// A picture on the map that takes its place from the scene placement record of the name.
void AddPlaced(const std::shared_ptr<KMap>& map, const char* image, int depth, const char* name) {
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(image);
    if (!sprite) sprite = std::make_shared<KGameSprite>();
    map->addChild(sprite, depth);
    // The sprite is already a child of the map when its placement record is applied. The record is
    // found by this name, not by the image path.
    sprite->applySpec(name);
}

// An onlooker: an animated figure placed by name that starts its animation "main".
void AddOnlooker(const std::shared_ptr<KMap>& map, const char* animation, int depth,
                 const char* name) {
    const std::shared_ptr<KGameAnimatedSprite> sprite = CreateAnimatedSprite(animation);
    map->addChild(sprite, depth);
    sprite->applySpec(name);
    sprite->setAnimation("main");
}

// A null map and a map without a scenery root both give null, so one test in a builder covers the
// two cases.
std::shared_ptr<KEntityDisplay> RootOf(const std::shared_ptr<KMap>& map) {
    return map ? map->getSceneryRoot() : nullptr;
}

}  // namespace

void BuildVenueMap(std::shared_ptr<KMap> map, int venue) {
    // Tested here although the builders test again, because they can also be called directly.
    if (!RootOf(map)) return;
    switch (venue) {
        case 1:
            // The reference is handed on, which leaves map empty here; the break that follows
            // keeps it from being read again.
            BuildVenue1Map(std::move(map));
            break;
        case 2:
            BuildVenue2Map(std::move(map));
            break;
        case 3:
            BuildVenue3Map(std::move(map));
            break;
        case 4:
            BuildVenue4Map(std::move(map));
            break;
        case 5:
            BuildVenue5Map(std::move(map));
            break;
        default:
            break;
    }
}

void BuildVenue1Map(std::shared_ptr<KMap> map) {
    const std::shared_ptr<KEntityDisplay> root = RootOf(map);
    if (!root) return;
    // The daylight lies at the back and the bushes and items in front, at -20. All five venues
    // give this layer the same name, so it can be found without knowing the venue.
    AddLayer(root, "map/venue1/daylight", -90, "daylight");
    AddLayer(root, "map/venue1/floor1", -80, "");
    AddLayer(root, "map/venue1/ledge1", -40, "map/venue1/ledge1");
    AddLayer(root, "map/venue1/planters1", -30, "map/venue1/planters1");
    AddLayer(root, "map/venue1/bushes", -20, "map/venue1/bushes");
    AddLayer(root, "map/venue1/items", -20, "map/venue1/items");
}

void BuildVenue2Map(std::shared_ptr<KMap> map) {
    const std::shared_ptr<KEntityDisplay> root = RootOf(map);
    if (!root) return;
    AddLayer(root, "map/venue2/floor1", -90, "");
    std::shared_ptr<KGameSprite> tire = CreateSpriteFromAsset("map/venue2/tire1");
    if (!tire) tire = std::make_shared<KGameSprite>();
    // The tire gets its name as it is added, so it does not go through AddLayer, which names a
    // sprite afterwards. It shares depth -70 with the fence.
    root->addChildNamed(tire, "backtire", -70);
    AddLayer(root, "map/venue2/fence", -70, "Afence");
    // Added last but still behind the floor: its depth is -100 against the floor's -90.
    AddLayer(root, "map/venue2/daylight", -100, "daylight")->setPositionXY(0, -297);
}

void BuildVenue3Map(std::shared_ptr<KMap> map) {
    const std::shared_ptr<KEntityDisplay> root = RootOf(map);
    if (!root) return;
    // The root stands at the screen's centre, so this offset moves the layer back by half of a
    // 1024 by 768 screen, to its top-left corner.
    AddLayer(root, "map/venue3/daylight", -90, "daylight")->setPositionXY(-512, -384);
    AddLayer(root, "map/venue3/floor1", -80, "map/venue3/floor1");
    AddLayer(root, "map/venue3/background", -40, "map/venue3/background");
}

void BuildVenue4Map(std::shared_ptr<KMap> map) {
    const std::shared_ptr<KEntityDisplay> root = RootOf(map);
    if (!root) return;
    AddLayer(root, "map/venue4/daylight", -90, "daylight")->setPositionXY(-512, -384);
    AddLayer(root, "map/venue4/floor", -80, "map/venue4/floor");
    AddLayer(root, "map/venue4/games", -70, "map/venue4/games");
}

void BuildVenue5Map(std::shared_ptr<KMap> map) {
    const std::shared_ptr<KEntityDisplay> root = RootOf(map);
    if (!root) return;
    AddLayer(root, "map/venue5/daylight", -90, "daylight")->setPositionXY(-512, -384);
    // Venue 5's floor and ledge carry venue 1's names; its ledge stands in front.
    AddLayer(root, "map/venue5/floor1", -80, "map/venue1/floor1");
    // Depth 50 is in front of the other layers under the root, while venue 1 keeps its ledge at
    // -40, behind its planters.
    AddLayer(root, "map/venue5/ledge1", 50, "map/venue1/ledge1");
    // From here on the pictures are children of the map, not of the scenery root, so their depths
    // are ranked among the map's own children. The cover at 60 lies over the grill at 50.
    AddPlaced(map, "map/venue5/bbq-grill-base", 50, "bbq-grill-base");
    AddPlaced(map, "map/venue5/bbq-grill-base_cover", 60, "bbq-grill-base_cover");
    AddOnlooker(map, "map/venue5/characters/cell.xml", 70, "char_cell_v5");
    AddOnlooker(map, "map/venue5/characters/cookie.xml", 40, "char_cook_v5");
    AddOnlooker(map, "map/venue5/characters/critic.xml", 70, "char_critic_v5");
    AddOnlooker(map, "map/venue5/characters/flo.xml", 70, "char_flo_v5");
    AddOnlooker(map, "map/venue5/characters/young.xml", 70, "char_young_v5");
}

VR50::str GetVenueAssetPath(int venue, const VR50::str& name) {
    // Venue 3 and "floor1" give "map/venue3/floor1". The name is appended after formatting, so a
    // percent sign in it stays as it is.
    return VR50::str::Format("map/venue%d/", venue) + name;
}
