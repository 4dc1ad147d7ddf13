// SDL events pushed into the queue must reach the window procedure as the exact window messages
// (message, wParam, lParam) a Windows window would receive.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_backend.h"

using namespace win32;

namespace {

// One window message as the tests compare it. Equality needs all three values to match bit for
// bit, and comparing two vectors of these also checks order and count, so one extra or missing
// message fails a case. The window handle is not kept, so a record doesn't tell which window got
// it.
struct Msg {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Msg& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// GoogleTest picks this up to print records when a comparison fails; without it the vectors would
// show as raw bytes. Values come out in hex because the bit fields of lParam are readable that
// way, and the stream is put back to decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& os, const Msg& m) {
    return os << std::hex << "{0x" << m.message << ", 0x" << m.wParam << ", 0x"
              << static_cast<std::uintptr_t>(m.lParam) << "}" << std::dec;
}

// A window procedure is a plain function with no way to reach the fixture, so the record goes
// through this global. Null means nothing is recorded. It points into the running fixture, so it
// must be cleared before that object dies.
std::vector<Msg>* gRecord = nullptr;

// Records first and handles afterwards, so a message counts even if the default procedure then
// does more with it. Returning 0 for WM_CLOSE keeps hwnd_ valid for the later cases of the same
// table.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gRecord && message != WM_CREATE) gRecord->push_back(Msg{message, wParam, lParam});
    if (message == WM_CLOSE) return 0;  // the game decides; the window stays
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Each test gets a freshly selected backend and one real window. The small builders make SDL
// events addressed to windowId_, Run pushes them and pumps the message loop, and RecordingProc
// fills got_ through gRecord.
class SdlMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before SelectBackend, because SDL reads the variable when its video part
        // starts. The offscreen driver lets the tests run with no display; the last argument
        // replaces a value already set.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(SelectBackend("sdl"));
        WNDCLASSEX wc;
        // On Windows only a class with this style gets double-click messages, and the double-click
        // case in the mouse test relies on them.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "SdlMessagesTest";
        ASSERT_NE(RegisterClassEx(&wc), 0);
        // 320x240 is the client size. AdjustWindowRect grows the rectangle by the frame, and the
        // same style goes to CreateWindowEx, so the client area ends up at 320x240 again. The
        // restore case expects exactly that size.
        RECT rc{0, 0, 320, 240};
        AdjustWindowRect(&rc, 0x00CE0000, FALSE);
        hwnd_ = CreateWindowEx(0, "SdlMessagesTest", "t", 0x00CE0000, CW_USEDEFAULT, CW_USEDEFAULT,
                               rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(hwnd_, nullptr);
        auto* win = static_cast<SDL_Window*>(detail::FindWindowRec(hwnd_)->native);
        ASSERT_NE(win, nullptr);
        // SDL events name their window by this id and not by pointer, so the builders need it to
        // address hwnd_.
        windowId_ = SDL_GetWindowID(win);
        Drain();  // whatever the driver reports about the new window
        // Recording starts only after the drain, so messages from creating the window can't show
        // up in a test's result.
        gRecord = &got_;
    }

    // The pointer is cleared before the shutdown, so messages sent while the window goes away are
    // not recorded and nothing is left pointing at a dead fixture.
    void TearDown() override {
        gRecord = nullptr;
        ShutdownBackend();
    }

    // Pumps until no posted message is left, for any window of this thread. TranslateMessage
    // stands before DispatchMessage as in an ordinary Windows loop, where it is the step that
    // makes characters out of key presses.
    void Drain() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }

    // The modifiers are those in force once the event has happened, so pressing left Shift passes
    // KMOD_LSHIFT and releasing it passes 0. A repeat of 1 marks a press that comes from holding
    // the key down.
    SDL_Event Key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId_;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        return e;
    }
    SDL_Event Text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId_;
        // The event starts zeroed and the last byte is never written, so the text stays
        // terminated. Longer text is cut at that size, possibly inside a UTF-8 sequence.
        std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        return e;
    }
    // SDL counts the clicks itself: 1 is a single click, 2 the second of a pair. The position is
    // relative to the client area.
    SDL_Event Button(Uint32 type, Uint8 button, Uint8 clicks, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = windowId_;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    SDL_Event Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = windowId_;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    // Whole notches and the precise value are both filled in, and callers keep them equal. The
    // mouse position is in client coordinates, while the resulting message must carry screen
    // coordinates.
    SDL_Event Wheel(int y, float preciseY, int mx, int my) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = windowId_;
        e.wheel.y = y;
        e.wheel.preciseY = preciseY;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = mx;
        e.wheel.mouseY = my;
        return e;
    }
    // The two data values matter only for events with arguments, such as the new width and height
    // of a size change.
    SDL_Event Window(Uint8 event, int d1 = 0, int d2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId_;
        e.window.event = event;
        e.window.data1 = d1;
        e.window.data2 = d2;
        return e;
    }
    // A quit event names no window, so the layer has to find the window to ask by itself.
    SDL_Event Quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        return e;
    }

    // All events are queued before the first is handled, so the layer can see a close and the quit
    // behind it together. State such as held keys and buttons may last from one call to the next
    // on the same window, which is why the case tables release whatever they press.
    std::vector<Msg> Run(std::vector<SDL_Event> events) {
        got_.clear();
        for (SDL_Event& e : events) EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        Drain();
        return got_;
    }

    HWND hwnd_ = nullptr;
    Uint32 windowId_ = 0;
    // Run clears and refills this same vector and returns a copy, so gRecord stays valid
    // throughout the test.
    std::vector<Msg> got_;
};

// Going through a 32-bit unsigned value keeps key releases such as 0xC01C0001 from being
// sign-extended where LPARAM is wider than 32 bits.
constexpr LPARAM Lp(std::uint32_t v) {
    return static_cast<LPARAM>(v);
}

// A window of SDL's that is none of the layer's (the GL device's hidden one, which its thread's
// context is current on) gives the layer's windows nothing: its size and input are not theirs.
TEST_F(SdlMessages, EventsOfAWindowNotTheLayersReachNoWindow) {
    SDL_Window* other = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr);
    // Flushes what SDL reports about creating the second window, so only the events pushed below
    // are judged.
    Drain();
    const Uint32 own = windowId_;
    // The builders stamp windowId_ into each event, so it is swapped before the list is built and
    // put back afterwards.
    windowId_ = SDL_GetWindowID(other);
    const std::vector<Msg> got = Run({Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1, 1), Motion(0, 0),
                                      Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 0, 0),
                                      Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, 0), Text("a")});
    windowId_ = own;
    SDL_DestroyWindow(other);
    // The streamed part is evaluated only when the check fails, and then the vector has at least
    // one element, so front() is valid.
    EXPECT_TRUE(got.empty()) << got.size() << " messages, the first " << got.front();
}

// The expected lParam follows the Windows layout: repeat count in the low 16 bits, scan code in
// bits 16 to 23, then bit 24 for an extended key, bit 29 for Alt, bit 30 for "was down before" and
// bit 31 for a release. Enter has scan code 0x1C, so its press is 0x001C0001 and its release
// 0xC01C0001. Left arrow adds the extended bit to 0x4B and gives 0x014B0001. Releasing Enter under
// Alt sets bits 29 to 31 and gives 0xE01C0001.
TEST_F(SdlMessages, KeysBecomeKeyAndCharacterMessages) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<Msg> want;
    };
    const auto D = SDL_KEYDOWN;
    const auto U = SDL_KEYUP;
    // Enter, Escape, Tab, Backspace and Control+letter yield a character from the key press alone,
    // with the key's lParam; C is the third letter, hence code 3. Plain letters get theirs from
    // the text event, with lParam 1, so the held-key case, which pushes no text, expects no
    // WM_CHAR. Releasing Alt is still a system key although its Alt bit is already clear. In the
    // last case U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower
    // ten 0x200 give 0xDE00.
    const Case cases[] = {
        {"Enter types 13",
         {Key(D, SDL_SCANCODE_RETURN, SDLK_RETURN, 0), Key(U, SDL_SCANCODE_RETURN, SDLK_RETURN, 0)},
         {{WM_KEYDOWN, 13, Lp(0x001C0001)},
          {WM_CHAR, 13, Lp(0x001C0001)},
          {WM_KEYUP, 13, Lp(0xC01C0001)}}},
        {"Escape types 27",
         {Key(D, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0), Key(U, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0)},
         {{WM_KEYDOWN, 27, Lp(0x00010001)},
          {WM_CHAR, 27, Lp(0x00010001)},
          {WM_KEYUP, 27, Lp(0xC0010001)}}},
        {"Tab types 9",
         {Key(D, SDL_SCANCODE_TAB, SDLK_TAB, 0), Key(U, SDL_SCANCODE_TAB, SDLK_TAB, 0)},
         {{WM_KEYDOWN, 9, Lp(0x000F0001)},
          {WM_CHAR, 9, Lp(0x000F0001)},
          {WM_KEYUP, 9, Lp(0xC00F0001)}}},
        {"Backspace types 8",
         {Key(D, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0),
          Key(U, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0)},
         {{WM_KEYDOWN, 8, Lp(0x000E0001)},
          {WM_CHAR, 8, Lp(0x000E0001)},
          {WM_KEYUP, 8, Lp(0xC00E0001)}}},
        {"letter key and its text",
         {Key(D, SDL_SCANCODE_A, SDLK_a, 0), Text("a"), Key(U, SDL_SCANCODE_A, SDLK_a, 0)},
         {{WM_KEYDOWN, 'A', Lp(0x001E0001)}, {WM_CHAR, 'a', 1}, {WM_KEYUP, 'A', Lp(0xC01E0001)}}},
        {"held key repeats with the previous-state bit",
         {Key(D, SDL_SCANCODE_A, SDLK_a, 0), Key(D, SDL_SCANCODE_A, SDLK_a, 0, 1),
          Key(U, SDL_SCANCODE_A, SDLK_a, 0)},
         {{WM_KEYDOWN, 'A', Lp(0x001E0001)},
          {WM_KEYDOWN, 'A', Lp(0x401E0001)},
          {WM_KEYUP, 'A', Lp(0xC01E0001)}}},
        {"arrow keys are extended",
         {Key(D, SDL_SCANCODE_LEFT, SDLK_LEFT, 0), Key(U, SDL_SCANCODE_LEFT, SDLK_LEFT, 0)},
         {{WM_KEYDOWN, VK_LEFT, Lp(0x014B0001)}, {WM_KEYUP, VK_LEFT, Lp(0xC14B0001)}}},
        {"right Control is extended, left is not",
         {Key(D, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL),
          Key(U, SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0),
          Key(D, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
          Key(U, SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0)},
         {{WM_KEYDOWN, VK_CONTROL, Lp(0x011D0001)},
          {WM_KEYUP, VK_CONTROL, Lp(0xC11D0001)},
          {WM_KEYDOWN, VK_CONTROL, Lp(0x001D0001)},
          {WM_KEYUP, VK_CONTROL, Lp(0xC01D0001)}}},
        {"Alt+Enter is a system key with the Alt bit",
         {Key(D, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT),
          Key(D, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT),
          Key(U, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT),
          Key(U, SDL_SCANCODE_LALT, SDLK_LALT, 0)},
         {{WM_SYSKEYDOWN, VK_MENU, Lp(0x20380001)},
          {WM_SYSKEYDOWN, VK_RETURN, Lp(0x201C0001)},
          {WM_SYSCHAR, 13, Lp(0x201C0001)},
          {WM_SYSKEYUP, VK_RETURN, Lp(0xE01C0001)},
          {WM_SYSKEYUP, VK_MENU, Lp(0xC0380001)}}},
        {"Alt+F1 and F10 alone are system keys",
         {Key(D, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT),
          Key(D, SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT), Key(U, SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT),
          Key(U, SDL_SCANCODE_LALT, SDLK_LALT, 0), Key(D, SDL_SCANCODE_F10, SDLK_F10, 0),
          Key(U, SDL_SCANCODE_F10, SDLK_F10, 0)},
         {{WM_SYSKEYDOWN, VK_MENU, Lp(0x20380001)},
          {WM_SYSKEYDOWN, VK_F1, Lp(0x203B0001)},
          {WM_SYSKEYUP, VK_F1, Lp(0xE03B0001)},
          {WM_SYSKEYUP, VK_MENU, Lp(0xC0380001)},
          {WM_SYSKEYDOWN, VK_F10, Lp(0x00440001)},
          {WM_SYSKEYUP, VK_F10, Lp(0xC0440001)}}},
        {"Shift+Insert",
         {Key(D, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
          Key(D, SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_LSHIFT),
          Key(U, SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_LSHIFT),
          Key(U, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0)},
         {{WM_KEYDOWN, VK_SHIFT, Lp(0x002A0001)},
          {WM_KEYDOWN, VK_INSERT, Lp(0x01520001)},
          {WM_KEYUP, VK_INSERT, Lp(0xC1520001)},
          {WM_KEYUP, VK_SHIFT, Lp(0xC02A0001)}}},
        {"Control+letter types a control code",
         {Key(D, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
          Key(D, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), Key(U, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL),
          Key(U, SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0)},
         {{WM_KEYDOWN, VK_CONTROL, Lp(0x001D0001)},
          {WM_KEYDOWN, 'C', Lp(0x002E0001)},
          {WM_CHAR, 3, Lp(0x002E0001)},
          {WM_KEYUP, 'C', Lp(0xC02E0001)},
          {WM_KEYUP, VK_CONTROL, Lp(0xC01D0001)}}},
        {"keypad follows Num Lock",
         {Key(D, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM),
          Key(U, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM), Key(D, SDL_SCANCODE_KP_1, SDLK_KP_1, 0),
          Key(U, SDL_SCANCODE_KP_1, SDLK_KP_1, 0)},
         {{WM_KEYDOWN, VK_NUMPAD0 + 1, Lp(0x004F0001)},
          {WM_KEYUP, VK_NUMPAD0 + 1, Lp(0xC04F0001)},
          {WM_KEYDOWN, VK_END, Lp(0x004F0001)},
          {WM_KEYUP, VK_END, Lp(0xC04F0001)}}},
        {"punctuation keys have their OEM codes",
         {Key(D, SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0), Key(U, SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0),
          Key(D, SDL_SCANCODE_F12, SDLK_F12, 0), Key(U, SDL_SCANCODE_F12, SDLK_F12, 0)},
         {{WM_KEYDOWN, VK_OEM_PLUS, Lp(0x000D0001)},
          {WM_KEYUP, VK_OEM_PLUS, Lp(0xC00D0001)},
          {WM_KEYDOWN, VK_F12, Lp(0x00580001)},
          {WM_KEYUP, VK_F12, Lp(0xC0580001)}}},
        {"text beyond U+FFFF arrives as a surrogate pair",
         {Text("\xC3\xA9\xF0\x9F\x98\x80")},
         {{WM_CHAR, 0xE9, 1}, {WM_CHAR, 0xD83D, 1}, {WM_CHAR, 0xDE00, 1}}},
    };
    // The trace puts the case name into a failure, and EXPECT lets the remaining cases run after
    // one has failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.events), c.want);
    }
}

TEST_F(SdlMessages, MouseBecomesMouseMessages) {
    // The wheel case sends client point (7, 8) and expects it in screen coordinates, so the
    // conversion is taken from the layer and doesn't depend on where the window was placed.
    POINT screen{7, 8};
    ASSERT_TRUE(ClientToScreen(hwnd_, &screen));
    const auto hw = reinterpret_cast<WPARAM>(hwnd_);
    const auto D = SDL_MOUSEBUTTONDOWN;
    const auto U = SDL_MOUSEBUTTONUP;
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<Msg> want;
    };
    // Moves and presses are preceded by WM_SETCURSOR, whose lParam holds the hit test in the low
    // word and the coming message in the high word; releases and wheel turns are not. The button
    // flags show the state after the event: pressing middle while right is held gives both flags,
    // releasing middle leaves MK_RBUTTON. Extra buttons add their number in the high word. A wheel
    // turn puts its distance there, so -120 becomes 0xFF88.
    const Case cases[] = {
        {"move asks for the cursor first",
         {Motion(10, 20)},
         {{WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
          {WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)}}},
        {"left click",
         {Button(D, SDL_BUTTON_LEFT, 1, 5, 6), Button(U, SDL_BUTTON_LEFT, 1, 5, 6)},
         {{WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
          {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6)},
          {WM_LBUTTONUP, 0, MAKELPARAM(5, 6)}}},
        {"second click of a pair is a double click",
         {Button(D, SDL_BUTTON_LEFT, 2, 5, 6), Button(U, SDL_BUTTON_LEFT, 2, 5, 6)},
         {{WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_LBUTTONDBLCLK)},
          {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6)},
          {WM_LBUTTONUP, 0, MAKELPARAM(5, 6)}}},
        {"right and middle buttons",
         {Button(D, SDL_BUTTON_RIGHT, 1, 1, 2), Button(D, SDL_BUTTON_MIDDLE, 1, 1, 2),
          Button(U, SDL_BUTTON_MIDDLE, 1, 1, 2), Button(U, SDL_BUTTON_RIGHT, 1, 1, 2)},
         {{WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_RBUTTONDOWN)},
          {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2)},
          {WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_MBUTTONDOWN)},
          {WM_MBUTTONDOWN, MK_RBUTTON | MK_MBUTTON, MAKELPARAM(1, 2)},
          {WM_MBUTTONUP, MK_RBUTTON, MAKELPARAM(1, 2)},
          {WM_RBUTTONUP, 0, MAKELPARAM(1, 2)}}},
        {"extra buttons carry their flags and number",
         {Button(D, SDL_BUTTON_X1, 1, 3, 4), Button(U, SDL_BUTTON_X1, 1, 3, 4),
          Button(D, SDL_BUTTON_X2, 1, 3, 4), Button(U, SDL_BUTTON_X2, 1, 3, 4)},
         {{WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_XBUTTONDOWN)},
          {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), MAKELPARAM(3, 4)},
          {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(3, 4)},
          {WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_XBUTTONDOWN)},
          {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), MAKELPARAM(3, 4)},
          {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(3, 4)}}},
        {"wheel notches of 120 in screen coordinates",
         {Wheel(1, 1.0f, 7, 8), Wheel(-1, -1.0f, 7, 8)},
         {{WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(screen.x, screen.y)},
          {WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(screen.x, screen.y)}}},
        {"Shift held shows in the mouse key flags",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), Motion(1, 1),
          Key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0)},
         {{WM_KEYDOWN, VK_SHIFT, Lp(0x002A0001)},
          {WM_SETCURSOR, hw, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
          {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(1, 1)},
          {WM_KEYUP, VK_SHIFT, Lp(0xC02A0001)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.events), c.want);
    }
}

TEST_F(SdlMessages, WindowEventsBecomeSentMessages) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<Msg> want;
    };
    // Activation comes in opposite orders: the application first when focus is gained, the window
    // first when it is lost. SDL also queues a quit when its last window is asked to close, so
    // that pair must give one WM_CLOSE, while a quit alone must still give one. Minimising reports
    // a zero size, and restoring reports the client size from SetUp.
    const Case cases[] = {
        {"focus gained activates",
         {Window(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {{WM_ACTIVATEAPP, TRUE, 0}, {WM_ACTIVATE, WA_ACTIVE, 0}}},
        {"focus lost deactivates",
         {Window(SDL_WINDOWEVENT_FOCUS_LOST)},
         {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, FALSE, 0}}},
        {"close button asks to close once",
         {Window(SDL_WINDOWEVENT_CLOSE), Quit()},
         {{WM_CLOSE, 0, 0}}},
        {"quit from outside asks to close", {Quit()}, {{WM_CLOSE, 0, 0}}},
        {"minimise and restore",
         {Window(SDL_WINDOWEVENT_MINIMIZED), Window(SDL_WINDOWEVENT_RESTORED)},
         {{WM_SIZE, SIZE_MINIMIZED, 0}, {WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 240)}}},
        {"new client size",
         {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300)},
         {{WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.events), c.want);
    }
    EXPECT_EQ(GetForegroundWindow(), nullptr);  // the last activation change was a loss
}

// Calls PeekMessage directly, since Run would hide its result. Activation messages are sent, not
// posted, so the call finds nothing to return even though the procedure has run twice.
TEST_F(SdlMessages, SentMessagesAreNeverReturnedByPeek) {
    SDL_Event e = Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    SDL_PushEvent(&e);
    got_.clear();
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(got_.size(), 2u);  // delivered to the procedure inside PeekMessage
    EXPECT_EQ(GetForegroundWindow(), hwnd_);
}

TEST_F(SdlMessages, LeaveNeedsTrackingAndComesOnce) {
    // Only brings the pointer inside; its messages are ignored. The leave that follows must stay
    // silent because nobody has asked for tracking yet.
    Run({Motion(10, 10)});
    EXPECT_EQ(Run({Window(SDL_WINDOWEVENT_LEAVE)}), std::vector<Msg>{});
    Run({Window(SDL_WINDOWEVENT_ENTER), Motion(10, 10)});
    TRACKMOUSEEVENT t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = hwnd_;
    // A tracking request is good for one WM_MOUSELEAVE, as on Windows, so the second leave below
    // yields nothing until it is made again.
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_EQ(Run({Window(SDL_WINDOWEVENT_LEAVE)}), (std::vector<Msg>{{WM_MOUSELEAVE, 0, 0}}));
    EXPECT_EQ(Run({Window(SDL_WINDOWEVENT_LEAVE)}), std::vector<Msg>{});
}

// Lets the default procedure do the hit test, then hides the results that would allow sizing. The
// range from HTMAXBUTTON to HTBORDER takes in the sizing edges and corners between them; HTSIZE
// has a lower value and needs its own check.
LRESULT NoSizingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCHITTEST && ((r >= HTMAXBUTTON && r <= HTBORDER) || r == HTSIZE)) {
        return HTNOWHERE;
    }
    return r;
}

// Both windows have the same style, so only their procedures can make the difference. The flag is
// read straight after creation with no message pumped, which means the layer must have settled it
// by the time CreateWindowEx returns.
TEST_F(SdlMessages, SizingFollowsTheProcedureHitTest) {
    auto* win = static_cast<SDL_Window*>(detail::FindWindowRec(hwnd_)->native);
    EXPECT_TRUE(SDL_GetWindowFlags(win) & SDL_WINDOW_RESIZABLE);
    WNDCLASSEX wc;
    wc.lpfnWndProc = NoSizingProc;
    wc.lpszClassName = "NoSizing";
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND fixed = CreateWindowEx(0, "NoSizing", "f", 0x00CE0000, 0, 0, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(fixed, nullptr);
    auto* fixedWin = static_cast<SDL_Window*>(detail::FindWindowRec(fixed)->native);
    EXPECT_FALSE(SDL_GetWindowFlags(fixedWin) & SDL_WINDOW_RESIZABLE);
}

TEST_F(SdlMessages, PostFromAnotherThreadWakesGetMessage) {
    std::thread poster([this] {
        // Gives the main thread time to block in GetMessage first. Were the post to come earlier,
        // the test would still pass but wouldn't exercise the wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessage(hwnd_, WM_USER + 5, 1, 2);
    });
    MSG m;
    // EXPECT and not ASSERT, because an early return would skip the join, and destroying a thread
    // that is still joinable ends the program.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);  // would block forever without the wake
    poster.join();
    EXPECT_EQ(m.message, WM_USER + 5);
}

TEST_F(SdlMessages, ClipboardCarriesUtf8Bytes) {
    const char* text = "gr\xC3\xBC\xC3\x9F";  // "grüß" as UTF-8
    ASSERT_TRUE(OpenClipboard(hwnd_));
    ASSERT_TRUE(EmptyClipboard());
    // The extra byte is for the terminator CF_TEXT needs: six bytes of text take a block of seven.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(g), text, std::strlen(text) + 1);
    GlobalUnlock(g);
    // Once this succeeds the clipboard owns the block, as on Windows, so the test doesn't free it.
    ASSERT_NE(SetClipboardData(CF_TEXT, AsHandle(g)), nullptr);
    ASSERT_TRUE(CloseClipboard());
    // SDL hands back its own allocated copy, which must go to SDL_free. Comparing it with the
    // source shows that the bytes pass through unchanged, with no code page conversion.
    char* sdl = SDL_GetClipboardText();
    EXPECT_STREQ(sdl, text);
    SDL_free(sdl);
}

}  // namespace
