// Window messages and SDL input become the platform event records the game receives: tables of
// injected input on the null backend and of SDL events pushed on SDL's offscreen driver.
#include <SDL.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "oslayer/win32/win32_backend.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowManager.h"

using namespace platform_test;
using VR50::TPlatformEvent;

namespace VR50 {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// record. It prints the fields in the order of the tables below: {1, 0, 10, 20, 1} is type 1, code
// 0, position 10,20 and modifiers 1.
void PrintTo(const TPlatformEvent& e, std::ostream* os) {
    *os << "{type " << e.type << ", code " << e.code << ", " << e.x << "," << e.y << ", mods "
        << e.modifiers << "}";
}
}  // namespace VR50

namespace {

// Dispatches what is waiting, as one pass of the loop does, then the queued records.
void Pump() {
    win32::MSG m;
    // Runs until the queue is empty, so messages that the handling itself adds are taken in the
    // same call.
    while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
        // Must come before the dispatch: translation turns a key press into a character message.
        // Control+C in the modifier test gets its second record, {9, 3, ...}, this way.
        win32::TranslateMessage(&m);
        win32::DispatchMessage(&m);
    }
    // Close and activation records wait in the engine's own queue and would not reach the game
    // without this call. Input records are already there by now, so queued ones come after them.
    Data()->DispatchEvents();
}

TEST(KeyCodes, VirtualKeysMapToEngineCodes) {
    struct Case {
        int vk;
        int code;
    };
    // Keys without a character have codes from -128 to -1, apart from the characters. F1 to F12
    // run from -100 to -100 + 11 = -89, and F13 and F24 give 0. The number pad shares its codes
    // with the main keys, punctuation gives its ASCII code, and VK_OEM_102 and VK_PAUSE come
    // through unchanged.
    const Case cases[] = {
        {win32::VK_BACK, 8},
        {win32::VK_RETURN, 13},
        {win32::VK_ESCAPE, 27},
        {win32::VK_SHIFT, -121},
        {win32::VK_CONTROL, -120},
        {win32::VK_MENU, -119},
        {win32::VK_PRIOR, -123},
        {win32::VK_NEXT, -122},
        {win32::VK_LEFT, -126},
        {win32::VK_UP, -128},
        {win32::VK_RIGHT, -125},
        {win32::VK_DOWN, -127},
        {win32::VK_INSERT, -124},
        {win32::VK_DELETE, -1},
        {win32::VK_NUMPAD0, '0'},
        {win32::VK_NUMPAD9, '9'},
        {win32::VK_MULTIPLY, 42},
        {win32::VK_ADD, 43},
        {win32::VK_OEM_PLUS, 43},
        {win32::VK_SEPARATOR, 10},
        {win32::VK_SUBTRACT, 45},
        {win32::VK_OEM_MINUS, 45},
        {win32::VK_DECIMAL, 46},
        {win32::VK_OEM_PERIOD, 46},
        {win32::VK_DIVIDE, 47},
        {win32::VK_OEM_2, 47},
        {win32::VK_F1, -100},
        {win32::VK_F12, -89},
        {win32::VK_F13, 0},
        {win32::VK_F24, 0},
        {win32::VK_OEM_1, 59},
        {win32::VK_OEM_COMMA, 44},
        {win32::VK_OEM_3, 96},
        {win32::VK_OEM_4, 91},
        {win32::VK_OEM_5, 92},
        {win32::VK_OEM_6, 93},
        {win32::VK_OEM_7, 39},
        {'A', 'A'},
        {'7', '7'},
        {win32::VK_SPACE, 32},
        {win32::VK_OEM_102, 0xE2},
        {win32::VK_PAUSE, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        EXPECT_EQ(VR50::KeyCodeFromVirtualKey(c.vk), c.code);
    }
}

class NullEvents : public EngineTest {
protected:
    // Runs body inside the game's init, with a 640x480 window, then shuts down.
    void WithWindow(const std::function<void(win32::HWND)>& body) {
        game_.init = [&](const char*) {
            VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
            // The window's start-up messages are worked off and their records thrown away, so body
            // starts with an empty list.
            Pump();
            game_.events.clear();
            body(Data()->GetWindow());
            // False sends the engine straight to shutdown without a frame.
            return false;
        };
        Run("");
    }
};

TEST_F(NullEvents, InjectedInputGivesTheRecords) {
    using namespace win32;
    // The rows build on one another and must keep their order. The move to 100,200 sets the
    // position that the later key and character records carry, and the first half of a surrogate
    // pair is kept for the next row: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. After that the same low half stands alone and gives nothing.
    struct Step {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        // Empty where the game must see nothing. In the modifiers 1 is Shift, 2 Control, 4 Alt and
        // 8 an extended key, and they add up. For type 2, code 1 is the right button down and 0
        // up, 3 the middle button down and 2 up, 4 and 5 the extra buttons.
        std::vector<TPlatformEvent> want;
    };
    // Positions of client-area messages are game positions here (window = back buffer).
    const Step steps[] = {
        {"left down with shift",
         WM_LBUTTONDOWN,
         MK_LBUTTON | MK_SHIFT,
         MAKELPARAM(10, 20),
         {{1, 0, 10, 20, 1}}},
        {"left up", WM_LBUTTONUP, 0, MAKELPARAM(11, 21), {{3, 0, 11, 21, 0}}},
        {"left double click", WM_LBUTTONDBLCLK, MK_CONTROL, MAKELPARAM(5, 6), {{1, 0, 5, 6, 2}}},
        {"right down", WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 40), {{2, 1, 30, 40, 0}}},
        {"right up", WM_RBUTTONUP, 0, MAKELPARAM(30, 40), {{2, 0, 30, 40, 0}}},
        {"middle down", WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2), {{2, 3, 1, 2, 0}}},
        {"middle up", WM_MBUTTONUP, 0, MAKELPARAM(1, 2), {{2, 2, 1, 2, 0}}},
        {"first extra button",
         WM_XBUTTONDOWN,
         MAKEWPARAM(MK_XBUTTON1, XBUTTON1),
         MAKELPARAM(7, 8),
         {{2, 4, 7, 8, 0}}},
        {"second extra button",
         WM_XBUTTONDOWN,
         MAKEWPARAM(MK_XBUTTON2, XBUTTON2),
         MAKELPARAM(7, 8),
         {{2, 5, 7, 8, 0}}},
        {"move", WM_MOUSEMOVE, 0, MAKELPARAM(100, 200), {{4, 0, 100, 200, 0}}},
        {"key down A", WM_KEYDOWN, 'A', 0, {{7, 'A', 100, 200, 0}}},
        {"key up Up, extended", WM_KEYUP, VK_UP, KF_EXTENDED_BIT, {{8, -128, 100, 200, 8}}},
        {"F1", WM_KEYDOWN, VK_F1, 0, {{7, -100, 100, 200, 0}}},
        {"Insert alone", WM_KEYDOWN, VK_INSERT, KF_EXTENDED_BIT, {}},
        {"character", WM_CHAR, 'x', 0, {{9, 'x', 100, 200, 0}}},
        {"high surrogate alone", WM_CHAR, 0xD83D, 0, {}},
        {"low surrogate completes the pair", WM_CHAR, 0xDE00, 0, {{9, 0x1F600, 100, 200, 0}}},
        {"stray low surrogate", WM_CHAR, 0xDE00, 0, {}},
        {"Alt+X", WM_SYSKEYDOWN, 'X', KF_ALTDOWN_BIT, {{7, 'X', 100, 200, 4}}},
        {"Alt+X up", WM_SYSKEYUP, 'X', KF_ALTDOWN_BIT, {{8, 'X', 100, 200, 4}}},
        {"Alt+F1", WM_SYSKEYDOWN, VK_F1, KF_ALTDOWN_BIT, {}},
        {"Alt+F1 up", WM_SYSKEYUP, VK_F1, KF_ALTDOWN_BIT, {}},
        {"F10 without Alt", WM_SYSKEYDOWN, VK_F10, 0, {{7, -91, 100, 200, 0}}},
    };
    WithWindow([&](HWND hwnd) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            // Cleared for each row so that the comparison covers its records alone; the engine's
            // own state is carried on.
            game_.events.clear();
            null::InjectInput(hwnd, s.message, s.wParam, s.lParam);
            Pump();
            EXPECT_EQ(game_.events, s.want);
        }
        // Alt+F1 gave the game no record because the engine uses it itself, to show the
        // statistics. They are still shown after the release, so letting go of the key does not
        // switch them back.
        EXPECT_TRUE(VR50::TRenderer::Instance()->IsStatisticsShown());
    });
}

TEST_F(NullEvents, ModifiersComeFromTheKeyboardForKeysAndCharacters) {
    using namespace win32;
    WithWindow([&](HWND hwnd) {
        // Puts the cursor at 0,0, since key and character records carry the last known position;
        // the move's own record is then cleared.
        null::InjectInput(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
        Pump();
        game_.events.clear();
        // No key is released in this test, so Shift stays down to the end and Control from its own
        // press on. The presses are all injected before the pump, yet Insert shows Shift without
        // Control: the state belongs to the moment of each message.
        null::InjectInput(hwnd, WM_KEYDOWN, VK_SHIFT, 0);
        null::InjectInput(hwnd, WM_KEYDOWN, VK_INSERT, KF_EXTENDED_BIT);
        null::InjectInput(hwnd, WM_KEYDOWN, VK_CONTROL, 0);
        null::InjectInput(hwnd, WM_KEYDOWN, 'C', 0);
        // Gives no record, so the list below ends with Control+C. Insert counts with Shift alone,
        // not with Control held as well.
        null::InjectInput(hwnd, WM_KEYDOWN, VK_INSERT, KF_EXTENDED_BIT);  // Control+Shift+Insert
        Pump();
        // Modifiers 1 | 8 are Shift and an extended key. The character for Control+C is the
        // letter's low five bits: 0x43 & 0x1F = 3.
        const std::vector<TPlatformEvent> want = {
            {7, -121, 0, 0, 1},                           // Shift itself
            {7, -124, 0, 0, 1 | 8},                       // Shift+Insert: the paste key
            {7, -120, 0, 0, 1 | 2},                       // Control
            {7, 'C', 0, 0, 1 | 2},  {9, 3, 0, 0, 1 | 2},  // Control+C types its control code
        };
        EXPECT_EQ(game_.events, want);
    });
}

TEST_F(NullEvents, QueuedEventsWaitForDispatch) {
    using namespace win32;
    WithWindow([&](HWND hwnd) {
        // Sent messages run the window procedure when the queue is next read. The loop below
        // leaves out DispatchEvents, which Pump would call, so the records can be seen waiting.
        null::InjectSent(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        null::InjectSent(hwnd, WM_CLOSE, 0, 0);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        EXPECT_TRUE(game_.events.empty());
        ASSERT_EQ(Data()->GetEventQueue().size(), 2u);
        // Hands the two records over in the order in which they came, activation before close.
        Data()->DispatchEvents();
        ASSERT_EQ(game_.events.size(), 2u);
        EXPECT_EQ(game_.events[0].type, VR50::kEventActivate);
        EXPECT_EQ(game_.events[0].code, 0);
        EXPECT_EQ(game_.events[1].type, VR50::kEventClose);
        EXPECT_EQ(VR50::TWindowManager::Instance()->GetWindowScript()->GetStoppedMovies(), 1);
    });
}

// A click that waits in the queue behind a later move lands where it was made, not where the
// cursor has gone since.
TEST_F(NullEvents, AQueuedClickKeepsItsOwnPosition) {
    using namespace win32;
    WithWindow([&](HWND hwnd) {
        game_.events.clear();
        // The three messages are all waiting before the first is handled, so the cursor is already
        // at 300,200 when the press is taken.
        null::InjectInput(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
        null::InjectInput(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(12, 22));
        null::InjectInput(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
        Pump();
        // The release keeps its own 12,22 as well. Mouse records take their position from the
        // message, unlike key records, which use the last one known.
        const std::vector<TPlatformEvent> want = {
            {1, 0, 10, 20, 0}, {3, 0, 12, 22, 0}, {4, 0, 300, 200, 0}};
        EXPECT_EQ(game_.events, want);
    });
}

// A game whose event callback dispatches the queue again (a modal loop inside a close request)
// sees every queued record once.
TEST_F(NullEvents, DispatchFromInsideTheCallbackSeesEachRecordOnce) {
    WithWindow([&](win32::HWND) {
        game_.events.clear();
        bool nested = false;
        game_.event = [&](VR50::TPlatformEvent&) {
            // The flag lets just the first record start a nested dispatch. The close is handed
            // out, the inner call then hands out the activation, and the outer call finds nothing
            // left to repeat.
            if (!nested) {
                nested = true;
                Data()->DispatchEvents();
            }
            return true;
        };
        // The last argument puts the record in the queue; the test without a callback passes false
        // there to have it delivered at once.
        Data()->PostEvent(VR50::kEventClose, 0, 0, 1, 1, true);
        Data()->PostEvent(VR50::kEventActivate, 1, 0, 2, 2, true);
        Data()->DispatchEvents();
        // The callback refers to nested, a local of this body, so it is taken off before the body
        // ends and shutdown could bring another event.
        game_.event = nullptr;
        ASSERT_EQ(game_.events.size(), 2u);
        EXPECT_EQ(game_.events[0].type, VR50::kEventClose);
        EXPECT_EQ(game_.events[1].type, VR50::kEventActivate);
        EXPECT_TRUE(Data()->GetEventQueue().empty());
    });
}

TEST_F(NullEvents, MovieInputDropsClicksButNotMoves) {
    using namespace win32;
    WithWindow([&](HWND hwnd) {
        VR50::TWindowManager::Instance()->SetMovieInput(true);
        null::InjectInput(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
        null::InjectInput(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
        // The wheel is held back like the buttons, so of the four messages the move alone reaches
        // the game.
        null::InjectInput(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
        null::InjectInput(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
        Pump();
        ASSERT_EQ(game_.events.size(), 1u);
        EXPECT_EQ(game_.events[0].type, VR50::kEventMouseMove);
        // Switched off again so that shutdown runs with the manager in its usual state.
        VR50::TWindowManager::Instance()->SetMovieInput(false);
    });
}

TEST_F(NullEvents, WheelAndTracking) {
    using namespace win32;
    WithWindow([&](HWND hwnd) {
        POINT p{50, 60};
        // Wheel messages carry screen coordinates, unlike the other mouse messages. The point
        // 50,60 is converted here and must come back as 50,60 in the record.
        ClientToScreen(hwnd, &p);
        null::InjectInput(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(p.x, p.y));
        // Code 6 stands for a positive turn and 7 for the rest: a turn of 0 already counts as 7.
        // The Shift flag in the low word becomes modifier 1.
        null::InjectInput(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 0), MAKELPARAM(p.x, p.y));
        Pump();
        const std::vector<TPlatformEvent> wheel = {{2, 6, 50, 60, 0}, {2, 7, 50, 60, 1}};
        EXPECT_EQ(game_.events, wheel);

        game_.events.clear();
        // Hover and leave depend on the pointer being over the window, which the null backend has
        // to be told.
        null::InjectMouseInside(hwnd, true);
        null::InjectInput(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        Pump();
        // The move has asked for both notices, and the flags stay set while they are outstanding.
        EXPECT_TRUE(Data()->hoverRequested);
        EXPECT_TRUE(Data()->leaveTracking);
        // Moves the backend's own clock, so the test does not wait for real time to pass.
        null::AdvanceClock(1000);  // past the hover time
        Pump();
        null::InjectMouseInside(hwnd, false);
        Pump();
        std::vector<int> types;
        for (const auto& e : game_.events) types.push_back(e.type);
        EXPECT_EQ(types, (std::vector<int>{VR50::kEventMouseMove, VR50::kEventMouseHover,
                                           VR50::kEventMouseLeave}));
        EXPECT_EQ(game_.events.back().modifiers, 0);
        // Hover and leave have each arrived once, and with that both requests are spent.
        EXPECT_FALSE(Data()->hoverRequested);
        EXPECT_FALSE(Data()->leaveTracking);
    });
}

TEST_F(NullEvents, UserMessagesAndHitTest) {
    using namespace win32;
    WithWindow([&](HWND hwnd) {
        // SendMessage calls the window procedure directly, so the result is there without a pump.
        // The number in wParam is kept as text in the game state.
        EXPECT_EQ(SendMessage(hwnd, WM_USER, 42, 0), 0);
        EXPECT_EQ(VR50::TGameState::Instance()->GetState("windowmessage"), "42");
        // An answer of 1 tells the system that the background is dealt with, so it does not paint
        // it.
        EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, 0, 0), 1);
        RECT outer;
        GetWindowRect(hwnd, &outer);
        // The bottom-right corner would size the window; here it is nowhere.
        const LRESULT hit =
            SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(outer.right - 1, outer.bottom - 1));
        EXPECT_EQ(hit, HTNOWHERE);
        EXPECT_TRUE(game_.events.empty());
    });
}

TEST_F(NullEvents, NoEventCallbackIsLoggedAndDropped) {
    WithWindow([&](win32::HWND) {
        // Taken away directly in the platform data, after the window is up, so start-up itself
        // still had a callback.
        Data()->eventCallback = nullptr;
        Data()->PostEvent(VR50::kEventKeyDown, 1, 0, 0, 0, false);
        win32::MSG m;
        // A missing callback counts as the answer false, and for a record that is not queued this
        // posts a quit. The message is taken here to look at it.
        EXPECT_TRUE(win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE));
        EXPECT_EQ(m.message, win32::WM_QUIT);  // a false answer to an input event quits
    });
    EXPECT_GE(LogLineOf(LogText(), "No event function registered! ERROR! Abort!"), 0);
}

// The same records from SDL input on SDL's offscreen driver.
class SdlEvents : public NullEvents {
protected:
    const char* Backend() const override { return "sdl"; }
};

TEST_F(SdlEvents, PushedSdlEventsGiveTheRecords) {
    WithWindow([&](win32::HWND hwnd) {
        auto* native = static_cast<SDL_Window*>(win32::detail::FindWindowRec(hwnd)->native);
        ASSERT_NE(native, nullptr);
        // SDL events name their window by this id, so the helpers below write it into what they
        // build.
        const Uint32 id = SDL_GetWindowID(native);
        // The helpers start from a zeroed event, which leaves no stray values in fields they do
        // not set. The state is derived from the type so that the two agree.
        auto button = [id](Uint32 type, Uint8 which, int x, int y) {
            SDL_Event e{};
            e.type = type;
            e.button.windowID = id;
            e.button.button = which;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            return e;
        };
        auto motion = [id](int x, int y) {
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
            return e;
        };
        auto key = [id](Uint32 type, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = id;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = sc;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = mod;
            return e;
        };
        auto text = [id](const char* utf8) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = id;
            // At most size - 1 bytes are copied into a zeroed buffer, so the text always ends with
            // a zero.
            std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
            return e;
        };
        // One row may push several events and expect another number of records: Escape down and up
        // give key down, character 27 and key up. Positions carry over, so the keys report 10,10
        // from the right click. The four UTF-8 bytes of the last row form the single code 0x1F337.
        struct Step {
            const char* name;
            std::vector<SDL_Event> input;
            std::vector<TPlatformEvent> want;
        };
        const Step steps[] = {
            {"move", {motion(100, 50)}, {{4, 0, 100, 50, 0}}},
            {"click",
             {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50),
              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 101, 51)},
             {{1, 0, 100, 50, 0}, {3, 0, 101, 51, 0}}},
            {"right click",
             {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10),
              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 10)},
             {{2, 1, 10, 10, 0}, {2, 0, 10, 10, 0}}},
            {"Escape",
             {key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0),
              key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0)},
             {{7, 27, 10, 10, 0}, {9, 27, 10, 10, 0}, {8, 27, 10, 10, 0}}},
            {"Left arrow",
             {key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 0)},
             {{7, -126, 10, 10, 8}}},
            {"text beyond the BMP", {text("\xF0\x9F\x8C\xB7")}, {{9, 0x1F337, 10, 10, 0}}},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            game_.events.clear();
            // The event is copied because SDL_PushEvent takes a pointer to non-const. It returns 1
            // when the event was queued and 0 when a filter dropped it.
            for (SDL_Event e : s.input) ASSERT_EQ(SDL_PushEvent(&e), 1);
            Pump();
            std::vector<TPlatformEvent> got;
            for (const auto& e : game_.events) {
                // Hover and activation may come from the driver or from the time that passes, not
                // from the pushed input, so they are left out before comparing.
                if (e.type != VR50::kEventMouseHover && e.type != VR50::kEventActivate) {
                    got.push_back(e);
                }
            }
            EXPECT_EQ(got, s.want);
        }
    });
}

}  // namespace
