/*
 * Pins down what one update does to an entity: its clock advances, its hook runs, children and
 * timers get their turn, and deferred removals come last. The timer tests drive a bare entity in
 * steps of 16 ms and record the clock or a tag at each firing. The tree tests use probes and read
 * the order from the shared trace. A run state other than 0 can hold back parts of this, and
 * several tests switch it between or during updates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntityProbe.h"
#include "game/entity/KEntityUpdate.h"

namespace {

// 16 does not divide 100, so a delay of 100 shows its overshoot: the seventh tick brings the clock
// to 112, and that is where the timer fires.
constexpr int kUpdateTick = 16;

// Runs ticks of 16 ms on the entity.
void RunTicks(const std::shared_ptr<KEntityUpdate>& entity, int ticks) {
    for (int i = 0; i < ticks; ++i) entity->update(kUpdateTick);
}

TEST(EntityTimers, FireOnTheOwnersClock) {
    struct Case {
        const char* what;
        int start;  // the owner's clock when the timer is added
        int delay;
        int repeats;
        int ticks;
        std::vector<int> firings;  // owner clock at each firing
    };
    // A timer fires once the clock is strictly past its due time. With delay 32, clock 32 is not
    // enough and it fires at 48; the next due time is 48 + 32 = 80, again not enough at 80, so it
    // fires at 96.
    const Case cases[] = {
        {"delay 0 fires in the next tick", 1000, 0, 1, 10, {1016}},
        {"each next due time counts from the firing", 0, 100, 3, 30, {112, 224, 336}},
        {"a delay on a tick boundary waits for the clock to pass it", 0, 32, 2, 10, {48, 96}},
        {"negative repeats fire until removed", 0, 100, -1, 30, {112, 224, 336, 448}},
        {"repeats 0 never fires", 0, 0, 0, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owner = std::make_shared<KEntityUpdate>();
        // One large step moves the clock before the timer exists, which shows that the delay
        // counts from the moment of adding and not from clock 0.
        if (c.start > 0) owner->update(c.start);
        std::vector<int> firings;
        // owner is captured by reference: a shared pointer copied into a callback that the owner
        // itself stores would keep the owner alive for good.
        owner->addMessage([&] { firings.push_back(owner->getElapsed()); }, c.delay, c.repeats, "t");
        RunTicks(owner, c.ticks);
        EXPECT_EQ(firings, c.firings);
    }
}

TEST(EntityTimers, FinishedTimerReleasesItsCallbackInTheNextPass) {
    auto owner = std::make_shared<KEntityUpdate>();
    auto token = std::make_shared<int>(0);
    owner->addMessage([token] { ++*token; }, 100, 3, "t");
    RunTicks(owner, 21);  // clock 336: the third firing
    EXPECT_EQ(*token, 3);
    // One count is the local token, the other the copy inside the callback, which is still held
    // after the last firing.
    EXPECT_EQ(token.use_count(), 2);
    owner->update(kUpdateTick);  // clock 352: dropped
    EXPECT_EQ(token.use_count(), 1);
}

TEST(EntityTimers, RemovalByNameTakesEffectAtTheNextTick) {
    auto owner = std::make_shared<KEntityUpdate>();
    std::vector<std::string> fired;
    owner->addMessage([&] { fired.push_back("a1"); }, 0, -1, "a");
    owner->addMessage([&] { fired.push_back("b"); }, 0, -1, "b");
    owner->addMessage([&] { fired.push_back("a2"); }, 0, -1, "a");
    owner->update(kUpdateTick);
    EXPECT_EQ(fired, (std::vector<std::string>{"a1", "b", "a2"}));

    fired.clear();
    owner->removeMessage("a");  // both timers of the name
    owner->update(kUpdateTick);
    owner->update(kUpdateTick);
    EXPECT_EQ(fired, (std::vector<std::string>{"b", "b"}));
}

TEST(EntityTimers, TimerCancelledDuringAPassStillFiresInThatPass) {
    auto owner = std::make_shared<KEntityUpdate>();
    std::vector<std::string> fired;
    // The callback cancels a timer whose turn is still to come and then itself. Both still fire in
    // this pass, and the two later ticks add nothing.
    owner->addMessage(
        [&] {
            fired.push_back("first");
            owner->removeMessage("second");
            owner->removeMessage("first");
        },
        0, -1, "first");
    owner->addMessage([&] { fired.push_back("second"); }, 0, -1, "second");
    RunTicks(owner, 3);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
}

TEST(EntityTimers, TimerAddedByACallbackWaitsForTheNextTick) {
    auto owner = std::make_shared<KEntityUpdate>();
    std::vector<int> fired;
    owner->addMessage(
        [&] {
            fired.push_back(1);
            // Added at clock 16 with delay 0, so it is due at 16 and fires at 32. The references
            // lead to the test's own locals, so they stay valid after the outer callback is done.
            owner->addMessage([&] { fired.push_back(owner->getElapsed()); }, 0, 1, "later");
        },
        0, 1, "first");
    RunTicks(owner, 3);
    EXPECT_EQ(fired, (std::vector<int>{1, 32}));
}

TEST(EntityTimers, FireMessageCallsEveryTimerOfTheNameOnceAndCancelsThem) {
    auto owner = std::make_shared<KEntityUpdate>();
    int calls = 0;
    owner->addMessage([&] { ++calls; }, 5000, 1, "x");
    owner->addMessage([&] { calls += 10; }, 5000, -1, "x");
    owner->fireMessage("x");
    EXPECT_EQ(calls, 11);
    // 400 ticks are 6400 ms, well past the delay of 5000, so a timer that had survived the call
    // would raise the count.
    RunTicks(owner, 400);
    EXPECT_EQ(calls, 11);
}

TEST(EntityTimers, PausedOwnerKeepsItsClockStill) {
    auto owner = std::make_shared<KEntityUpdate>();
    std::vector<int> fired;
    int ticks = 0;
    // Records the loop's tick number, which runs on during the pause, and not the owner's clock.
    // After the resume, tick 50 gives clock 80, 51 gives 96 and 52 gives 112.
    owner->addMessage([&] { fired.push_back(ticks); }, 100, 1, "t");
    for (; ticks < 4; ++ticks) owner->update(kUpdateTick);  // clock 64
    owner->getGameState()->setState(1);
    for (; ticks < 50; ++ticks) owner->update(kUpdateTick);
    EXPECT_TRUE(fired.empty());
    owner->getGameState()->setState(0);
    for (; ticks < 60; ++ticks) owner->update(kUpdateTick);
    // Due at 100: it fires once the clock reaches 112, three running ticks after the resume.
    EXPECT_EQ(fired, (std::vector<int>{52}));
    EXPECT_EQ(owner->getElapsed(), 64 + 10 * kUpdateTick);
}

TEST(EntityUpdate, PausedParentFreezesItsSubtreeWithoutPausingIt) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 0);
    tree["a"]->addChild(tree["b"], 0);
    tree.take();

    tree["a"]->getGameState()->setState(1);
    EXPECT_EQ(tree.take(), Trace{"a:pause"});
    tree["root"]->update(kUpdateTick);
    EXPECT_EQ(tree.take(), Trace{"root:update"});
    // b keeps its own state 0; it stands still only because a no longer passes the tick on.
    EXPECT_EQ(tree["b"]->getGameState()->getCurrent(), 0);

    tree["a"]->getGameState()->setState(0);
    tree["root"]->update(kUpdateTick);
    EXPECT_EQ(tree.take(), (Trace{"a:resume", "root:update", "a:update", "b:update"}));
}

TEST(EntityUpdate, UpdateOrderIsDepthThenInsertion) {
    ProbeTree tree;
    tree["root"]->addChild(tree["late"], 7);
    tree["root"]->addChild(tree["first"], -2);
    tree["root"]->addChild(tree["second"], -2);
    // Depth ranks siblings only: inner has depth 0 but still runs right after its parent, before
    // second at -2.
    tree["first"]->addChild(tree["inner"], 0);
    tree.take();
    tree["root"]->update(kUpdateTick);
    EXPECT_EQ(tree.take(), (Trace{"root:update", "first:update", "inner:update", "second:update",
                                  "late:update"}));
}

TEST(EntityUpdate, HookSwitchingToState3SkipsChildrenButNotTimers) {
    ProbeTree tree;
    tree["root"]->addChild(tree["child"], 0);
    // The switch happens inside the first update. The rest of that tick skips the children but
    // still runs the timers; the next tick finds state 3 from the start and runs neither hook nor
    // timers.
    tree["root"]->stateFromHook = 3;
    int fired = 0;
    tree["root"]->addMessage([&] { ++fired; }, 0, -1, "t");
    tree.take();

    tree["root"]->update(kUpdateTick);
    EXPECT_EQ(tree.take(), Trace{"root:update"});
    EXPECT_EQ(fired, 1);
    tree["root"]->update(kUpdateTick);
    EXPECT_TRUE(tree.take().empty());
    EXPECT_EQ(fired, 1);
}

TEST(EntityUpdate, DeferredRemovalWaitsForTheWalkAndTheTimers) {
    ProbeTree tree;
    auto root = tree["root"];
    // Made outside the tree, which would otherwise keep it alive, but with the same trace so that
    // its entries fall in order with the others.
    auto doomed = std::make_shared<ProbeEntity>("doomed", tree.trace);
    root->addChild(doomed, 0);
    root->addChild(tree["after"], 1);
    std::weak_ptr<ProbeEntity> watch = doomed;
    bool seenByTimer = false;
    root->addMessage([&] { seenByTimer = root->findChild("doomed", 2) != nullptr; }, 0, 1, "t");
    // The doomed child queues itself from its own update, as a tween does when it ends.
    ProbeEntity* self = doomed.get();
    doomed->addMessage([&root, self] { root->removeChildDeferred(self->sharedUpdate()); }, 0, 1,
                       "bye");
    // From here on root alone keeps the child alive, so its expiry shows that the removal took
    // place within the one update.
    doomed.reset();
    tree.take();

    root->update(kUpdateTick);
    EXPECT_EQ(tree.take(), (Trace{"root:update", "doomed:update", "after:update"}));
    EXPECT_TRUE(seenByTimer);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(root->getChildren()->size(), 1u);
    EXPECT_EQ(root->getUpdateChildren()->size(), 1u);
    EXPECT_EQ(root->getInputChildren()->size(), 1u);
}

TEST(EntityUpdate, AChildAddedAgainBeforeTheDeferredRemovalStays) {
    ProbeTree tree;
    auto root = tree["root"];
    root->addChild(tree["a"], 0);
    root->removeChildDeferred(tree["a"]);
    root->addChild(tree["a"], 2);
    tree.take();
    root->update(kUpdateTick);
    // The second update shows that the queued removal was dropped by the new add and not merely
    // put off.
    root->update(kUpdateTick);
    EXPECT_EQ(tree.take(), (Trace{"root:update", "a:update", "root:update", "a:update"}));
    EXPECT_EQ(root->getChildren()->size(), 1u);
    EXPECT_EQ(tree["a"]->getUpdateParent(), root);
}

TEST(EntityUpdate, DeferredRemovalRunsEvenWhilePaused) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 0);
    tree["root"]->getGameState()->setState(1);
    tree["root"]->removeChildDeferred(tree["a"]);
    // The pause holds back the hook and the clock, but the queue of removals is still worked off.
    tree["root"]->update(kUpdateTick);
    EXPECT_TRUE(tree["root"]->getChildren()->empty());
    EXPECT_EQ(tree["a"]->getUpdateParent(), nullptr);
}

}  // namespace
