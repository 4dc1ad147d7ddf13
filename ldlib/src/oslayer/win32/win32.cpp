// Portable part of the Windows-shaped layer: windows, the message queue, timers, key state,
// mouse tracking, clipboard memory blocks and the single-instance lock. Backends only feed input
// and carry out visible changes, so every rule here runs the same under "sdl" and "null".
#include "oslayer/win32/win32.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/files/FileWriter.h"
#include "oslayer/win32/win32_backend.h"

namespace win32 {
namespace detail {
namespace {

// One slot of the message queue. Entries with sent set come from QueueSent and are run by
// PeekMessage itself through DispatchMessage; the others wait there until a caller's filter
// matches them.
struct Entry {
    MSG msg;
    bool sent = false;
};

// A timer is identified by hwnd and id together. dueMs is on the NowMs clock and moves forward
// only when its WM_TIMER is taken with PM_REMOVE, so a neglected timer gives one message on the
// next look, not one for each missed period.
struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT periodMs = 0;
    std::uint64_t dueMs = 0;
    TIMERPROC proc = nullptr;
};

// RegisterClassEx points wc.lpszClassName at name, so the record does not depend on the caller's
// string. That pointer holds because records are map nodes, which stay where they are until
// erased.
struct ClassRec {
    WNDCLASSEX wc;
    std::string name;
};

// Both kinds draw their numbers from one counter and live in one table. FindHandleLocked compares
// the kind, so a mutex handle is refused where a memory block is wanted and the other way round.
enum class HandleKind { kMutex, kGlobal };

// fd belongs to kMutex and is -1 for a mutex without a name; data and locks belong to kGlobal.
struct HandleRec {
    HandleKind kind = HandleKind::kMutex;
    int fd = -1;
    std::vector<BYTE> data;
    int locks = 0;
};

// Indexed by virtual key code. down is the present position and toggled flips on each fresh press;
// StateOf packs them into the high and low bit. Mouse buttons change down only.
struct KeyState {
    bool down[256] = {};
    bool toggled[256] = {};
};

// The one state behind every call of the layer, guarded by mu. The mutex is recursive because
// functions that hold it call others that lock again, as PostHoverIfDue does with FindWindowRec
// and MouseKeyFlags. Window procedures are run with the lock released, so that they may call back
// into the layer without stalling other threads.
struct Core {
    std::recursive_mutex mu;
    std::unique_ptr<Backend> backend;
    std::vector<std::unique_ptr<WindowRec>> windows;
    std::map<std::string, ClassRec> classes;
    std::deque<Entry> queue;
    bool quitPending = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    // sync follows messages as they are taken from the queue, async follows input as it is posted.
    // After a key press that is queued but unread, GetAsyncKeyState reports the key down while
    // GetKeyState still reports it up.
    KeyState sync;
    KeyState async;
    POINT cursor;  // last known screen position
    HWND mouseInside = nullptr;
    bool hoverActive = false;
    HWND hoverHwnd = nullptr;
    DWORD hoverTimeMs = kDefaultHoverTimeMs;
    // Set when tracking is asked for and again on every mouse move, so the hover time counts from
    // the last movement.
    std::uint64_t hoverSinceMs = 0;
    bool leaveActive = false;
    HWND leaveHwnd = nullptr;
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND foreground = nullptr;
    // The cursor shows while this is zero or more and cursorShape is not null. It can go below -1,
    // and then needs as many ShowCursor(TRUE) calls to come back.
    int cursorCount = 0;
    bool cursorOwnedByDevice = false;
    HCURSOR cursorShape = nullptr;
    bool clipboardOpen = false;
    std::vector<HGLOBAL> clipboardBlocks;  // handed out by GetClipboardData
    std::map<std::uintptr_t, HandleRec> handles;
    // Neither this counter nor nextWindow is set back by a reset, so a handle kept from before a
    // backend change does not come to name a newer object.
    std::uintptr_t nextHandle = 0x1000;
    std::uintptr_t nextWindow = 0x10010;
    LogSink sink = nullptr;
    // Keys already used by LogOnce. A reset keeps them, so each such message appears once per
    // process, not once per backend.
    std::set<std::string> logged;
    // LoadIcon hands out the address of the IconRec as the handle, which is why records are held
    // by pointer and refilled in place when a resource is set again.
    std::map<std::uintptr_t, std::unique_ptr<IconRec>> icons;
};

// A function-local static is built on first use and its construction is thread-safe, so the layer
// can be called from other static initialisers too.
Core& TheCore() {
    static Core core;
    return core;
}

thread_local DWORD tLastError = 0;

// Stock objects: distinct non-null values that are never dereferenced.
HCURSOR const kArrowCursor = reinterpret_cast<HCURSOR>(std::uintptr_t{0x7F00});
HBRUSH const kBlackBrush = reinterpret_cast<HBRUSH>(std::uintptr_t{0x7F10});
HMODULE const kProgramModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x400000});

// An empty name tries the table in order and takes the first backend that opens; a given name
// tries that entry alone. An unknown name matches nothing and returns false without a log line.
// The caller holds mu.
bool OpenBackendLocked(Core& c, std::string_view name) {
    using Make = std::unique_ptr<Backend> (*)();
    static constexpr std::pair<std::string_view, Make> kOrder[] = {
        {"sdl", MakeSdlBackend},
        {"null", MakeNullBackend},  // last: headless runs and tests must always get a layer
    };
    for (auto [n, make] : kOrder) {
        if (!name.empty() && name != n) continue;
        auto b = make();
        if (b->Open()) {
            c.backend = std::move(b);
            return true;
        }
        std::string line = "win32: backend " + std::string(n) + " failed to open";
        Log(line.c_str());
    }
    return false;
}

// Opens a backend on first need, so no start call is required. The reference outlives the lock
// taken here but not ShutdownBackend, which destroys the object; fetch it again after any backend
// change.
Backend& EnsureBackend() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!c.backend) {
        const char* forced = std::getenv("VR50_WIN32_BACKEND");
        // With the variable unset the empty name allows every backend. If it names one that is
        // unknown or will not open, the second call settles for "null", so the dereference below
        // has something to return.
        if (!OpenBackendLocked(c, forced ? forced : "")) OpenBackendLocked(c, "null");
    }
    return *c.backend;
}

// Division drops the fraction, so 1999999 ns is 1 ms. Timers and hover compare this 64-bit value;
// message times and timeGetTime cut it to 32 bits, which wrap after about 49.7 days.
std::uint64_t NowMs() {
    return EnsureBackend().NowNs() / 1000000u;
}

HWND HandleOfIndex(std::uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}

// Zero for both limits means no filter at all; otherwise both ends are included.
bool InRange(UINT m, UINT lo, UINT hi) {
    return (lo == 0 && hi == 0) || (m >= lo && m <= hi);
}

// Climbs from child through GetParent, which answers null for a top-level or unknown window and so
// ends the loop. A null child gives false.
bool IsDescendantOrSelf(HWND child, HWND ancestor) {
    for (HWND h = child; h; h = GetParent(h)) {
        if (h == ancestor) return true;
    }
    return false;
}

// A null hwnd accepts every message, including those without a window. The value -1 accepts only
// messages without a window. Any other handle accepts messages for that window and for windows
// below it.
bool MatchesFilter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (!InRange(m.message, lo, hi)) return false;
    if (hwnd == nullptr) return true;
    if (hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return m.hwnd == nullptr;
    return m.hwnd && IsDescendantOrSelf(m.hwnd, hwnd);
}

// Character messages are left out on purpose of this set: a WM_CHAR made by TranslateMessage must
// not count as another press when ApplyInput sees it.
bool IsKeyMessage(UINT m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Windows keeps one state for Shift and one for each side; the side follows the scan code
// (right Shift) or the extended bit (right Control and Alt).
void ApplyKey(KeyState& ks, WPARAM vk, LPARAM lp, bool down) {
    // Only a change from up to down flips the toggle. Holding a key sends WM_KEYDOWN again and
    // again; without the test on ks.down, Caps Lock would flip with each repeat instead of once
    // per press.
    auto set = [&](int k) {
        if (k < 0 || k > 255) return;
        if (down && !ks.down[k]) ks.toggled[k] = !ks.toggled[k];
        ks.down[k] = down;
    };
    int key = static_cast<int>(vk & 0xFF);
    set(key);
    bool ext = (lp & KF_EXTENDED_BIT) != 0;
    // Bits 16 to 23 of lParam hold the scan code: an lParam of 0x00360001 gives 0x36, so VK_SHIFT
    // sets VK_RSHIFT as well as the common entry set above.
    int scan = static_cast<int>((lp >> 16) & 0xFF);
    if (key == VK_SHIFT) set(scan == 0x36 ? VK_RSHIFT : VK_LSHIFT);
    if (key == VK_CONTROL) set(ext ? VK_RCONTROL : VK_LCONTROL);
    if (key == VK_MENU) set(ext ? VK_RMENU : VK_LMENU);
}

// A double-click message replaces the second button-down, so it has to count as a press; otherwise
// the button would read as up while it is held in the second click.
void ApplyMouseButtons(KeyState& ks, UINT m, WPARAM wp) {
    switch (m) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ks.down[VK_LBUTTON] = true;
            break;
        case WM_LBUTTONUP:
            ks.down[VK_LBUTTON] = false;
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            ks.down[VK_RBUTTON] = true;
            break;
        case WM_RBUTTONUP:
            ks.down[VK_RBUTTON] = false;
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            ks.down[VK_MBUTTON] = true;
            break;
        case WM_MBUTTONUP:
            ks.down[VK_MBUTTON] = false;
            break;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
        case WM_XBUTTONUP: {
            bool down = m != WM_XBUTTONUP;
            // The three X button messages do not say which button moved; the high word of wParam
            // does, so one case serves both buttons.
            if (GET_XBUTTON_WPARAM(wp) & XBUTTON1) ks.down[VK_XBUTTON1] = down;
            if (GET_XBUTTON_WPARAM(wp) & XBUTTON2) ks.down[VK_XBUTTON2] = down;
            break;
        }
        default:
            break;
    }
}

// Messages that are neither keys nor buttons fall through the switch without effect, which lets
// PeekMessage pass every message it removes.
void ApplyInput(KeyState& ks, const MSG& m) {
    if (IsKeyMessage(m.message)) {
        ApplyKey(ks, m.wParam, m.lParam, m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
    } else {
        ApplyMouseButtons(ks, m.message, m.wParam);
    }
}

// Relies on the mouse messages being numbered in one run. The wheel messages are inside it, and
// PostInput has to sort them out because their coordinates differ.
bool IsMouseMessage(UINT m) {
    return m >= WM_MOUSEMOVE && m <= WM_MOUSEHWHEEL;
}

// Stamps the message with the time and cursor position at the moment of queuing, so whoever moves
// the cursor must update c.cursor first, as PostInput does. The caller holds mu.
void PushLocked(Core& c, HWND hwnd, UINT message, WPARAM wp, LPARAM lp, bool sent) {
    Entry e;
    e.msg.hwnd = hwnd;
    e.msg.message = message;
    e.msg.wParam = wp;
    e.msg.lParam = lp;
    e.msg.time = static_cast<DWORD>(NowMs());
    e.msg.pt = c.cursor;
    e.sent = sent;
    c.queue.push_back(e);
}

// Posts one WM_MOUSEHOVER per request, once the mouse has rested in the tracked window for the
// hover time. With the last move at 1000 and a hover time of 400, nothing happens before 1400.
// PeekMessage calls this before it scans the queue, so the message can be returned by the same
// call.
void PostHoverIfDue(Core& c) {
    if (!c.hoverActive || c.mouseInside != c.hoverHwnd) return;
    if (NowMs() < c.hoverSinceMs + c.hoverTimeMs) return;
    WindowRec* w = FindWindowRec(c.hoverHwnd);
    // Cleared before the window test, so the request ends even if its window is gone and
    // GetMessage stops waking for it.
    c.hoverActive = false;
    if (!w) return;
    // The cursor is kept in screen coordinates and w->x, w->y is the client origin, so the
    // difference is the client position the message carries.
    LPARAM pos = MAKELPARAM(c.cursor.x - w->x, c.cursor.y - w->y);
    PushLocked(c, w->handle, WM_MOUSEHOVER, MouseKeyFlags(), pos, false);
}

// A linear search in creation order. The pointer survives growth of the vector, since the records
// are held by unique_ptr, and ends when the window is destroyed. The caller holds mu.
WindowRec* FindLocked(Core& c, HWND hwnd) {
    for (auto& w : c.windows) {
        if (w->handle == hwnd) return w.get();
    }
    return nullptr;
}

// Gives the frame thickness around the client area: side, top and bottom. The styles are tested
// from thickest to thinnest. A sizable window with caption and menu gets 4 at the side, 4 + 23 +
// 20 = 47 on top and 4 below.
void FrameOf(DWORD style, bool menu, int* fx, int* fyTop, int* fyBottom) {
    int f = 0;
    if (style & WS_THICKFRAME) {
        f = GetSystemMetrics(SM_CXFRAME);
    } else if (style & WS_DLGFRAME) {
        f = GetSystemMetrics(SM_CXDLGFRAME);
    } else if (style & WS_BORDER) {
        f = 1;
    }
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be present. A plain nonzero
    // test would give a caption to a window that merely has a border.
    int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    *fx = f;
    *fyTop = f + caption + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    *fyBottom = f;
}

// Stops at the first zero unit or after n units, so a block without a terminator is not read past
// its end. A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::uint16_t* s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && s[i]; ++i) {
        std::uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half of a pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600, and the extra ++i steps over the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Four-byte form: 0x1F600 becomes F0 9F 98 80, the top three bits in the first byte
            // and six bits in each of the others.
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Turns malformed input into U+FFFD instead of failing, and moves at least one byte per round, so
// the loop ends on any input. The result has a terminating zero even for an empty string.
std::vector<std::uint16_t> Utf8ToUtf16(const std::string& s) {
    std::vector<std::uint16_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        }
        if (len > 1) {
            // A sequence cut off by the end of the string uses up only its first byte. E2 82 at
            // the end therefore gives two U+FFFD, one for the lead byte and one for the stray
            // continuation byte.
            if (i + len > s.size()) {
                cp = 0xFFFD;
                len = 1;
            } else {
                for (std::size_t k = 1; k < len; ++k) {
                    auto cb = static_cast<unsigned char>(s[i + k]);
                    // The byte that breaks the sequence is not swallowed: len = k makes the next
                    // round start on it. C3 41 gives U+FFFD followed by the letter A.
                    if ((cb & 0xC0) != 0x80) {
                        cp = 0xFFFD;
                        len = k;
                        break;
                    }
                    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to
                    // 0x20AC, the euro sign.
                    cp = (cp << 6) | (cb & 0x3F);
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    // The terminator is part of the size, so GetClipboardData copies it along by using
    // wide.size().
    out.push_back(0);
    return out;
}

// The handle is a number, not an address, so the bytes are reached only through GlobalLock. A size
// of zero still gives a valid handle with an empty block. The caller holds mu.
HGLOBAL NewGlobalLocked(Core& c, std::size_t bytes) {
    std::uintptr_t id = c.nextHandle;
    c.nextHandle += 4;
    HandleRec& h = c.handles[id];
    h.kind = HandleKind::kGlobal;
    h.data.assign(bytes, 0);
    return reinterpret_cast<HGLOBAL>(id);
}

// Looks the value up and never dereferences it, so a stale, foreign or null handle gives null
// here. The result stays valid until that entry is erased.
HandleRec* FindHandleLocked(Core& c, const void* handle, HandleKind kind) {
    auto it = c.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == c.handles.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

// Erasing a number that is no longer in the table does nothing, so a block the caller has already
// freed causes no trouble. Pointers obtained by locking these blocks end here.
void FreeClipboardBlocksLocked(Core& c) {
    for (HGLOBAL g : c.clipboardBlocks) c.handles.erase(reinterpret_cast<std::uintptr_t>(g));
    c.clipboardBlocks.clear();
}

// Forgets windows, classes, messages, timers and input state, but not the backend, open mutexes,
// icons, the log sink or the handle counters. A single-instance lock therefore survives a change
// of backend. Native windows must be destroyed before this, because the records that refer to them
// go away.
void ResetStateLocked(Core& c) {
    c.windows.clear();
    c.classes.clear();
    c.queue.clear();
    c.quitPending = false;
    c.quitCode = 0;
    c.timers.clear();
    c.sync = KeyState{};
    c.async = KeyState{};
    c.cursor = POINT{};
    c.mouseInside = nullptr;
    c.hoverActive = false;
    c.leaveActive = false;
    c.capture = c.focus = c.foreground = nullptr;
    c.cursorCount = 0;
    c.cursorShape = kArrowCursor;
    c.clipboardOpen = false;
    FreeClipboardBlocksLocked(c);
}

}  // namespace

// May run while mu is held, for example when OpenBackendLocked reports a failure, so a sink should
// be quick and must not wait for another thread that uses the layer.
void Log(const char* text) {
    Core& c = TheCore();
    if (c.sink) {
        c.sink(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

// The key decides what counts as a repeat, not the text: insert reports false in second when the
// key is already there. The lock taken here is released before the sink runs.
void LogOnce(const char* key, const char* text) {
    Core& c = TheCore();
    {
        std::lock_guard<std::recursive_mutex> lock(c.mu);
        if (!c.logged.insert(key).second) return;
    }
    Log(text);
}

Backend& CurrentBackend() {
    return EnsureBackend();
}

// The lock covers the search only. The pointer is used after it is released, so it is good only
// until the window is destroyed; look it up again after running a window procedure that could
// destroy it.
WindowRec* FindWindowRec(HWND hwnd) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return hwnd ? FindLocked(c, hwnd) : nullptr;
}

// The oldest window that is not a child. SetCursorPos gives it to the backend as the window to
// warp the cursor for.
WindowRec* FirstWindowRec() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    for (auto& w : c.windows) {
        if (!(w->style & WS_CHILD)) return w.get();
    }
    return nullptr;
}

// Entry point for input from a backend. Cursor position and async key state are updated before the
// message is queued, so the queued entry carries the new position and GetAsyncKeyState sees a
// press at once. The sync state waits until PeekMessage removes the message.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    WindowRec* w = FindLocked(c, hwnd);
    if (IsMouseMessage(message) && w && message != WM_MOUSEWHEEL && message != WM_MOUSEHWHEEL) {
        // Mouse messages carry client coordinates; the wheel's are already on the screen.
        c.cursor.x = w->x + GET_X_LPARAM(lParam);
        // With the client origin at 100,50 and a message position of 10,20, the cursor is stored
        // as 110,70.
        c.cursor.y = w->y + GET_Y_LPARAM(lParam);
        if (message == WM_MOUSEMOVE) {
            int cx = GET_X_LPARAM(lParam), cy = GET_Y_LPARAM(lParam);
            // A captured drag can report positions outside the client area, even negative ones,
            // and those must not mark the window as entered. Leaving is not decided here either;
            // NoteMouseInside handles that.
            bool inside = cx >= 0 && cy >= 0 && cx < w->clientWidth && cy < w->clientHeight;
            if (inside) c.mouseInside = hwnd;
            c.hoverSinceMs = NowMs();
        }
    }
    MSG m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Runs for every message, so buttons and keys reach the async state even when the window is
    // unknown and no cursor position could be worked out.
    ApplyInput(c.async, m);
    PushLocked(c, hwnd, message, wParam, lParam, false);
}

// For messages that Windows would send straight to the window procedure. They are queued because
// the procedure should run on the thread that calls PeekMessage, which delivers them without ever
// returning them to its caller.
void QueueSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // The foreground window changes now, not at delivery. A deactivation clears it only if that
    // window still holds it, so when B is activated before A is deactivated, B stays in front.
    if (message == WM_ACTIVATE) {
        if (LOWORD(wParam) != WA_INACTIVE) {
            c.foreground = hwnd;
        } else if (c.foreground == hwnd) {
            c.foreground = nullptr;
        }
    }
    PushLocked(c, hwnd, message, wParam, lParam, true);
}

// Entering only records the window. Leaving ends a hover request and answers a pending leave
// request with one WM_MOUSELEAVE, after which the program has to call TrackMouseEvent again.
void NoteMouseInside(HWND hwnd, bool inside) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (inside) {
        c.mouseInside = hwnd;
        return;
    }
    // Compared first because a late leave from one window may follow the enter of another; the
    // newer window must not be wiped out.
    if (c.mouseInside == hwnd) c.mouseInside = nullptr;
    if (c.hoverHwnd == hwnd) c.hoverActive = false;
    if (c.leaveActive && c.leaveHwnd == hwnd) {
        c.leaveActive = false;
        PushLocked(c, hwnd, WM_MOUSELEAVE, 0, 0, false);
    }
}

// Asks the window procedure what lies at the last pixel of the bottom right corner, so a program
// that answers WM_NCHITTEST itself can forbid sizing despite its style. The window must already be
// in the list, because SendMessage looks it up.
bool UserCanResize(const WindowRec& w) {
    if (!(w.style & WS_THICKFRAME)) return false;
    RECT outer;
    if (!GetWindowRect(w.handle, &outer)) return false;
    LRESULT hit =
        SendMessage(w.handle, WM_NCHITTEST, 0, MAKELPARAM(outer.right - 1, outer.bottom - 1));
    // The hit codes for the edges and corners form one run from HTLEFT to HTBOTTOMRIGHT.
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

bool AsyncKeyDown(int vk) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return vk >= 0 && vk < 256 && c.async.down[vk];
}

// Builds the MK_ bits for the wParam of a mouse message from the async state, that is, as the
// buttons and keys stand now and not as of the last message read.
WORD MouseKeyFlags() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    const KeyState& k = c.async;
    WORD f = 0;
    if (k.down[VK_LBUTTON]) f |= MK_LBUTTON;
    if (k.down[VK_RBUTTON]) f |= MK_RBUTTON;
    if (k.down[VK_SHIFT]) f |= MK_SHIFT;
    if (k.down[VK_CONTROL]) f |= MK_CONTROL;
    if (k.down[VK_MBUTTON]) f |= MK_MBUTTON;
    if (k.down[VK_XBUTTON1]) f |= MK_XBUTTON1;
    if (k.down[VK_XBUTTON2]) f |= MK_XBUTTON2;
    return f;
}

}  // namespace detail

using detail::Core;
using detail::TheCore;
using detail::WindowRec;

// ---- layer control ---------------------------------------------------------------------------

bool SelectBackend(std::string_view name) {
    Core& c = TheCore();
    // The old backend has to take down its native windows before another opens. If the new one
    // fails to open, none is left, and the next call that needs one goes through EnsureBackend.
    ShutdownBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // ShutdownBackend returns early when no backend is open, so the state is cleared here as well;
    // a newly selected backend starts without windows or classes.
    detail::ResetStateLocked(c);
    return detail::OpenBackendLocked(c, name);
}

const char* BackendName() {
    return detail::EnsureBackend().Name();
}

// The order matters: native windows go first, while their records and the backend still exist,
// then the records, then the backend. The window procedures get no WM_DESTROY on this path.
void ShutdownBackend() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!c.backend) return;
    for (auto& w : c.windows) c.backend->DestroyNative(*w);
    detail::ResetStateLocked(c);
    c.backend->Close();
    c.backend.reset();
}

// A null sink sends the log back to stderr.
void SetLogSink(LogSink sink) {
    TheCore().sink = sink;
}

// ---- errors, process, time -------------------------------------------------------------------

DWORD GetLastError() {
    return detail::tLastError;
}
void SetLastError(DWORD error) {
    detail::tLastError = error;
}

// Shares its clock with MSG.time. The value wraps at 32 bits, so compare two times by unsigned
// subtraction, which stays right across one wrap.
DWORD timeGetTime() {
    return static_cast<DWORD>(detail::NowMs());
}

// Nothing is changed by this pair: the answer merely tells whether the period would be accepted,
// which is so from 1 ms upwards.
MMRESULT timeBeginPeriod(UINT periodMs) {
    return periodMs >= 1 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}
MMRESULT timeEndPeriod(UINT periodMs) {
    return periodMs >= 1 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = static_cast<std::int64_t>(detail::EnsureBackend().NowNs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    // The counter is in nanoseconds, so the frequency is a thousand million per second. A
    // difference of 16666667 counts is about 16.67 ms.
    frequency->QuadPart = 1000000000;
    return TRUE;
}

void Sleep(DWORD ms) {
    detail::EnsureBackend().SleepMs(ms);
}

HANDLE GetCurrentProcess() {
    // The pseudo handle Windows answers: it names the caller's process, never a real object.
    return reinterpret_cast<HANDLE>(~std::uintptr_t(0));
}

// Takes the resident size and its peak from the kernel's text status of this process, so the
// pseudo handle of GetCurrentProcess is the only one accepted. The caller's struct is written only
// when both figures were found.
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
    if (!counters || size < sizeof(PROCESS_MEMORY_COUNTERS) || process != GetCurrentProcess())
        return FALSE;
    std::FILE* status = VR50::OpenStreamToRead("/proc/self/status");
    if (!status) return FALSE;
    // -1 stands for a line not seen yet, so a missing figure can be told from a real zero.
    long long rssKb = -1;
    long long peakKb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        // atoll skips the blanks after the colon and stops at the unit, so a line of 20480 kB
        // gives 20480, which becomes 20971520 bytes below.
        if (std::strncmp(line, "VmRSS:", 6) == 0) rssKb = std::atoll(line + 6);
        if (std::strncmp(line, "VmHWM:", 6) == 0) peakKb = std::atoll(line + 6);
    }
    std::fclose(status);
    if (rssKb < 0 || peakKb < 0) return FALSE;
    counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    counters->WorkingSetSize = std::size_t(rssKb) * 1024;
    counters->PeakWorkingSetSize = std::size_t(peakKb) * 1024;
    return TRUE;
}

HMODULE GetModuleHandle(const char* moduleName) {
    if (!moduleName) return detail::kProgramModule;
    detail::LogOnce("GetModuleHandle", "win32: GetModuleHandle: only the program's own handle");
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// std::exit runs exit handlers and static destructors, including that of Core, but does not unwind
// the stack, so local objects of the callers are not destroyed.
void ExitProcess(UINT exitCode) {
    std::exit(static_cast<int>(exitCode));
}

// Builds the path of the lock file from the mutex name. "My App!" becomes "vr50-My_App_.lock" in
// the runtime folder, so names that differ only in replaced characters share one lock.
std::string MutexLockPath(const char* name) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but empty counts as unset; otherwise the file would land in the root
    // folder.
    std::string path = (dir && *dir) ? dir : "/tmp";
    path += "/vr50-";
    // The name becomes part of a path: keep only characters that cannot leave the folder.
    std::string safe(name ? name : "");
    for (char& ch : safe) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
        if (!ok) ch = '_';
    }
    // The cut at 200 keeps the file name at 210 bytes at most, below the usual limit of 255.
    return path + safe.substr(0, 200) + ".lock";
}

// A named mutex is a file lock, so it works between processes, and the kernel drops it when the
// holder ends, even after a crash. As in Windows, a name already in use still gives a valid
// handle: the caller has to read GetLastError for ERROR_ALREADY_EXISTS. Without a name no file is
// opened and no lock is taken.
HANDLE CreateMutex(void* /*securityAttributes*/, BOOL /*initialOwner*/, const char* name) {
    Core& c = TheCore();
    int fd = -1;
    DWORD error = ERROR_SUCCESS;
    if (name && *name) {
        const std::string path = MutexLockPath(name);
        fd = VR50::OpenLockFile(path.c_str());
        if (fd < 0) {
            std::string line =
                "win32: CreateMutex: cannot open " + path + ": " + std::strerror(errno);
            detail::Log(line.c_str());
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // LOCK_NB makes a second instance learn at once that the lock is held, where a plain
        // LOCK_EX would hang until the first one ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) error = ERROR_ALREADY_EXISTS;
    }
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    std::uintptr_t id = c.nextHandle;
    c.nextHandle += 4;
    detail::HandleRec& h = c.handles[id];
    h.kind = detail::HandleKind::kMutex;
    h.fd = fd;
    // Set on success too, so that an old error left on this thread is not mistaken for an existing
    // mutex.
    SetLastError(error);
    return reinterpret_cast<HANDLE>(id);
}

// Accepts mutex handles only; memory blocks are released by GlobalFree or by the clipboard.
BOOL CloseHandle(HANDLE handle) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    detail::HandleRec* h = detail::FindHandleLocked(c, handle, detail::HandleKind::kMutex);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (h->fd >= 0) ::close(h->fd);  // closing the descriptor releases the lock
    c.handles.erase(reinterpret_cast<std::uintptr_t>(handle));
    return TRUE;
}

// ---- window classes and windows ---------------------------------------------------------------

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Core& c = TheCore();
    detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // Checked before the insertion below, since operator[] would silently give back the existing
    // record and overwrite a class in use.
    if (c.classes.count(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    detail::ClassRec& rec = c.classes[wc->lpszClassName];
    rec.wc = *wc;
    rec.name = wc->lpszClassName;
    // The caller's string may go away after this call, so the pointer in the copy is turned to the
    // stored name.
    rec.wc.lpszClassName = rec.name.c_str();
    rec.wc.lpszMenuName = nullptr;
    // The first class gives 0xC001. The number only signals success by not being zero;
    // CreateWindowEx finds classes by name.
    return static_cast<ATOM>(0xC000 + c.classes.size());
}

// Windows that already exist keep their procedure, because CreateWindowEx copied it into their
// record.
BOOL UnregisterClass(const char* className, HINSTANCE /*instance*/) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!className || !c.classes.erase(className)) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    return TRUE;
}

// Builds the record, makes it findable, asks the procedure about sizing, creates the native
// window, sends WM_CREATE and only then shows it. The lock is taken for short steps only, because
// the procedure runs in between. Width and height include the frame; the record keeps the client
// size and the client origin on the screen.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* /*param*/) {
    Core& c = TheCore();
    detail::Backend& b = detail::EnsureBackend();
    auto rec = std::make_unique<WindowRec>();
    {
        std::lock_guard<std::recursive_mutex> lock(c.mu);
        auto it = className ? c.classes.find(className) : c.classes.end();
        if (it == c.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (parent && !detail::FindLocked(c, parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Numbers start well above zero and go up by 2, so a window handle is not null and is not
        // given out twice.
        rec->handle = detail::HandleOfIndex(c.nextWindow);
        c.nextWindow += 2;
        rec->className = className;
        rec->proc = it->second.wc.lpfnWndProc;
        rec->dblClicks = (it->second.wc.style & CS_DBLCLKS) != 0;
        rec->icon = it->second.wc.hIcon ? it->second.wc.hIcon : it->second.wc.hIconSm;
    }
    rec->title = title ? title : "";
    rec->style = style;
    rec->exStyle = exStyle;
    rec->parent = parent;
    rec->menu = menu;
    rec->instance = instance;
    int fx, fyTop, fyBottom;
    detail::FrameOf(style, menu != nullptr, &fx, &fyTop, &fyBottom);
    // One default dimension makes both default, and the 640 by 480 is the client area itself, with
    // no frame taken off.
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        rec->clientWidth = 640;
        rec->clientHeight = 480;
    } else {
        // A sizable window with caption and no menu, asked for at 648 by 511, gets 648 - 8 = 640
        // by 511 - 27 - 4 = 480. The lower bound of 0 covers sizes smaller than the frame.
        rec->clientWidth = std::max(0, width - 2 * fx);
        rec->clientHeight = std::max(0, height - fyTop - fyBottom);
    }
    if (x == CW_USEDEFAULT) {
        int dw = 0, dh = 0;
        b.DesktopSize(&dw, &dh);
        // Centres the client area: 640 wide on a 1920 desktop gives x = 640. A window larger than
        // the desktop starts at 0 instead of a negative position.
        rec->x = std::max(0, (dw - rec->clientWidth) / 2);
        rec->y = std::max(0, (dh - rec->clientHeight) / 2);
    } else {
        // From the outer corner to the client origin, the opposite step to the one in
        // GetWindowRect.
        rec->x = x + fx;
        rec->y = y + fyTop;
    }
    HWND hwnd = rec->handle;
    WindowRec* w = rec.get();
    {
        std::lock_guard<std::recursive_mutex> lock(c.mu);
        // SendMessage finds windows through this list, so the record must be in it before the hit
        // test and WM_CREATE. Moving the unique_ptr leaves w pointing at the same record.
        c.windows.push_back(std::move(rec));
    }
    // Whether the user may size the window depends on how its procedure answers hit tests.
    w->userSizing = detail::UserCanResize(*w);
    // Child windows exist as records only and get no native window, which is why later calls test
    // w->native before they turn to the backend.
    if (!(style & WS_CHILD) && !b.CreateNative(*w)) {
        std::lock_guard<std::recursive_mutex> lock(c.mu);
        // Searched by handle again, because the procedure ran without the lock and may have
        // created or destroyed windows meanwhile.
        c.windows.erase(std::find_if(c.windows.begin(), c.windows.end(),
                                     [&](const auto& p) { return p->handle == hwnd; }));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A procedure refuses the window by answering -1. DestroyWindow then takes the normal way out,
    // so it also receives WM_DESTROY.
    if (SendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Sends WM_DESTROY while the window is still whole, then destroys its children, then removes the
// record with everything that refers to it. Handlers can thus still use the window and its
// children.
BOOL DestroyWindow(HWND hwnd) {
    Core& c = TheCore();
    if (!detail::FindWindowRec(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // Handles are collected first, since destroying a child erases from c.windows and would break
    // a loop over it.
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> lock(c.mu);
        for (auto& w : c.windows) {
            if (w->parent == hwnd) children.push_back(w->handle);
        }
    }
    // Done without the lock, because each child's procedure runs in here.
    for (HWND child : children) DestroyWindow(child);
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    auto it = std::find_if(c.windows.begin(), c.windows.end(),
                           [&](const auto& w) { return w->handle == hwnd; });
    if (it == c.windows.end()) return TRUE;  // destroyed by its own WM_DESTROY handling
    if (c.backend && (*it)->native) c.backend->DestroyNative(**it);
    c.windows.erase(it);
    // Timers and queued messages of the window go with it, sent ones included, so its procedure
    // gets nothing from the queue after this point.
    c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(),
                                  [&](const detail::Timer& t) { return t.hwnd == hwnd; }),
                   c.timers.end());
    c.queue.erase(std::remove_if(c.queue.begin(), c.queue.end(),
                                 [&](const detail::Entry& e) { return e.msg.hwnd == hwnd; }),
                  c.queue.end());
    // The shared handles are simply cleared; no focus message is sent to a window that no longer
    // exists.
    for (HWND* h : {&c.capture, &c.focus, &c.foreground, &c.mouseInside}) {
        if (*h == hwnd) *h = nullptr;
    }
    if (c.hoverHwnd == hwnd) c.hoverActive = false;
    if (c.leaveHwnd == hwnd) c.leaveActive = false;
    return TRUE;
}

// A host channel handle is valid although it has no record in c.windows; PostMessage makes the
// same exception.
BOOL IsWindow(HWND hwnd) {
    if (detail::IsHostChannel(hwnd)) return TRUE;
    return detail::FindWindowRec(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    return w && w->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    return w && w->minimized ? TRUE : FALSE;
}

// The result is the earlier visibility, not success, so FALSE is normal when a hidden window is
// shown. A minimized window still counts as visible. Commands without a case of their own show and
// restore.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL was = w->visible ? TRUE : FALSE;
    switch (cmdShow) {
        case SW_HIDE:
            w->visible = false;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w->visible = true;
            w->minimized = true;
            break;
        default:
            w->visible = true;
            w->minimized = false;
            break;
    }
    if (w->native) detail::CurrentBackend().ApplyVisible(*w);
    return was;
}

// Position and size are those of the outer window, so the frame is taken off as in CreateWindowEx.
// Stacking order is not kept, and insertAfter is ignored.
BOOL SetWindowPos(HWND hwnd, HWND /*insertAfter*/, int x, int y, int cx, int cy, UINT flags) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    int fx, fyTop, fyBottom;
    detail::FrameOf(w->style, w->menu != nullptr, &fx, &fyTop, &fyBottom);
    bool resized = false;
    if (!(flags & SWP_NOMOVE)) {
        w->x = x + fx;
        w->y = y + fyTop;
    }
    if (!(flags & SWP_NOSIZE)) {
        int nw = std::max(0, cx - 2 * fx), nh = std::max(0, cy - fyTop - fyBottom);
        // Compared with the old client size, so setting the same size again sends no WM_SIZE.
        resized = nw != w->clientWidth || nh != w->clientHeight;
        w->clientWidth = nw;
        w->clientHeight = nh;
    }
    if (w->native) detail::CurrentBackend().ApplyRect(*w);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (resized) {
        // Comes last, so a handler that asks for the size, position or visibility sees the
        // finished change.
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientWidth, w->clientHeight));
    }
    return TRUE;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->title = text ? text : "";
    if (w->native) detail::CurrentBackend().ApplyTitle(*w);
    return TRUE;
}

int GetWindowText(HWND hwnd, char* buffer, int capacity) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w || !buffer || capacity <= 0) return 0;
    // One byte is kept for the terminator: "Hello" into a buffer of 4 gives "Hel" and returns 3.
    int n = std::min<int>(capacity - 1, static_cast<int>(w->title.size()));
    std::memcpy(buffer, w->title.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->clientWidth, w->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{w->x, w->y, w->x + w->clientWidth, w->y + w->clientHeight};
    // The outer rectangle is not stored but worked out from the client area. A sizable window with
    // caption, client origin 104,77 and size 640 by 480, gives 100,50 to 748,561, matching what
    // CreateWindowEx would have been asked for.
    return AdjustWindowRect(rect, w->style, w->menu != nullptr);
}

// Grows a client rectangle to the outer one through FrameOf, so sizes worked out by a program
// agree with those the layer takes off again.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    if (!rect) return FALSE;
    int fx, fyTop, fyBottom;
    detail::FrameOf(style, menu != FALSE, &fx, &fyTop, &fyBottom);
    rect->left -= fx;
    rect->right += fx;
    rect->top -= fyTop;
    rect->bottom += fyBottom;
    return TRUE;
}

// w->x and w->y are already the client origin, so no frame size enters here or in ScreenToClient.
BOOL ClientToScreen(HWND hwnd, POINT* point) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w || !point) return FALSE;
    point->x += w->x;
    point->y += w->y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w || !point) return FALSE;
    point->x -= w->x;
    point->y -= w->y;
    return TRUE;
}

// Zero can be the stored value as well as a failure, so a caller who needs to know must clear the
// last error first and read it afterwards.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWL_STYLE:
            return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_USERDATA:
            return w->userData;
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = GetWindowLongPtr(hwnd, index);
    switch (index) {
        case GWL_STYLE:
            w->style = static_cast<DWORD>(value);
            // The new style may add or remove the sizing frame, and the procedure may answer
            // differently now. The client size stays, so a change of frame changes the outer size.
            w->userSizing = detail::UserCanResize(*w);
            if (w->native) detail::CurrentBackend().ApplyRect(*w);
            break;
        case GWL_EXSTYLE:
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWLP_USERDATA:
            w->userData = value;
            break;
        case GWL_WNDPROC:
            // Takes effect with the next message. The old procedure is returned so that a
            // replacement can pass messages on through CallWindowProc.
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        default:
            // GetWindowLongPtr above has already set the error for an unknown index.
            return 0;
    }
    return old;
}

// Changes the class, so every window of that class is affected. The pointer on the screen stays as
// it is until DefWindowProc next handles WM_SETCURSOR in a client area.
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    WindowRec* w = detail::FindLocked(c, hwnd);
    if (!w || index != GCLP_HCURSOR) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDCLASSEX& wc = c.classes[w->className].wc;
    auto old = reinterpret_cast<ULONG_PTR>(wc.hCursor);
    wc.hCursor = reinterpret_cast<HCURSOR>(value);
    return old;
}

HWND GetParent(HWND hwnd) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    return w ? w->parent : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    if (!IsWindow(hwnd)) return nullptr;
    // GA_PARENT goes up one step; any other flag climbs to the topmost window, which may be hwnd
    // itself.
    if (flags == GA_PARENT) return GetParent(hwnd);
    HWND h = hwnd;
    while (HWND p = GetParent(h)) h = p;
    return h;
}

// A null argument matches anything, so with both null the oldest window is returned.
HWND FindWindow(const char* className, const char* title) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    for (auto& w : c.windows) {
        if (className && w->className != className) continue;
        if (title && w->title != title) continue;
        return w->handle;
    }
    detail::LogOnce("FindWindow", "win32: FindWindow sees this process's windows only");
    return nullptr;
}

HWND GetForegroundWindow() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return c.foreground;
}

BOOL SetForegroundWindow(HWND hwnd) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) return FALSE;
    // This only asks the backend to raise the window. c.foreground is changed by QueueSent when a
    // WM_ACTIVATE arrives, so GetForegroundWindow does not depend on this call having worked.
    detail::CurrentBackend().Raise(*w);
    return TRUE;
}

// The new focus is stored before the messages go out, so GetFocus inside either handler gives the
// new window. The loser is told first, and nothing is sent when the focus does not change. A null
// hwnd takes the focus from every window.
HWND SetFocus(HWND hwnd) {
    Core& c = TheCore();
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> lock(c.mu);
        if (hwnd && !detail::FindLocked(c, hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = c.focus;
        c.focus = hwnd;
    }
    if (old != hwnd) {
        if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
        if (hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return c.focus;
}

// Nothing is painted through the layer: the device draws the whole client area every frame.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    return !hwnd || IsWindow(hwnd);
}
BOOL RedrawWindow(HWND hwnd, const RECT*, void*, UINT) {
    return !hwnd || IsWindow(hwnd);
}

HMENU GetSystemMenu(HWND, BOOL) {
    detail::LogOnce("GetSystemMenu", "win32: windows have no system menu here");
    return nullptr;
}

// -1 is the Windows answer for a missing item, and is what a caller gets with the null menu from
// GetSystemMenu.
int EnableMenuItem(HMENU menu, UINT, UINT) {
    return menu ? 0 : -1;
}

BOOL SetIconResource(std::uintptr_t resourceId, int width, int height,
                     const std::uint32_t* pixels) {
    // A window icon is small; the limit keeps a bad size from a caller off the heap.
    constexpr int kMaxIconSide = 1024;
    if (!pixels || width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    std::unique_ptr<detail::IconRec>& rec = c.icons[resourceId];
    // An existing record is reused, so a handle from an earlier LoadIcon stays valid and shows the
    // new picture.
    if (!rec) rec = std::make_unique<detail::IconRec>();
    rec->width = width;
    rec->height = height;
    // Copies width times height pixels, so the caller may free its array. The cast makes the
    // product a size_t; the limit above holds it to 1048576.
    rec->pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    return TRUE;
}

// Only icons registered with SetIconResource can be found. The program's own module or a null
// instance is accepted, any other module is not.
HICON LoadIcon(HINSTANCE instance, std::uintptr_t resourceId) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    auto it = c.icons.find(resourceId);
    if ((instance && instance != detail::kProgramModule) || it == c.icons.end()) {
        detail::LogOnce("LoadIcon",
                        "win32: LoadIcon: no such icon resource; windows keep the "
                        "default");
        return nullptr;
    }
    return reinterpret_cast<HICON>(it->second.get());
}

namespace detail {

// The handle is compared with the known records and not dereferenced, so an unknown or null one
// gives an empty picture. A copy is returned, which stays good after the lock is released.
IconRec IconPicture(HICON icon) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    for (const auto& [id, rec] : c.icons) {
        if (reinterpret_cast<HICON>(rec.get()) == icon) return *rec;
    }
    return {};
}

}  // namespace detail

// Windows loads its own cursors with a null instance, so only that combination gives the arrow.
HCURSOR LoadCursor(HINSTANCE instance, std::uintptr_t resourceId) {
    if (!instance && resourceId == IDC_ARROW) return detail::kArrowCursor;
    detail::LogOnce("LoadCursor", "win32: LoadCursor: only the system arrow is available");
    return nullptr;
}

HBRUSH GetStockObject(int object) {
    return object == BLACK_BRUSH ? detail::kBlackBrush : nullptr;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            int w = 0, h = 0;
            // Asked of the backend each time, so a change of desktop size is not hidden by an old
            // value.
            detail::EnsureBackend().DesktopSize(&w, &h);
            return index == SM_CXSCREEN ? w : h;
        }
        // Frame sizes of a classic 96-dpi desktop; the layer's window sizes follow them.
        case SM_CYCAPTION:
            return 23;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CYMENU:
            return 20;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        default:
            return 0;
    }
}

// There is one monitor. A point off the desktop gives null only if the caller asked for that; the
// other flags fall back to the primary.
HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    static HMONITOR const kPrimary = reinterpret_cast<HMONITOR>(std::uintptr_t{0x7F20});
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    bool on = point.x >= 0 && point.y >= 0 && point.x < w && point.y < h;
    return on || flags != MONITOR_DEFAULTTONULL ? kPrimary : nullptr;
}

// ---- messages --------------------------------------------------------------------------------

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    // Looks in a fixed order: sent messages met on the way and the first queued match, then the
    // quit flag, then due timers. Everything behind the first match waits for a later call.
    Core& c = TheCore();
    detail::Backend& b = detail::EnsureBackend();
    // Called before the lock is taken. The backend reports what it has through PostInput and
    // QueueSent, so new input is in the queue before the scan.
    b.Pump();
    std::unique_lock<std::recursive_mutex> lock(c.mu);
    detail::PostHoverIfDue(c);
    for (std::size_t i = 0; i < c.queue.size();) {
        detail::Entry& e = c.queue[i];
        if (e.sent) {
            // Copied because e refers into the queue and the erase ends it. The lock is dropped
            // for the call, since the procedure may post, send or destroy windows. The caller's
            // filter and PM_REMOVE play no part for sent messages.
            MSG m = e.msg;
            c.queue.erase(c.queue.begin() + static_cast<std::ptrdiff_t>(i));
            lock.unlock();
            DispatchMessage(&m);
            lock.lock();
            // No ++i: after the erase, index i already names the next entry. If the handler
            // removed more, the loop condition reads the new size.
            continue;
        }
        if (detail::MatchesFilter(e.msg, hwnd, filterMin, filterMax)) {
            if (msg) *msg = e.msg;
            if (removeFlags & PM_REMOVE) {
                // Only removal counts, so GetKeyState matches the message in hand and a look
                // without PM_REMOVE does not count a key twice.
                detail::ApplyInput(c.sync, e.msg);
                c.queue.erase(c.queue.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return TRUE;
        }
        ++i;
    }
    // The quit comes after all matching posted messages, so work queued before PostQuitMessage is
    // still done. It belongs to no window and is held back while the caller filters by one.
    if (c.quitPending && detail::InRange(WM_QUIT, filterMin, filterMax) && !hwnd) {
        if (msg) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(c.quitCode);
            msg->time = static_cast<DWORD>(detail::NowMs());
        }
        if (removeFlags & PM_REMOVE) c.quitPending = false;
        return TRUE;
    }
    // Timer messages are made only when nothing else is waiting, one per due timer.
    std::uint64_t now = detail::NowMs();
    for (detail::Timer& t : c.timers) {
        if (t.dueMs > now) continue;
        MSG m;
        m.hwnd = t.hwnd;
        m.message = WM_TIMER;
        m.wParam = t.id;
        m.lParam = reinterpret_cast<LPARAM>(t.proc);
        m.time = static_cast<DWORD>(now);
        m.pt = c.cursor;
        if (!detail::MatchesFilter(m, hwnd, filterMin, filterMax)) continue;
        if (msg) *msg = m;
        // The next time counts from now and not from the old due time, so a late timer does not
        // catch up in a burst. With a period of 10, due at 100 and taken at 135, it is next due at
        // 145.
        if (removeFlags & PM_REMOVE) t.dueMs = now + t.periodMs;
        return TRUE;
    }
    return FALSE;
}

// Repeats PeekMessage and sleeps in the backend in between. Returns FALSE for WM_QUIT and -1 if
// waiting is impossible, so a loop that tests only for nonzero would take the failure for a
// message.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    Core& c = TheCore();
    for (;;) {
        if (PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
            return msg && msg->message == WM_QUIT ? FALSE : TRUE;
        }
        // All bits set means that nothing is scheduled. Otherwise the earliest timer or hover
        // moment ends the wait, since neither produces any input by itself.
        std::uint64_t wakeMs = ~std::uint64_t{0};
        {
            std::lock_guard<std::recursive_mutex> lock(c.mu);
            for (const detail::Timer& t : c.timers) wakeMs = std::min(wakeMs, t.dueMs);
            if (c.hoverActive) wakeMs = std::min(wakeMs, c.hoverSinceMs + c.hoverTimeMs);
        }
        std::uint64_t now = detail::NowMs();
        DWORD timeout =
            wakeMs == ~std::uint64_t{0}
                ? 0xFFFFFFFFu
                : static_cast<DWORD>(
                      wakeMs > now ? std::min<std::uint64_t>(wakeMs - now, 0xFFFFFFFEu) : 0);
        if (!detail::CurrentBackend().Wait(timeout)) {
            detail::LogOnce("GetMessage", "win32: GetMessage would wait forever with no input");
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return -1;
        }
    }
}

// Call it with a key message before dispatching it. Returns TRUE only if a character was queued,
// and leaves the key message itself unchanged.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // Text arrives from the system as characters already; the keys below type characters that
    // never come as text input, so they are made here as Windows would make them.
    int vk = static_cast<int>(msg->wParam);
    WPARAM ch = 0;
    switch (vk) {
        case VK_RETURN:
            ch = 13;
            break;
        case VK_ESCAPE:
            ch = 27;
            break;
        case VK_TAB:
            ch = 9;
            break;
        case VK_BACK:
            ch = 8;
            break;
        default:
            // Control+C gives 'C' - 'A' + 1 = 3. Alt must be up because many keyboard layouts
            // report AltGr as Control and Alt together, and that types ordinary characters. The
            // sync state is used, so the modifiers are those at the time of this message.
            if (vk >= 'A' && vk <= 'Z' && GetKeyState(VK_CONTROL) < 0 &&
                GetKeyState(VK_MENU) >= 0) {
                ch = static_cast<WPARAM>(vk - 'A' + 1);  // Control+letter types a control code
            }
            break;
    }
    if (!ch) return FALSE;
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    detail::Entry e;
    // Copying the key message keeps its window, lParam, time and position for the character.
    e.msg = *msg;
    e.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    e.msg.wParam = ch;
    c.queue.push_front(e);  // the character comes right after its key
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a callback goes to the callback and not to the window procedure. This also
    // serves timers without a window, which have no procedure to call.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    WindowRec* w = detail::FindWindowRec(msg->hwnd);
    // The window can be destroyed between taking the message and dispatching it; the message is
    // then dropped with a result of 0.
    if (!w || !w->proc) return 0;
    return w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (detail::IsHostChannel(hwnd))
        return detail::SendToHostChannel(hwnd, message, wParam, lParam);
    Core& c = TheCore();
    detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // A null window is allowed and queues a message for the thread; DispatchMessage has no
    // procedure for it, so the program's loop has to pick it out.
    if (hwnd && !detail::FindLocked(c, hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    detail::PushLocked(c, hwnd, message, wParam, lParam, false);
    // A GetMessage sleeping in the backend would not notice the new entry until its timeout, so it
    // is woken here.
    c.backend->Wake();
    return TRUE;
}

// Calls the procedure at once on the calling thread, past the queue. A result of 0 can be the
// procedure's own answer or a missing window. Do not hold mu when calling, as the procedure is
// foreign code.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w || !w->proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return w->proc(hwnd, message, wParam, lParam);
}

// The quit is a flag and not a queue entry, which is how PeekMessage can hold it back behind
// posted messages. A second call before it is read replaces the exit code.
void PostQuitMessage(int exitCode) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    c.quitPending = true;
    c.quitCode = exitCode;
    if (c.backend) c.backend->Wake();
}

namespace {
// What lies under a screen point: client, caption, a sizing edge or corner, or other frame.
LRESULT HitTest(HWND hwnd, int x, int y) {
    WindowRec* w = detail::FindWindowRec(hwnd);
    if (!w) return HTNOWHERE;
    RECT outer;
    GetWindowRect(hwnd, &outer);
    if (x < outer.left || y < outer.top || x >= outer.right || y >= outer.bottom) return HTNOWHERE;
    // The client area is tested before the edges, so the strips below can be reached only from the
    // frame.
    if (x >= w->x && y >= w->y && x < w->x + w->clientWidth && y < w->y + w->clientHeight) {
        return HTCLIENT;
    }
    if (w->style & WS_THICKFRAME) {
        int f = GetSystemMetrics(SM_CXFRAME);
        bool left = x < outer.left + f, right = x >= outer.right - f;
        bool top = y < outer.top + f, bottom = y >= outer.bottom - f;
        // With an outer size of 648 by 511 at 0,0 and an edge of 4, the point 647,510 is both
        // bottom and right and gives HTBOTTOMRIGHT. That is the very point UserCanResize asks
        // about.
        if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
    }
    if ((w->style & WS_CAPTION) == WS_CAPTION && y < w->y) return HTCAPTION;
    return HTBORDER;
}
}  // namespace

// Closing runs in steps that each pass through the window procedure: Alt+F4 posts WM_SYSCOMMAND,
// that sends WM_CLOSE, and that destroys the window. A program can stop the chain by handling any
// of these messages itself.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            return HitTest(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        case WM_ERASEBKGND:
            // Nonzero reports the background as erased, so nobody tries to paint it.
            return 1;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are used by Windows itself and have to be
            // masked off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && (lParam & KF_ALTDOWN_BIT)) {
                PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SETCURSOR:
            // The low word of lParam is the hit-test code, so the class cursor applies in the
            // client area only. TRUE tells the caller that the cursor has been set; a class
            // without a cursor falls through to FALSE.
            if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
                Core& c = TheCore();
                HCURSOR shape = nullptr;
                {
                    std::lock_guard<std::recursive_mutex> lock(c.mu);
                    WindowRec* w = detail::FindLocked(c, hwnd);
                    if (w) shape = c.classes[w->className].wc.hCursor;
                }
                if (shape) {
                    SetCursor(shape);
                    return TRUE;
                }
            }
            return FALSE;
        default:
            return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// 0 means that no accelerator was used, so a message loop goes on to translate and dispatch the
// message as usual.
int TranslateAccelerator(HWND, HACCEL, MSG*) {
    return 0;
}
BOOL DestroyAcceleratorTable(HACCEL table) {
    return table ? FALSE : TRUE;
}

// Setting a window timer again under the same id restarts it with the new period and callback
// instead of adding a second one.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    Core& c = TheCore();
    detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (hwnd && !detail::FindLocked(c, hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!hwnd) id = c.nextTimerId++;  // thread timers get a fresh identifier, as in Windows
    // Very short periods, zero included, are raised to the minimum; otherwise a timer could be due
    // on every look and keep GetMessage from sleeping.
    UINT period = std::max(elapseMs, USER_TIMER_MINIMUM);
    std::uint64_t due = detail::NowMs() + period;
    for (detail::Timer& t : c.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.periodMs = period;
            t.dueMs = due;
            t.proc = proc;
            // A window timer may have the id 0, so success is reported as 1 there. A thread timer
            // returns its fresh id, which KillTimer needs.
            return hwnd ? 1 : id;
        }
    }
    c.timers.push_back(detail::Timer{hwnd, id, period, due, proc});
    return hwnd ? 1 : id;
}

// PeekMessage makes WM_TIMER straight from this list, so removing the record also stops a message
// that is due but not yet taken.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    auto it = std::find_if(c.timers.begin(), c.timers.end(),
                           [&](const detail::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == c.timers.end()) return FALSE;
    c.timers.erase(it);
    // A timer message already taken but not yet handled may still arrive, as in Windows.
    return TRUE;
}

// ---- keyboard, mouse, cursor -----------------------------------------------------------------

namespace {
SHORT StateOf(const detail::KeyState& ks, int vk) {
    if (vk < 0 || vk > 255) return 0;
    int v = (ks.down[vk] ? 0x8000 : 0) | (ks.toggled[vk] ? 1 : 0);
    // A held key has to come out negative, because callers test for < 0. Down alone is 0x8000,
    // giving -32768; down and toggled is 0x8001, giving -32767.
    return static_cast<SHORT>(v >= 0x8000 ? v - 0x10000 : v);
}

// Count and shape are still recorded while the device owns the cursor; only the visible change is
// held back. The caller holds mu.
void ApplyCursorLocked(Core& c) {
    if (!c.backend || c.cursorOwnedByDevice) return;
    c.backend->ApplyCursorVisible(c.cursorCount >= 0 && c.cursorShape != nullptr);
}
}  // namespace

void SetCursorOwnedByDevice(bool owned) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    c.cursorOwnedByDevice = owned;
    // Giving the cursor back applies whatever ShowCursor and SetCursor recorded in the meantime.
    if (!owned) ApplyCursorLocked(c);
}

SHORT GetKeyState(int vk) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return StateOf(c.sync, vk);
}

SHORT GetAsyncKeyState(int vk) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // The mask keeps the high bit only, so the result is -32768 or 0 and the toggle state is never
    // mixed in.
    return static_cast<SHORT>(StateOf(c.async, vk) & static_cast<SHORT>(-32768));
}

// There is one hover and one leave request for the whole layer, so a new request replaces the
// earlier one even if that was for another window. Each ends once its message has been posted.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track || !IsWindow(track->hwndTrack)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // Cancelling goes by the flags alone and starts nothing, even if the same flags would
    // otherwise ask for tracking.
    if (track->dwFlags & TME_CANCEL) {
        if (track->dwFlags & TME_HOVER) c.hoverActive = false;
        if (track->dwFlags & TME_LEAVE) c.leaveActive = false;
        return TRUE;
    }
    if (track->dwFlags & TME_HOVER) {
        c.hoverActive = true;
        c.hoverHwnd = track->hwndTrack;
        c.hoverTimeMs =
            track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverTimeMs : track->dwHoverTime;
        // Counts from the request, so a mouse that is already at rest can hover without moving
        // again.
        c.hoverSinceMs = detail::NowMs();
    }
    if (track->dwFlags & TME_LEAVE) {
        if (c.mouseInside != track->hwndTrack) {
            // Asked while the mouse is already outside: Windows answers with a leave at once.
            detail::PushLocked(c, track->hwndTrack, WM_MOUSELEAVE, 0, 0, false);
            c.leaveActive = false;
        } else {
            c.leaveActive = true;
            c.leaveHwnd = track->hwndTrack;
        }
    }
    return TRUE;
}

HWND SetCapture(HWND hwnd) {
    Core& c = TheCore();
    detail::Backend& b = detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    HWND old = c.capture;
    // An unknown or null window leaves the capture as it is; ReleaseCapture is the way to end it.
    if (!detail::FindLocked(c, hwnd)) return old;
    c.capture = hwnd;
    b.Capture(true);
    return old;
}

BOOL ReleaseCapture() {
    Core& c = TheCore();
    detail::Backend& b = detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    c.capture = nullptr;
    b.Capture(false);
    return TRUE;
}

HWND GetCapture() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return c.capture;
}

// A counter and not a switch: after two hides from 0 it is -2, one show gives -1 and the cursor
// stays hidden, the second gives 0 and it appears. The new count is returned.
int ShowCursor(BOOL show) {
    Core& c = TheCore();
    detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    c.cursorCount += show ? 1 : -1;
    ApplyCursorLocked(c);
    return c.cursorCount;
}

// A null shape hides the cursor whatever the count says, and the next real shape brings it back if
// the count allows.
HCURSOR SetCursor(HCURSOR cursor) {
    Core& c = TheCore();
    detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    HCURSOR old = c.cursorShape;
    c.cursorShape = cursor;
    ApplyCursorLocked(c);
    return old;
}

// Answers the last position the layer was told of, by mouse input or by SetCursorPos, and does not
// ask the backend.
BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    *point = c.cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    Core& c = TheCore();
    detail::Backend& b = detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // Stored at once, so GetCursorPos gives the new place without waiting for the backend to
    // report a move.
    c.cursor = POINT{x, y};
    b.WarpCursor(detail::FirstWindowRec(), x, y);
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    if (!rect) return TRUE;  // releasing a clip we never made succeeds
    detail::LogOnce("ClipCursor", "win32: ClipCursor: the cursor cannot be confined here");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

// ---- clipboard and global memory -------------------------------------------------------------

BOOL OpenClipboard(HWND owner) {
    Core& c = TheCore();
    detail::EnsureBackend();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    // One open at a time for the whole process. A null owner is accepted, any other must be a
    // window of the layer.
    if (c.clipboardOpen || (owner && !detail::FindLocked(c, owner))) {
        SetLastError(c.clipboardOpen ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    c.clipboardOpen = true;
    return TRUE;
}

// Frees the blocks given out or taken over since the clipboard was opened. Text from
// GetClipboardData must be copied before this call, as its pointer ends here.
BOOL CloseClipboard() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!c.clipboardOpen) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.clipboardOpen = false;
    detail::FreeClipboardBlocksLocked(c);
    return TRUE;
}

BOOL EmptyClipboard() {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!c.clipboardOpen) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    detail::FreeClipboardBlocksLocked(c);
    // An open clipboard implies a backend: OpenClipboard makes sure of one, and ShutdownBackend
    // resets clipboardOpen. The pointer can therefore be used without a test.
    return c.backend->SetClipboardText("") ? TRUE : FALSE;
}

// The backend holds one text, which is offered in all three formats; this call works without
// opening the clipboard.
BOOL IsClipboardFormatAvailable(UINT format) {
    if (format != CF_TEXT && format != CF_UNICODETEXT && format != CF_OEMTEXT) return FALSE;
    return detail::EnsureBackend().HasClipboardText() ? TRUE : FALSE;
}

// Each call makes a fresh block with the present text, and the clipboard owns it: callers read it
// through GlobalLock and do not free it.
HANDLE GetClipboardData(UINT format) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!c.clipboardOpen) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format != CF_TEXT && format != CF_UNICODETEXT && format != CF_OEMTEXT) return nullptr;
    if (!c.backend->HasClipboardText()) return nullptr;
    std::string text = c.backend->ClipboardText();
    HGLOBAL g;
    if (format == CF_UNICODETEXT) {
        std::vector<std::uint16_t> wide = detail::Utf8ToUtf16(text);
        // Sizes are in bytes and include the terminator, so a single letter takes 4 bytes here and
        // 2 in the 8-bit case below.
        g = detail::NewGlobalLocked(c, wide.size() * 2);
        std::memcpy(c.handles[reinterpret_cast<std::uintptr_t>(g)].data.data(), wide.data(),
                    wide.size() * 2);
    } else {
        g = detail::NewGlobalLocked(c, text.size() + 1);
        std::memcpy(c.handles[reinterpret_cast<std::uintptr_t>(g)].data.data(), text.c_str(),
                    text.size() + 1);
    }
    c.clipboardBlocks.push_back(g);
    return AsHandle(g);
}

// The text is taken out of the block and given to the backend during this call, so later writes to
// the block change nothing. On any failure the caller still owns the block and has to free it.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!c.clipboardOpen) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    detail::HandleRec* h = detail::FindHandleLocked(c, data, detail::HandleKind::kGlobal);
    if (!h || (format != CF_TEXT && format != CF_UNICODETEXT && format != CF_OEMTEXT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string text;
    if (format == CF_UNICODETEXT) {
        // Half the byte count is the number of units; an odd last byte is left out.
        text = detail::Utf16ToUtf8(reinterpret_cast<const std::uint16_t*>(h->data.data()),
                                   h->data.size() / 2);
    } else {
        const char* p = reinterpret_cast<const char*>(h->data.data());
        // strnlen stops at the end of the block, so text without a terminator is taken whole and
        // not read beyond.
        text.assign(p, strnlen(p, h->data.size()));  // 8-bit text goes out byte for byte
    }
    if (!c.backend->SetClipboardText(text)) return nullptr;
    c.clipboardBlocks.push_back(AsGlobal(data));  // the clipboard owns the block from now on
    return data;
}

HGLOBAL GlobalAlloc(UINT /*flags*/, std::size_t bytes) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    return detail::NewGlobalLocked(c, bytes);  // always zeroed: callers may rely on either
}

// The pointer stays the same for the life of the block, because nothing resizes data after
// NewGlobalLocked. It ends when the block is freed, which the lock count does not prevent. An
// empty block gives null, yet the lock is counted.
void* GlobalLock(HGLOBAL memory) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    detail::HandleRec* h = detail::FindHandleLocked(c, memory, detail::HandleKind::kGlobal);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++h->locks;
    return h->data.empty() ? nullptr : h->data.data();
}

// FALSE has two meanings, told apart by the last error, as in Windows. After two locks the first
// unlock returns TRUE, and the second returns FALSE with ERROR_SUCCESS, meaning that the block is
// now unlocked.
BOOL GlobalUnlock(HGLOBAL memory) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    detail::HandleRec* h = detail::FindHandleLocked(c, memory, detail::HandleKind::kGlobal);
    if (!h || h->locks == 0) {
        SetLastError(h ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --h->locks;
    SetLastError(ERROR_SUCCESS);
    return h->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL memory) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    detail::HandleRec* h = detail::FindHandleLocked(c, memory, detail::HandleKind::kGlobal);
    return h ? h->data.size() : 0;
}

// Success is null, and failure gives the handle back. A block accepted by SetClipboardData belongs
// to the clipboard and must not be freed here.
HGLOBAL GlobalFree(HGLOBAL memory) {
    Core& c = TheCore();
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (!detail::FindHandleLocked(c, memory, detail::HandleKind::kGlobal)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    c.handles.erase(reinterpret_cast<std::uintptr_t>(memory));
    return nullptr;
}

// ---- shell -----------------------------------------------------------------------------------

HINSTANCE ShellExecute(HWND, const char* verb, const char* file, const char*, const char*, int) {
    auto fail = [] {
        SetLastError(ERROR_FILE_NOT_FOUND);
        // ShellExecute reports failure by a value of 32 or less in the handle, so the error code
        // itself is returned; the 42 at the end only has to be above 32.
        return reinterpret_cast<HINSTANCE>(std::uintptr_t{ERROR_FILE_NOT_FOUND});
    };
    // A null verb stands for the default action, which is to open.
    if (verb && std::strcmp(verb, "open") != 0) return fail();
    std::string target = file ? file : "";
    std::string lower = target;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    // Control characters such as line breaks have no place in a URL, so a target with any byte
    // below 0x20 is refused before the backend sees it.
    bool clean = std::none_of(target.begin(), target.end(),
                              [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
    if (!web || !clean) {
        detail::LogOnce("ShellExecute", "win32: ShellExecute opens http and https URLs only");
        return fail();
    }
    if (!detail::EnsureBackend().OpenUrl(target)) return fail();
    return reinterpret_cast<HINSTANCE>(std::uintptr_t{42});
}

}  // namespace win32
