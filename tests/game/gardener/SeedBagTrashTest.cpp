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
    // Its seeds out, a packet still asks nothing back: a visit never takes them from her.
    EXPECT_TRUE(first->isItemOut());
    EXPECT_TRUE(first->getRequests(false).empty());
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

// A quick player sows two pots as "packet, pot, packet, pot" while the gardener is busy: the
// second packet clicked with the rest before she reaches the packet, or while she carries the
// seeds to the first pot. The second click must not cost her the seeds: both pots are sown, one
// walk each. Clicked while she stands idle, the packet takes its seeds back at once.
TEST(SeedBagTest, AQuickPacketPotPacketPotSowsBothPots) {
    enum class Second { queuedAhead, whileCarrying, whenIdle };
    const struct {
        Second when;
        const char* name;
    } cases[] = {{Second::queuedAhead, "queued ahead"},
                 {Second::whileCarrying, "while carrying"},
                 {Second::whenIdle, "when idle"}};
    constexpr int kKind = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.maren->setPosition(TVec2(40, 130));
        auto bag = PlaceBag(world, kKind, TVec2(800, 600));
        const TVec2 bagStand(200, 130);
        auto potA = world.addObject(22, 0, TVec2(40, 234));
        auto potB = world.addObject(22, 0, TVec2(320, 234));
        for (const auto& pot : {potA, potB}) {
            pot->addRequest(std::make_shared<KRequest>(1, kKind, 0, "", 0));
        }
        const auto seeded = [&] { return world.maren->isCarrying(1, kKind); };
        const auto done = [&] { return world.queue->size() == 0; };

        ASSERT_TRUE(world.maren->onObjectClicked(bagStand, bag));
        ASSERT_TRUE(world.maren->onObjectClicked(potA->stand, potA));
        if (c.when == Second::whileCarrying) {
            ASSERT_GE(world.runUntil(seeded), 0);
        }
        if (c.when == Second::whenIdle) {
            ASSERT_GE(world.runUntil(done), 0);
        }
        if (c.when != Second::queuedAhead) {
            ASSERT_TRUE(bag->isItemOut()) << "the packet shows its seeds out";
            ASSERT_TRUE(seeded());
        }
        if (c.when == Second::whenIdle) {
            EXPECT_FALSE(world.maren->onObjectClicked(bagStand, bag));
            EXPECT_FALSE(seeded());
            EXPECT_FALSE(bag->isItemOut());
            EXPECT_EQ(world.queue->size(), 0);
            EXPECT_EQ(potA->actions.size(), 1u);
            continue;
        }
        // The packet takes the click (its check and number) and she keeps the seeds meanwhile.
        EXPECT_TRUE(world.maren->onObjectClicked(bagStand, bag));
        EXPECT_EQ(seeded(), c.when == Second::whileCarrying);
        EXPECT_TRUE(world.maren->onObjectClicked(potB->stand, potB));
        ASSERT_GE(world.runUntil(done), 0);

        EXPECT_EQ(potA->actions.size(), 1u);
        ASSERT_EQ(potB->actions.size(), 1u) << "she reached the second pot without seeds";
        EXPECT_EQ(potB->actionSubtypes[0], kKind);
        EXPECT_TRUE(seeded());
        EXPECT_EQ(potB->arrivals, 1);
    }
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
