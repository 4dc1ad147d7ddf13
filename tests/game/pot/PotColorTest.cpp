// The pot's colour streak, the x2/x3 multiplier flag with its tint and placement names, the plant
// sign and the names built from the pot's variant and venue.
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"

namespace pot_test {
namespace {

// Drives pots through sowing and harvest and checks the same-colour streak, the flag that
// announces the next multiplier, the plant sign and the names built from variant and venue. A seed
// request sets the pot's colour and streak and records a score on the stage; removing the plant
// then hangs the flag on the map, not on the pot. Pots are prepared before they are sown, and each
// test works on a Garden of its own. FlagText reads the flag's text and gives null if the flag or
// its text sprite is absent, so callers assert before using it.
std::shared_ptr<KGameTextSprite> FlagText(const std::shared_ptr<KPot>& pot) {
    const auto flag = pot->getMultiplierFlag();
    if (!flag) return nullptr;
    return std::dynamic_pointer_cast<KGameTextSprite>(flag->findChild("text_yield", -1));
}

TEST(PotColor, StreakCountsFlagsAndTints) {
    // Plants 0 and 1 are red, 2 is blue: the sowing's score count, then the flag after it left.
    struct Step {
        int plant;
        int color;
        int count;
        const char* flag;
    };
    // The flag shows one more than the count just scored: red, red gives 1, 2 and x2, x3; the
    // change to blue restarts at 1 with x2, then climbs to 3 with x4.
    const Step steps[] = {
        {0, 1, 1, "x2"}, {1, 1, 2, "x3"}, {2, 0, 1, "x2"}, {2, 0, 2, "x3"}, {2, 0, 3, "x4"},
    };
    Garden garden;
    auto pot = garden.addPot(1, 0, 10);
    // Prepared once for all five sowings, so the pot must still accept a seed after each removal.
    garden.prepare(pot);
    EXPECT_FALSE(pot->getMultiplierFlag()) << "no flag before a plant has left";
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "plant " << step.plant);
        // Emptied so that entry 0 below belongs to this sowing alone.
        garden.stage->scores.clear();
        ASSERT_TRUE(pot->doAction(Garden::Request(KPot::kRequestSeed, step.plant)));
        EXPECT_EQ(pot->getColor(), step.color);
        ASSERT_EQ(garden.stage->scores.size(), 1u);
        EXPECT_EQ(garden.stage->scores[0].count, step.count);
        EXPECT_EQ(pot->getColorStreak(), step.count);
        // The first sowing has no flag object yet; later ones may still hold the old flag, but it
        // must be off the map.
        EXPECT_FALSE(pot->getMultiplierFlag() && pot->getMultiplierFlag()->getParent())
            << "planting takes the flag away";
        EXPECT_EQ(pot->getSprite()->getDrawSpec().tint, KPlantHandler::getPotColor(step.color));
        pot->removePlant(false);
        const auto text = FlagText(pot);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->getText(), VR50::str(step.flag));
        const auto root = pot->getMultiplierFlag();
        EXPECT_EQ(root->getParent(), garden.map);
        EXPECT_EQ(root->getDepth(), pot->getSortDepth() + KPot::kFlagDepth);
        EXPECT_EQ(root->getPosition(), pot->getPosition());
        const auto back = std::dynamic_pointer_cast<KGameSprite>(
            root->findChild("mulitplicator_color_pot0v1_v1", 2));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->getDrawSpec().tint, KPlantHandler::getFlagColor(step.color));
        // The pot's getter returns just one flag, so a leftover can be found only by counting on
        // the map itself.
        int flagsOnMap = 0;
        for (const auto& [depth, child] : *garden.map->getChildren()) {
            (void)depth;
            if (child->findChild("text_yield", -1)) ++flagsOnMap;
        }
        EXPECT_EQ(flagsOnMap, 1) << "the old flag is replaced";
    }
    // The loop compares tints with getFlagColor's own result; this literal pins the actual blue.
    EXPECT_EQ(KPlantHandler::getFlagColor(0),
              VR50::TColorF(24.0f / 255.0f, 93.0f / 255.0f, 1.0f, 1.0f));
}

TEST(PotColor, AStartColourShowsNoFlagAndHidingNoFlagChangesNothing) {
    Garden garden;
    auto pot = garden.addPot(1, 0);
    pot->setColor(1);
    EXPECT_EQ(pot->getColorStreak(), 1);
    pot->showMultiplierFlag(false);
    EXPECT_FALSE(pot->getMultiplierFlag());
    garden.prepare(pot);
    garden.stage->scores.clear();
    // The start colour already counts as 1, so a matching red plant scores 2.
    ASSERT_TRUE(pot->doAction(Garden::Request(KPot::kRequestSeed, 0)));
    EXPECT_EQ(garden.stage->scores[0].count, 2) << "the level's red pot takes a red plant";
}

TEST(PotColor, PlacementNamesByVariantAndVenue) {
    struct Case {
        int capacity;
        int venue;
        int records;  // the pot takes the last record: its subtype is records - 1
        const char* flag;
        const char* sign;
        const char* suffix;
        const char* base;
    };
    const Case cases[] = {
        {1, 1, 1, "mulitplicator_color_pot0v1_v1", "sign2_pot0v1", "_pot0",
         "mapitems/pots/venue1/0/pot"},
        {2, 3, 2, "mulitplicator_color_pot1v3_v3", "sign2_pot1v3", "_pot1",
         "mapitems/pots/venue3/1/pot"},
        {3, 2, 3, "mulitplicator_color_pot2v2_v2", "sign2_pot2v2", "_pot2",
         "mapitems/pots/venue2/2/pot"},
        // Automated pots (subtype above 2) take the variant of their width.
        {2, 4, 6, "mulitplicator_color_pot1v4_v4", "sign2_pot1v4", "_pot1",
         "mapitems/pots/venue4/1/pot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        Garden garden;
        garden.stage->venue = c.venue;
        // Fillers push the pot's record to the end: with 6 records, five fillers take indexes 0 to
        // 4 and the pot gets subtype 5. Its capacity of 2 then yields variant 1.
        for (int i = 0; i + 1 < c.records; ++i) garden.map->addPotData(PotData(1, 0, 0, {true}));
        auto pot = garden.addPot(PotData(c.capacity, 0, 0, {true, true, true}), TVec2(200, 312));
        EXPECT_EQ(pot->getSubtype(), c.records - 1);
        EXPECT_EQ(pot->getPlantImageSuffix(), VR50::str(c.suffix));
        EXPECT_EQ(pot->getImageBase(), VR50::str(c.base));
        EXPECT_EQ(pot->getPlacementName("sign2_pot"), VR50::str(c.sign));
        garden.prepare(pot);
        // The flag appears only once a plant has left, so one full cycle is needed before its name
        // can be checked.
        garden.sowAndHarvest(pot, 0);
        ASSERT_TRUE(pot->getMultiplierFlag());
        EXPECT_TRUE(pot->getMultiplierFlag()->findChild(c.flag, 2));
    }
}

TEST(PotColor, OnePlantSignAtATime) {
    Garden garden;
    auto pot = garden.addPot(1, 0);
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(KPot::kRequestSeed, 2)));
    // Holding this pointer keeps the first sign alive after its replacement, so its parent can
    // still be read.
    const auto first = pot->getPlantSign();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getParent(), garden.map);
    EXPECT_EQ(first->getDepth(), pot->getSortDepth() + KPot::kSignDepth);
    EXPECT_TRUE(first->findChild("sign2_pot0v1", 2));
    pot->showPlantSign(true);
    EXPECT_FALSE(first->getParent()) << "the old sign is taken off first";
    EXPECT_EQ(pot->getPlantSign()->getParent(), garden.map);
    pot->removePlant(false);
    // The pot keeps its pointer to the sign after the harvest; only the map lets go of it.
    EXPECT_FALSE(pot->getPlantSign()->getParent());
}

}  // namespace
}  // namespace pot_test
