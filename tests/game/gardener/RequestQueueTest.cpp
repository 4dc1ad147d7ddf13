// Requests, carried items and the action queue.
#include "GardenerTestSupport.h"
#include "game/sprite/KGameTextSprite.h"

namespace gardener_test {
namespace {

// The cast gives a signed number, so the counts compare with plain int literals without a sign
// warning.
int CountChildren(const std::shared_ptr<KEntityDisplay>& entity) {
    return static_cast<int>(entity->getChildren()->size());
}

TEST(RequestTest, FreshRequestHasItsDefaults) {
    const auto request = std::make_shared<KRequest>(5, 2, 700, "", 0);
    EXPECT_EQ(request->type, 5);
    EXPECT_EQ(request->subtype, 2);
    EXPECT_EQ(request->delay, 700);
    EXPECT_EQ(request->itemValue, 0);
    // A request asks for an item unless told otherwise, so the tests that serve with empty hands
    // call setNeedsItem(false).
    EXPECT_TRUE(request->needsItem());
    EXPECT_FALSE(request->isWorking());
    EXPECT_FALSE(request->isEndOfBatch());
    EXPECT_EQ(request->getDuration(), 0);
    EXPECT_TRUE(request->getItems().empty());
    EXPECT_EQ(request->getBubble(), nullptr);
}

TEST(RequestTest, PassesAreAtLeastOne) {
    const struct {
        int count;
        int passes;
    } cases[] = {{0, 1}, {1, 1}, {5, 5}};
    // A count of 0 still means one pass: a request made without a number is served once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(KRequest(1, -1, 0, "", c.count).getPassCount(), c.passes);
    }
}

TEST(RequestTest, NumberUnderTheBubbleOnlyForSeveralPassesAndReplaced) {
    const auto one = std::make_shared<KRequest>(5, -1, 0, "request/plant/water", 1);
    one->show();
    ASSERT_NE(one->getBubble(), nullptr);  // a missing picture still gives a bubble
    EXPECT_EQ(CountChildren(one), 1);
    EXPECT_EQ(one->getCountText(), nullptr);

    const auto five = std::make_shared<KRequest>(5, -1, 0, "request/plant/water", 5);
    five->show();
    ASSERT_NE(five->getCountText(), nullptr);
    EXPECT_EQ(five->getCountText()->getText(), VR50::str("5"));
    EXPECT_EQ(five->getCountText()->getPosition(), TVec2(0, 22));
    // show() has already put up a number. Asking again replaces it, so the children stay at 2 and
    // do not become 3.
    five->showCount();
    EXPECT_EQ(CountChildren(five), 2);  // bubble and one number

    // With no picture name there is no bubble, and the count of 5 then shows no number either.
    const auto plain = std::make_shared<KRequest>(5, -1, 0, "", 5);
    plain->show();
    EXPECT_EQ(CountChildren(plain), 0);
}

TEST(RequestTest, ItemsAreHandedOutAsACopy) {
    const auto request = std::make_shared<KRequest>(12, -1, 0, "", 0);
    request->addItem(Item(11));
    auto items = request->getItems();
    // The list taken out grows to two items, while the request must still hold its one.
    items.push_back(Item(5));
    EXPECT_EQ(request->getItems().size(), 1u);
}

TEST(CarryingItemTest, BadgeOnlyForUsesAboveZero) {
    const struct {
        int uses;
        bool badge;
    } cases[] = {{-1, false}, {0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uses);
        const auto item = Item(19, -1, c.uses);
        item->show();
        EXPECT_EQ(item->getCountText() != nullptr, c.badge);
        // Without a badge there is no text to look at; reading it for -1 or 0 would go through a
        // null pointer.
        if (!c.badge) continue;
        EXPECT_EQ(item->getCountText()->getText(), VR50::str("1"));
        EXPECT_EQ(item->getCountText()->getPosition(), TVec2(15, 0));
    }
}

TEST(CarryingItemTest, SetCountReusesTheBadgeAndIgnoresZero) {
    const auto item = Item(19, -1, 1);
    item->show();
    const auto badge = item->getCountText();
    item->setCount(2);
    // The same sprite gets the new text. A second one would leave the old number under it and make
    // three children.
    EXPECT_EQ(item->getCountText(), badge);
    EXPECT_EQ(badge->getText(), VR50::str("2"));
    EXPECT_EQ(CountChildren(item), 2);  // picture and one badge
    // Zero changes nothing: uses stay at 2 and the badge stays up. The end of an item's uses is
    // therefore not shown by setting its count to 0.
    item->setCount(0);
    EXPECT_EQ(item->getUses(), 2);
    EXPECT_EQ(item->getCountText(), badge);
}

TEST(ActionsQueueTest, FirstActionRunsInsideAddAndATwentyFirstIsRefused) {
    const auto queue = std::make_shared<KActionsQueue>();
    int runs = 0;
    // The queue is empty, so the action runs before addAction() returns. The result is its place,
    // counted from 0, while the label counts from 1. The actions added next only wait, so runs
    // stays at 1.
    EXPECT_EQ(queue->addAction([&runs] { ++runs; }, TVec2(100, 100)), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue->getLabels()[0]->getText(), VR50::str("1"));
    for (int i = 1; i < KActionsQueue::kMaxActions; ++i) {
        EXPECT_EQ(queue->addAction([&runs] { ++runs; }, TVec2(100.0f * i, 300)), i);
    }
    const int children = CountChildren(queue);
    // A full queue answers -1, does not run the action and adds no check or label.
    EXPECT_EQ(queue->addAction([&runs] { ++runs; }, TVec2(50, 50)), -1);
    EXPECT_EQ(CountChildren(queue), children);
    EXPECT_EQ(queue->size(), KActionsQueue::kMaxActions);
    EXPECT_EQ(runs, 1);
}

TEST(ActionsQueueTest, ChecksOnOneObjectShiftAwayFromTheEdge) {
    // Each further check on the same point moves 30 pixels: to the right from 500, to the left
    // from 700, so that the row stays on the screen.
    const struct {
        float x;
        float expected[3];
    } cases[] = {{500, {500, 530, 560}}, {700, {700, 670, 640}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const auto queue = std::make_shared<KActionsQueue>();
        for (int i = 0; i < 3; ++i) (void)queue->addAction([] {}, TVec2(c.x, 200));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(queue->getChecks()[i]->getPosition(), TVec2(c.expected[i], 200));
            EXPECT_EQ(queue->getLabels()[i]->getText(), VR50::str::Format("%d", i + 1));
            // The label follows its check after the shift, 30 to the right and 43 below: for the
            // third check at 560 it sits at (590, 243).
            EXPECT_EQ(queue->getLabels()[i]->getPosition(), TVec2(c.expected[i] + 30, 243));
        }
    }
}

TEST(ActionsQueueTest, ShiftsStopAfterThreeAndPassOtherObjectsChecks) {
    const auto queue = std::make_shared<KActionsQueue>();
    for (int i = 0; i < 5; ++i) (void)queue->addAction([] {}, TVec2(100, 50));
    // The checks go to 100, 130, 160 and 190. The fifth would need a fourth shift, but stops after
    // three at 100 + 90 = 190.
    EXPECT_EQ(queue->getChecks()[4]->getPosition(), TVec2(190, 50));  // lands on the fourth

    const auto mixed = std::make_shared<KActionsQueue>();
    (void)mixed->addAction([] {}, TVec2(130, 50));  // object B
    (void)mixed->addAction([] {}, TVec2(100, 50));  // object A
    (void)mixed->addAction([] {}, TVec2(100, 50));
    // The free place is sought among all checks, not only those of the same object: 100 is taken
    // by A and 130 by B, so the third goes to 160.
    EXPECT_EQ(mixed->getChecks()[2]->getPosition(), TVec2(160, 50));
}

TEST(ActionsQueueTest, NextRelabelsAndRunsTheFollowingAction) {
    const auto queue = std::make_shared<KActionsQueue>();
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        (void)queue->addAction([&ran, i] { ran.push_back(i); }, TVec2(100.0f * i, 10));
    }
    // The finished action goes with its check and label, the rest are numbered anew from 1, and
    // the new first one runs. Six children become four, and the third action is still waiting.
    queue->next();
    ASSERT_EQ(queue->size(), 2);
    EXPECT_EQ(queue->getLabels()[0]->getText(), VR50::str("1"));
    EXPECT_EQ(queue->getLabels()[1]->getText(), VR50::str("2"));
    EXPECT_EQ(queue->getChecks()[0]->getPosition(), TVec2(100, 10));
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(CountChildren(queue), 4);
}

TEST(ActionsQueueTest, ClearPendingKeepsTheCurrentAndNextEmptiesTheQueue) {
    const auto queue = std::make_shared<KActionsQueue>();
    for (int i = 0; i < 5; ++i) (void)queue->addAction([] {}, TVec2(100.0f * i, 10));
    // Hidden before the clearing to show that clearPending() leaves the current check as it is and
    // does not make it visible again.
    queue->hideCurrentCheck();
    queue->clearPending();
    ASSERT_EQ(queue->size(), 1);
    EXPECT_EQ(queue->getLabels()[0]->getText(), VR50::str("1"));
    EXPECT_FALSE(queue->getChecks()[0]->isVisible());
    EXPECT_EQ(CountChildren(queue), 2);
    // With no action left to follow, next() only removes the last one with its two children.
    queue->next();
    EXPECT_EQ(queue->size(), 0);
    EXPECT_EQ(CountChildren(queue), 0);
}

TEST(ActionsQueueTest, AnActionMayEndItselfWhileItRuns) {
    // The second action below holds the queue by reference. A shared pointer copied into an action
    // that the queue itself stores would keep the queue alive for as long as the action stayed in
    // it.
    const auto queue = std::make_shared<KActionsQueue>();
    std::vector<int> ran;
    (void)queue->addAction([&ran] { ran.push_back(0); }, TVec2(0, 0));
    // The second action ends at once, from inside its own run, like a visit to an object that
    // has nothing to do; the third then runs inside that call.
    (void)queue->addAction(
        [&ran, &queue] {
            ran.push_back(1);
            queue->hideCurrentCheck();
            // This drops the third action before next() is called, so the inner call finds nothing
            // to run and ran ends as {0, 1}.
            queue->clearPending();
            queue->next();
        },
        TVec2(100, 0));
    (void)queue->addAction([&ran] { ran.push_back(2); }, TVec2(200, 0));
    // The inner next() empties the queue before this outer one returns. The queue therefore must
    // not count on its entries still being there once it has run an action.
    queue->next();
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(queue->size(), 0);
}

}  // namespace
}  // namespace gardener_test
