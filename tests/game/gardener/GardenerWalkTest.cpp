// The road of one action: click, queue, path, interpolated steps, arrival and the work there.
#include "GardenerTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/files/File.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/PlayedSounds.h"
#include "game/sprite/KGameLibrary.h"

namespace gardener_test {
namespace {

// Cell (1, 5): her feet on the cell's corner point.
const TVec2 kStart(40, 130);

// World's constructor has already made maren when this body runs, so she can be moved here.
// Starting from a known cell gives every distance in the tests below a fixed number of steps.
struct WalkWorld : World {
    WalkWorld() { maren->setPosition(kStart); }
    // The click goes to the gardener directly, with the stand point as its position. An idle
    // gardener with an empty queue takes the action up inside this call, so an object under her
    // feet may already count its arrival when it is returned.
    std::shared_ptr<TestObject> clickObject(TVec2 standPoint, int type = 40) {
        auto object = addObject(type, -1, standPoint);
        EXPECT_TRUE(maren->onObjectClicked(standPoint, object));
        return object;
    }
};

TEST(GardenerWalkTest, SpeedsFromTheDataNeverHoldHerOnTheSpot) {
    // The step time is 35 ms divided by the speed: a huge speed makes it shorter than 1 ms, and
    // a step of 0 ms never ended. Unusable speeds are refused; she walks on at the old one.
    for (const char* value : {"2147483647", "99999999999", "400", "nan", "-2147483648"}) {
        SCOPED_TRACE(value);
        WalkWorld world;
        // The value has to be in place before loadWalkingSpeed() reads it. World's destructor
        // clears the global values, so the next entry of the list starts from the old speed again.
        KGameGlobal::getInstance()->setValue("walkingSpeed", value);
        world.maren->loadWalkingSpeed();
        auto object = world.clickObject(TVec2(120, 130));
        // runUntil() gives -1 when the limit passes, so any result from 0 up means she arrived. At
        // the speed of 0.2 the road takes about 91 + 350 = 441 ms, well within 2000.
        EXPECT_GE(world.runUntil([&] { return object->arrivals > 0; }, 2000), 0);
        EXPECT_EQ(world.maren->getPosition(), TVec2(120, 130));
    }
}

TEST(GardenerWalkTest, ARowOfThreeCellsTakesTwoStepsAndSetsTheDepths) {
    WalkWorld world;
    auto object = world.clickObject(TVec2(120, 130));
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kWalking);
    // The path counts her own cell too: columns 1, 2 and 3 of row 5 for x = 40, 80 and 120. Three
    // entries therefore make two steps.
    EXPECT_EQ(world.maren->getPath().size(), 3u);

    // The path loses its first entry when the walk begins, so a size below 3 marks the start.
    // runUntil() tests before it ticks, so 91 means the condition first held after the 91st tick.
    const int start = world.runUntil([&] { return world.maren->getPath().size() < 3; });
    EXPECT_EQ(start, 91);  // the walk starts after 90 ms
    EXPECT_EQ(world.maren->getWalkState(), KPlayerMaren::kRight);

    std::vector<int> depths;
    std::vector<float> xs;
    // The predicate also records: before each tick it notes the depth and the x position if they
    // differ from the last ones noted. The lists thus hold the order of the changes, not one entry
    // per tick.
    const int arrival = world.runUntil([&] {
        if (depths.empty() || depths.back() != world.maren->getDepth()) {
            depths.push_back(world.maren->getDepth());
        }
        if (xs.empty() || xs.back() != world.maren->getPosition().x) {
            xs.push_back(world.maren->getPosition().x);
        }
        return object->arrivals > 0;
    });
    // Two steps of 35 / 0.2 = 175 ms each.
    EXPECT_GE(arrival, 348);
    // Two steps make 2 x 175 = 350 ms; the bounds leave 2 ms on either side for where the ticks
    // fall.
    EXPECT_LE(arrival, 352);
    EXPECT_EQ(world.maren->getWalkState(), KPlayerMaren::kStanding);
    EXPECT_EQ(world.maren->getPosition(), TVec2(120, 130));
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kIdle);
    // A few more ticks let the resting depth settle, so it need not be set in the very tick of the
    // arrival.
    world.run(3);
    depths.push_back(world.maren->getDepth());
    // Walking at y + 1, then y - 60 once she arrived.
    EXPECT_EQ(depths.front(), KPlayerHandler::kGardenerDepth);
    // Her feet are at y = 130, so walking gives 130 + 1 = 131 and standing at the goal gives 130 -
    // 60 = 70. The first entry is the handler's starting depth, noted before the walk set its own.
    EXPECT_EQ(depths[1], 131);
    EXPECT_EQ(depths.back(), 70);
    // She moves smoothly, not in cell jumps.
    EXPECT_GT(xs.size(), 10u);
    // Jumps from cell to cell would leave only three x values: 40, 80 and 120.
    EXPECT_EQ(world.queue->size(), 0);
}

TEST(GardenerWalkTest, AVerticalStepIsShorter) {
    WalkWorld world;
    // One cell up: 130 - 26 = 104. The path holds two cells and is empty once the only step has
    // begun, so the time measured below is that step alone, without the 90 ms before it.
    auto object = world.clickObject(TVec2(40, 104));
    (void)world.runUntil([&] { return world.maren->getPath().empty(); });
    EXPECT_EQ(world.maren->getWalkState(), KPlayerMaren::kUp);
    const int step = world.runUntil([&] { return object->arrivals > 0; });
    // 175 x 26 / 40 = 113.75, truncated.
    EXPECT_GE(step, 112);
    EXPECT_LE(step, 115);
}

TEST(GardenerWalkTest, TheZenPoseDelaysOnlyTheFirstAction) {
    WalkWorld world;
    // The pose has to be running before the first click, for it is the click that finds it and
    // puts the action off.
    world.maren->startZen();
    auto first = world.clickObject(TVec2(120, 130));
    auto second = world.clickObject(TVec2(40, 130 + 26 * 2));
    EXPECT_TRUE(world.maren->isZenActionDelayed());
    // Two waits are added up: until the path appears, which the pose holds back, and until its
    // first cell is taken, which is the usual 90 ms. Together they come to about 2490 ms.
    const int firstStart = world.runUntil([&] { return !world.maren->getPath().empty(); });
    const int walk = world.runUntil([&] { return world.maren->getPath().size() < 3; });
    EXPECT_GE(firstStart + walk, 2400 + 90);
    EXPECT_LE(firstStart + walk, 2400 + 90 + 3);
    (void)world.runUntil([&] { return first->arrivals > 0; });
    // The second walk was asked for on the first one's arrival; its first step follows 90 ms on.
    const size_t secondPath = world.maren->getPath().size();
    // The queue starts the second action as part of the first arrival, so its path is already
    // there with no tick in between. More than one cell is needed for the shrinking below to mark
    // a start.
    ASSERT_GT(secondPath, 1u);
    const int secondStart =
        world.runUntil([&] { return world.maren->getPath().size() < secondPath; });
    // No second 2400 ms here: the pose's delay was used up by the first action.
    EXPECT_GE(secondStart, 90);
    EXPECT_LE(secondStart, 91);
    (void)second;
}

TEST(GardenerWalkTest, StandingOnTheStandPointActsAtOnce) {
    WalkWorld world;
    // No tick is run in this test, so the arrival, the return to idle and the emptying of the
    // queue must all happen inside the click.
    auto object = world.clickObject(kStart);
    EXPECT_EQ(object->arrivals, 1);
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kIdle);
    EXPECT_EQ(world.queue->size(), 0);
}

TEST(GardenerWalkTest, AStandPointInHerOwnCellArrivesWithoutAStep) {
    WalkWorld world;
    // (50, 135) still lies in cell (1, 5), since 50 / 40 and 135 / 26 truncate to 1 and 5. The
    // points differ, so she does not act at once: the 90 ms start delay passes first, and then she
    // arrives where she stands.
    auto object = world.clickObject(kStart + TVec2(10, 5));
    const int arrival = world.runUntil([&] { return object->arrivals > 0; });
    EXPECT_EQ(arrival, 91);
    EXPECT_EQ(world.maren->getPosition(), kStart);
}

TEST(GardenerWalkTest, AnUnreachableStandPointActsOnNoObject) {
    WalkWorld world;
    // This visit leaves an object behind as her last target. If a failed search for a path kept
    // that target, the count of its arrivals would go to 2 below.
    auto first = world.clickObject(kStart);  // the previous target
    EXPECT_EQ(first->arrivals, 1);
    auto blocked = world.addObject(40, -1, TVec2(400, 390));
    // The stand point (400, 390) lies in cell (400 / 40, 390 / 26) = (10, 15), the one blocked
    // here. The click is still accepted; the action ends later, when no path is found.
    world.map->blockCells(TVec2(10, 15), TVec2(10, 15), 1);
    ASSERT_TRUE(world.map->isCellBlocked(10, 15));
    ASSERT_TRUE(world.maren->onObjectClicked(TVec2(400, 390), blocked));
    world.run(200);
    EXPECT_EQ(first->arrivals, 1);
    EXPECT_EQ(blocked->arrivals, 0);
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kIdle);
    EXPECT_EQ(world.queue->size(), 0);
}

TEST(GardenerWalkTest, AFullQueueRefusesTheClick) {
    WalkWorld world;
    auto far = world.addObject(40, -1, TVec2(600, 600));
    // No tick runs in the loop, so the first action is still under way and none leaves the queue
    // while it fills up.
    for (int i = 0; i < KActionsQueue::kMaxActions; ++i) {
        ASSERT_TRUE(world.maren->onObjectClicked(far->stand, far));
    }
    // The queue's pictures are its children. An equal count after the refusal shows that the
    // refused click left no check or number on the screen.
    const size_t children = world.queue->getChildren()->size();
    EXPECT_FALSE(world.maren->onObjectClicked(far->stand, far));
    EXPECT_EQ(world.queue->size(), KActionsQueue::kMaxActions);
    EXPECT_EQ(world.queue->getChildren()->size(), children);
}

TEST(GardenerWalkTest, ClickingTheStationOfACarriedItemHandsItBack) {
    WalkWorld world;
    // The harvested item goes to hand 0 and the item of type 5 to hand 1. The station below
    // matches type and subtype of the second, which is why only hand 1 is emptied.
    ASSERT_TRUE(world.maren->carryItem(Harvested(1)));
    ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
    ASSERT_EQ(world.maren->getHand(1)->getType(), 5);
    auto station = world.addObject(5, 0, TVec2(400, 390));
    // False here means that nothing was queued: the item goes back at the click itself, without a
    // walk, though the station is far away.
    EXPECT_FALSE(world.maren->onObjectClicked(station->stand, station));
    EXPECT_EQ(world.maren->getHand(1), nullptr);
    EXPECT_NE(world.maren->getHand(0), nullptr);
    EXPECT_EQ(world.maren->getLastHand(), 0);
    EXPECT_EQ(world.queue->size(), 0);

    auto plant = world.addObject(0, 1, TVec2(400, 390));
    EXPECT_TRUE(world.maren->onObjectClicked(plant->stand, plant));  // a plant is never handed back
    EXPECT_NE(world.maren->getHand(0), nullptr);
}

// The built game's sounds on the engine's virtual device: what the gardener played.
struct GameSounds {
    // The members below are built before this body runs, so the asset manager and the sound record
    // exist when the list is loaded. The folder is set and scanned first, as the list is found
    // through it.
    GameSounds() {
        VR50::SetAssetsFolder(VR50::str(BLOOMRALLY_ASSETS_DIR));
        VR50::ScanFolder(VR50::str(BLOOMRALLY_ASSETS_DIR), VR50::str(""));
        EXPECT_TRUE(KGameLibrary::getInstance()->loadAssetList("assets.csv", ""));
    }
    // Folder, path table and library are global, so they are put back for the tests that follow.
    // The body runs before the members go, so the library is released while the asset manager
    // still exists.
    ~GameSounds() {
        KGameLibrary::releaseInstance();
        VR50::ClearPathTable();
        VR50::SetAssetsFolder(VR50::str("assets"));
    }
    PlayedSounds played;
    VR50::TAssetManager assets;
};

// Water from its station to a plant that asks for 3 s of watering.
struct Delivery {
    explicit Delivery(int uses) {
        world.maren->setPosition(kStart);
        station = std::make_shared<KMapObjectGrab>(5, 0, "", "");
        world.map->addChild(station, 100);
        // The number passes to the item she takes: with -1 she keeps it after serving, with 1 a
        // single delivery uses it up.
        station->setItemUses(uses);
        plant = world.addObject(40, -1, TVec2(120, 130));
        // Subtype -1 names no particular one. On delivery the request carries the subtype of the
        // item in her hand, here 0 from the station.
        water = std::make_shared<KRequest>(5, -1, 0, "", 0);
        // Only a working request keeps her at the plant for its duration; one with a duration
        // alone lets her go at once.
        water->setWorking(true);
        water->setDuration(3000);
        plant->addRequest(water);
    }
    WalkWorld world;
    std::shared_ptr<KMapObjectGrab> station;
    std::shared_ptr<TestObject> plant;
    std::shared_ptr<KRequest> water;
};

TEST(GardenerDeliveryTest, WorkingRequestIsDeliveredAfterItsDuration) {
    const struct {
        int uses;
        bool kept;
    } cases[] = {{-1, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uses);
        GameSounds sounds;
        Delivery d(c.uses);
        // She stands at the clicked point, so the item is in her hand when the call returns and
        // the plant can be clicked without a tick between.
        ASSERT_TRUE(d.world.maren->onObjectClicked(kStart, d.station));
        ASSERT_TRUE(d.world.maren->isCarrying(5, 0));
        const int hand = d.world.maren->getLastHand();
        ASSERT_TRUE(d.world.maren->onObjectClicked(d.plant->stand, d.plant));
        EXPECT_EQ(sounds.played.during(
                      "audio/sfx/sfx_water",
                      [&] { (void)d.world.runUntil([&] { return d.plant->arrivals > 0; }); }),
                  1);
        EXPECT_EQ(d.world.maren->getActionState(), KPlayerMaren::kWorking);
        EXPECT_FALSE(d.world.maren->getHand(hand)->isVisible());
        // The action stays in the queue while she works; it is removed only after the delivery, so
        // later clicks would wait behind it.
        EXPECT_EQ(d.world.queue->size(), 1);

        const int delivered = d.world.runUntil([&] { return !d.plant->actions.empty(); });
        EXPECT_GE(delivered, 2999);
        EXPECT_LE(delivered, 3002);
        EXPECT_EQ(d.plant->actions[0], d.water);
        EXPECT_EQ(d.plant->actionSubtypes[0], 0);  // the water's subtype
        d.world.run(3);
        EXPECT_EQ(d.world.maren->getActionState(), KPlayerMaren::kIdle);
        EXPECT_EQ(d.world.queue->size(), 0);
        EXPECT_TRUE(d.world.maren->isSpriteAtRest());
        EXPECT_EQ(d.world.maren->isCarrying(5, 0), c.kept);
        if (c.kept) {
            EXPECT_TRUE(d.world.maren->getHand(hand)->isVisible());
        } else {
            // With the item used up, the last hand becomes the other one: 1 - 0 = 1, or 1 - 1 = 0.
            EXPECT_EQ(d.world.maren->getLastHand(), 1 - hand);
        }
    }
}

TEST(GardenerDeliveryTest, ARequestWithADurationOfItsOwnIsDeliveredWhenTheNextWalkStarts) {
    WalkWorld world;
    auto radio = world.addObject(-1, -1, kStart);
    const auto request = std::make_shared<KRequest>(-1, -1, 0, "", 0);
    request->setNeedsItem(false);
    // The request is not set to working, so the 5000 ms do not hold her there.
    request->setDuration(5000);
    radio->addRequest(request);
    ASSERT_TRUE(world.maren->onObjectClicked(kStart, radio));
    world.run(5);
    EXPECT_EQ(world.queue->size(), 0);  // she does not work there: the action is over
    EXPECT_TRUE(radio->actions.empty());
    auto next = world.clickObject(TVec2(120, 130));
    // No tick has passed since the click, so starting the next walk is what delivers it, long
    // before the 5000 ms are over.
    EXPECT_EQ(radio->actions.size(), 1u);
    (void)world.runUntil([&] { return next->arrivals > 0; });
    // Running past the full 5000 ms shows that the duration does not bring a second delivery.
    world.run(6000);
    EXPECT_EQ(radio->actions.size(), 1u);  // delivered once
}

TEST(GardenerDeliveryTest, NothingToServeOrTakeClearsTheQueue) {
    WalkWorld world;
    ASSERT_TRUE(world.maren->carryItem(Item(1, 0)));  // seeds, the pot wants soil
    auto pot = world.addObject(22, 0, kStart);
    pot->addRequest(std::make_shared<KRequest>(3, -1, 0, "", 0));
    auto later = world.addObject(40, -1, TVec2(400, 390));
    // One cell to the right of the pot, so that she has to walk. The two clicks after it are then
    // still waiting in the queue when she arrives.
    world.maren->setPosition(TVec2(80, 130));
    ASSERT_TRUE(world.maren->onObjectClicked(kStart, pot));
    ASSERT_TRUE(world.maren->onObjectClicked(later->stand, later));
    ASSERT_TRUE(world.maren->onObjectClicked(later->stand, later));
    (void)world.runUntil([&] { return pot->arrivals > 0; });
    world.run(500);
    EXPECT_EQ(world.queue->size(), 0);
    EXPECT_EQ(later->arrivals, 0);
    EXPECT_TRUE(pot->actions.empty());
}

TEST(GardenerDeliveryTest, WindProtectionEndsTheServing) {
    WalkWorld world;
    auto plant = world.addObject(40, -1, kStart);
    // Neither request needs an item, so both could be served in one visit. Type 31 comes first and
    // ends the serving, which leaves 19 undone.
    for (int kind : {31, 19}) {
        auto request = std::make_shared<KRequest>(kind, -1, 0, "", 0);
        request->setNeedsItem(false);
        plant->addRequest(request);
    }
    ASSERT_TRUE(world.maren->onObjectClicked(kStart, plant));
    world.run(3);
    ASSERT_EQ(plant->actions.size(), 1u);
    EXPECT_EQ(plant->actions[0]->type, 31);
}

TEST(GardenerDeliveryTest, HeadphonesNeedAFreeHand) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full);
        GameSounds sounds;
        WalkWorld world;
        if (full) {
            ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
            ASSERT_TRUE(world.maren->carryItem(Item(9, 0)));
        }
        auto plant = world.addObject(40, -1, kStart);
        auto request = std::make_shared<KRequest>(12, -1, 0, "", 0);
        request->setNeedsItem(false);
        // This request gives an item instead of taking one: serving it puts type 11 into her hand.
        // With types 5 and 9 in both hands there is no room, so it is not served at all.
        request->addItem(Item(11));
        plant->addRequest(request);
        ASSERT_TRUE(world.maren->onObjectClicked(kStart, plant));
        world.run(3);
        EXPECT_EQ(plant->actions.size(), full ? 0u : 1u);
        EXPECT_EQ(world.maren->isCarrying(11, -1), !full);
        // Duration 0: no work, so no work sound of any kind.
        for (int kind = 0; kind <= 40; ++kind) {
            const VR50::str sound = KPlayerMaren::getActionSound(kind);
            // Kinds without a work sound give an empty name, and there is nothing to count for
            // them.
            if (sound.IsNotEmpty()) {
                EXPECT_EQ(sounds.played.count(sound.c_str()), 0) << kind;
            }
        }
    }
}

// She reaches an object that wants soil she does not carry and gives her nothing: the clicks
// queued after it are forgotten, and the player sees why: the mad stand's pose and the refusal's
// sound. The queue is free at once: the next click is done as any other.
TEST(GardenerRefusalTest, ARefusedActionShowsTheMadStandPoseAndSound) {
    GameSounds sounds;
    WalkWorld world;
    auto pot = world.addObject(22, 0, TVec2(120, 130));
    pot->addRequest(std::make_shared<KRequest>(3, -1, 0, "", 0));
    ASSERT_TRUE(world.maren->onObjectClicked(pot->stand, pot));
    auto forgotten = world.clickObject(TVec2(200, 130));
    // Counted before she walks, so that only the sounds of this visit enter the difference.
    const int before = sounds.played.count(KPlayerMaren::kRefuseSound);
    ASSERT_GE(world.runUntil([&] { return pot->arrivals > 0; }), 0);
    // No tick is run after the arrival: pose, sound and empty queue must all be there in the same
    // tick. She is idle although the pose still shows, which is what lets the next click start.
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kIdle);
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("madstand"));
    EXPECT_EQ(sounds.played.count(KPlayerMaren::kRefuseSound) - before, 1);
    EXPECT_EQ(world.queue->size(), 0) << "the clicks after the refused one are forgotten";
    auto next = world.clickObject(TVec2(40, 208));
    EXPECT_GE(world.runUntil([&] { return next->arrivals > 0; }), 0);
    EXPECT_EQ(forgotten->arrivals, 0);
    // A visit that serves or takes something is no refusal.
    EXPECT_EQ(sounds.played.count(KPlayerMaren::kRefuseSound) - before, 1);
}

}  // namespace
}  // namespace gardener_test
