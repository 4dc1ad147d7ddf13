// Injected window messages through the real dispatch: hit tests and coordinates, top windows,
// focus and key routing, the press-any-key messages, and the mouse-leave tracking passes.
#include "ManagerTestSupport.h"

using namespace manager_test;
using Journal = std::vector<std::string>;

namespace {

// A tracked window that stops tracking when the pointer leaves it (as a button does).
class TLettingGo : public TProbe {
public:
    using TProbe::TProbe;
    bool OnMouseLeave() override {
        TProbe::OnMouseLeave();
        TrackMouseLeave(false);
        return true;
    }
};

TEST_F(ManagerTest, ClickReachesTheDeepestWindowInItsOwnCoordinates) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* panel = new TProbe(&journal_, "panel", TRect(100, 100, 300, 300));
        auto* button = new TProbe(&journal_, "button", TRect(10, 10, 60, 40));
        (void)panel->AddChild(button, false);
        (void)level->AddChild(panel, false);
        button->handleMouse_ = true;
        Take();
        Click(120, 115);
        EXPECT_EQ(Take(), (Journal{"button down 10,5", "button up 10,5"}));
        EXPECT_EQ(Manager()->GetMouseOverWindow(), button);

        // Not taken: the parent gets it in its own coordinates, then the level.
        button->handleMouse_ = false;
        Down(120, 115);
        EXPECT_EQ(Take(), (Journal{"button down 10,5", "panel down 20,15"}));
        Up(0, 0);  // over the empty level
        EXPECT_EQ(Take(), (Journal{"level msg 4:mouse:up"}));

        // A right button release over nothing posts nothing.
        Send(win32::WM_RBUTTONUP, 0, win32::MAKELPARAM(1, 1));
        EXPECT_EQ(Take(), Journal{});
    });
}

TEST_F(ManagerTest, TopWindowsAreOfferedTheMouseFirst) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* under = new TProbe(&journal_, "under", TRect(0, 0, 100, 100));
        (void)level->AddChild(under, false);
        auto* console = new TProbe(&journal_, "console", TRect(0, 0, 50, 50));
        console->handleMouse_ = true;
        Manager()->AddTopWindow(console);
        Take();
        Down(20, 30);
        EXPECT_EQ(Take(), Journal{"console down 20,30"});
        EXPECT_EQ(Manager()->GetMouseOverWindow(), console);

        // A hidden top window is passed over.
        console->SetVisible(false);
        Down(20, 30);
        EXPECT_EQ(Take(), Journal{"under down 20,30"});
        EXPECT_TRUE(Manager()->RemoveTopWindow(console));
        EXPECT_FALSE(Manager()->RemoveTopWindow(console));
        delete console;
    });
}

TEST_F(ManagerTest, KeysFollowTheFocusAndUnhandledKeysPostPressAnyKey) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* edit = new TFocusProbe(&journal_, "edit", TRect(10, 10, 200, 40), true);
        (void)level->AddChild(edit, false);
        Take();
        Click(20, 20);  // a focus-taking window takes the focus when clicked
        EXPECT_EQ(Manager()->GetFocusWindow(), edit);
        Take();

        Send(win32::WM_KEYDOWN, win32::VK_UP, 0);
        EXPECT_EQ(Take(), (Journal{"edit key -128/0", "edit msg key:Up", "level msg 4:key:Up"}));
        Send(win32::WM_KEYDOWN, 'A', 0);
        EXPECT_EQ(Take(), (Journal{"edit key 65/0", "edit msg raw:A", "level msg 4:raw:A"}));
        Type('a');
        EXPECT_EQ(Take(), Journal{"edit char a"});  // unhandled characters post nothing
        Send(win32::WM_KEYUP, 'A', 0);
        EXPECT_EQ(Take(), Journal{});  // key releases post nothing

        edit->handleKeys_ = true;
        Send(win32::WM_KEYDOWN, 'B', 0);
        EXPECT_EQ(Take(), Journal{"edit key 66/0"});

        // Without a focus window keys go to the top level and nothing is posted.
        (void)Manager()->SetFocus(nullptr);
        Send(win32::WM_KEYDOWN, win32::VK_UP, 0);
        EXPECT_EQ(Take(), Journal{});
    });
}

TEST_F(ManagerTest, TrackedWindowHearsTheLeaveBeforeAnyHitTest) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* thumb = new TProbe(&journal_, "thumb", TRect(100, 100, 120, 120));
        auto* other = new TProbe(&journal_, "other", TRect(200, 200, 300, 300));
        (void)level->AddChild(thumb, false);
        (void)level->AddChild(other, false);
        thumb->TrackMouseLeave(true);
        thumb->handleMouse_ = true;
        Take();

        // The thumb keeps itself tracked: for a move outside it hears the leave, then the move.
        Move(210, 205);
        EXPECT_EQ(Take(), (Journal{"thumb leave", "thumb move 110,105"}));
        Move(105, 106);
        EXPECT_EQ(Take(), (Journal{"thumb move 5,6"}));

        // Not taken by the tracked window: the hit test follows.
        thumb->handleMouse_ = false;
        Move(210, 205);
        EXPECT_EQ(Take(), (Journal{"thumb leave", "thumb move 110,105", "other move 10,5"}));

        // Relative mode: moves carry movement and reach the tracked windows only.
        Manager()->SetMouseMode(1);
        Move(7, 9);
        EXPECT_EQ(Take(), (Journal{"thumb move 7,9"}));
        Manager()->SetMouseMode(0);
    });
}

TEST_F(ManagerTest, WindowThatLetsGoGetsNoEventAfterItsLeave) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* button = new TLettingGo(&journal_, "button", TRect(100, 100, 120, 120));
        auto* other = new TProbe(&journal_, "other", TRect(200, 200, 300, 300));
        (void)level->AddChild(button, false);
        (void)level->AddChild(other, false);
        button->TrackMouseLeave(true);
        Take();
        Move(210, 205);
        EXPECT_EQ(Take(), (Journal{"button leave", "other move 10,5"}));
        EXPECT_FALSE(level->IsTrackedWindow(button));
    });
}

TEST_F(ManagerTest, PointerLeavingTheApplicationTellsEveryTrackedWindow) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* a = new TLettingGo(&journal_, "a", TRect(0, 0, 10, 10));
        auto* b = new TProbe(&journal_, "b", TRect(20, 20, 30, 30));
        (void)level->AddChild(a, false);
        (void)level->AddChild(b, false);
        a->TrackMouseLeave(true);
        b->TrackMouseLeave(true);
        Move(5, 5);
        Take();
        win32::null::InjectMouseInside(hwnd_, false);
        Pump();
        EXPECT_EQ(Take(), (Journal{"a leave", "b leave"}));
    });
}

TEST_F(ManagerTest, PushingALevelTellsTrackedWindowsBelowTheyLostThePointer) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* hover = new TProbe(&journal_, "hover", TRect(0, 0, 10, 10));
        (void)level->AddChild(hover, false);
        hover->TrackMouseLeave(true);
        Take();
        PushLevel("dialog");
        EXPECT_EQ(Take(), Journal{"hover leave"});
    });
}

}  // namespace
