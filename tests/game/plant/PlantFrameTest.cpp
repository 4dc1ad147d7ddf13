// Plants drawn on the GL device from the built content: one plant through its six growth frames,
// then a grown plant wilting from five hearts to one, with its hearts and a water bubble. Compared
// with a reference image (VR50_UPDATE_REFERENCES=1 rewrites it; VR50_KEEP_SCREENSHOTS=<folder>
// keeps the frames, one per growth step of a plant run through its script).
#include <cstdlib>
#include <functional>
#include <string>

#include "PlantTestSupport.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sprite/Sprite.h"

namespace plant_test {
namespace {

using garden_test::KeepScreenshot;
using garden_test::WaitForPictures;

class PlantFrameTest : public garden_test::MapObjectTest {
protected:
    // A pot with its picture at the point, holding a plant of kind 0.
    std::shared_ptr<KPlant> PotWithPlant(Garden& garden, TVec2 at,
                                         std::vector<ScriptEntry> script) {
        auto pot = std::make_shared<FakePot>();
        pot->setImage("mapitems/pots/venue1/0/pot0");
        pot->suffix = "_pot0";
        pot->setPosition(at);
        garden.map->addChild(pot, int(at.y));
        pot->setup();
        // The soil the plant grows in, over the empty pot.
        std::shared_ptr<KGameSprite> soil = CreateSpriteFromAsset("mapitems/pots/venue1/0/pot1");
        soil->getDrawSpec().center = TVec2(0.0f, 0.0f);
        soil->getDrawSpec().flags = VR50::kDrawExplicitCenter;
        pot->getSprite()->addChild(soil, 1);
        pot->definitions = {MakeDefinition(std::move(script), 30000, 5)};
        pots_.push_back(pot);
        return pot->sow(0);
    }

    std::vector<std::shared_ptr<FakePot>> pots_;
};

std::vector<ScriptEntry> Waiting(int requests) {
    return std::vector<ScriptEntry>(size_t(requests), ScriptEntry{KPlant::kWater, 600000});
}

TEST_F(PlantFrameTest, GrowthFramesAndWiltingHearts) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Garden garden;
    garden.map->removeChild(garden.pot);

    // Top row: frames 0 to 5. A script of six never moves on by itself.
    for (int frame = 0; frame < KPlant::kGrowFrames; ++frame) {
        auto plant = PotWithPlant(garden, TVec2(40.0f + 160.0f * frame, 170.0f), Waiting(6));
        plant->setGrowFrame(frame);
        ASSERT_EQ(plant->getShownFrame(), frame);
    }
    // Bottom row: grown plants with 5 to 1 hearts, the last with its water bubble.
    for (int i = 0; i < 5; ++i) {
        const bool asks = i == 4;
        auto plant =
            PotWithPlant(garden, TVec2(120.0f + 160.0f * i, 480.0f),
                         asks ? std::vector<ScriptEntry>{{KPlant::kWater, 0}} : Waiting(6));
        plant->setGrowFrame(5);
        plant->setHearts(5.0f - float(i));
        garden.run(10);
        ASSERT_EQ(plant->getWiltVariant(0), i);
        ASSERT_EQ(plant->getShownFrame(), 5);
        if (asks) {
            ASSERT_NE(plant->getCurrentRequest(), nullptr);
        }
    }
    WaitForPictures(garden.stage);

    ExpectFrameMatches(garden.stage, 0xFF9CC47Au, "plant_growth");
    ClearPlacements();
}

TEST_F(PlantFrameTest, APlantGrowsThroughItsScript) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Garden garden;
    garden.map->removeChild(garden.pot);
    auto plant = PotWithPlant(garden, TVec2(440.0f, 300.0f),
                              {{KPlant::kWater, 200},
                               {KPlant::kScissors, 200},
                               {KPlant::kTalk, 200},
                               {KPlant::kWater, 200}});
    const char* keep = std::getenv("VR50_KEEP_SCREENSHOTS");
    std::vector<int> shown;
    for (int step = 0; step < 5; ++step) {
        garden.run(1200);
        shown.push_back(plant->getShownFrame());
        if (keep) {
            WaitForPictures(garden.stage);
            KeepScreenshot(DrawFrame(garden.stage, 0xFF9CC47Au),
                           "plant_step" + std::to_string(step));
        }
        if (plant->getCurrentRequest()) {
            ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
        }
    }
    // Four requests: frames 0 and 2 move on by themselves, care steps do the rest.
    EXPECT_EQ(shown, (std::vector<int>{1, 3, 4, 5, 5}));
    EXPECT_TRUE(plant->isDone());
    ClearPlacements();
}

}  // namespace
}  // namespace plant_test

namespace plant_test {
namespace {

TEST_F(PlantFrameTest, HeartAnimationsPlayOverThePlantForTheirTime) {
    Garden garden;
    auto plant = garden.sow({});
    const auto animations = [&] {
        int count = 0;
        for (const auto& child : *plant->getChildren()) {
            count += child.first == KPlant::kHeartAnimDepth ? 1 : 0;
        }
        return count;
    };
    plant->increaseHearts(1.0f, true);
    garden.run(200);
    plant->increaseHearts(1.0f, false);
    EXPECT_EQ(animations(), 2);
    garden.run(820);
    EXPECT_EQ(animations(), 1);
    garden.run(200);
    EXPECT_EQ(animations(), 0);
    // Hearts never exceed the five bars.
    EXPECT_FLOAT_EQ(plant->getHearts(), 5.0f);

    plant->setHearts(2.0f);
    plant->showHeartBonus();
    EXPECT_EQ(animations(), 1);
    garden.run(2980);
    EXPECT_EQ(animations(), 1);
    garden.run(40);
    EXPECT_EQ(animations(), 0);
    EXPECT_FLOAT_EQ(plant->getHearts(), 2.0f);
}

}  // namespace
}  // namespace plant_test

namespace plant_test {
namespace {

TEST_F(PlantFrameTest, WiltPicturesChangeOnlyAfterHalfAHeart) {
    Garden garden;
    auto plant = garden.sow(Waiting(6));
    plant->setGrowFrame(5);
    const auto shown = [&] { return plant->getPlantSprites()[0]->getSprite()->GetTexture(); };
    const VR50::TTextureHandle grow6 = GetAssetTexture("mapitems/plants/0/plant_grow6");
    const VR50::TTextureHandle grow4 = GetAssetTexture("mapitems/plants/0/plant_grow4");
    const VR50::TTextureHandle growA = GetAssetTexture("mapitems/plants/0/plant_grow_a");
    ASSERT_TRUE(grow6 && grow4 && growA);
    ASSERT_NE(grow4, growA);
    EXPECT_EQ(shown(), grow6);
    // 5.0 -> 4.5: exactly half a heart, no redraw.
    plant->setHearts(4.5f);
    garden.run(10);
    EXPECT_EQ(shown(), grow6);
    // -> 3.2: redrawn with the second variant (frame 5 shows "plant_grow4").
    plant->setHearts(3.2f);
    garden.run(10);
    EXPECT_EQ(shown(), grow4);
    // -> 2.9: a new variant, but within half a heart of the drawn hearts: unchanged.
    plant->setHearts(2.9f);
    garden.run(10);
    EXPECT_EQ(shown(), grow4);
    // -> 2.6: more than half a heart from 3.2: "plant_grow_a".
    plant->setHearts(2.6f);
    garden.run(10);
    EXPECT_EQ(shown(), growA);
}

}  // namespace
}  // namespace plant_test
