// Pots drawn on the GL device from the built content, with the real soil station: top row an
// empty pot, the soil bag dragged over a pot (the still soil frame), a pot whose soil bar is half
// full under the pouring soil, a pot with prepared soil; bottom row a sown pot with its plant and
// sign, then red, blue and green pots whose plants have left, with their x2 / x3 flags. Compared
// with a reference image (VR50_UPDATE_REFERENCES=1 rewrites it; VR50_KEEP_SCREENSHOTS=<folder>
// keeps the frame).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "game/garden/KSoil.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KProgressBar.h"
#include "platform/sprite/Sprite.h"
#include "platform/text/TextRenderer.h"

namespace pot_test {
namespace {

using garden_test::WaitForPictures;

class PotFrameTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        VR50::TTextRenderer::Install();
    }
    void TearDown() override {
        VR50::TTextRenderer::Uninstall();
        MapObjectTest::TearDown();
    }
};

TEST_F(PotFrameTest, SoilBarFlagsAndSign) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Garden garden;
    auto soil = std::make_shared<KSoil>(TVec2(880, 620));
    garden.map->addChild(soil, soil->getSortDepth());
    soil->setup();
    auto at = [](int column, int row) {
        return TVec2(60.0f + 240.0f * column, 60.0f + 330.0f * row);
    };
    // Records 0 to 2 are the pots for one, two and three plants, as in the level files; every
    // pot here is of record 0.
    for (int capacity = 1; capacity <= 3; ++capacity) {
        garden.map->addPotData(PotData(capacity, 4000, 5, {true, true, true}));
    }
    auto pot = [&](int column, int row) {
        auto made = std::make_shared<KPot>(at(column, row), 0);
        garden.map->addChild(made, made->getSortDepth());
        made->setup();
        return made;
    };

    // Bottom row: a young plant with its sign, then plants gone from red, blue and green pots.
    garden.stage->plants->addPlantDef(Definition("fern", 2));
    auto sown = pot(0, 1);
    garden.prepare(sown);
    ASSERT_TRUE(sown->doAction(Garden::Request(KPot::kRequestSeed, 2)));
    const int kinds[3][2] = {{0, 1}, {2, 2}, {3, 3}};
    for (int i = 0; i < 3; ++i) {
        auto left = pot(i + 1, 1);
        garden.prepare(left);
        for (int n = 0; n < kinds[i][1]; ++n) garden.sowAndHarvest(left, kinds[i][0]);
    }

    // Top row: an empty pot, the bag held over the second, soil poured into the third half way,
    // prepared soil in the fourth.
    pot(0, 0);
    auto dragged = pot(1, 0);
    auto preparing = pot(2, 0);
    auto ready = pot(3, 0);
    garden.prepare(ready);
    soil->onClicked();
    ASSERT_TRUE(soil->onMouseMove(int(at(2, 0).x) + 40, int(at(2, 0).y) + 20));
    ASSERT_TRUE(soil->onMouseUp(int(at(2, 0).x) + 40, int(at(2, 0).y) + 20));
    garden.run(2000);
    ASSERT_EQ(preparing->getState(), KPot::stPreparing);
    ASSERT_NEAR(preparing->getSoilBar()->getValue(), 0.5f, 0.01f);
    soil->onClicked();
    ASSERT_TRUE(soil->onMouseMove(int(at(1, 0).x) + 40, int(at(1, 0).y) + 20));
    ASSERT_EQ(soil->getTargetPot(), dragged);
    garden.run(16);
    WaitForPictures(garden.stage);
    // Animations run on the game clock, which follows the wall clock: their first frame step
    // comes 100 ms after they start, and the picture shows them running (the time the pictures
    // took to load no longer gives them that).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ExpectFrameMatches(garden.stage, 0xFF9CC47Au, "pot_soil_flags");
    ClearPlacements();
}

}  // namespace
}  // namespace pot_test
