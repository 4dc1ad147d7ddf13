// Seed bags hand out seeds of their plant kind; the trash can empties the gardener's hands.
#include "GardenerTestSupport.h"
#include "game/garden/KBagSeeds.h"
#include "game/garden/KTrash.h"

namespace gardener_test {
namespace {

std::shared_ptr<KBagSeeds> PlaceBag(World& world, int kind, TVec2 position) {
    std::shared_ptr<KBagSeeds> bag = world.map->createBagSeeds(kind);
    bag->setPosition(position);
    world.map->addChild(bag, 100);
    bag->setup();
    return bag;
}

TEST(SeedBagTest, BagsOfOneKindHandOutTheSameSeeds) {
    World world;
    auto first = PlaceBag(world, 3, TVec2(800, 600));
    auto second = PlaceBag(world, 3, TVec2(880, 600));
    EXPECT_EQ(first->getName(), VR50::str("bagseeds"));
    const auto a = first->takeItem();
    const auto b = second->takeItem();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (const auto& seed : {a, b}) {
        EXPECT_EQ(seed->getType(), 1);
        EXPECT_EQ(seed->getSubtype(), 3);
        EXPECT_EQ(seed->getUses(), -1);
    }
    // The bag's own request takes a seed of its kind back.
    const auto requests = first->getRequests(false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front()->type, 1);
    EXPECT_EQ(requests.front()->subtype, 3);
}

TEST(SeedBagTest, EveryTakeTellsTheTutorial) {
    World world;
    auto bag = PlaceBag(world, 0, TVec2(800, 600));
    ASSERT_NE(bag->takeItem(), nullptr);
    EXPECT_EQ(bag->takeItem(), nullptr);  // its seed is out
    ASSERT_EQ(world.stage->events.size(), 2u);
    EXPECT_EQ(world.stage->events[1], VR50::str("take_seed"));
}

TEST(SeedBagTest, TheGardenerSowsWithUnlimitedSeeds) {
    World world;
    world.maren->setPosition(TVec2(40, 130));
    auto bag = PlaceBag(world, 2, TVec2(800, 600));
    ASSERT_TRUE(world.maren->onObjectClicked(TVec2(40, 130), bag));
    ASSERT_TRUE(world.maren->isCarrying(1, 2));
    auto pot = world.addObject(22, 0, TVec2(40, 130));
    pot->addRequest(std::make_shared<KRequest>(1, 2, 0, "", 0));
    ASSERT_TRUE(world.maren->onObjectClicked(TVec2(40, 130), pot));
    world.run(3);
    ASSERT_EQ(pot->actions.size(), 1u);
    EXPECT_TRUE(world.maren->isCarrying(1, 2));  // uses -1: kept for the next pot
}

TEST(TrashTest, ArrivingEmptiesBothHandsPlantsIncluded) {
    const struct { int items; } cases[] = {{0}, {2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        World world;
        world.maren->setPosition(TVec2(40, 130));
        auto trash = std::make_shared<KTrash>(TVec2(600, 500));
        world.map->addChild(trash, 100);
        trash->setup();
        EXPECT_EQ(trash->getName(), VR50::str("trash"));
        if (c.items == 2) {
            auto plant = Item(0, 1, 0);
            plant->setHarvested(1);
            ASSERT_TRUE(world.maren->carryItem(plant));
            ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
        }
        ASSERT_TRUE(world.maren->onObjectClicked(TVec2(40, 130), trash));
        ASSERT_EQ(world.stage->scored.size(), 1u) << "an empty visit scores too";
        EXPECT_EQ(world.stage->scored[0].kind, KTrash::kScoreTrash);
        EXPECT_EQ(world.stage->scored[0].count, c.items);
        EXPECT_EQ(world.stage->scored[0].position, TVec2(680, 500));
        EXPECT_EQ(world.maren->countEmptyHands(), 2);
        EXPECT_EQ(world.queue->size(), 0);
    }
}

}  // namespace
}  // namespace gardener_test
