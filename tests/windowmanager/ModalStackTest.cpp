// The modal stack: pushing and popping levels, focus hand-over, popping by name and identity,
// clocks, notifications and the close message a level leaves behind.
#include <algorithm>

#include "ManagerTestSupport.h"
#include "platform/window/ScreenWindow.h"

using namespace manager_test;

namespace {

TEST_F(ManagerTest, ScreenIsTheBottomLevelSizedToTheDisplay) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TModalWindow* screen = wm->GetRootWindow();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->IsKindOf(TScreen::ClassId()));
        EXPECT_TRUE(screen->IsKindOf(TModalWindow::ClassId()));
        EXPECT_EQ(wm->GetTopModal(), screen);
        EXPECT_EQ(wm->GetModalCount(), 1);
        EXPECT_EQ(wm->GetScreenWidth(), 640);
        EXPECT_EQ(wm->GetScreenHeight(), 480);
        EXPECT_FALSE(screen->GetClock()->IsPaused());
        // Later display modes keep the screen.
        TPlatform::Get()->SetDisplayMode(800, 600, false, false, 0);
        EXPECT_EQ(wm->GetRootWindow(), screen);
    });
}

TEST_F(ManagerTest, PushedLevelsChainAndPopHandsFocusBack) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TModalWindow* screen = wm->GetRootWindow();
        TRecordingModal* a = PushLevel("a");
        auto* edit = new TFocusProbe(&journal_, "edit", TRect(10, 10, 100, 30), true);
        (void)a->AddChild(edit, false);
        a->SetFocusWindow(edit);
        EXPECT_EQ(wm->GetFocusWindow(), edit) << "the level passes its focus on while focused";

        // A level pushed with no size takes the size of the level below and becomes its front
        // child; the level below pauses its clock.
        EXPECT_EQ(a->GetParent(), screen);
        EXPECT_EQ(screen->GetChildren().front(), a);
        EXPECT_EQ(a->GetWidth(), 640);
        EXPECT_EQ(a->GetHeight(), 480);
        EXPECT_TRUE(screen->GetClock()->IsPaused());
        EXPECT_FALSE(a->GetClock()->IsPaused());

        TRecordingModal* b = PushLevel("b");
        auto* inner = new TFocusProbe(&journal_, "inner", TRect(0, 0, 10, 10), false);
        auto* deeper = new TFocusProbe(&journal_, "deeper", TRect(0, 0, 5, 5), false);
        (void)inner->AddChild(deeper, false);
        (void)b->AddChild(inner, false);
        EXPECT_EQ(wm->GetTopModal(), b);
        EXPECT_EQ(wm->GetFocusWindow(), b) << "a level without a focus window keeps the focus";
        EXPECT_TRUE(a->GetClock()->IsPaused());
        Take();

        wm->PopModal();
        // The level below takes the focus back; the popped level's descendants hear of the pop,
        // deepest first, and the popped level itself does not.
        const std::vector<std::string> popped = {"edit focus", "deeper popped", "inner popped"};
        EXPECT_EQ(Take(), popped);
        EXPECT_EQ(wm->GetTopModal(), a);
        EXPECT_EQ(wm->GetFocusWindow(), edit);
        EXPECT_FALSE(a->HasChild(b));
        EXPECT_TRUE(wm->IsQueued(b));

        ASSERT_TRUE(wm->Update(16));
        EXPECT_TRUE(Has(Take(), "delete b"));
        // The deleted level's close notice waits for the next delivery, named by its identity.
        ASSERT_EQ(wm->GetPostedCount(), 1);
    });
}

TEST_F(ManagerTest, ClosedLevelPostsItsIdentity) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* a = PushLevel("a");
        TRecordingModal* b = PushLevel("b");
        const std::string id = b->GetIdString().c_str();
        wm->PopModal();
        wm->DestroyQueuedWindows();
        Take();
        wm->DeliverPostedMessages();
        EXPECT_EQ(Take(), std::vector<std::string>{"a msg 6:" + id});
        EXPECT_EQ(wm->GetTopModal(), a);
    });
}

TEST_F(ManagerTest, DoPopModalByNameOrIdentity) {
    struct Case {
        const char* what;
        int target;  // index of the level named: 0 a, 1 b, 2 c; -1 none; 3 the screen
        bool byId;
        int levelsLeft;
    };
    const Case cases[] = {
        {"top by name", 2, false, 3},
        {"level below the top by name pops two", 1, false, 2},
        {"lowest dialog by identity pops all dialogs", 0, true, 1},
        {"unknown name pops nothing", -1, false, 4},
        {"the screen is never popped by name", 3, false, 4},
    };
    WithScreen([&] {
        TWindowManager* wm = Manager();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TModalWindow* levels[4] = {PushLevel("a"), PushLevel("b"), PushLevel("c"),
                                       wm->GetRootWindow()};
            levels[2]->GetClock()->Pause();
            const str name = c.target < 0 ? str("nobody")
                             : c.byId     ? levels[c.target]->GetIdString()
                                          : levels[c.target]->GetName();
            wm->DoPopModal(name);
            EXPECT_EQ(wm->GetModalCount(), c.levelsLeft);
            // The new top level's clock runs, also when nothing was popped.
            EXPECT_FALSE(wm->GetTopModal()->GetClock()->IsPaused());
            while (wm->GetModalCount() > 1) wm->PopModal();
            ASSERT_TRUE(wm->Update(16));
        }
    });
}

TEST_F(ManagerTest, CloseMessageWithIdentityOfLevelBelowPopsBoth) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* a = PushLevel("a");
        PushLevel("b");
        wm->PostMessage(new TMessage(TMessage::kCloseWindow, a->GetIdString(), 0));
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(wm->GetTopModal(), wm->GetRootWindow());
        // An empty close message is not the level's to take; it travels on to the script.
        wm->PostMessage(new TMessage(TMessage::kCloseWindow, "", 0));
        ASSERT_TRUE(wm->Update(16));
        EXPECT_EQ(wm->GetModalCount(), 1);
    });
}

TEST_F(ManagerTest, DestroyingAModalLevelGoesThroughTheStack) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* a = PushLevel("a");
        PushLevel("b");
        // As the Lua DestroyWindow does: out of the parent, then queued.
        (void)a->GetParent()->RemoveChild(a);
        wm->SafeDestroyWindow(a);
        EXPECT_EQ(wm->GetModalCount(), 1);
        EXPECT_EQ(wm->GetTopModal(), wm->GetRootWindow());
        EXPECT_EQ(wm->GetFocusWindow(), wm->GetRootWindow());
        ASSERT_TRUE(wm->Update(16));
        const auto journal = Take();
        EXPECT_TRUE(Has(journal, "delete a"));
        EXPECT_TRUE(Has(journal, "delete b"));
        // The next frame draws and dispatches over live levels only.
        Click(5, 5);
        wm->Draw();
    });
}

TEST_F(ManagerTest, LevelTasksStopWhenPopped) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        TRecordingModal* a = PushLevel("a");
        auto* ticking = new TProbe(&journal_, "tick", TRect(0, 0, 10, 10));
        ticking->keepTimer_ = 100;
        (void)a->AddChild(ticking, false);
        ticking->SetTimer(0, 1);
        win32::null::AdvanceClock(5);
        ASSERT_TRUE(wm->Update(16));
        EXPECT_TRUE(Has(Take(), "tick timer"));
        wm->PopModal();
        win32::null::AdvanceClock(5);
        ASSERT_TRUE(wm->Update(16));
        EXPECT_FALSE(Has(Take(), "tick timer"));
    });
}

TEST_F(ManagerTest, ShutdownEmptiesEverything) {
    WithScreen([&] {
        TWindowManager* wm = Manager();
        PushLevel("a");
        auto* top = new TProbe(&journal_, "top", TRect(0, 0, 10, 10));
        wm->AddTopWindow(top);
        wm->PostMessage(new TMessage(TMessage::kGeneric, "left", 0));
        wm->Shutdown();
        EXPECT_EQ(wm->GetModalCount(), 0);
        EXPECT_EQ(wm->GetRootWindow(), nullptr);
        EXPECT_TRUE(wm->GetTopWindows().empty());
        EXPECT_EQ(wm->GetPostedCount(), 0);
        const auto journal = Take();
        EXPECT_TRUE(Has(journal, "delete a"));
        EXPECT_TRUE(Has(journal, "delete top"));
        // Without levels events are ignored and nothing is drawn.
        Click(5, 5);
        wm->Draw();
    });
}

TEST(HotKeys, NormalForms) {
    struct Case {
        const char* registered;
        const char* normal;
    };
    const Case cases[] = {
        {"Ctrl-x", "ctrl-X"},
        {"control-x", "ctrl-X"},
        {"alt-shift-x", "shift-alt-X"},
        {"Enter", "enter"},
        {"shift-F1", "shift-f1"},
        {"@a", "@A"},
        {"@Enter", "@enter"},
        {"x", "X"},
        {"@", "@"},
        {"ctrl-shift-a", "shift-ctrl-A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered);
        EXPECT_EQ(std::string(TModalWindow::NormalizeHotKey(c.registered).c_str()), c.normal);
    }
}

}  // namespace

namespace {

TEST(ModalLevel, GrowsToEncloseItsChildrenAfterTheyWereMade) {
    window_test::TTestHost host;
    window_test::TLua lua;
    auto table = lua.Table("{}");
    TWindowStyle style(table.get());
    std::vector<std::string> journal;

    TModalWindow empty;
    empty.SetSize(30, 40);
    empty.PostChildrenInit(style);
    EXPECT_EQ(empty.GetWidth(), 30);
    EXPECT_EQ(empty.GetHeight(), 40);

    TModalWindow level;
    (void)level.AddChild(new TProbe(&journal, "c", TRect(100, 50, 150, 90)), false);
    level.PostChildrenInit(style);
    EXPECT_EQ(level.GetWidth(), 150);
    EXPECT_EQ(level.GetHeight(), 90);
}

}  // namespace
