// The growth frames: which move on by themselves, care steps, the cap at the last frame, the
// wilt variants and the picture table.
#include "PlantTestSupport.h"

namespace plant_test {
namespace {

// Checks which picture a plant shows as it grows, wilts or stands in a large pot. Growth has two
// drives: a care step when a request is answered, and for some frames a move by themselves after a
// second, depending on the script length. Long request delays and frames set directly keep the two
// apart, so that a change in the shown frame has one cause.
std::vector<ScriptEntry> ScriptOf(int length) {
    // Long delays: no request is shown while the frames are watched.
    return std::vector<ScriptEntry>(size_t(length), ScriptEntry{KPlant::kWater, 600000});
}

TEST(PlantGrowthTest, FramesMoveOnByThemselvesByScriptLength) {
    struct Case {
        int requests;
        int start;  // the frame set (0 by the set-up itself)
        int shownAtOnce;
        int shownASecondLater;
    };
    // The shorter of these scripts have more frames that move by themselves: 0, 2 and 4 with two
    // requests, 0 and 2 with four, only 0 with five, none with six. Row {2, 7, 5, 5} shows a frame
    // past the end held at 5.
    const Case cases[] = {
        {2, 0, 0, 1}, {2, 2, 2, 3}, {2, 4, 4, 5}, {2, 1, 1, 1}, {2, 3, 3, 3},
        {4, 0, 0, 1}, {4, 2, 2, 3}, {4, 4, 4, 4}, {5, 0, 0, 1}, {5, 2, 2, 2},
        {6, 0, 0, 0}, {6, 2, 2, 2}, {6, 4, 4, 4}, {2, 7, 5, 5}, {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requests << " requests, frame " << c.start);
        Garden garden;
        auto plant = garden.sow(ScriptOf(c.requests));
        if (c.start != 0) {
            // Lets the move from frame 0 finish first, so it cannot disturb the timing of the
            // frame set next.
            garden.run(1100);
            plant->setGrowFrame(c.start);
        }
        EXPECT_EQ(plant->getShownFrame(), c.shownAtOnce);
        // The runs of 990 and 20 bracket the second: no change at 990, the move by 1010. The later
        // 3000 shows that moves do not chain: 2 goes to 3 and rests.
        garden.run(990);
        EXPECT_EQ(plant->getShownFrame(), c.shownAtOnce);
        garden.run(20);
        EXPECT_EQ(plant->getShownFrame(), c.shownASecondLater);
        garden.run(3000);
        EXPECT_EQ(plant->getShownFrame(), c.shownASecondLater);
    }
}

TEST(PlantGrowthTest, TheFieldRunsASecondAheadSoACareStepStartsFromIt) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 100}, {KPlant::kWater, 600000}});
    EXPECT_EQ(plant->getShownFrame(), 0);
    // The field is already 1 while frame 0 is shown. A care step counted from the shown frame
    // would reach only 1, not 2.
    EXPECT_EQ(plant->getGrowFrame(), 1);
    garden.run(120);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    // Within the second: the care step goes from the advanced field to 2, which moves on to 3.
    EXPECT_EQ(plant->getShownFrame(), 2);
    garden.run(1010);
    EXPECT_EQ(plant->getShownFrame(), 3);
}

TEST(PlantGrowthTest, WiltVariantsByHearts) {
    struct Case {
        float hearts;
        int variant;
    };
    // A whole number of hearts belongs to the more wilted variant: 4.01 still gives 0, but 4.0
    // gives 1. Below one heart it stays at 4.
    const Case cases[] = {{5.0f, 0}, {4.5f, 0}, {4.01f, 0}, {4.0f, 1}, {3.5f, 1}, {3.0f, 2},
                          {2.5f, 2}, {2.0f, 3}, {1.5f, 3},  {1.0f, 4}, {0.5f, 4}, {0.1f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hearts);
        EXPECT_EQ(KPlant::wiltVariantFor(c.hearts), c.variant);
        Garden garden;
        auto plant = garden.sow({});
        plant->setHearts(c.hearts);
        EXPECT_EQ(plant->getWiltVariant(2), c.variant);
    }
}

TEST(PlantGrowthTest, ClothesNamesFollowTheFrame) {
    const char* names[] = {"",
                           "clothes_plant_grow_c",
                           "clothes_plant_grow_b",
                           "clothes_plant_grow_a",
                           "clothes_plant_grow4",
                           "clothes_plant_grow5",
                           ""};
    for (int frame = 0; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(KPlant::getClothesImageName(frame), VR50::str(names[frame]));
    }
}

TEST(PlantGrowthTest, BigFramesTakeThePlantSignAwayAndEveryPotSlotGetsAPicture) {
    Garden garden;
    garden.pot->capacity = 3;
    auto plant = garden.sow(ScriptOf(6));
    EXPECT_EQ(plant->getPlantSprites().size(), 3u);
    EXPECT_TRUE(garden.pot->signCalls.empty());
    plant->setGrowFrame(3);
    EXPECT_TRUE(garden.pot->signCalls.empty());
    plant->setGrowFrame(4);
    ASSERT_EQ(garden.pot->signCalls.size(), 1u);
    EXPECT_FALSE(garden.pot->signCalls[0]);
    for (const auto& sprite : plant->getPlantSprites()) {
        EXPECT_EQ(sprite->getParent(), plant->getSprite());
    }
}

}  // namespace
}  // namespace plant_test

namespace plant_test {
namespace {

TEST(PlantGrowthTest, SomePlantsSitElsewhereInBigPotsOfSomeVenues) {
    struct Case {
        int plant;
        int capacity;
        int venue;
        float x, y;
    };
    // Plant, capacity and venue all count: plant 12 shifts by (-5, 10) at capacity 3 in venue 5,
    // but not at capacity 1.
    const Case cases[] = {
        {12, 3, 5, -5, 10}, {12, 3, 2, -5, 0}, {6, 3, 3, -6, 2}, {8, 3, 3, -7, 3},
        {6, 3, 2, 0, 0},    {8, 2, 3, 0, 0},   {12, 1, 5, 0, 0}, {0, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "plant " << c.plant << " capacity " << c.capacity << " venue " << c.venue);
        Garden garden;
        garden.stage->venue = c.venue;
        garden.pot->capacity = c.capacity;
        // The highest plant index sown is 12, so the pot needs 13 definitions.
        garden.pot->definitions.assign(13, MakeDefinition({}, 30000, 5));
        auto plant = garden.pot->sow(c.plant);
        EXPECT_EQ(plant->getSprite()->getPosition(), TVec2(c.x, c.y));
    }
}

}  // namespace
}  // namespace plant_test
