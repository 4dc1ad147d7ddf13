// The gardener's state machines, walk directions, animation names and hand rules.
#include "GardenerTestSupport.h"
#include "game/entity/KGameState.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/sprite/KGameAnimatedSprite.h"

namespace gardener_test {
namespace {

// Each of the four states she can rest in is paired with the events 0 to 5, 24 pairs in all, and
// the next state is compared with the table. From state 1, event 2 finds the row {1, 2, 5}; event
// 4 finds no row there, so 1 is expected to stay. State 5 is missing from the start states because
// she does not rest in it.
TEST(GardenerMachineTest, ActionTransitionsFollowTheTable) {
    // (state, event) -> next; every pair not listed leaves the state as it is.
    const int defined[][3] = {{0, 1, 1}, {1, 2, 5}, {0, 3, 3}, {3, 0, 0},
                              {1, 0, 0}, {5, 0, 0}, {0, 4, 4}, {4, 5, 0}};
    // The event that leads from idle into each state.
    const struct {
        int state;
        // The event sent from idle to get there; -1 means she is already in the state.
        int via;
    } states[] = {{0, -1}, {1, 1}, {3, 3}, {4, 4}};
    for (const auto& from : states) {
        for (int event = 0; event <= 5; ++event) {
            SCOPED_TRACE(testing::Message() << "state " << from.state << " event " << event);
            // A new world for each pair, so that the state reached by one event cannot leak into
            // the next pair.
            World world;
            auto& machine = *world.maren->getActionMachine();
            // The test for -1 must come before the cast, which would turn it into a huge unsigned
            // event number.
            if (from.via >= 0) machine.sendEvent(static_cast<unsigned>(from.via));
            ASSERT_EQ(machine.getCurrent(), from.state);
            // Staying put is the default; only a row that matches both state and event overrides
            // it.
            int expected = from.state;
            for (const auto& row : defined) {
                if (row[0] == from.state && row[1] == event) expected = row[2];
            }
            machine.sendEvent(static_cast<unsigned>(event));
            // By the time sendEvent returns, state 5 has already been left, so it can only be seen
            // as the previous state. This happens for state 1 with event 2, and the final state to
            // expect is then 0.
            if (expected == 5) {
                // The arrival's entry acts on the target and sends her back to idle at once.
                EXPECT_EQ(machine.getPrevious(), 5);
                expected = 0;
            }
            EXPECT_EQ(machine.getCurrent(), expected);
        }
    }
}

TEST(GardenerMachineTest, UndefinedEventsChangeNothingAndSetUpStands) {
    World world;
    EXPECT_EQ(world.maren->getWalkState(), KPlayerMaren::kStanding);
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("idle"));
    auto& machine = *world.maren->getActionMachine();
    // Idle answers only 1, 3 and 4 in the table, so these three must leave it alone.
    for (unsigned event : {2u, 0u, 5u}) {
        machine.sendEvent(event);
        EXPECT_EQ(machine.getCurrent(), 0);
    }
    // Event 1 starts the walk. Event 3 is defined from idle only, so the state must still be 1
    // after it.
    machine.sendEvent(1);
    machine.sendEvent(3);  // no work while walking
    EXPECT_EQ(machine.getCurrent(), 1);
    EXPECT_FALSE(world.maren->onMouseDown(0, 0));
}

TEST(GardenerMachineTest, MadStandPlaysItsAnimationUntilCalmed) {
    World world;
    world.maren->getActionMachine()->sendEvent(KPlayerMaren::kEventMad);
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kMadStand);
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("madstand"));
    // Calm is sent straight to the machine here; the next test leaves the stand through
    // endMadStand, which also moves the queue on.
    world.maren->getActionMachine()->sendEvent(KPlayerMaren::kEventCalm);
    EXPECT_EQ(world.maren->getActionState(), KPlayerMaren::kIdle);
}

TEST(GardenerMachineTest, EndMadStandCalmsHerAndRunsTheNextAction) {
    // The state she is in when the stand is asked to end; only the stand itself ends.
    const struct {
        int via;  // event from idle, -1 for none
        int state;
        bool nextRuns;
    } cases[] = {{-1, KPlayerMaren::kIdle, false},
                 {KPlayerMaren::kEventWalk, KPlayerMaren::kWalking, false},
                 {KPlayerMaren::kEventWork, KPlayerMaren::kWorking, false},
                 {KPlayerMaren::kEventMad, KPlayerMaren::kIdle, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.via);
        World world;
        std::vector<int> ran;
        // The first action runs as it is queued and leaves her as she was; the second waits.
        ASSERT_EQ(world.queue->addAction([&ran] { ran.push_back(1); }, TVec2(100, 100)), 0);
        ASSERT_EQ(world.queue->addAction([&ran] { ran.push_back(2); }, TVec2(200, 100)), 1);
        // The state is changed only after both actions are queued, so the first has already run
        // while she was idle and the second is still waiting in every case.
        if (c.via >= 0) world.maren->getActionMachine()->sendEvent(static_cast<unsigned>(c.via));
        world.maren->endMadStand();
        EXPECT_EQ(world.maren->getActionState(), c.state);
        // Outside the mad stand the call must not touch the queue, or the waiting action would
        // start while she is still walking or working.
        EXPECT_EQ(ran, c.nextRuns ? std::vector<int>({1, 2}) : std::vector<int>({1}));
        // An action that has run keeps its place until the queue moves on. Before the call there
        // are two entries, one run and one waiting; after the stand ends, the second has run as
        // well and one entry is left.
        EXPECT_EQ(world.queue->size(), c.nextRuns ? 1 : 2);
        if (c.nextRuns) {
            // The stand is still the previous state, so she went from it directly to idle and
            // running the second action caused no further transition.
            EXPECT_EQ(world.maren->getActionMachine()->getPrevious(), KPlayerMaren::kMadStand);
        }
    }
}

TEST(GardenerMachineTest, MadStandSendsAFollowingSwarmAwayFromWhereItIs) {
    World world;
    world.maren->setPosition(TVec2(300, 200));
    auto swarm = std::make_shared<KGameSprite>(TVec2(12, -40));
    swarm->setName("SwarmBees");
    // Under her sprite: found at any depth below her.
    world.maren->getSprite()->addChild(swarm, 3);
    // Taken before the event, because the swarm's own position is relative to its parent and the
    // parent is about to change. Only the world position can be compared across the move.
    const TVec2 seen = swarm->getWorldPosition();
    // Entering the mad stand reloads the speed from this global, so it has to be set before the
    // event; the last check of the test reads the result, 5 becoming 0.5.
    KGameGlobal::getInstance()->setValue("walkingSpeed", "5");

    world.maren->getActionMachine()->sendEvent(KPlayerMaren::kEventMad);
    // The swarm must be gone from her whole subtree, not merely have a second parent.
    EXPECT_EQ(world.maren->findChild("SwarmBees", -1), nullptr);
    ASSERT_EQ(swarm->getParent(), world.map);
    int depth = -1;
    // The children are pairs of depth and child, so the depth is found by looking for the swarm
    // among them; -1 remains if it is not there.
    for (const auto& [d, child] : *world.map->getChildren()) {
        if (child == swarm) depth = d;
    }
    EXPECT_EQ(depth, KPlantHandler::kSwarmLeavingDepth);
    // Handed over where the player saw it, then flown off the map.
    EXPECT_FLOAT_EQ(swarm->getWorldPosition().x, seen.x);
    EXPECT_FLOAT_EQ(swarm->getWorldPosition().y, seen.y);
    // The local pointer keeps the swarm alive after the map lets it go, so its missing parent can
    // be read as the sign that it has flown off.
    EXPECT_GE(world.runUntil([&] { return swarm->getParent() == nullptr; }, 3000), 0);
    EXPECT_FLOAT_EQ(world.maren->getWalkingSpeed(), 0.5f);
}

TEST(GardenerDirectionTest, SegmentsChooseTheWalkState) {
    const struct {
        TVec2 from, to;
        int state;
        bool mirrored;
        const char* animation;
    } cases[] = {
        {{100, 100}, {140, 100}, KPlayerMaren::kRight, false, "walkright"},
        {{140, 100}, {100, 100}, KPlayerMaren::kLeft, true, "walkright"},
        {{100, 100}, {100, 60}, KPlayerMaren::kUp, false, "walkrightup"},
        {{100, 100}, {100, 130}, KPlayerMaren::kDown, false, "walkrightdown"},
        {{100, 100}, {110, 104}, KPlayerMaren::kRight, false, "walkright"},
        {{100, 100}, {100, 100}, KPlayerMaren::kStanding, false, "idle"},
        {{100, 100}, {120, 112}, KPlayerMaren::kRightDown, false, "walkrightdown"},
        {{100, 100}, {80, 88}, KPlayerMaren::kLeftUp, true, "walkrightup"},
        {{100, 100}, {80, 112}, KPlayerMaren::kLeftDown, true, "walkrightdown"},
        {{100, 100}, {120, 88}, KPlayerMaren::kRightUp, false, "walkrightup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y);
        World world;
        // The direction is worked out from the two waypoints, so they must be set before
        // chooseWalkDirection. Y grows downwards: (100, 100) to (100, 60) is up. A slight slope
        // still counts as straight, as (10, 4) gives right, while (20, 12) gives right and down.
        world.maren->setWaypoints(c.from, c.to);
        world.maren->chooseWalkDirection();
        EXPECT_EQ(world.maren->getWalkState(), c.state);
        // There are no animations of their own for the left: each left state plays the right one
        // mirrored. Straight up and down likewise borrow the animations of the diagonals.
        EXPECT_EQ(world.maren->getSprite()->isFlipped(), c.mirrored);
        EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str(c.animation));
    }
}

TEST(GardenerDirectionTest, UpKeepsTheMirrorAndAShortStepStandsFirst) {
    World world;
    // A step to the left comes first only to switch the mirror on, since a new world starts
    // without it.
    world.maren->setWaypoints(TVec2(140, 100), TVec2(100, 100));
    world.maren->chooseWalkDirection();
    world.maren->setWaypoints(TVec2(100, 100), TVec2(100, 60));
    world.maren->chooseWalkDirection();
    EXPECT_TRUE(world.maren->getSprite()->isFlipped());  // up keeps the left mirror

    world.maren->setWaypoints(TVec2(100, 100), TVec2(96, 104));
    world.maren->chooseWalkDirection();  // stands (mirror off), then left (mirror on)
    EXPECT_EQ(world.maren->getWalkState(), KPlayerMaren::kLeft);
    // Choosing a direction sets the walk state alone; the action machine stays in idle until it
    // gets an event.
    EXPECT_EQ(world.maren->getActionMachine()->getCurrent(), 0);
}

TEST(GardenerDirectionTest, VelocityFollowsSpeedAndDiagonalStep) {
    World world;
    // The diagonal step has length 1 and the slope 40 to 26, so it is about (0.838, 0.545).
    const TVec2 d = world.maren->getDiagonalStep();
    EXPECT_NEAR(d.x * d.x + d.y * d.y, 1.0f, 1e-5f);
    EXPECT_NEAR(d.x / d.y, 40.0f / 26.0f, 1e-4f);
    world.maren->setWaypoints(TVec2(100, 100), TVec2(60, 126));
    world.maren->chooseWalkDirection();
    // The segment (-40, 26) goes left and down, which gives the signs; the size is the diagonal
    // step times the starting speed of 0.2, so about (-0.168, 0.109). Diagonal walking is
    // therefore no faster than 0.2 in total.
    EXPECT_NEAR(world.maren->getVelocity().x, -d.x * 0.2f, 1e-6f);
    EXPECT_NEAR(world.maren->getVelocity().y, d.y * 0.2f, 1e-6f);
}

TEST(GardenerHandsTest, AnimationSuffixByHands) {
    const struct {
        bool hand0, hand1, harvestedLast;
        const char* suffix;
    } cases[] = {
        {false, false, false, ""},        {false, true, true, "hand"},
        {true, false, false, "handhold"}, {true, true, false, "handtwo"},
        {true, true, true, "handtwo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        World world;
        // New items go to hand 0 first, so hand 1 cannot be filled alone. Both are filled and the
        // water is then taken out of hand 0.
        if (!c.hand0 && c.hand1) {
            // One harvested plant in hand 1 with hand 0 empty.
            ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
            ASSERT_TRUE(world.maren->carryItem(Harvested(2)));
            int subtype = 0;
            ASSERT_TRUE(world.maren->removeCarriedItem(5, subtype));
            ASSERT_EQ(world.maren->getHand(0), nullptr);
        } else {
            if (c.hand0) {
                ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
            }
            if (c.hand1) {
                ASSERT_TRUE(world.maren->carryItem(c.harvestedLast ? Harvested(2) : Item(9, 0)));
            }
        }
        // The suffix must already be on the animation being played, so carrying and removing items
        // refresh it without a separate call.
        EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("idle") + c.suffix);
        EXPECT_EQ(world.maren->getHandAnimation("walkright"), VR50::str("walkright") + c.suffix);
    }
}

TEST(GardenerHandsTest, CarryingTests) {
    World world;
    // Type -1 asks for no item, so even empty hands satisfy it, whatever the subtype.
    EXPECT_TRUE(world.maren->isCarrying(-1, 7));
    EXPECT_FALSE(world.maren->isCarrying(27, -1));
    ASSERT_TRUE(world.maren->carryItem(Item(32, 0)));
    // An item of type 32 also passes for 27 and 28, and its subtype 0 does not stand in the way of
    // the 4 asked for. This holds for the question only: getCarriedItem looks for the real type
    // and finds nothing under 27.
    EXPECT_TRUE(world.maren->isCarrying(27, -1));
    EXPECT_TRUE(world.maren->isCarrying(28, 4));
    EXPECT_EQ(world.maren->getCarriedItem(27, -1), nullptr);
    EXPECT_FALSE(world.maren->carryItem(Item(32, 0)));  // the same kind twice
    // The refused item must not have taken the second hand.
    EXPECT_EQ(world.maren->countEmptyHands(), 1);
}

TEST(GardenerHandsTest, NewItemsFillThenReplaceTheOlder) {
    World world;
    const auto a = Item(5, 0), b = Item(9, 0), c = Item(17, 0);
    ASSERT_TRUE(world.maren->carryItem(a));
    EXPECT_EQ(world.maren->getHand(0), a);
    ASSERT_TRUE(world.maren->carryItem(b));
    EXPECT_EQ(world.maren->getHand(1), b);
    // With both hands full, the hand filled longer ago gives way: a in hand 0 is replaced and b
    // stays.
    ASSERT_TRUE(world.maren->carryItem(c));
    EXPECT_EQ(world.maren->getHand(0), c);
    EXPECT_EQ(world.maren->getHand(1), b);
    EXPECT_EQ(world.maren->getLastHand(), 0);
    // Returns how many items were dropped. The last used hand is kept, so the turn goes on from
    // there although both hands are now empty.
    EXPECT_EQ(world.maren->dropItems(false, true), 2);
    EXPECT_EQ(world.maren->getLastHand(), 0);
    ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
    EXPECT_NE(world.maren->getHand(1), nullptr);  // after hand 0, the next goes to hand 1
}

TEST(GardenerHandsTest, PlantsAndSeedsKeepTheirHands) {
    const struct {
        const char* name;
        int first, second;  // types put into hands 0 and 1
        // Hand 0 is the older in each case, so by age alone it would be replaced. The plant in the
        // first case is spared and the scissors go to hand 1; in the third, new seeds take the
        // place of the old ones in hand 1 instead of the water.
        int taken;          // type of the new item
        int replacedHand;
    } cases[] = {
        {"plant in 0, water in 1, scissors", 0, 5, 9, 1},
        {"water in 0, plant in 1, scissors", 5, 0, 9, 0},
        {"water in 0, seeds in 1, other seeds", 5, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        auto one = c.first == 0 ? Harvested(1) : Item(c.first, 0);
        auto two = c.second == 0 ? Harvested(1) : Item(c.second, 0);
        ASSERT_TRUE(world.maren->carryItem(one));
        ASSERT_TRUE(world.maren->carryItem(two));
        ASSERT_EQ(world.maren->getHand(1), two);
        // Subtype 3 makes the new seeds differ from those of subtype 0 in her hand; the same kind
        // would be refused and nothing replaced.
        const auto item = Item(c.taken, 3);
        ASSERT_TRUE(world.maren->carryItem(item));
        EXPECT_EQ(world.maren->getHand(c.replacedHand), item);
        EXPECT_EQ(world.maren->getHand(1 - c.replacedHand), c.replacedHand == 1 ? one : two);
    }
}

TEST(GardenerHandsTest, ServingNeedsTheItemAndFreeHands) {
    World world;
    const auto two = std::make_shared<KRequest>(12, -1, 0, "", 0);
    // The request's own type 12 need not be in her hands. What counts are the two items it hands
    // out, which take two free hands, so one watering can is enough to make it impossible.
    two->setNeedsItem(false);
    two->addItem(Item(11));
    two->addItem(Item(11));
    EXPECT_TRUE(world.maren->canServeRequest(two));
    ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
    EXPECT_FALSE(world.maren->canServeRequest(two));
    // An ordinary request is the other way round: the hands must hold its type, so water is served
    // with the can and type 9 is not.
    const auto water = std::make_shared<KRequest>(5, -1, 0, "", 0);
    EXPECT_TRUE(world.maren->canServeRequest(water));
    EXPECT_FALSE(world.maren->canServeRequest(std::make_shared<KRequest>(9, -1, 0, "", 0)));
    EXPECT_FALSE(world.maren->canServeRequest(nullptr));
}

TEST(GardenerHandsTest, PlacementNames) {
    World world;
    const auto tool = Item(17, 0);
    ASSERT_TRUE(world.maren->carryItem(tool));
    EXPECT_EQ(world.maren->carriedItemPlacement(tool, 0), VR50::str("carryingitem1idle"));
    world.maren->setWaypoints(TVec2(140, 100), TVec2(100, 100));
    world.maren->chooseWalkDirection();
    EXPECT_EQ(world.maren->carriedItemPlacement(tool, 0), VR50::str("carryingitem1leftflip"));
    // The first gardener now faces left, so a fresh one is used for the idle name. The water is
    // never put in her hands: the name follows from the item, the hand and her walk state.
    World idle;
    const auto water = Item(5, 0);
    EXPECT_EQ(idle.maren->carriedItemPlacement(water, 1), VR50::str("carryingitem5idle_0"));
}

TEST(GardenerHandsTest, TwoHarvestedPlantsAlternatePlacements) {
    World world;
    ASSERT_TRUE(world.maren->carryItem(Harvested(1)));
    const auto plant = world.maren->getHand(0);
    EXPECT_EQ(world.maren->carriedItemPlacement(plant, 0), VR50::str("carryingitem0idleharv"));
    // With one plant, repeated calls give the same name. With two, each call may move on to the
    // other placement, so asking for the name is not a plain lookup and an extra call can change
    // what the next one returns.
    EXPECT_EQ(world.maren->carriedItemPlacement(plant, 0), VR50::str("carryingitem0idleharv"));
    ASSERT_TRUE(world.maren->carryItem(Harvested(2)));
    EXPECT_EQ(world.maren->getHarvestCount(), 2);
    const VR50::str first = world.maren->carriedItemPlacement(plant, 0);
    const VR50::str second = world.maren->carriedItemPlacement(plant, 0);
    EXPECT_NE(first, second);
}

TEST(GardenerHandsTest, SoilDropsOnlyWhenEveryPotHasSoil) {
    World world;
    ASSERT_TRUE(world.maren->carryItem(Item(3, -1)));
    auto pot = world.addObject(22, 0, TVec2(200, 200));
    world.maren->dropSoilWhenPotsReady();  // the pot is still empty (state 0)
    EXPECT_TRUE(world.maren->isCarrying(3, -1));
    // With no pot left on the map, none is waiting for soil, so the condition holds and the soil
    // is dropped.
    world.map->removeChild(pot);
    world.maren->dropSoilWhenPotsReady();
    EXPECT_FALSE(world.maren->isCarrying(3, -1));
    // Unlike dropItems, this drop moves the last used hand to 1, so the next item goes to hand 0
    // again.
    EXPECT_EQ(world.maren->getLastHand(), 1);
}

TEST(GardenerMoodTest, MoodNeedsEmptyHandsAndARelaxLevel) {
    World world;
    world.stage->hud = std::make_shared<FakeHud>();
    world.stage->hud->relax = 4;
    ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
    // With an item in hand the call must leave the animation as it was, even at a relax level that
    // is enough once her hands are empty.
    world.maren->playMood();
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("idlehandhold"));
    (void)world.maren->dropItems(false, true);
    world.maren->playMood();
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("happy"));
    EXPECT_FALSE(world.maren->isRandIdlePending());
}

TEST(GardenerMoodTest, ZenSavesAndRestoresTheAnimation) {
    World world;
    ASSERT_TRUE(world.maren->carryItem(Item(5, 0)));
    world.maren->startZen();
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("zen"));
    // The item is only hidden during zen, not dropped, so endZen can show it again and return to
    // the animation with its hand suffix.
    EXPECT_FALSE(world.maren->getHand(0)->isVisible());
    world.maren->endZen();
    EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str("idlehandhold"));
    EXPECT_TRUE(world.maren->getHand(0)->isVisible());
}

// A pot of some size that a plant grows in, for the talk pose.
class SizedPot : public KMapObject, public KPlantPot {
public:
    explicit SizedPot(int capacity) : capacity_(capacity) {}
    std::shared_ptr<KMapObject> getPotObject() override { return nullptr; }
    std::shared_ptr<sPlantData> getPlantDef(int) override { return nullptr; }
    // The one answer that differs between the cases; the other overrides return neutral values so
    // that the class can be created.
    int getCapacity() const override { return capacity_; }
    VR50::str getPlantImageSuffix() const override { return ""; }
    int getColorStreak() const override { return 1; }
    bool hasAutoRequest(int) const override { return false; }
    void playAutomationAnim(bool) override {}
    void showPlantSign(bool) override {}
    bool needsProtection() const override { return false; }
    void releaseBees() override {}
    void replacePlant() override {}
    void removePlant(bool) override {}
    std::shared_ptr<KMapObject> getPlantObject() override { return nullptr; }

private:
    int capacity_;
};

TEST(GardenerMoodTest, WorkShiftsTheSpriteOnceAndTalksByThePotsSize) {
    // The talk pose follows the size of the pot of the plant she talks to (none: working's).
    const struct {
        int kind, capacity;
        float shift;
        const char* animation;
    } cases[] = {
        {5, 0, 50, "working"}, {10, 1, -15, "talk"}, {10, 2, 15, "talk"}, {10, 3, 50, "talk"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        World world;
        // Read before the request is given, because giving it already moves the sprite.
        const TVec2 rest = world.maren->getSprite()->getPosition();
        const auto pot = std::make_shared<SizedPot>(c.capacity);
        const auto plant =
            c.capacity > 0 ? std::make_shared<KPlant>(TVec2(300, 300), 0, pot) : nullptr;
        const auto request = std::make_shared<KRequest>(c.kind, -1, 0, "", 0);
        request->setWorking(true);
        request->setNeedsItem(false);
        request->setDuration(100);
        int work = 0, sound = 0;
        world.maren->giveRequest(request, plant, work, sound);
        world.maren->onEnterWorking();  // a second entry does not move her again
        EXPECT_EQ(world.maren->getSprite()->getAnimationName(), VR50::str(c.animation));
        // The shift is measured from the resting place. For working it is 50, and a second shift
        // on the repeated entry would show up as 100.
        EXPECT_EQ(world.maren->getSprite()->getPosition(), rest + TVec2(c.shift, 0));
        // Delivering must undo the shift exactly, or her sprite would drift a little with each
        // request.
        world.maren->deliverRequest(request, plant);
        EXPECT_EQ(world.maren->getSprite()->getPosition(), rest);
    }
}

TEST(GardenerSpeedTest, ZeroOrMissingSpeedIsRefused) {
    World world;
    // KGameGlobal is one shared instance, and another test here sets this value to 5, so it must
    // not outlive that test. A missing value reads as 0 and the old speed of 0.2 stays.
    world.maren->loadWalkingSpeed();  // no global: 0
    EXPECT_FLOAT_EQ(world.maren->getWalkingSpeed(), 0.2f);
    KGameGlobal::getInstance()->setValue("walkingSpeed", "-3");
    world.maren->loadWalkingSpeed();
    EXPECT_FLOAT_EQ(world.maren->getWalkingSpeed(), 0.2f);
    // The global is still -3, so the reload must refuse it on this path too.
    world.maren->getActionMachine()->sendEvent(KPlayerMaren::kEventMad);  // reloads the speed
    EXPECT_FLOAT_EQ(world.maren->getWalkingSpeed(), 0.2f);
    KGameGlobal::getInstance()->setValue("walkingSpeed", "4");
    world.maren->loadWalkingSpeed();
    // The speed is a tenth of the global, 4 giving 0.4. It also shows that the earlier refusals
    // did not block later valid values.
    EXPECT_FLOAT_EQ(world.maren->getWalkingSpeed(), 0.4f);
    EXPECT_FALSE(world.maren->setWalkingSpeed(0.0f));
}

}  // namespace
}  // namespace gardener_test
