/*
 * Exercises the window tree without a window manager: identity and flags, placement from style
 * tables, parent and child links, searches and walks, timers, and building a tree from a Lua
 * table. The fixture registers a TTestHost and an 800 by 600 screen as root; tests hang heap
 * windows below it, call the methods directly and read back rectangles, flags, the destroy queue
 * or the journal. Ownership follows the links: a window taken out with RemoveChild is the test's
 * to delete, while a refused child or one dropped by DeleteChildren waits in the host's queue
 * until DeleteQueued. Timers advance only when a test runs the screen's task list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "platform/window/LayeredWindow.h"
#include "platform/window/WindowFactory.h"
#include "platform/window/WindowSpider.h"
#include "window/WindowTestSupport.h"

namespace window_test {
namespace {

class WindowTreeTest : public ::testing::Test {
protected:
    // The host registered itself when the fixture was constructed, so it is in place before the
    // first window is made.
    void SetUp() override {
        screen_ = new TScreen();
        host_.screen_ = screen_;
        screen_->SetSize(800, 600);
    }
    void TearDown() override {
        // Cleared before the delete, so code that asks the host for the screen during destruction
        // gets null and not a half-destroyed window.
        host_.screen_ = nullptr;
        delete screen_;
    }

    TTestHost host_;
    TScreen* screen_ = nullptr;
    // Declared after host_ and so destroyed before it. A test that queues probes must call
    // DeleteQueued itself, because their destructors still write here.
    std::vector<std::string> journal_;
};

TEST_F(WindowTreeTest, NewWindowCarriesSerialInFlagsAndIdString) {
    // Peeking does not use up the number: the next window made gets exactly this id.
    const unsigned first = TWindow::PeekNextId();
    TWindow a;
    TWindow b;
    EXPECT_EQ(a.GetId(), first);
    EXPECT_EQ(b.GetId(), first + 1);
    EXPECT_EQ(a.GetRect(), TRect(0, 0, 0, 0));
    EXPECT_TRUE(a.GetName().IsEmpty());
    // The low byte of the id sits in the top byte of the flags, above the starting bits 0x300. An
    // id of 0x105 would give 0x05000300.
    EXPECT_EQ(a.GetFlags(), 0x300u | ((first & 0xffu) << 24));
    EXPECT_EQ(b.GetFlags() >> 24, (first + 1) & 0xffu);

    // Serials are never reused; the top byte wraps with the id's low byte.
    std::vector<std::unique_ptr<TWindow>> made;
    while (TWindow::PeekNextId() % 256 != 255) made.push_back(std::make_unique<TWindow>());
    // The loop stopped when the next id ended in 255, so this window has ff in its top byte and
    // the next one wraps to 0.
    TWindow w255;
    TWindow w256;
    // The id is written in hexadecimal and padded on the left with spaces to eight characters.
    EXPECT_EQ(w255.GetIdString(), str("      ff"));
    EXPECT_EQ(w256.GetFlags() >> 24, 0u);
    EXPECT_EQ(w256.GetIdString().ByteLength(), 8);
}

TEST_F(WindowTreeTest, FactoryAndCasts) {
    std::unique_ptr<TWindow> plain(CreateWindowOfClass(TWindow::ClassId()));
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->GetClassName(), "TWindow");
    // The layered window and the screen have class ids but cannot be made through this function;
    // it answers null for them.
    EXPECT_EQ(CreateWindowOfClass(TLayeredWindow::ClassId()), nullptr);
    EXPECT_EQ(CreateWindowOfClass(TScreen::ClassId()), nullptr);

    EXPECT_TRUE(screen_->IsKindOf(TWindowModalBase::ClassId()));
    EXPECT_TRUE(screen_->IsKindOf(TWindow::ClassId()));
    // The cast checks the real class and gives null on a mismatch; a null argument is accepted and
    // stays null.
    EXPECT_EQ(WindowCast<TLayeredWindow>(screen_), nullptr);
    EXPECT_EQ(WindowCast<TScreen>(screen_), screen_);
    EXPECT_EQ(WindowCast<TScreen>(nullptr), nullptr);
    EXPECT_EQ(WindowCast<TScreen>(plain.get()), nullptr);
}

TEST_F(WindowTreeTest, ScreenIsNamedOpaqueModalRoot) {
    EXPECT_EQ(screen_->GetName(), str("_screen_"));
    // The mask drops the top byte, which depends on how many windows were made earlier.
    EXPECT_EQ(screen_->GetFlags() & 0x00ffffffu, 0x1305u);
    EXPECT_EQ(screen_->GetFlags() >> 24, screen_->GetId() & 0xffu);
    // The search includes the window it is called on, not just its children.
    EXPECT_EQ(screen_->FindChildWindow("_screen_", -1), screen_);
    EXPECT_TRUE(screen_->IsActive());
    EXPECT_EQ(screen_->GetVisibleScreenRect(), TRect(0, 0, 800, 600));
}

// Placement of a window under an 800-wide parent from style values.
TEST_F(WindowTreeTest, CoordinateTable) {
    struct Case {
        const char* style;
        int left;
        int width;
    };
    // 80000 encodes the centre and 160000 the far edge; nearby values are offsets from them. In
    // the first row (800 - 200) / 2 = 300. With align = 2 the position names the right edge: 800 -
    // 10 - 100 = 690. Centred at 450, the widest fit is 2 * 350 = 700, less 20 is 680, so the left
    // edge is 450 - 340 = 110. A negative width extends leftwards: 500 - 100 = 400.
    const Case cases[] = {
        {"{x = kCenter, w = 200}", 300, 200},
        {"{x = kMax - 10, w = 100, align = 2}", 690, 100},
        {"{x = 20, w = kMax}", 20, 780},
        {"{x = kCenter, w = kMax - 20}", 10, 780},
        {"{x = kCenter + 50, w = kMax - 20}", 110, 680},
        {"{x = 500, w = -100}", 400, 100},
        {"{x = 400, w = 100, align = 1}", 350, 100},
        {"{x = kMax - 100, w = 50}", 700, 50},
        {"{x = kCenter - 50, w = kMax - 20}", 10, 680},
        {"{x = kMax - 300, w = kMax - 10}", 500, 290},
        {"{x = kCenter, w = -100}", 250, 100},
        {"{x = 30, w = 40}", 30, 40},
    };
    TLua lua;
    // The style strings use these names, so they must exist as Lua globals before the first table
    // is evaluated.
    lua.Run("kCenter = 80000; kMax = 160000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Each case gets new windows, so no position or size from the row before can influence the
        // result.
        auto* parent = new TWindow();
        screen_->AddChild(parent, true);
        parent->SetSize(800, 600);
        auto* child = new TWindow();
        parent->AddChild(child, true);
        std::unique_ptr<TLuaTable> table = lua.Table(c.style);
        ASSERT_NE(table, nullptr);
        TWindowStyle style(table.get());
        child->ReadPlacement(style, false);
        EXPECT_EQ(child->GetRect().left, c.left);
        EXPECT_EQ(child->GetWidth(), c.width);
        // After removal the parent belongs to the test; deleting it also deletes the child.
        screen_->RemoveChild(parent);
        delete parent;
    }
}

// Scripts give geometry as any number. Each value is held to its bound as the markup holds its
// numbers: a placement value to kMaxPlacementValue (every encoding with an offset up to
// kMaxWindowCoordinate), the rectangle's edges and size to kMaxWindowCoordinate; so a size near
// int's limit from a plain position far left resolves to the largest size, not past int.
TEST_F(WindowTreeTest, ExtremeGeometryIsHeldToItsBound) {
    constexpr int B = kMaxWindowCoordinate;
    struct Case {
        const char* style;
        int left;
        int width;
    };
    // Each value is bounded before it is resolved, and the result is bounded again. In the first
    // row x is held to -B; reaching the far edge from there would need more than B, so the width
    // stops at B. The last row shows that ordinary values pass unchanged.
    const Case cases[] = {
        {"{x = -2147483648, w = 2147483647}", -B, B},  // to the far edge, from far left
        {"{x = -2147483647, w = 2147483646}", -B, B},
        {"{x = 2147483647, w = 10}", B, 10},  // from the far edge, far out
        {"{x = -2147483648, w = 10}", -B, 10},
        {"{x = 30, w = -2147483648}", B, 30},           // a long size leftwards: kept readable
        {"{x = kCenter, w = -2147483648}", -B / 2, B},  // centred, to the far edge
        {"{x = 1e300, w = -1e300}", B, 0},              // past int, then to the far edge
        {"{x = -1/0, w = 1/0}", -B, B},
        {"{x = 0/0, w = 0/0}", 0, 0},                    // not a number reads as 0
        {"{x = 10, w = 2147483647, align = 2}", -B, B},  // anchored at its far edge
        {"{x = kCenter + 2147483647, w = kMax + 2147483647}", B, 0},
        {"{x = 30, w = 40}", 30, 40},
    };
    TLua lua;
    lua.Run("kCenter = 80000; kMax = 160000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto* parent = new TWindow();
        screen_->AddChild(parent, true);
        parent->SetSize(800, 600);
        auto* child = new TWindow();
        parent->AddChild(child, true);
        std::unique_ptr<TLuaTable> table = lua.Table(c.style);
        ASSERT_NE(table, nullptr);
        TWindowStyle style(table.get());
        child->ReadPlacement(style, false);
        EXPECT_EQ(child->GetRect().left, c.left);
        EXPECT_EQ(child->GetWidth(), c.width);
        screen_->RemoveChild(parent);
        delete parent;
    }
    // Set directly, and resolved against a parent as wide as a rectangle can be.
    const int extremes[] = {std::numeric_limits<int>::min(),
                            -kMaxPlacementValue - 1,
                            -kMax,
                            -1,
                            0,
                            kCenteredFrom,
                            kCenter,
                            kFarFrom,
                            kMax,
                            kMaxPlacementValue + 1,
                            std::numeric_limits<int>::max()};
    auto* parent = new TWindow();
    screen_->AddChild(parent, true);
    parent->SetPosition(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    parent->SetSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    // Position and size are bounded separately, so the far edges can reach twice the bound: left B
    // plus width B is 2 * B, and top -B plus height -B is -2 * B.
    EXPECT_EQ(parent->GetRect(), TRect(B, -B, 2 * B, -2 * B));
    auto* child = new TWindow();
    parent->AddChild(child, true);
    // Eleven values for the position and eleven for the size give 121 pairs, each resolved on both
    // axes.
    for (int p : extremes) {
        for (int s : extremes) {
            SCOPED_TRACE(testing::Message() << "position " << p << ", size " << s);
            // ApplyAlignment changes its arguments in place, so each pair starts from new copies.
            int x = p, w = s, y = p, h = s;
            child->ApplyAlignment(x, w, false, false, true);
            child->ApplyAlignment(y, h, true, true, false);
            child->SetPosition(x, y);
            child->SetSize(w, h);
            const TRect r = child->GetRect();
            EXPECT_LE(std::abs(r.left), B);
            EXPECT_LE(std::abs(r.top), B);
            EXPECT_LE(std::abs(child->GetWidth()), B);
            EXPECT_LE(std::abs(child->GetHeight()), B);
        }
    }
    screen_->RemoveChild(parent);
    delete parent;
}

TEST_F(WindowTreeTest, VerticalAxisUsesYHAndAlignBits) {
    TLua lua;
    auto* parent = new TWindow();
    screen_->AddChild(parent, true);
    parent->SetSize(800, 600);
    auto* child = new TWindow();
    parent->AddChild(child, true);
    // On the vertical axis 8 does what 2 does on the horizontal one: y = 500 names the bottom
    // edge, so the top is 500 - 100 = 400. The horizontal values are not affected by it.
    auto table = lua.Table("{x = 10, y = 500, w = 10, h = 100, align = 8}");
    TWindowStyle style(table.get());
    child->ReadPlacement(style, false);
    EXPECT_EQ(child->GetRect(), TRect(10, 400, 20, 500));
}

TEST_F(WindowTreeTest, CentredWindowWithoutWidthIsPlacedAfterFit) {
    TLua lua;
    lua.Run("function Parent() return {} end");
    auto table = lua.Table("{x = 80000, fit = true}");
    auto* parent = new TWindow();
    screen_->AddChild(parent, true);
    parent->SetSize(800, 600);
    auto* window = new TWindow();
    parent->AddChild(window, true);
    // Sets by hand the two bits that PostChildrenInit is expected to clear at the end.
    window->SetFlag(0x6000, true);
    TWindowStyle style(table.get());
    window->Init(style);
    // The style has no width to centre with, so Init leaves the rectangle empty until the children
    // are known.
    EXPECT_EQ(window->GetRect(), TRect(0, 0, 0, 0));
    auto* inner = new TWindow();
    window->AddChild(inner, true);
    inner->SetSize(200, 50);
    // Fitting comes first and takes the child's 200 by 50; only then can the centre be worked out,
    // (800 - 200) / 2 = 300.
    window->PostChildrenInit(style);
    EXPECT_EQ(window->GetRect(), TRect(300, 0, 500, 50));
    EXPECT_EQ(window->GetFlags() & 0x6000u, 0u);
}

TEST_F(WindowTreeTest, PlacementKeepsWhatIsAlreadySet) {
    TLua lua;
    // A parent without a width leaves far-edge placements alone.
    auto* zero = new TWindow();
    screen_->AddChild(zero, true);
    auto* child = new TWindow();
    zero->AddChild(child, true);
    child->SetPosition(7, 0);
    child->SetSize(30, 0);
    // 160000 means the far edge, which cannot be resolved while the parent is 0 wide.
    auto far = lua.Table("{x = 160000, w = 50}");
    TWindowStyle farStyle(far.get());
    child->ReadPlacement(farStyle, true);
    EXPECT_EQ(child->GetRect().left, 7);
    EXPECT_EQ(child->GetWidth(), 30);

    // A left edge that is already set survives the post pass.
    zero->SetSize(800, 600);
    auto moved = lua.Table("{x = 100, w = 50}");
    TWindowStyle movedStyle(moved.get());
    // True selects the pass made after the children exist. It keeps the nonzero left edge 7 and
    // width 30, so neither 100 nor 50 is taken over.
    child->ReadPlacement(movedStyle, true);
    EXPECT_EQ(child->GetRect().left, 7);
    EXPECT_EQ(child->GetWidth(), 30);
}

TEST_F(WindowTreeTest, SetFlagsKeepsFixedBitsAndWarns) {
    TLogCapture log;
    TWindowModalBase modal;
    modal.SetName("dlg");
    const unsigned before = modal.GetFlags();
    // Asks for three changes at once: clear bit 0, which is fixed for a modal window, and set two
    // ordinary bits. The two are accepted, bit 0 stays set, and the warning names only the refused
    // bit.
    modal.SetFlags((before & ~1u) | 0x10000u | 0x8u);
    EXPECT_EQ(modal.GetFlags(), before | 0x10008u);
    EXPECT_EQ(log.Count(":dlg] will ignore your attempt to change these unchangeable flags: "
                        "00000001"),
              1);
    TWindow plain;
    plain.SetFlags(plain.GetFlags() | 0x400000u);
    EXPECT_NE(plain.GetFlags() & 0x400000u, 0u);
    // Still 1, from the modal window: the plain window accepted its new bit without a warning.
    EXPECT_EQ(log.Count("unchangeable"), 1);
}

TEST_F(WindowTreeTest, ActivityFollowsChainToModalWindow) {
    auto* a = new TWindow();
    auto* b = new TWindow();
    screen_->AddChild(a, true);
    a->AddChild(b, true);
    // A window is active only if the chain from it up to its modal window is enabled and visible,
    // so changing a or the screen changes the answer for b.
    EXPECT_TRUE(b->IsActive());
    a->SetEnabled(false);
    EXPECT_FALSE(b->IsActive());
    a->SetEnabled(true);
    screen_->SetVisible(false);
    EXPECT_FALSE(b->IsActive());
    screen_->SetVisible(true);
    TWindow loose;
    // With no modal window above it, a window is not active even though nothing disabled or hid
    // it.
    EXPECT_FALSE(loose.IsActive());
    EXPECT_EQ(b->GetModalParent(), screen_);
    EXPECT_EQ(screen_->GetModalParent(), nullptr);
}

TEST_F(WindowTreeTest, HidingTrackedWindowsSendsLeaveParentsFirst) {
    auto* top = new TProbe(&journal_, "top", TRect(0, 0, 100, 100));
    auto* mid = new TProbe(&journal_, "mid", TRect(0, 0, 50, 50));
    auto* leaf = new TProbe(&journal_, "leaf", TRect(0, 0, 10, 10));
    auto* quiet = new TProbe(&journal_, "quiet", TRect(0, 0, 10, 10));
    screen_->AddChild(top, true);
    top->AddChild(mid, true);
    top->AddChild(quiet, true);
    mid->AddChild(leaf, true);
    // Tracking starts in the order leaf, mid, top, so the order expected below cannot simply
    // repeat the order of registration.
    leaf->TrackMouseLeave(true);
    mid->TrackMouseLeave(true);
    top->TrackMouseLeave(true);
    top->SetVisible(false);
    // The hidden window itself comes last. Below it a parent precedes its child, so mid comes
    // before leaf; quiet was not tracked and gets no notice.
    EXPECT_EQ(journal_, (std::vector<std::string>{"mid leave", "leaf leave", "top leave"}));
    journal_.clear();
    top->SetVisible(false);  // already inactive: nothing more
    EXPECT_TRUE(journal_.empty());
    journal_.clear();
    screen_->RemoveChild(top);
    // A pointer still tracked here would dangle after the delete below.
    EXPECT_FALSE(screen_->IsTrackedWindow(top));
    delete top;
    // Drops the "delete" lines that the probes wrote on destruction.
    journal_.clear();
}

TEST_F(WindowTreeTest, AddAndRemoveChild) {
    auto* child = new TWindow();
    EXPECT_TRUE(screen_->AddChild(child, true));
    // Adding a child its parent already holds succeeds and does not list it twice.
    EXPECT_TRUE(screen_->AddChild(child, true));
    EXPECT_EQ(screen_->GetChildren().size(), 1u);
    EXPECT_EQ(child->GetParent(), screen_);

    TWindow stranger;
    EXPECT_FALSE(screen_->RemoveChild(&stranger));
    EXPECT_EQ(screen_->GetChildren().size(), 1u);

    // Resets the mark so that the dirty state seen below comes from the removal.
    host_.ClearDirty();
    // The result is false for a real child as well as for the stranger above, so it does not tell
    // whether something was removed; the parent pointer and the child list do.
    EXPECT_FALSE(screen_->RemoveChild(child));
    EXPECT_TRUE(host_.IsDirty());
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(screen_->GetChildren().empty());
    delete child;
}

TEST_F(WindowTreeTest, RefusedChildIsQueuedForDestruction) {
    auto* child = new TProbe(&journal_, "no");
    child->attach_ = false;
    // AddChild takes charge of the window even when it refuses it. The caller must not delete it,
    // as it is already queued with the host.
    EXPECT_FALSE(screen_->AddChild(child, true));
    EXPECT_TRUE(screen_->GetChildren().empty());
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(host_.IsQueued(child));
    host_.DeleteQueued();
    EXPECT_EQ(journal_, (std::vector<std::string>{"delete no"}));
}

TEST_F(WindowTreeTest, FindChildWindowPrefersNewestSubtree) {
    auto* older = new TWindow();
    auto* newer = new TWindow();
    auto* deepOld = new TWindow();
    auto* deepNew = new TWindow();
    deepOld->SetName("x");
    deepNew->SetName("x");
    screen_->AddChild(older, true);
    screen_->AddChild(newer, true);
    older->AddChild(deepOld, true);
    newer->AddChild(deepNew, true);
    // Children are searched newest first, so of two windows with the same name the one below the
    // later child wins.
    EXPECT_EQ(screen_->FindChildWindow("x", -1), deepNew);
    // A depth of 1 reaches the direct children, while both windows named x are one level further
    // down; -1 sets no limit.
    EXPECT_EQ(screen_->FindChildWindow("x", 1), nullptr);
    EXPECT_EQ(screen_->FindChildWindow("missing", -1), nullptr);
}

TEST_F(WindowTreeTest, ScreenAndVisibleRects) {
    auto* a = new TWindow();
    auto* b = new TWindow();
    screen_->AddChild(a, true);
    a->AddChild(b, true);
    a->SetPosition(100, 50);
    a->SetSize(200, 100);
    b->SetPosition(-20, 80);
    b->SetSize(300, 40);
    // b starts at (100 - 20, 50 + 80) = (80, 130) and adds its size 300 by 40.
    EXPECT_EQ(b->GetScreenRect(), TRect(80, 130, 380, 170));
    // Clipping to a, which spans 100 to 300 and 50 to 150, cuts b on the left, right and bottom.
    EXPECT_EQ(b->GetVisibleScreenRect(), TRect(100, 130, 300, 150));
    int p[2] = {5, 6};
    // The point is converted in place: (5, 6) plus b's screen origin (80, 130) is (85, 136).
    b->ClientToScreen(p);
    EXPECT_EQ(p[0], 85);
    EXPECT_EQ(p[1], 136);
    b->ScreenToClient(p);
    EXPECT_EQ(p[0], 5);
    // Only b's own offset is added here: 5 - 20 = -15 and 6 + 80 = 86.
    b->ClientToParent(p);
    EXPECT_EQ(p[0], -15);
    EXPECT_EQ(p[1], 86);
}

TEST_F(WindowTreeTest, OpaqueWindowCoveringItsModalIsReported) {
    auto* cover = new TWindow();
    screen_->AddChild(cover, true);
    cover->SetFlag(kWindowOpaque, true);
    cover->SetSize(800, 600);
    EXPECT_TRUE(screen_->IsCoveredBy(cover));
    cover->SetSize(700, 600);
    // At 700 wide a strip of 100 stays uncovered, which is enough for the answer to be false.
    EXPECT_FALSE(screen_->IsCoveredBy(cover));
    cover->SetSize(800, 600);
    screen_->RemoveChild(cover);
    // The size fits again, but a window that is no longer in the tree covers nothing.
    EXPECT_FALSE(screen_->IsCoveredBy(cover));
    delete cover;
}

TEST_F(WindowTreeTest, SpiderWalks) {
    // Records the visited windows in order; returning false from Visit ends the walk.
    struct Count : TWindowSpider {
        bool Visit(TWindow* w) override {
            seen.push_back(w);
            return keepGoing;
        }
        std::vector<TWindow*> seen;
        bool keepGoing = true;
    };
    TWindow lonely;
    Count none;
    lonely.Walk(&none, false);
    // A walk visits what is below the window and not the window itself.
    EXPECT_TRUE(none.seen.empty());

    auto* a = new TWindow();
    auto* b = new TWindow();
    auto* c = new TWindow();
    screen_->AddChild(a, true);
    screen_->AddChild(b, true);
    screen_->AddChild(c, true);
    Count forward;
    screen_->Walk(&forward, false);
    EXPECT_EQ(forward.seen, (std::vector<TWindow*>{c, b, a}));
    Count reverse;
    screen_->Walk(&reverse, true);
    EXPECT_EQ(reverse.seen, (std::vector<TWindow*>{a, b, c}));
    Count once;
    once.keepGoing = false;
    screen_->Walk(&once, false);
    EXPECT_EQ(once.seen.size(), 1u);

    screen_->DeleteChildren();
    EXPECT_TRUE(screen_->GetChildren().empty());
    // DeleteChildren unlinks the children and queues them newest first; they stay allocated until
    // DeleteQueued, so the pointers can still be compared here.
    EXPECT_EQ(host_.Queue(), (std::vector<TWindow*>{c, b, a}));
    host_.DeleteQueued();
}

TEST_F(WindowTreeTest, FitToChildrenNeverShrinks) {
    auto* w = new TWindow();
    screen_->AddChild(w, true);
    w->SetSize(100, 100);
    auto* small = new TWindow();
    w->AddChild(small, true);
    small->SetSize(50, 50);
    w->FitToChildren();
    // The child ends at 50, inside the present 100, so the size is kept.
    EXPECT_EQ(w->GetWidth(), 100);
    auto* big = new TWindow();
    w->AddChild(big, true);
    big->SetPosition(20, 90);
    big->SetSize(150, 30);
    w->FitToChildren();
    // The size must reach the far edges of the children: 20 + 150 = 170 and 90 + 30 = 120.
    EXPECT_EQ(w->GetWidth(), 170);
    EXPECT_EQ(w->GetHeight(), 120);
}

TEST_F(WindowTreeTest, TimerRunsOnModalTaskList) {
    auto* w = new TProbe(&journal_, "t");
    screen_->AddChild(w, true);
    // One more run is requested, so the first Run keeps the task and the second ends it.
    w->keepTimer_ = 1;
    w->SetTimer(0, TAnimTask::kModeRelative);
    ASSERT_NE(w->PeekTimerTask(), nullptr);
    EXPECT_EQ(screen_->GetTaskList().GetCount(), 1);
    screen_->GetTaskList().Run(0);
    screen_->GetTaskList().Run(0);
    EXPECT_EQ(journal_, (std::vector<std::string>{"t timer", "t timer"}));
    // The default answer ended the task: a new SetTimer makes a new one.
    EXPECT_EQ(screen_->GetTaskList().GetCount(), 0);
    EXPECT_EQ(w->PeekTimerTask(), nullptr);

    w->SetTimer(0, TAnimTask::kModeRelative);
    // Releasing cuts the link from the task to its window. The next Run ends the task without
    // calling OnTimer, so the journal keeps its two lines.
    TWindowAnim* released = w->ReleaseTimerTask();
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released->GetWindow(), nullptr);
    screen_->GetTaskList().Run(0);
    EXPECT_EQ(screen_->GetTaskList().GetCount(), 0);
    EXPECT_EQ(journal_.size(), 2u);

    // A window deleted with a pending timer leaves a task that ends quietly.
    w->SetTimer(0, TAnimTask::kModeRelative);
    screen_->RemoveChild(w);
    delete w;
    screen_->GetTaskList().Run(0);
    EXPECT_EQ(screen_->GetTaskList().GetCount(), 0);

    TLogCapture log;
    TWindow loose;
    // This window has no modal window above it whose task list could hold a timer.
    EXPECT_EQ(loose.GetTimerTask(), nullptr);
}

TEST_F(WindowTreeTest, FactoryBuildsTreeFromTables) {
    TLua lua;
    lua.Run("gCurrentDefaultStyle = { typename = 'Window' }");
    TWindowFactory factory;
    std::vector<std::string>* journal = &journal_;
    // The lambda captures nothing, so it reaches the journal through a static variable, set anew
    // on each run of the test.
    static std::vector<std::string>* sJournal = nullptr;
    sJournal = journal;
    factory.AddWindowType("Refuser", []() -> TWindow* {
        auto* w = new TProbe(sJournal, "refuser");
        w->attach_ = false;
        return w;
    });
    // Entries without a key describe children. Where typename is absent, as for root and a, it
    // comes from the default style, here 'Window'.
    auto table = lua.Table(
        "{ name = 'root', w = 300, h = 200,"
        "  { name = 'a', x = 10, w = 20, h = 20 },"
        "  { name = 'r', typename = 'Refuser', w = 5, h = 5 },"
        "  { typename = 'Nothing', name = 'ghost' } }");
    ASSERT_NE(table, nullptr);
    TWindow* root = factory.Build(*table, screen_);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), str("root"));
    EXPECT_EQ(root->GetRect(), TRect(0, 0, 300, 200));
    EXPECT_EQ(root->GetParent(), screen_);
    // Both construction bits are cleared once the tree is finished.
    EXPECT_EQ(root->GetFlags() & 0x6000u, 0u);
    TWindow* a = root->FindChildWindow("a", -1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetRect(), TRect(10, 0, 30, 20));
    // The refused window was replaced by a plain one built from the same table.
    TWindow* r = root->FindChildWindow("r", -1);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetClassName(), "TWindow");
    EXPECT_EQ(root->FindChildWindow("ghost", -1), nullptr);
    // Only a and r: an unknown type name adds no child, and the rest of the tree is still built.
    EXPECT_EQ(root->GetChildren().size(), 2u);
    // The refused probe was queued, not deleted on the spot, so its journal line appears only
    // after this call.
    host_.DeleteQueued();
    EXPECT_EQ(journal_, (std::vector<std::string>{"delete refuser"}));
    EXPECT_EQ(factory.Create("Nothing"), nullptr);
    // The finished tree is taken down after its table has been released.
    table.reset();
    screen_->RemoveChild(root);
    delete root;
}

}  // namespace
}  // namespace window_test
