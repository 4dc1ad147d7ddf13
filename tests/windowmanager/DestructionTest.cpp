// Deferred destruction: handlers that destroy their own window or dialog, windows queued with
// their parents, and posted messages whose target goes away. Run under AddressSanitizer.
#include <algorithm>

#include "ManagerTestSupport.h"
#include "platform/controls/Button.h"

using namespace manager_test;
using Journal = std::vector<std::string>;

namespace {

int CountOf(const Journal& journal, const std::string& line) {
    return static_cast<int>(std::count(journal.begin(), journal.end(), line));
}

// Queues itself for destruction from its own mouse handler and lets the event travel on.
class TSelfDestroying : public TProbe {
public:
    using TProbe::TProbe;
    bool OnMouseDown(int* p) override {
        TProbe::OnMouseDown(p);
        Manager()->SafeDestroyWindow(this);
        return false;
    }
};

// Closes its own dialog from its mouse-up handler.
class TDialogCloser : public TProbe {
public:
    using TProbe::TProbe;
    bool OnMouseUp(int* p) override {
        TProbe::OnMouseUp(p);
        Manager()->DoPopModal(GetModalParent()->GetIdString());
        return false;
    }
};

TEST_F(ManagerTest, WindowDestroyingItselfInItsHandlerLivesUntilTheNextEvent) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* self = new TSelfDestroying(&journal_, "self", TRect(10, 10, 50, 50));
        (void)level->AddChild(self, false);
        Take();
        Down(20, 20);
        // Still in the tree while its event travels on; deleted before the next dispatch, and
        // out of its parent's list with it.
        EXPECT_EQ(Take(), Journal{"self down 10,10"});
        Up(20, 20);
        const Journal journal = Take();
        EXPECT_EQ(journal.front(), "delete self");
        EXPECT_TRUE(level->GetChildren().empty());
        Down(20, 20);  // hits the level now, not freed memory
        EXPECT_EQ(CountOf(Take(), "delete self"), 0);
    });
}

TEST_F(ManagerTest, HandlerClosingItsOwnDialog) {
    WithScreen([&] {
        TRecordingModal* base = PushLevel("base");
        TRecordingModal* dialog = PushLevel("dialog");
        auto* closer = new TDialogCloser(&journal_, "closer", TRect(10, 10, 50, 50));
        (void)dialog->AddChild(closer, false);
        Take();
        Click(20, 20);
        EXPECT_EQ(Manager()->GetTopModal(), base);
        // The unhandled release becomes "mouse:up" for the level now on top.
        const Journal journal = Take();
        EXPECT_EQ(CountOf(journal, "base msg 4:mouse:up"), 1);
        Move(20, 20);
        EXPECT_EQ(CountOf(Take(), "delete dialog"), 1);
    });
}

TEST_F(ManagerTest, CloseButtonPopsItsDialogAndItsPressGoesToTheLevelBelow) {
    WithScreen([&] {
        TRecordingModal* base = PushLevel("base");
        TRecordingModal* dialog = PushLevel("dialog");
        auto* close = new TButton();
        close->SetName("close");
        close->SetPosition(10, 10);
        close->SetSize(40, 20);
        close->SetFlags(close->GetFlags() | kButtonClose);
        (void)dialog->AddChild(close, false);
        Take();
        Move(20, 15);
        Click(20, 15);
        // The button took the release in the tracking pass: its messages wait for the frame.
        EXPECT_EQ(Manager()->GetPostedCount(), 2);
        ASSERT_TRUE(Manager()->Update(16));
        EXPECT_EQ(Manager()->GetTopModal(), base);
        // The press aimed at the dialog lost its target when the dialog was queued.
        const Journal journal = Take();
        EXPECT_EQ(CountOf(journal, "base msg 3:close"), 1);
        EXPECT_EQ(CountOf(journal, "delete dialog"), 1);
    });
}

TEST_F(ManagerTest, ChildAndParentQueuedAreEachDeletedOnce) {
    struct Case {
        const char* what;
        bool childFirst;
    };
    const Case cases[] = {{"child, then parent", true}, {"parent, then child", false}};
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto* parent = new TProbe(&journal_, "parent", TRect(0, 0, 100, 100));
            auto* child = new TProbe(&journal_, "child", TRect(0, 0, 10, 10));
            (void)parent->AddChild(child, false);
            (void)level->AddChild(parent, false);
            Take();
            Manager()->SafeDestroyWindow(c.childFirst ? child : parent);
            Manager()->SafeDestroyWindow(c.childFirst ? parent : child);
            ASSERT_TRUE(Manager()->Update(16));
            const Journal journal = Take();
            EXPECT_EQ(CountOf(journal, "delete parent"), 1);
            EXPECT_EQ(CountOf(journal, "delete child"), 1);
            EXPECT_TRUE(level->GetChildren().empty());
        }
    });
}

TEST_F(ManagerTest, QueuingTwiceWarnsAndDeletesOnce) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* w = new TProbe(&journal_, "w", TRect(0, 0, 10, 10));
        (void)level->AddChild(w, false);
        window_test::TLogCapture log;
        Manager()->SafeDestroyWindow(w);
        Manager()->SafeDestroyWindow(w);
        EXPECT_EQ(log.Count("Warning:: Calling SafeDestroyWindow twice on the same window["), 1);
        ASSERT_TRUE(Manager()->Update(16));
        EXPECT_EQ(CountOf(Take(), "delete w"), 1);
    });
}

TEST_F(ManagerTest, MessagesWhoseTargetGoesAway) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* level = PushLevel("level");
        auto* panel = new TProbe(&journal_, "panel", TRect(0, 0, 100, 100));
        auto* target = new TProbe(&journal_, "target", TRect(0, 0, 10, 10));
        target->handleMessages_ = true;
        (void)panel->AddChild(target, false);
        (void)level->AddChild(panel, false);
        Take();

        // Delivered to its target while it lives.
        wm->PostMessage(new TMessage(TMessage::kGeneric, "one", wm->MessageValueFor(target)));
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(Take(), Journal{"target msg one"});

        // Posted, then an ancestor is queued: the message goes to the focus window instead.
        wm->PostMessage(new TMessage(TMessage::kGeneric, "two", wm->MessageValueFor(target)));
        (void)level->RemoveChild(panel);
        wm->SafeDestroyWindow(panel);
        ASSERT_TRUE(wm->Update(16));
        Journal journal = Take();
        EXPECT_EQ(CountOf(journal, "level msg 0:two"), 1);
        EXPECT_EQ(CountOf(journal, "target msg two"), 0);
        EXPECT_EQ(CountOf(journal, "delete target"), 1);

        // Posted to a window already queued: the same.
        auto* late = new TProbe(&journal_, "late", TRect(0, 0, 10, 10));
        (void)level->AddChild(late, false);
        wm->SafeDestroyWindow(late);
        wm->PostMessage(new TMessage(TMessage::kGeneric, "three", wm->MessageValueFor(late)));
        ASSERT_TRUE(wm->Update(16));
        journal = Take();
        EXPECT_EQ(CountOf(journal, "level msg 0:three"), 1);
        EXPECT_EQ(CountOf(journal, "late msg three"), 0);

        // Posted, then the window is deleted before delivery: the message is dropped.
        auto* gone = new TProbe(&journal_, "gone", TRect(0, 0, 10, 10));
        const int goneValue = wm->MessageValueFor(gone);
        wm->PostMessage(new TMessage(TMessage::kGeneric, "four", goneValue));
        window_test::TLogCapture log;
        delete gone;
        EXPECT_EQ(wm->GetPostedCount(), 0);
        EXPECT_EQ(log.Count("drops message[four]"), 1);
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(Take(), Journal{"delete gone"});

        // A value that names no live window is dropped as well.
        wm->PostMessage(new TMessage(TMessage::kGeneric, "five", goneValue));
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(Take(), Journal{});
    });
}

TEST_F(ManagerTest, UntargetedMessagesGoToTheFocusThenTheTopLevel) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* level = PushLevel("level");
        auto* focus = new TProbe(&journal_, "focus", TRect(0, 0, 10, 10));
        focus->handleMessages_ = true;
        (void)level->AddChild(focus, false);
        (void)wm->SetFocus(focus);
        Take();
        wm->PostMessage(new TMessage(TMessage::kGeneric, "a", 0));
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(Take(), Journal{"focus msg a"});
        (void)wm->SetFocus(nullptr);
        wm->PostMessage(new TMessage(TMessage::kGeneric, "b", 0));
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(Take(), Journal{"level msg 0:b"});
    });
}

TEST_F(ManagerTest, DeletedFocusWindowLeavesNoFocus) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* level = PushLevel("level");
        auto* edit = new TProbe(&journal_, "edit", TRect(0, 0, 10, 10));
        (void)level->AddChild(edit, false);
        level->SetFocusWindow(edit);
        EXPECT_EQ(wm->GetFocusWindow(), edit);
        (void)level->RemoveChild(edit);
        wm->SafeDestroyWindow(edit);
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(wm->GetFocusWindow(), nullptr);
        EXPECT_EQ(level->GetFocusWindow(), nullptr);
        Send(win32::WM_KEYDOWN, 'A', 0);  // reaches the level, not the deleted window
    });
}

}  // namespace
