// The harvest basket: its place on the map per venue, the two delivery requests, and what a
// delivery does over its 1.5 seconds (animation, basket sound, stars to the goal's HUD slot, the
// count and the tutorial event at the end).
#include <string>

#include "game/dispense/DispenseTestSupport.h"
#include "game/garden/KPlanDispense.h"
#include "game/level/KRequest.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAnimatedSprite.h"

namespace dispense_test {
namespace {

const TVec2 kBasketAt(400, 300);
const TVec2 kSlot(700, 40);

// The result is null when the loader returns nothing or an object of another class, since the cast
// then fails.
std::shared_ptr<KPlanDispense> MakeBasket(Level& level, int standIndex = 0) {
    return std::dynamic_pointer_cast<KPlanDispense>(level.map->getLoaderMapObjects()->createObject(
        "plantdispense", kBasketAt, "", standIndex, 0));
}

// A harvested plant of the kind as the gardener hands it over.
std::shared_ptr<KRequest> Delivery(int plantKind) {
    // The plant kind goes in as the second argument and comes back as the first number of the pair
    // in the stage's delivered list.
    auto request = std::make_shared<KRequest>(0, plantKind, 0, VR50::str(), 0);
    request->itemValue = 1;
    return request;
}

int HarvestAnims(const std::shared_ptr<KPlanDispense>& basket) {
    int n = 0;
    for (const auto& child : *basket->getChildren()) {
        // Both tests must hold, the class and the depth, so other children of the basket don't
        // change the count.
        n += std::dynamic_pointer_cast<KGameAnimatedSprite>(child.second) &&
                     child.first == KPlanDispense::kAnimDepth
                 ? 1
                 : 0;
    }
    return n;
}

using DispenserTest = DispenseTest;

TEST_F(DispenserTest, BasketStandsWhereItsVenueSaysAndOffersTwoDeliveries) {
    Level reference(3);
    const std::shared_ptr<KPlanDispense> plain = MakeBasket(reference);
    ASSERT_TRUE(plain);
    // Venue 3 keeps the stand point the base set-up placed below the basket's middle.
    const TVec2 base = plain->getStandPointAt(0);
    EXPECT_EQ(plain->getName(), VR50::str("plantdispense"));
    EXPECT_TRUE(WaitLoaded("mapitems/doneplant"));

    // The cells are added to the point below the basket. Venue 3's entry is never added, because
    // its expected point is the reference basket's own.
    const struct {
        int venue;
        TVec2 cells;
    } cases[] = {{1, {2, 2}}, {2, {1, 2}}, {3, {0, 0}}, {4, {0, 2}}, {5, {0, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("venue " + std::to_string(c.venue));
        // A fresh level per venue, because the venue has to be on the stage before the map and the
        // basket are made.
        Level level(c.venue);
        const std::shared_ptr<KPlanDispense> basket = MakeBasket(level);
        ASSERT_TRUE(basket);
        // Placed after the stand rectangle moved down, so from the obstacle rectangle as it is
        // now: below its middle, plus the venue's cells.
        const VR50::TRect o = basket->getObstacleRect();
        // The rectangle's edges are inclusive, hence the + 1 in width and height. With columns 0
        // to 1 and rows 0 to 1 this gives (1, 3), and venue 1 moves it to cell (3, 5) before the
        // conversion to pixels.
        const TVec2 below(float(o.right - o.left + 1) / 2.0f, float(o.bottom - o.top + 1) + 1.0f);
        const TVec2 expected =
            c.venue == 3 ? base : kBasketAt + level.map->cellToPixel(below + c.cells);
        EXPECT_FLOAT_EQ(basket->getStandPoint().x, expected.x);
        EXPECT_FLOAT_EQ(basket->getStandPoint().y, expected.y);
        // The stand rectangle starts a row below the picture's top row (0); the basket's cells
        // block the walk grid.
        EXPECT_EQ(basket->getStandRect().top, 1);
        const VR50::TRect obstacle = basket->getObstacleRect();
        // The obstacle rectangle is relative to the basket's cell, so that cell is added before
        // asking the walk grid.
        const TVec2 cell = level.map->pixelToCell(kBasketAt);
        EXPECT_TRUE(
            level.map->isCellBlocked(int(cell.x) + obstacle.left, int(cell.y) + obstacle.top));
    }

    const auto requests = plain->getRequests(false);
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request->type, 0);
        EXPECT_EQ(request->subtype, -1);
        EXPECT_TRUE(request->needsItem());
        EXPECT_FALSE(request->isWorking());
        EXPECT_EQ(request->getDuration(), 0);
    }
    // Two separate request objects, not the same one listed twice.
    EXPECT_NE(requests.front(), requests.back());
}

TEST_F(DispenserTest, PlantWithoutGoalIsCountedAfterOneAndAHalfSecondsWithoutStars) {
    Level level;
    const std::shared_ptr<KPlanDispense> basket = MakeBasket(level);
    // The sound has to start inside doAction itself, as no tick runs within the lambda. No goal
    // was added for kind 3, which selects the dry sound.
    EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_dry",
                              [&] { EXPECT_TRUE(basket->doAction(Delivery(3))); }),
              1);
    EXPECT_EQ(HarvestAnims(basket), 1);
    EXPECT_TRUE(level.stage->childrenAt(KPlanDispense::kStarDepth).empty());
    // The running total is 990, 1010, 1490 and 1510 ms, which brackets the animation's end at 1000
    // and the count at 1500.
    level.run(990);
    EXPECT_EQ(HarvestAnims(basket), 1);
    level.run(20);
    EXPECT_EQ(HarvestAnims(basket), 0) << "the animation goes after a second";
    level.run(480);
    EXPECT_TRUE(level.stage->delivered.empty()) << "not counted before 1500 ms";
    EXPECT_FALSE(level.stage->sent("done_recive_plant"));
    level.run(20);
    ASSERT_EQ(level.stage->delivered.size(), 1u);
    EXPECT_EQ(level.stage->delivered[0], std::make_pair(3, 1));
    EXPECT_EQ(level.stage->count("done_recive_plant"), 1);
}

TEST_F(DispenserTest, PlantWithGoalSendsStarsToItsSlotThenIsCounted) {
    Level level;
    const std::shared_ptr<KPlanDispense> basket = MakeBasket(level);
    level.stage->addGoal(2, true, kSlot);
    EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_objective",
                              [&] { EXPECT_TRUE(basket->doAction(Delivery(2))); }),
              1);
    // The holder hangs on the stage and not on the basket, so its position can be compared
    // directly with the HUD slot's.
    const auto holders = level.stage->childrenAt(KPlanDispense::kStarDepth);
    ASSERT_EQ(holders.size(), 1u);
    const std::shared_ptr<KEntityDisplay> holder = holders[0];
    // The star effect on the holder, its trail on the star effect.
    ASSERT_EQ(holder->getChildren()->size(), 1u);
    const auto stars = std::dynamic_pointer_cast<KFxSprite>(holder->getChildren()->begin()->second);
    ASSERT_TRUE(stars);
    ASSERT_EQ(stars->getChildren()->size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KFxSprite>(stars->getChildren()->begin()->second));

    level.run(750);
    // Half of 1500 ms should give (550, 170). A tick moves the holder about 2 pixels across and
    // 1.7 up, so the tolerance of 8 allows for roughly four ticks.
    const TVec2 halfway = holder->getPosition();
    EXPECT_NEAR(halfway.x, (kBasketAt.x + kSlot.x) / 2.0f, 8.0f);
    EXPECT_NEAR(halfway.y, (kBasketAt.y + kSlot.y) / 2.0f, 8.0f);
    level.run(740);
    EXPECT_TRUE(level.stage->delivered.empty());
    EXPECT_EQ(level.stage->childrenAt(KPlanDispense::kStarDepth).size(), 1u);
    level.run(20);
    // The test's own pointer keeps the holder alive after it has left the stage, so its final
    // position can still be read.
    EXPECT_FLOAT_EQ(holder->getPosition().x, kSlot.x);
    EXPECT_FLOAT_EQ(holder->getPosition().y, kSlot.y);
    EXPECT_TRUE(level.stage->childrenAt(KPlanDispense::kStarDepth).empty())
        << "the stars are gone once they reach the slot";
    ASSERT_EQ(level.stage->delivered.size(), 1u);
    EXPECT_EQ(level.stage->delivered[0], std::make_pair(2, 1));
    EXPECT_EQ(level.stage->count("done_recive_plant"), 1);
}

TEST_F(DispenserTest, GoalWithoutHudSlotSkipsTheStars) {
    Level level;
    const std::shared_ptr<KPlanDispense> basket = MakeBasket(level);
    // The goal exists but has no slot, so findGoalSlotPosition returns false. The sound follows
    // the goal, the stars need the slot, and the plant is counted either way.
    level.stage->addGoal(4, false, TVec2());
    EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_objective",
                              [&] { EXPECT_TRUE(basket->doAction(Delivery(4))); }),
              1);
    EXPECT_TRUE(level.stage->childrenAt(KPlanDispense::kStarDepth).empty());
    level.run(1510);
    ASSERT_EQ(level.stage->delivered.size(), 1u);
    EXPECT_EQ(level.stage->delivered[0], std::make_pair(4, 1));
}

TEST_F(DispenserTest, DeliveriesHalfASecondApartEachRunTheirOwnCourse) {
    Level level;
    const std::shared_ptr<KPlanDispense> basket = MakeBasket(level);
    level.stage->addGoal(1, true, kSlot);
    ASSERT_TRUE(basket->doAction(Delivery(1)));
    // The first delivery starts at 0 ms and the second at 500. Their animations end at 1000 and
    // 1500, and their plants count at 1500 and 2000.
    level.run(500);
    EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_dry",
                              [&] { EXPECT_TRUE(basket->doAction(Delivery(5))); }),
              1);
    EXPECT_EQ(HarvestAnims(basket), 2);
    // Still one holder: kind 5 has no goal, and the first delivery's stars are in flight.
    EXPECT_EQ(level.stage->childrenAt(KPlanDispense::kStarDepth).size(), 1u);
    level.run(510);
    EXPECT_EQ(HarvestAnims(basket), 1) << "the first animation is gone, the second runs";
    EXPECT_TRUE(level.stage->delivered.empty());
    level.run(480);
    EXPECT_TRUE(level.stage->delivered.empty());
    level.run(20);
    // At 1510 ms the second animation has ended too, though its plant is not counted for another
    // 490 ms.
    EXPECT_EQ(HarvestAnims(basket), 0);
    ASSERT_EQ(level.stage->delivered.size(), 1u);
    EXPECT_EQ(level.stage->delivered[0], std::make_pair(1, 1));
    level.run(480);
    EXPECT_EQ(level.stage->delivered.size(), 1u);
    level.run(20);
    ASSERT_EQ(level.stage->delivered.size(), 2u);
    EXPECT_EQ(level.stage->delivered[1], std::make_pair(5, 1));
    EXPECT_EQ(level.stage->count("done_recive_plant"), 2);
}

}  // namespace
}  // namespace dispense_test
