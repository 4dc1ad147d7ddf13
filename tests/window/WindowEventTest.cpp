/*
 * Sends platform events and messages into small window trees and checks which windows get them and
 * in what order. Probes write each call to a shared journal, and their handle flags decide whether
 * the event stops there or travels on. An unhandled click goes to the sibling below and then to
 * the parent; an unhandled message climbs the parents, then tries the screen's focus window, and
 * ends at the host, which keeps it in scriptMessages_. Tests hand over each message with
 * SendMessage and do not delete it.
 */
#include <gtest/gtest.h>

#include "window/WindowTestSupport.h"

namespace window_test {
namespace {

// x and y are in the coordinates of the window whose DispatchEvent gets the event. code holds the
// key for key events and the character for kEventChar.
TPlatformEvent Event(int type, int x, int y, int code = 0, int modifiers = 0) {
    TPlatformEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.code = code;
    e.modifiers = modifiers;
    return e;
}

class WindowEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = new TScreen();
        host_.screen_ = screen_;
        screen_->SetSize(800, 600);
        // This state lives outside the fixture, so one left set by another test would eat the
        // first character here.
        SetSwallowNextChar(false);
    }
    void TearDown() override {
        host_.screen_ = nullptr;
        delete screen_;
        journal_.clear();
    }
    // The parent takes the new probe. Later children lie above earlier ones, so the order of the
    // Add calls decides which sibling is hit first.
    TProbe* Add(TWindow* parent, const char* name, TRect rect) {
        auto* w = new TProbe(&journal_, name, rect);
        parent->AddChild(w, true);
        return w;
    }

    TTestHost host_;
    TScreen* screen_ = nullptr;
    std::vector<std::string> journal_;
};

TEST_F(WindowEventTest, HitTestFindsDeepestActiveWindow) {
    TProbe* panel = Add(screen_, "panel", TRect(100, 100, 300, 300));
    TProbe* button = Add(panel, "button", TRect(10, 10, 60, 40));
    TProbe* hidden = Add(panel, "hidden", TRect(0, 0, 200, 200));
    hidden->SetVisible(false);
    TProbe* disabled = Add(panel, "disabled", TRect(0, 0, 200, 200));
    disabled->SetEnabled(false);

    // In screen coordinates the button covers 110, 110 to 160, 140, so the point is inside. The
    // hidden and the disabled window were added later and cover it too, but the hit test passes
    // over both.
    int p[2] = {120, 115};
    EXPECT_EQ(screen_->WindowFromPoint(p, -1), button);
    int edge[2] = {160, 110};  // right edge of the button is outside
    EXPECT_EQ(screen_->WindowFromPoint(edge, -1), panel);
    int outside[2] = {900, 900};
    EXPECT_EQ(screen_->WindowFromPoint(outside, -1), screen_);
    // In panel coordinates this is below the button, which ends at y 40, so the panel itself is
    // the answer.
    int inPanel[2] = {50, 50};
    EXPECT_EQ(panel->ChildAt(inPanel), panel);
    EXPECT_EQ(panel->WindowFromPoint(outside, -1), panel);
}

TEST_F(WindowEventTest, HitTestOnWindowWithoutModalUsesTopmostBits) {
    TWindow top;
    top.SetSize(100, 100);
    auto* child = new TWindow();
    top.AddChild(child, false);
    child->SetSize(10, 10);
    int p[2] = {5, 5};
    EXPECT_EQ(top.ChildAt(p), child);
    // Disabling the parent also takes its child out of the hit test; the window that was asked is
    // returned.
    top.SetEnabled(false);
    EXPECT_EQ(top.ChildAt(p), &top);
}

TEST_F(WindowEventTest, ForgottenBaseInitIsLoggedOnceByHitTest) {
    TLogCapture log;
    TProbe* w = Add(screen_, "lazy", TRect(0, 0, 10, 10));
    // With these bits set, the first hit test logs two different complaints and clears the bits,
    // so the second is silent: two lines with the name, not four.
    w->SetFlag(0x6000, true);
    int p[2] = {1, 1};
    (void)screen_->WindowFromPoint(p, -1);
    (void)screen_->WindowFromPoint(p, -1);
    EXPECT_EQ(log.Count("[lazy]"), 2);
    EXPECT_EQ(log.Count("being used before TWindow::Init() was called in the base class. Are you "
                        "forgetting to call the base class?"),
              1);
    EXPECT_EQ(log.Count("being used before TWindow::PostChildrenInit() was called"), 1);
    EXPECT_EQ(w->GetFlags() & 0x6000u, 0u);
}

TEST_F(WindowEventTest, UnhandledClickGoesToSiblingBelowThenParent) {
    TProbe* panel = Add(screen_, "panel", TRect(100, 100, 400, 400));
    TProbe* below = Add(panel, "below", TRect(0, 0, 100, 100));
    TProbe* belowChild = Add(below, "belowChild", TRect(10, 10, 50, 50));
    TProbe* above = Add(panel, "above", TRect(0, 0, 60, 60));
    (void)belowChild;
    belowChild->handleMouse_ = false;

    // The event enters "above" in its own coordinates (20, 20) = panel (20, 20).
    EXPECT_FALSE(above->DispatchEvent(Event(kEventLeftDown, 20, 20), false));
    EXPECT_EQ(journal_, (std::vector<std::string>{"above down 20,20", "belowChild down 10,10",
                                                  "below down 20,20", "panel down 20,20"}));
    journal_.clear();

    // Now below takes the event, so the panel gets no line and the dispatch reports success.
    below->handleMouse_ = true;
    EXPECT_TRUE(above->DispatchEvent(Event(kEventLeftUp, 20, 20), false));
    EXPECT_EQ(journal_, (std::vector<std::string>{"above up 20,20", "belowChild up 10,10",
                                                  "below up 20,20"}));
}

TEST_F(WindowEventTest, ClickGivesFocusToNearestFocusableAncestor) {
    struct TFocusable : TProbe {
        explicit TFocusable(std::vector<std::string>* j) : TProbe(j, "edit") {
            AddFixedFlags(kWindowTakesFocus);
        }
    };
    auto* edit = new TFocusable(&journal_);
    screen_->AddChild(edit, true);
    edit->SetSize(100, 20);
    TProbe* inner = Add(edit, "inner", TRect(0, 0, 10, 10));

    // inner refuses the click and edit is next. It takes the focus instead of receiving the button
    // press, which counts as handled, so there is no "edit down" line.
    EXPECT_TRUE(inner->DispatchEvent(Event(kEventLeftDown, 1, 1), false));
    EXPECT_EQ(host_.GetFocus(), edit);
    EXPECT_EQ(journal_, (std::vector<std::string>{"inner down 1,1", "edit focus"}));
    journal_.clear();

    // Already focused: the click travels on as usual and ends unhandled at the modal window.
    EXPECT_FALSE(edit->DispatchEvent(Event(kEventLeftDown, 1, 1), false));
    EXPECT_EQ(journal_, (std::vector<std::string>{"edit down 1,1"}));
    // Focus is dropped while edit still exists, before TearDown deletes the tree.
    host_.SetFocus(nullptr);
}

TEST_F(WindowEventTest, KeysAndSwallowedCharacter) {
    TProbe* w = Add(screen_, "w", TRect(0, 0, 10, 10));
    w->handleKeys_ = true;
    // The handler sees just the low byte of the code, as a signed value: 0xc1 is 193, and 193 -
    // 256 = -63. The 1 after the slash is the modifier.
    EXPECT_TRUE(w->DispatchEvent(Event(kEventKeyDown, 0, 0, 0x1c1, kModShift), false));
    // The character arrives as UTF-8, so 0xe9 becomes the two bytes c3 a9.
    EXPECT_TRUE(w->DispatchEvent(Event(kEventChar, 0, 0, 0xe9), false));
    SetSwallowNextChar(true);
    // The swallowed character counts as handled but is not delivered. The flag works once, so the
    // b that follows gets through.
    EXPECT_TRUE(w->DispatchEvent(Event(kEventChar, 0, 0, 'a'), false));
    EXPECT_FALSE(IsSwallowNextChar());
    EXPECT_TRUE(w->DispatchEvent(Event(kEventChar, 0, 0, 'b'), false));
    EXPECT_EQ(journal_, (std::vector<std::string>{"w key -63/1", "w char \xc3\xa9", "w char b"}));
}

TEST_F(WindowEventTest, MessagesBubbleToParentAndStopThere) {
    TProbe* dialog = Add(screen_, "dialog", TRect(0, 0, 100, 100));
    TProbe* button = Add(dialog, "button", TRect(0, 0, 10, 10));
    TProbe* focus = Add(screen_, "focus", TRect(0, 0, 10, 10));
    // A focus window is set to show that it gets nothing once the dialog has handled the message.
    screen_->SetFocusWindow(focus);
    dialog->handleMessages_ = true;
    button->SendMessage(new TMessage(TMessage::kButtonPress, "ok", 0));
    EXPECT_EQ(journal_, (std::vector<std::string>{"button msg ok", "dialog msg ok"}));
    EXPECT_TRUE(host_.scriptMessages_.empty());
}

TEST_F(WindowEventTest, UnhandledMessageReachesFocusThenScript) {
    TProbe* dialog = Add(screen_, "dialog", TRect(0, 0, 100, 100));
    TProbe* button = Add(dialog, "button", TRect(0, 0, 10, 10));
    TProbe* focus = Add(screen_, "focus", TRect(0, 0, 10, 10));
    screen_->SetFocusWindow(focus);
    button->SendMessage(new TMessage(TMessage::kButtonPress, "ok", 7));
    EXPECT_EQ(journal_,
              (std::vector<std::string>{"button msg ok", "dialog msg ok", "focus msg ok"}));
    ASSERT_EQ(host_.scriptMessages_.size(), 1u);
    EXPECT_EQ(host_.scriptMessages_[0]->value_, 7);

    journal_.clear();
    focus->handleMessages_ = true;
    button->SendMessage(new TMessage(TMessage::kButtonPress, "two", 0));
    EXPECT_EQ(journal_.back(), "focus msg two");
    // Still the one message from the first send; the second ended at the focus window.
    EXPECT_EQ(host_.scriptMessages_.size(), 1u);
}

TEST_F(WindowEventTest, FocusWindowSeesTheMessageInsideALuaWrapper) {
    TLua lua;
    struct TCatcher : TProbe {
        using TProbe::TProbe;
        bool OnMessage(TMessage* m) override {
            seen = m;
            return true;
        }
        TMessage* seen = nullptr;
    };
    auto* focus = new TCatcher(&journal_, "focus");
    screen_->AddChild(focus, true);
    screen_->SetFocusWindow(focus);
    TProbe* sender = Add(screen_, "sender", TRect(0, 0, 10, 10));
    auto* inner = new TMessage(TMessage::kButtonPress, "lua", 3);
    PushMessage(lua.State(), inner);
    // The wrapper is built from the Lua state, so the message has to be pushed before this.
    auto* wrapper = new TLuaMessageWrapper(lua.State());
    sender->SendMessage(wrapper);
    // Compares addresses: the focus window must get the inner message itself, not the wrapper.
    // This is done before the garbage collection below, which may release it.
    EXPECT_EQ(focus->seen, inner);
    EXPECT_TRUE(host_.scriptMessages_.empty());
    screen_->RemoveChild(focus);
    delete focus;
    lua_gc(lua.State(), LUA_GCCOLLECT, 0);
}

TEST_F(WindowEventTest, MessageWithoutModalWindowIsReleased) {
    TProbe loose(&journal_, "loose");
    // With no modal window above it, the message ends at its sender and does not reach the host's
    // script list.
    loose.SendMessage(new TMessage(0, "m", 0));
    EXPECT_EQ(journal_, (std::vector<std::string>{"loose msg m"}));
    EXPECT_TRUE(host_.scriptMessages_.empty());
}

TEST_F(WindowEventTest, DefaultHostLogsAndReleasesScriptMessages) {
    TLogCapture log;
    // Null brings in the default host, which logs script messages instead of collecting them.
    TWindowHost::Set(nullptr);
    TWindow loose;
    TWindowModalBase modal;
    auto* child = new TWindow();
    modal.AddChild(child, true);
    child->SendMessage(new TMessage(0, "m", 0));
    EXPECT_EQ(log.Count("TWindowManager::OnScriptMessage dumps message["), 1);
    EXPECT_EQ(log.Count("without processing [no script]"), 1);
    // The fixture's host must be back before the local windows are destroyed and TearDown runs.
    TWindowHost::Set(&host_);
}

TEST_F(WindowEventTest, DeletedWindowIsForgottenByFocusAndModal) {
    TProbe* w = Add(screen_, "w", TRect(0, 0, 10, 10));
    // The window is now remembered in three places: as the screen's focus window, for mouse
    // tracking and as the host's focus. Each has to let go of it.
    screen_->SetFocusWindow(w);
    w->TrackMouseLeave(true);
    host_.SetFocus(w);
    screen_->RemoveChild(w);
    host_.SafeDestroyWindow(w);
    // Queuing the same window twice must still delete it once. It stays alive until DeleteQueued,
    // and after that w serves only as an address to compare.
    host_.SafeDestroyWindow(w);
    host_.DeleteQueued();
    EXPECT_EQ(host_.GetFocus(), nullptr);
    EXPECT_EQ(screen_->GetFocusWindow(), nullptr);
    EXPECT_FALSE(screen_->IsTrackedWindow(w));
}

}  // namespace
}  // namespace window_test
