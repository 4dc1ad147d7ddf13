// Venue 1 with every station of the factory, its decorations and pots, one station taken (its
// empty look) and the watering can's halo pulsing because a pot asks for water: the whole map
// drawn on the GL device and compared with a reference image (VR50_UPDATE_REFERENCES=1
// rewrites it; VR50_KEEP_SCREENSHOTS=<folder> keeps the frame).
#include <cstdlib>
#include <functional>

#include "MapObjectTestSupport.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/VenueScenery.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"
#include "platform/sprite/Sprite.h"

namespace garden_test {
namespace {

struct Placed {
    const char* item;
    float x, y;
    int variant;
};

// Along the path and the beds of the cottage garden: the tool corner on the left, the
// drinks and the bird seed by the bench, the sprays and the cool box on the right.
const Placed kLayout[] = {
    {"pot1", 140, 300, 0},       {"pot1", 290, 330, 0},      {"pot1", 345, 450, 0},
    {"shovel", 118, 430, 0},     {"water", 195, 470, 0},     {"vaporaizer", 282, 468, 0},
    {"fertilizer", 118, 560, 0}, {"soil", 200, 580, 0},      {"scissor", 290, 585, 0},
    {"birfood", 300, 670, 0},    {"bagseeds1", 385, 600, 0}, {"dec_light", 600, 285, 0},
    {"dec_table", 590, 445, 0},  {"beverage", 600, 590, 0},  {"radio", 680, 680, 0},
    {"headphones", 690, 470, 0}, {"perfume", 790, 462, 0},   {"cloths", 860, 300, 0},
    {"antiant", 745, 560, 0},    {"ice", 815, 575, 0},       {"trash", 820, 668, 0},
};

TEST_F(MapObjectTest, VenueOneWithEveryStationAndAPulsingRequest) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Level level(1);  // the map builds venue 1's scenery as it is set up
    WaitForPictures(level.map->getSceneryRoot());
    level.map->rebuildScenery();

    for (const Placed& p : kLayout) {
        SCOPED_TRACE(p.item);
        ASSERT_TRUE(level.factory()->createObject(p.item, TVec2(p.x, p.y), "", 0, p.variant));
    }
    EXPECT_EQ(level.map->getObjects(22, -1).size(), 3u);
    // Thirteen stations the gardener takes items from, each of its own kind.
    int stations = 0;
    for (const auto& object : level.map->getAllObjects()) {
        stations +=
            std::dynamic_pointer_cast<KMapObjectGrab>(object) && object->getType() != 1 ? 1 : 0;
    }
    EXPECT_EQ(stations, 13);
    WaitForPictures(level.map);

    // A plant asks for water: the can's halo pulses. The lemonade was taken: its jug is empty.
    SetGlobal("timeRestoreBeverage", "30");
    const auto asker = std::make_shared<AskingObject>(0);
    level.map->addChild(asker, 300);
    asker->addRequest(std::make_shared<KRequest>(5, -1, 20000, "", 0));
    ASSERT_TRUE(level.factory()->getBeverage()->takeItem());
    level.stage->update(700);
    level.stage->update(1);
    const auto water = level.map->findObject(5, -1);
    ASSERT_TRUE(water->isOverlayPulsing());
    // Four pulse steps: one turning at full alpha, then down by 0.035 a step.
    for (int i = 0; i < 4; ++i) level.stage->update(61);
    WaitForPictures(level.map);
    EXPECT_NEAR(water->getOverlaySprite()->getAlpha(), 0.895f, 0.001f);

    const d3d9test::Pixels drawn = ExpectFrameMatches(level.stage, 0xFF000000u, "venue1_stations");
    ASSERT_EQ(drawn.width, uint32_t(kWidth));

    // The halo's gold lies over the can's handle; without it the same pixel is darker.
    const uint32_t withHalo = drawn.At(int(195 + 40), int(470 + 7));
    water->setOverlayPulsing(false);
    const d3d9test::Pixels plain = DrawFrame(level.stage, 0xFF000000u);
    EXPECT_GT(d3d9test::ColorDistance(withHalo, plain.At(int(195 + 40), int(470 + 7))), 40);
    ClearPlacements();
}

}  // namespace
}  // namespace garden_test
