/*
 * Checks which entities are offered a mouse or key event, in what order, and where the walk stops.
 * Each test builds a small tree of probes by name, dispatches on the root and compares the shared
 * trace with a list of "tag:event" strings. Probes answer false until their takes flag is set, so
 * an unchanged tree shows the full walk. Taking the trace also empties it, so a call just before
 * the dispatch drops whatever the set-up wrote, such as pause hooks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EntityProbe.h"
#include "game/core/KGameInput.h"
#include "game/entity/KEntityInput.h"

namespace {

TEST(EntityInput, OfferOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> children;  // added to root in this order
        std::vector<const char*> taking;                    // probes whose handlers answer true
        Trace offered;
        bool taken;
    };
    // Input order is the reverse of update order: siblings go from high depth to low, and among
    // equal depths the last one added is asked first.
    const Case cases[] = {
        {"the entity first, then children from the highest depth",
         {{"low", -3}, {"high", 20}},
         {},
         {"root:down", "high:down", "low:down"},
         false},
        {"equal depths: the child added last first",
         {{"a", 10}, {"b", 10}},
         {},
         {"root:down", "b:down", "b1:down", "a:down"},
         false},
        {"the first child that takes it ends the walk",
         {{"a", 10}, {"b", 10}},
         {"b"},
         {"root:down", "b:down"},
         true},
        {"a parent that takes it hides it from every child",
         {{"a", 10}, {"b", 10}},
         {"root"},
         {"root:down"},
         true},
        {"a child's subtree before the next lower sibling",
         {{"a", 1}, {"b", 2}},
         {},
         {"root:down", "b:down", "b1:down", "a:down"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeTree tree;
        for (const auto& [name, depth] : c.children) tree["root"]->addChild(tree[name], depth);
        // Runs for each case, even where b is not under root; then b and b1 form a detached pair
        // that must not show up in the trace.
        tree["b"]->addChild(tree["b1"], 0);  // b's subtree comes whole before a lower sibling
        for (const char* name : c.taking) tree[name]->takes = true;
        tree.take();
        EXPECT_EQ(tree["root"]->dispatchMouseDown(5, 6), c.taken);
        EXPECT_EQ(tree.take(), c.offered);
    }
}

TEST(EntityInput, RunStateAcceptance) {
    using Dispatch = std::function<bool(KEntityInput&)>;
    struct Event {
        const char* name;
        Dispatch dispatch;
    };
    const Event events[] = {
        {"down", [](KEntityInput& e) { return e.dispatchMouseDown(1, 1); }},
        {"up", [](KEntityInput& e) { return e.dispatchMouseUp(1, 1); }},
        {"move", [](KEntityInput& e) { return e.dispatchMouseMove(1, 1); }},
        {"keydown", [](KEntityInput& e) { return e.dispatchKeyDown('k'); }},
        {"keyup", [](KEntityInput& e) { return e.dispatchKeyUp('k'); }},
        {"rightdown", [](KEntityInput& e) { return e.dispatchMouseRightDown(1, 1); }},
        {"rightup", [](KEntityInput& e) { return e.dispatchMouseRightUp(1, 1); }},
    };
    // Per run state, the events that reach the handler (the rest are refused unseen).
    struct Case {
        int state;
        std::vector<std::string> accepted;
    };
    const std::vector<std::string> keysAndRight = {"keydown", "keyup", "rightdown", "rightup"};
    const std::vector<std::string> all = {"down",  "up",        "move",   "keydown",
                                          "keyup", "rightdown", "rightup"};
    // The order inside these lists does not matter, since they are only searched by name.
    std::vector<std::string> downKeysAndRight = keysAndRight;
    downKeysAndRight.insert(downKeysAndRight.begin(), "down");
    const Case cases[] = {
        {0, all}, {1, keysAndRight}, {2, keysAndRight}, {3, keysAndRight}, {4, downKeysAndRight},
    };
    for (const Case& c : cases) {
        for (const Event& event : events) {
            SCOPED_TRACE("state " + std::to_string(c.state) + " " + event.name);
            // A fresh tree per pair of state and event, so no state or trace carries over.
            ProbeTree tree;
            tree["root"]->addChild(tree["child"], 0);
            // Only the root changes state. The child stays in 0, so its absence from the trace
            // comes from the root's refusal.
            tree["root"]->getGameState()->setState(c.state);
            tree.take();
            const bool accepted =
                std::find(c.accepted.begin(), c.accepted.end(), event.name) != c.accepted.end();
            // No probe takes anything, so the result is false whether the event was accepted or
            // refused; only the trace tells the two apart.
            EXPECT_FALSE(event.dispatch(*tree["root"]));
            Trace expected;
            if (accepted) {
                expected = {std::string("root:") + event.name, std::string("child:") + event.name};
            }
            Trace offered = tree.take();
            EXPECT_EQ(offered, expected);
        }
    }
}

TEST(EntityInput, PausedChildRefusesTheMouseButNotKeys) {
    ProbeTree tree;
    tree["root"]->addChild(tree["paused"], 2);
    tree["root"]->addChild(tree["running"], 1);
    // below stays in state 0 itself. It misses the mouse event only because its parent refuses it
    // for the whole subtree, while keys pass through to it.
    tree["paused"]->addChild(tree["below"], 0);
    tree["paused"]->getGameState()->setState(1);
    tree.take();

    EXPECT_FALSE(tree["root"]->dispatchMouseUp(0, 0));
    EXPECT_EQ(tree.take(), (Trace{"root:up", "running:up"}));
    EXPECT_FALSE(tree["root"]->dispatchKeyDown('x'));
    EXPECT_EQ(tree.take(),
              (Trace{"root:keydown", "paused:keydown", "below:keydown", "running:keydown"}));
}

TEST(EntityInput, HoverPassesFromEntityToEntity) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 1);
    tree["root"]->addChild(tree["b"], 2);
    tree["a"]->takes = true;
    // Released here and at the end, so that the test neither starts from input state of an earlier
    // test nor leaves its own behind.
    KGameInput::releaseInstance();
    tree.take();

    // b is offered first but does not take the move; a does and reports itself.
    EXPECT_TRUE(tree["root"]->dispatchMouseMove(1, 1));
    EXPECT_EQ(tree.take(), (Trace{"root:move", "b:move", "a:move"}));
    EXPECT_TRUE(tree["root"]->dispatchMouseMove(2, 2));
    // a already has the hover, so a second move repeats the walk without any leave.
    EXPECT_EQ(tree.take(), (Trace{"root:move", "b:move", "a:move"}));

    tree["b"]->takes = true;
    EXPECT_TRUE(tree["root"]->dispatchMouseMove(3, 3));
    // b ends the walk before a is offered the move, so a hears of the change only through its
    // leave.
    EXPECT_EQ(tree.take(), (Trace{"root:move", "b:move", "a:leave"}));
    EXPECT_TRUE(tree["root"]->dispatchMouseMove(3, 3));
    EXPECT_EQ(tree.take(), (Trace{"root:move", "b:move"}));
    KGameInput::releaseInstance();
}

TEST(EntityInput, InputChildrenFollowAddAndRemove) {
    ProbeTree tree;
    // Not an input entity: it must appear among the children and update children but not among the
    // input children.
    auto plain = std::make_shared<KEntityUpdate>();
    tree["root"]->addChild(tree["a"], 3);
    tree["root"]->addChild(plain, 4);
    EXPECT_EQ(tree["root"]->getInputChildren()->size(), 1u);
    EXPECT_EQ(tree["root"]->getUpdateChildren()->size(), 2u);
    EXPECT_EQ(tree["root"]->getChildren()->size(), 2u);
    EXPECT_EQ(tree["a"]->getInputParent(), tree["root"]);
    EXPECT_EQ(tree["a"]->getDepth(), 3);

    tree["root"]->removeChild(tree["a"]);
    EXPECT_TRUE(tree["root"]->getInputChildren()->empty());
    EXPECT_EQ(tree["a"]->getInputParent(), nullptr);
    EXPECT_EQ(tree["a"]->getUpdateParent(), nullptr);
    EXPECT_EQ(tree["root"]->getChildren()->size(), 1u);
}

}  // namespace
