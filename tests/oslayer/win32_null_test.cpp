// Queue rules of the Windows-shaped layer, run headless on the null backend with a clock that
// moves only when the test says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_backend.h"
#include "oslayer/win32/win32_null.h"

using namespace win32;

namespace {

// Checks the rules a program relies on from the Windows calls: message order, timers, key state,
// mouse tracking, windows, clipboard, mutexes, cursor and icons. Each test gets a freshly selected
// null backend and one window, whose procedure notes what it receives through a global pointer
// into the fixture. Tests inject input or advance the clock, then look at the queue directly with
// PeekMessage or GetMessage, or run messages through to the procedure with Pass and compare the
// notes. Comparing a note covers the message and its two parameters, not the window it went to.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Seen& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// Null while the fixture builds and tears down its window, so the messages of those steps are not
// noted.
std::vector<Seen>* gSeen = nullptr;

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gSeen && message != WM_CREATE) gSeen->push_back(Seen{message, wParam, lParam});
    // The default handling of a close destroys the window; stopping here lets a test see the close
    // and still have its window.
    if (message == WM_CLOSE) return 0;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class NullLayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("null"));
        ASSERT_STREQ(BackendName(), "null");
        WNDCLASSEX wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "NullLayerTest";
        ASSERT_NE(RegisterClassEx(&wc), 0);
        RECT rc{0, 0, 640, 480};
        // Grows the wanted 640 by 480 client area to the outer size that CreateWindowEx takes. The
        // left and top edges move too, so the width is right minus left, and both calls must be
        // given the same style.
        AdjustWindowRect(&rc, 0x00CE0000, FALSE);
        hwnd_ = CreateWindowEx(0, "NullLayerTest", "t", 0x00CE0000, 0, 0, rc.right - rc.left,
                               rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        gSeen = &seen_;
    }
    void TearDown() override {
        gSeen = nullptr;
        ShutdownBackend();
    }

    // Takes one message and dispatches it as a main loop does; false when none is waiting.
    bool Pass(MSG* out = nullptr) {
        // TranslateMessage runs before the dispatch and may queue a character message, which a
        // later Pass takes. Tests that want both therefore loop until this returns false.
        MSG m;
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return false;
        TranslateMessage(&m);
        DispatchMessage(&m);
        if (out) *out = m;
        return true;
    }

    HWND hwnd_ = nullptr;
    std::vector<Seen> seen_;
};

TEST_F(NullLayer, ClientSizeFollowsTheAdjustedOuterSize) {
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(hwnd_, &outer));
    // The frame counts on both sides, the caption once, at the top.
    EXPECT_EQ(outer.right - outer.left, 640 + 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(outer.bottom - outer.top,
              480 + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(NullLayer, DefaultHitTestFindsFrameParts) {
    RECT o;
    ASSERT_TRUE(GetWindowRect(hwnd_, &o));
    struct Case {
        const char* name;
        int x, y;
        LRESULT want;
    };
    // The points are in screen coordinates. The right and bottom edges of a rectangle lie just
    // outside it, so the last point inside is one less. Ten pixels down is already past the top
    // frame and in the caption, and in the corner the two edges combine into one answer.
    const Case cases[] = {
        {"client", o.left + 100, o.top + 100, HTCLIENT},
        {"caption", o.left + 100, o.top + 10, HTCAPTION},
        {"bottom-right corner", o.right - 1, o.bottom - 1, HTBOTTOMRIGHT},
        {"left edge", o.left, o.top + 100, HTLEFT},
        {"top edge", o.left + 100, o.top, HTTOP},
        {"outside", o.right + 5, o.top, HTNOWHERE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefWindowProc(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.want);
    }
}

TEST_F(NullLayer, TimerFiresEachPeriodOnlyWhenNothingElseWaits) {
    // With a window given, 0 is a valid timer id, yet the call still returns something other than
    // 0 for success.
    ASSERT_NE(SetTimer(hwnd_, 0, 250, nullptr), 0u);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // One millisecond short of the period nothing may arrive; the next step reaches exactly 250.
    null::AdvanceClock(249);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    null::AdvanceClock(1);
    // Posted after the timer fell due, and still taken first, so the order does not depend on
    // which came earlier.
    ASSERT_TRUE(PostMessage(hwnd_, WM_USER, 1, 2));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);  // posted messages come before a due timer
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.hwnd, hwnd_);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // one message per period
    null::AdvanceClock(250);
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // NOREMOVE left it waiting
    ASSERT_TRUE(KillTimer(hwnd_, 0));
    // Four periods pass, which would have fired the timer had it not been killed.
    null::AdvanceClock(1000);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(NullLayer, GetMessageWaitsForTheNextTimerAndEndsOnQuit) {
    SetTimer(hwnd_, 7, 100, nullptr);
    DWORD before = timeGetTime();
    MSG m;
    // With nothing waiting, the call moves the null clock on to the timer's due time, so exactly
    // 100 ms pass without a real wait.
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(timeGetTime() - before, 100u);
    PostMessage(hwnd_, WM_USER, 0, 0);
    PostQuitMessage(3);
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER);  // the quit waits for posted messages
    // FALSE is what ends the usual message loop, and the exit code travels in wParam. The timer is
    // still set, but the clock has not moved another 100 ms, so it does not get in between.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    KillTimer(hwnd_, 7);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), -1);  // nothing could ever arrive
}

// A sent message goes straight to the procedure when its turn in the queue comes, and the peek
// goes on to the next posted one. So two messages are returned, while the procedure sees three, in
// their original order.
TEST_F(NullLayer, SentMessagesKeepTheirPlaceButAreNotReturned) {
    null::InjectInput(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    null::InjectSent(hwnd_, WM_ACTIVATE, WA_ACTIVE, 0);
    null::InjectInput(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    MSG m;
    ASSERT_TRUE(Pass(&m));
    EXPECT_EQ(m.lParam, MAKELPARAM(1, 1));
    ASSERT_TRUE(Pass(&m));
    EXPECT_EQ(m.lParam, MAKELPARAM(2, 2));
    EXPECT_FALSE(Pass());
    EXPECT_EQ(seen_, (std::vector<Seen>{{WM_MOUSEMOVE, 0, MAKELPARAM(1, 1)},
                                        {WM_ACTIVATE, WA_ACTIVE, 0},
                                        {WM_MOUSEMOVE, 0, MAKELPARAM(2, 2)}}));
    EXPECT_EQ(GetForegroundWindow(), hwnd_);
}

TEST_F(NullLayer, KeyStateFollowsTakenMessagesAsyncStateFollowsInput) {
    // Bits 16 to 23 of lParam hold the scan code, here 0x36, which is how the general Shift key is
    // told to be the right one. A negative key state means the key is down.
    null::InjectInput(hwnd_, WM_KEYDOWN, VK_SHIFT, 0x00360001);  // right Shift
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    // The message still waits in the queue, so the state that goes with taken messages has not
    // changed yet.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    ASSERT_TRUE(Pass());
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
    null::InjectInput(hwnd_, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0360001u));
    ASSERT_TRUE(Pass());
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // The low bit flips on a press and not on a release, so it is still 1 after the key has come
    // up.
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 1, 1);  // toggled once by the press
}

TEST_F(NullLayer, TranslateMessageMakesTheCharactersKeysType) {
    struct Case {
        UINT message;
        int vk;
        bool control;
        UINT charMessage;  // 0: no character
        WPARAM ch;
    };
    // Control with a letter types the letter's place in the alphabet, so Z gives 26. A system key
    // press gives the system form of the character message, and neither a release nor an arrow key
    // gives one.
    const Case cases[] = {
        {WM_KEYDOWN, VK_RETURN, false, WM_CHAR, 13},
        {WM_KEYDOWN, VK_ESCAPE, false, WM_CHAR, 27},
        {WM_KEYDOWN, VK_TAB, false, WM_CHAR, 9},
        {WM_KEYDOWN, VK_BACK, false, WM_CHAR, 8},
        {WM_KEYDOWN, 'A', false, 0, 0},  // letters arrive as text input instead
        {WM_KEYDOWN, 'Z', true, WM_CHAR, 26},
        {WM_SYSKEYDOWN, VK_RETURN, false, WM_SYSCHAR, 13},
        {WM_KEYUP, VK_RETURN, false, 0, 0},
        {WM_KEYDOWN, VK_LEFT, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        if (c.control) {
            null::InjectInput(hwnd_, WM_KEYDOWN, VK_CONTROL, 0x001D0001);
            // Taken from the queue before the letter arrives, because translation has to find
            // Control already down in the key state.
            Pass();
        }
        seen_.clear();
        null::InjectInput(hwnd_, c.message, static_cast<WPARAM>(c.vk), 0x001C0001);
        // The first pass handles the key and queues its character, if it has one; the next takes
        // that character.
        while (Pass()) {
        }
        std::vector<Seen> want{{c.message, static_cast<WPARAM>(c.vk), 0x001C0001}};
        // The character carries the lParam of the key press it came from.
        if (c.charMessage) want.push_back({c.charMessage, c.ch, 0x001C0001});
        EXPECT_EQ(seen_, want);
        if (c.control) {
            // Releases Control so that the cases after this one are not translated as Control
            // combinations.
            null::InjectInput(hwnd_, WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC01D0001u));
            Pass();
        }
        if (c.message != WM_KEYUP) {
            null::InjectInput(hwnd_, WM_KEYUP, static_cast<WPARAM>(c.vk), 0);
            Pass();
        }
    }
}

TEST_F(NullLayer, HoverAfterRestingAndLeaveOnlyWhenTracked) {
    // Puts the pointer at a known place, which the hover message must report later.
    null::InjectInput(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    while (Pass()) {
    }
    TRACKMOUSEEVENT t;
    t.dwFlags = TME_HOVER | TME_LEAVE;
    t.hwndTrack = hwnd_;
    t.dwHoverTime = HOVER_DEFAULT;
    ASSERT_TRUE(TrackMouseEvent(&t));
    seen_.clear();
    // One millisecond short of the default hover time nothing is sent.
    null::AdvanceClock(kDefaultHoverTimeMs - 1);
    EXPECT_FALSE(Pass());
    null::AdvanceClock(1);
    EXPECT_TRUE(Pass());
    EXPECT_FALSE(Pass());  // hover tracking ends with its message
    // Leave tracking was asked for together with hover and is still on after the hover message;
    // the leave message then uses it up, so a second exit is silent.
    null::InjectMouseInside(hwnd_, false);
    EXPECT_TRUE(Pass());
    null::InjectMouseInside(hwnd_, false);
    EXPECT_FALSE(Pass());  // leave tracking ended too
    EXPECT_EQ(seen_,
              (std::vector<Seen>{{WM_MOUSEHOVER, 0, MAKELPARAM(30, 40)}, {WM_MOUSELEAVE, 0, 0}}));
    // Asking for leave tracking while outside answers at once.
    seen_.clear();
    // The pointer is still outside from the steps above, so no further input is needed for the
    // answer.
    t.dwFlags = TME_LEAVE;
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_TRUE(Pass());
    EXPECT_EQ(seen_, (std::vector<Seen>{{WM_MOUSELEAVE, 0, 0}}));
}

TEST_F(NullLayer, AltF4AsksTheWindowToClose) {
    // Bit 29 of lParam, the 0x20000000 part, says that Alt is held, and 0x3E is the scan code of
    // F4.
    null::InjectInput(hwnd_, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
    while (Pass()) {
    }
    // Each message follows from the default handling of the one before: the key press, the close
    // command, then the close itself.
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[1], (Seen{WM_SYSCOMMAND, SC_CLOSE, 0}));
    EXPECT_EQ(seen_[2], (Seen{WM_CLOSE, 0, 0}));
    EXPECT_TRUE(IsWindow(hwnd_));  // this procedure keeps the window
}

TEST_F(NullLayer, DestroyingAWindowDropsItsMessagesAndTimers) {
    HWND child = CreateWindowEx(0, "NullLayerTest", "c", WS_CHILD, 0, 0, 10, 10, hwnd_, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetAncestor(child, GA_ROOT), hwnd_);
    // Both would have given a message if the window had lived: one is already queued, and the 10
    // ms timer is long due once the clock has moved 100.
    SetTimer(hwnd_, 1, 10, nullptr);
    PostMessage(hwnd_, WM_USER, 0, 0);
    ASSERT_TRUE(DestroyWindow(hwnd_));
    EXPECT_FALSE(IsWindow(hwnd_));
    // A child goes with its parent, without a destroy call of its own.
    EXPECT_FALSE(IsWindow(child));
    null::AdvanceClock(100);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessage(hwnd_, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(NullLayer, ClipboardTextInBothFormats) {
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // not open
    ASSERT_TRUE(OpenClipboard(hwnd_));
    // Refused even for the same window, as the clipboard stays taken until it is closed.
    EXPECT_FALSE(OpenClipboard(hwnd_));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    const char* text = "a\xC3\xA9\xF0\x9F\x98\x80";  // "aé😀"
    // The letters take 1, 2 and 4 bytes in UTF-8, and the extra one is the ending zero, which the
    // clipboard format needs: 8 bytes in all.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(g), text, std::strlen(text) + 1);
    // FALSE is the good result here: the last lock is gone.
    EXPECT_FALSE(GlobalUnlock(g));
    // From here the clipboard owns the memory, so the test does not free it.
    ASSERT_EQ(SetClipboardData(CF_TEXT, AsHandle(g)), AsHandle(g));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(null::ClipboardText(), text);

    ASSERT_TRUE(OpenClipboard(hwnd_));
    // Just the narrow form was stored; the wide one is made from it.
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    HGLOBAL wide = AsGlobal(GetClipboardData(CF_UNICODETEXT));
    ASSERT_NE(wide, nullptr);
    const auto* w = static_cast<const std::uint16_t*>(GlobalLock(wide));
    // The last character lies above 0xFFFF and becomes a surrogate pair: 0x1F600 less 0x10000 is
    // 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00. With the ending zero that
    // makes five units, 10 bytes, and the block must be exactly that long.
    const std::uint16_t want[] = {'a', 0xE9, 0xD83D, 0xDE00, 0};
    ASSERT_EQ(GlobalSize(wide), sizeof(want));
    EXPECT_EQ(std::memcmp(w, want, sizeof(want)), 0);
    GlobalUnlock(wide);
    HGLOBAL narrow = AsGlobal(GetClipboardData(CF_TEXT));
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), text);
    GlobalUnlock(narrow);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
}

TEST_F(NullLayer, ClipboardTakesUtf16Text) {
    ASSERT_TRUE(OpenClipboard(hwnd_));
    const std::uint16_t wide[] = {'x', 0xFC, 0};
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof(wide));
    std::memcpy(GlobalLock(g), wide, sizeof(wide));
    GlobalUnlock(g);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, AsHandle(g)), nullptr);
    CloseClipboard();
    // The other direction: 0xFC becomes the two bytes C3 BC.
    EXPECT_EQ(null::ClipboardText(), "x\xC3\xBC");
}

TEST_F(NullLayer, NamedMutexReportsASecondHolder) {
    // The process id keeps test runs at the same time from meeting each other's mutex. The slashes
    // and dots check that a name which looks like a path still works as a name.
    std::string name = "vr50test_" + std::to_string(::getpid()) + "/../x";
    // A leftover error value, so that reading ERROR_SUCCESS afterwards shows that the creation
    // itself reset it.
    SetLastError(99);
    HANDLE first = CreateMutex(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The second holder gets a valid handle too; the last error alone tells it that the name was
    // taken, so it must be read before another call changes it.
    HANDLE second = CreateMutex(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
    // The name is free again once both handles are closed, and a handle already closed is refused.
    HANDLE third = CreateMutex(nullptr, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(third));
    EXPECT_FALSE(CloseHandle(third));
}

TEST_F(NullLayer, ShellOpensOnlyWebUrls) {
    struct Case {
        const char* file;
        bool opens;
    };
    // The scheme is matched without regard to case. A line break spoils an otherwise good address,
    // and files, program names and an empty text are refused.
    const Case cases[] = {
        {"https://example.com/a?b=c", true},  {"HTTP://example.com", true},
        {"file:///etc/passwd", false},        {"iexplore.exe", false},
        {"https://example.com/\n--x", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = reinterpret_cast<std::uintptr_t>(
            ShellExecute(hwnd_, "open", c.file, nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports success as a value above 32, a rule kept from old Windows.
        EXPECT_EQ(r > 32, c.opens);
        // Taking the list also empties it, so the count stays at one for each address opened.
        std::vector<std::string> opened = null::TakeOpenedUrls();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

TEST_F(NullLayer, CursorShowsWhileCounterIsNotNegative) {
    EXPECT_TRUE(null::CursorVisible());
    // The counter starts at 0, so one hide gives -1 and one show brings it back to 0, which is
    // visible.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(null::CursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(null::CursorVisible());
    // A null cursor hides the pointer whatever the counter says; the old cursor is returned so
    // that it can be put back.
    HCURSOR arrow = SetCursor(nullptr);
    EXPECT_EQ(arrow, LoadCursor(nullptr, IDC_ARROW));
    EXPECT_FALSE(null::CursorVisible());
    SetCursor(arrow);
    EXPECT_TRUE(null::CursorVisible());
    // A device cursor owns the visible cursor: hiding the system one leaves it alone.
    SetCursorOwnedByDevice(true);
    ShowCursor(FALSE);
    EXPECT_TRUE(null::CursorVisible());
    // The counter is still at -1 from the hide above, and it applies again as soon as the device
    // gives the cursor up.
    SetCursorOwnedByDevice(false);
    EXPECT_FALSE(null::CursorVisible());
    ShowCursor(TRUE);
}

TEST_F(NullLayer, IconResourcesAreThePicturesTheProgramRegistered) {
    const std::uintptr_t id = 4242;
    EXPECT_EQ(LoadIcon(nullptr, id), nullptr);  // nothing registered yet
    // Pixels are 32-bit with alpha in the top byte: two solid red ones, one half clear and one
    // fully clear.
    const std::uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0x80FF0000u, 0x00000000u};
    const std::uint32_t blue[1] = {0xFF0000FFu};
    struct Bad {
        int width, height;
        const std::uint32_t* pixels;
    };
    // A zero width, a negative height, missing pixels and too great a width. The last must be
    // refused on its size, as the array holds four pixels.
    for (const Bad& bad :
         {Bad{0, 2, red}, Bad{2, -1, red}, Bad{2, 2, nullptr}, Bad{4096, 1, red}}) {
        EXPECT_FALSE(SetIconResource(id, bad.width, bad.height, bad.pixels));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    ASSERT_TRUE(SetIconResource(id, 2, 2, red));
    HICON icon = LoadIcon(nullptr, id);
    ASSERT_NE(icon, nullptr);
    // The module makes no difference: the same id gives the same handle.
    EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), id), icon);
    detail::IconRec pic = detail::IconPicture(icon);
    EXPECT_EQ(pic.width, 2);
    EXPECT_EQ(pic.pixels, std::vector<std::uint32_t>(red, red + 4));
    // Registered again: the handle given out shows the new picture.
    ASSERT_TRUE(SetIconResource(id, 1, 1, blue));
    // A window that already uses the icon need not load it again, because the handle stays the
    // same while its picture changes.
    EXPECT_EQ(LoadIcon(nullptr, id), icon);
    EXPECT_EQ(detail::IconPicture(icon).pixels, std::vector<std::uint32_t>(blue, blue + 1));
    EXPECT_TRUE(detail::IconPicture(nullptr).pixels.empty());
}

TEST_F(NullLayer, OneMonitorCoversTheDesktop) {
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    EXPECT_NE(primary, nullptr);
    // A point off the desktop gets the one monitor when the nearest is asked for, and null when
    // the caller wants no substitute.
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONEAREST), primary);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
}

TEST_F(NullLayer, ClocksMoveTogether) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    QueryPerformanceCounter(&a);
    DWORD t0 = timeGetTime();
    // On the null backend this advances the simulated clock by exactly 40 ms.
    Sleep(40);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(timeGetTime() - t0, 40u);
    // Ticks times 1000, divided by ticks per second, gives milliseconds; multiplying first keeps
    // the whole-number division from losing the fraction.
    EXPECT_EQ((b.QuadPart - a.QuadPart) * 1000 / f.QuadPart, 40);
    null::SetDesktopSize(1680, 1050);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1680);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1050);
}

}  // namespace
