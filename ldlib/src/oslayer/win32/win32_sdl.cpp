// SDL2 backend of the Windows-shaped layer: SDL events become the window messages a Windows
// window procedure would receive, with the same wParam and lParam packing.
//
//   key down/up        WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP with Alt (not AltGr) and for F10;
//                      lParam: repeat 1, set-1 scan code, extended bit, Alt bit 29, previous
//                      state bit 30, release bit 31. TranslateMessage adds 13, 27, 9, 8 and
//                      Control+letter codes; other characters come from text input.
//   text input         WM_CHAR per UTF-16 unit (a surrogate pair past U+FFFF)
//   motion             WM_SETCURSOR (sent, client area) then WM_MOUSEMOVE
//   buttons            WM_SETCURSOR on press, then WM_[LRMX]BUTTON{DOWN,UP,DBLCLK}; a press
//                      gives the window the keyboard focus when it lacks it
//   wheel              WM_MOUSEWHEEL / WM_MOUSEHWHEEL, 120 a notch, screen coordinates
//   focus gained/lost  WM_ACTIVATEAPP and WM_ACTIVATE (sent)
//   close, quit        WM_CLOSE (sent), once per pump
//   size, minimise     WM_SIZE (sent); moves WM_MOVE; display changes WM_DISPLAYCHANGE
//   enter/leave        mouse tracking: WM_MOUSELEAVE when asked for with TrackMouseEvent
#include <SDL.h>

#include <signal.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_backend.h"
#include "oslayer/win32/win32_x11.h"

namespace win32::detail {
namespace {

struct KeyInfo {
    int vk = 0;
    int scan = 0;  // set-1 scan code, as Windows puts in lParam bits 16-23
    bool extended = false;
};

struct ScanEntry {
    SDL_Scancode sc;
    int vk;
    int scan;
    bool extended;
};

// Keys whose virtual key does not depend on the keyboard layout, or that Windows marks extended.
constexpr ScanEntry kScanTable[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false},
    {SDL_SCANCODE_F12, VK_F1 + 11, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
};

// Keypad digits and point: with Num Lock on they are VK_NUMPADn; off, the navigation keys
// (without the extended bit, which is how Windows tells them from the dedicated keys).
struct PadEntry {
    SDL_Scancode sc;
    int numVk;
    int navVk;
    int scan;
};
constexpr PadEntry kPadTable[] = {
    {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, VK_INSERT, 0x52},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x0C, 0x4C},  // VK_CLEAR
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT, 0x4D},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR, 0x49},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE, 0x53},
};

// Set-1 scan codes of the letter keys by position, A to Z.
constexpr int kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

KeyInfo MapKey(const SDL_Keysym& ks) {
    KeyInfo k;
    SDL_Scancode sc = ks.scancode;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        k.scan = kLetterScan[sc - SDL_SCANCODE_A];
        // Letters follow the layout, as Windows' virtual keys do.
        k.vk = (ks.sym >= SDLK_a && ks.sym <= SDLK_z) ? 'A' + (ks.sym - SDLK_a)
                                                      : 'A' + (sc - SDL_SCANCODE_A);
        return k;
    }
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
        int i = sc - SDL_SCANCODE_1;  // 1..9 then 0
        k.vk = i == 9 ? '0' : '1' + i;
        k.scan = 0x02 + i;
        return k;
    }
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        k.vk = VK_F1 + (sc - SDL_SCANCODE_F1);
        k.scan = 0x3B + (sc - SDL_SCANCODE_F1);
        return k;
    }
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) {
        k.vk = VK_F13 + (sc - SDL_SCANCODE_F13);
        k.scan = 0x64 + (sc - SDL_SCANCODE_F13);
        return k;
    }
    for (const PadEntry& p : kPadTable) {
        if (p.sc == sc) {
            k.vk = (ks.mod & KMOD_NUM) ? p.numVk : p.navVk;
            k.scan = p.scan;
            return k;
        }
    }
    for (const ScanEntry& e : kScanTable) {
        if (e.sc == sc) {
            k.vk = e.vk;
            k.scan = e.scan;
            k.extended = e.extended;
            return k;
        }
    }
    return k;
}

constexpr const char* kHwndKey = "vr50.hwnd";

std::uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

class SdlBackend final : public Backend {
public:
    const char* Name() const override { return "sdl"; }

    bool Open() override {
        // Mesa's software rasteriser (llvmpipe) sends simple textured quads through its
        // "linear" path, which for blended sprites is about a fifth slower than its general
        // one (10,000 sprites: 19 -> 15.5 ms per frame). It reads the choice once, when the
        // display opens; a value the user set is kept. Other drivers ignore the variable.
        setenv("LP_PERF", "no_linear", 0);
        TakeInterruptBack();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::string line = std::string("win32: SDL video init failed: ") + SDL_GetError();
            Log(line.c_str());
            return false;
        }
        InstallXErrorHandler();
        wakeEvent_ = SDL_RegisterEvents(1);
        if (wakeEvent_ == static_cast<Uint32>(-1)) wakeEvent_ = 0;
        return true;
    }

    void Close() override { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

    std::uint64_t NowNs() const override { return MonotonicNs(); }

    void SleepMs(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    void Pump() override {
        closeSeen_ = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) Translate(e);
    }

    bool Wait(DWORD timeoutMs) override {
        int t =
            timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(std::min<DWORD>(timeoutMs, 1u << 30));
        SDL_WaitEventTimeout(nullptr, t);
        return true;
    }

    void Wake() override {
        SDL_Event e{};
        e.type = wakeEvent_;
        if (wakeEvent_ != 0) SDL_PushEvent(&e);  // SDL's queue is safe to push from any thread
    }

    static void ApplyIcon(SDL_Window* win, HICON icon) {
        if (!icon) return;
        IconRec pic = IconPicture(icon);
        if (pic.pixels.empty()) return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            pic.pixels.data(), pic.width, pic.height, 32, pic.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        SDL_SetWindowIcon(win, surface);  // SDL keeps its own copy
        SDL_FreeSurface(surface);
    }

    bool CreateNative(WindowRec& w) override {
        // Every top-level window can take the device's GL context: the pixel format is fixed
        // when the window is made, so it is asked for here. The device draws into targets of
        // its own (depth surfaces included) and only copies the finished frame into the
        // window, so the window has no depth or stencil: no memory for them, and llvmpipe
        // copies into a colour-only window on its fast path.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        Uint32 flags = SDL_WINDOW_HIDDEN | StyleFlags(w.style);
        if (w.userSizing) flags |= SDL_WINDOW_RESIZABLE;
        SDL_Window* win = SDL_CreateWindow(w.title.c_str(), w.x, w.y, std::max(1, w.clientWidth),
                                           std::max(1, w.clientHeight), flags | SDL_WINDOW_OPENGL);
        if (!win)
            win = SDL_CreateWindow(w.title.c_str(), w.x, w.y, std::max(1, w.clientWidth),
                                   std::max(1, w.clientHeight), flags);
        if (!win) {
            std::string line = std::string("win32: SDL_CreateWindow failed: ") + SDL_GetError();
            Log(line.c_str());
            return false;
        }
        SDL_SetWindowData(win, kHwndKey, w.handle);
        w.native = win;
        ApplyIcon(win, w.icon);
        return true;
    }

    void DestroyNative(WindowRec& w) override {
        if (w.native) SDL_DestroyWindow(static_cast<SDL_Window*>(w.native));
        w.native = nullptr;
    }

    void ApplyVisible(WindowRec& w) override {
        auto* win = static_cast<SDL_Window*>(w.native);
        if (!w.visible) {
            SDL_HideWindow(win);
        } else {
            SDL_ShowWindow(win);
            if (w.minimized) SDL_MinimizeWindow(win);
        }
    }

    void ApplyRect(WindowRec& w) override {
        auto* win = static_cast<SDL_Window*>(w.native);
        if (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) return;  // the device owns the mode
        SDL_SetWindowBordered(win, (w.style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(win, w.userSizing ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowPosition(win, w.x, w.y);
        SDL_SetWindowSize(win, std::max(1, w.clientWidth), std::max(1, w.clientHeight));
    }

    void ApplyTitle(WindowRec& w) override {
        SDL_SetWindowTitle(static_cast<SDL_Window*>(w.native), w.title.c_str());
    }

    void Raise(WindowRec& w) override {
        auto* win = static_cast<SDL_Window*>(w.native);
        SDL_RaiseWindow(win);
        // Raising asks the window manager for the focus; without one (a bare X server) nobody
        // answers, so the keyboard focus is also set directly (SDL does so only when mapped).
        (void)SDL_SetWindowInputFocus(win);
    }

    void ApplyCursorVisible(bool visible) override {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    void WarpCursor(const WindowRec* w, int x, int y) override {
        if (w && w->native) {
            SDL_WarpMouseInWindow(static_cast<SDL_Window*>(w->native), x - w->x, y - w->y);
        } else if (SDL_WarpMouseGlobal(x, y) != 0) {
            LogOnce("WarpCursor", "win32: the cursor cannot be moved on this display");
        }
    }

    void Capture(bool on) override {
        if (SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE) != 0 && on) {
            LogOnce("Capture", "win32: mouse capture is not supported on this display");
        }
    }

    bool HasClipboardText() override { return SDL_HasClipboardText() == SDL_TRUE; }

    std::string ClipboardText() override {
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }

    bool SetClipboardText(const std::string& utf8) override {
        if (SDL_SetClipboardText(utf8.c_str()) != 0) {
            std::string line = std::string("win32: clipboard write failed: ") + SDL_GetError();
            Log(line.c_str());
            return false;
        }
        return true;
    }

    void DesktopSize(int* width, int* height) override {
        SDL_DisplayMode m{};
        if (SDL_GetDesktopDisplayMode(0, &m) != 0) {
            LogOnce("DesktopSize", "win32: no desktop mode; assuming 1024x768");
            m.w = 1024;
            m.h = 768;
        }
        *width = m.w;
        *height = m.h;
    }

    bool OpenUrl(const std::string& url) override {
        // SDL hands the URL to xdg-open as one argument; no shell sees it.
        if (SDL_OpenURL(url.c_str()) != 0) {
            std::string line = std::string("win32: cannot open URL: ") + SDL_GetError();
            Log(line.c_str());
            return false;
        }
        return true;
    }

private:
    // SDL turns SIGINT into a quit only where the signal has its default action. A program
    // started in the background of a shell script inherits it ignored, and an interrupt from the
    // player's terminal or a harness would then never end the game: it is taken back before SDL
    // installs its handlers (as it does for SIGTERM, which no shell ignores).
    static void TakeInterruptBack() {
        struct sigaction inherited {};
        if (::sigaction(SIGINT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN)
            return;
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
            Log("win32: SIGINT is ignored and SDL's events are already running; an interrupt will "
                "not end the game");
            return;
        }
        struct sigaction fresh {};
        fresh.sa_handler = SIG_DFL;
        sigemptyset(&fresh.sa_mask);
        (void)::sigaction(SIGINT, &fresh, nullptr);
    }

    static Uint32 StyleFlags(DWORD style) {
        Uint32 f = 0;
        if (!(style & WS_CAPTION)) f |= SDL_WINDOW_BORDERLESS;
        return f;
    }

    static WindowRec* RecFor(Uint32 windowId) {
        SDL_Window* win = windowId ? SDL_GetWindowFromID(windowId) : nullptr;
        if (win) {
            if (auto* h = static_cast<HWND>(SDL_GetWindowData(win, kHwndKey)))
                return FindWindowRec(h);
            return nullptr;  // not one of the layer's (the GL device's hidden one)
        }
        return FirstWindowRec();  // events without a window go to the main window
    }

    void Translate(const SDL_Event& e) {
        switch (e.type) {
            case SDL_WINDOWEVENT:
                TranslateWindow(e.window);
                break;
            case SDL_QUIT:
                // A close button gives a window close event as well; only a quit from outside
                // (a signal, the session ending) becomes its own close request.
                if (!closeSeen_) {
                    if (WindowRec* w = FirstWindowRec()) QueueSent(w->handle, WM_CLOSE, 0, 0);
                }
                break;
            case SDL_DISPLAYEVENT:
                if (WindowRec* w = FirstWindowRec()) {
                    int dw = 0, dh = 0;
                    DesktopSize(&dw, &dh);
                    QueueSent(w->handle, WM_DISPLAYCHANGE, 32, MAKELPARAM(dw, dh));
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                TranslateKey(e.key);
                break;
            case SDL_TEXTINPUT:
                TranslateText(e.text);
                break;
            case SDL_MOUSEMOTION: {
                WindowRec* w = RecFor(e.motion.windowID);
                if (!w) break;
                // Windows asks for the cursor shape before each move over the client area.
                if (Inside(*w, e.motion.x, e.motion.y) && GetCapture() != w->handle) {
                    QueueSent(w->handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(w->handle),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
                }
                PostInput(w->handle, WM_MOUSEMOVE, MouseKeyFlags(),
                          MAKELPARAM(e.motion.x, e.motion.y));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                TranslateButton(e.button);
                break;
            case SDL_MOUSEWHEEL:
                TranslateWheel(e.wheel);
                break;
            default:
                break;
        }
    }

    static bool Inside(const WindowRec& w, int x, int y) {
        return x >= 0 && y >= 0 && x < w.clientWidth && y < w.clientHeight;
    }

    void TranslateWindow(const SDL_WindowEvent& we) {
        WindowRec* w = RecFor(we.windowID);
        if (!w) return;
        HWND h = w->handle;
        // On X the server's size holds: SDL reports the size it asked for even where nobody
        // honoured the request (full screen without a window manager), and a window manager
        // that sizes the window later sends no size event SDL passes on, only exposures.
        int realW = 0;
        int realH = 0;
        if (w->native && we.event != SDL_WINDOWEVENT_CLOSE && !w->minimized &&
            XWindowSize(static_cast<SDL_Window*>(w->native), &realW, &realH) && realW > 0 &&
            realH > 0 && (realW != w->clientWidth || realH != w->clientHeight)) {
            w->clientWidth = realW;
            w->clientHeight = realH;
            QueueSent(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(realW, realH));
            if (we.event == SDL_WINDOWEVENT_SIZE_CHANGED) return;
        }
        switch (we.event) {
            case SDL_WINDOWEVENT_CLOSE:
                closeSeen_ = true;
                QueueSent(h, WM_CLOSE, 0, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                QueueSent(h, WM_ACTIVATEAPP, TRUE, 0);
                QueueSent(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, w->minimized ? 1 : 0), 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                QueueSent(h, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, w->minimized ? 1 : 0), 0);
                QueueSent(h, WM_ACTIVATEAPP, FALSE, 0);
                break;
            case SDL_WINDOWEVENT_ENTER:
                NoteMouseInside(h, true);
                break;
            case SDL_WINDOWEVENT_LEAVE:
                NoteMouseInside(h, false);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // Sizes the layer set itself were already reported when they were set.
                if (realW > 0) break;  // on X, the server's size was taken above
                if (we.data1 == w->clientWidth && we.data2 == w->clientHeight) break;
                w->clientWidth = we.data1;
                w->clientHeight = we.data2;
                QueueSent(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(we.data1, we.data2));
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                w->minimized = true;
                QueueSent(h, WM_SIZE, SIZE_MINIMIZED, 0);
                break;
            case SDL_WINDOWEVENT_MAXIMIZED:
                QueueSent(h, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(w->clientWidth, w->clientHeight));
                break;
            case SDL_WINDOWEVENT_RESTORED:
                if (!w->minimized) break;
                w->minimized = false;
                QueueSent(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientWidth, w->clientHeight));
                break;
            case SDL_WINDOWEVENT_MOVED:
                if (we.data1 == w->x && we.data2 == w->y) break;
                w->x = we.data1;
                w->y = we.data2;
                QueueSent(h, WM_MOVE, 0, MAKELPARAM(we.data1, we.data2));
                break;
            default:
                break;
        }
    }

    void TranslateKey(const SDL_KeyboardEvent& ke) {
        WindowRec* w = RecFor(ke.windowID);
        if (!w) return;
        KeyInfo k = MapKey(ke.keysym);
        if (k.vk == 0) return;  // a key Windows has no virtual key for
        bool down = ke.type == SDL_KEYDOWN;
        bool ctrl = (ke.keysym.mod & KMOD_CTRL) != 0 || AsyncKeyDown(VK_CONTROL);
        bool alt = (ke.keysym.mod & KMOD_ALT) != 0 || AsyncKeyDown(VK_MENU);
        if (k.vk == VK_MENU) alt = down;  // Alt itself: held while going down, gone on release
        if (k.vk == VK_CONTROL) ctrl = false;
        // Alt combinations are system keys unless Control is held too (AltGr); F10 always is.
        bool sys = (k.vk == VK_MENU && !ctrl) || (alt && !ctrl) || k.vk == VK_F10;
        LPARAM lp = 1 | (static_cast<LPARAM>(k.scan & 0xFF) << 16);
        if (k.extended) lp |= KF_EXTENDED_BIT;
        if (sys && alt) lp |= KF_ALTDOWN_BIT;
        if (!down) {
            lp |= KF_REPEAT_BIT | KF_UP_BIT;
        } else if (ke.repeat || AsyncKeyDown(k.vk)) {
            lp |= KF_REPEAT_BIT;
        }
        UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        PostInput(w->handle, msg, static_cast<WPARAM>(k.vk), lp);
    }

    void TranslateText(const SDL_TextInputEvent& te) {
        WindowRec* w = RecFor(te.windowID);
        if (!w) return;
        const auto* s = reinterpret_cast<const unsigned char*>(te.text);
        while (*s) {
            std::uint32_t cp = *s;
            int len = 1;
            if (cp >= 0xF0) {
                cp &= 0x07;
                len = 4;
            } else if (cp >= 0xE0) {
                cp &= 0x0F;
                len = 3;
            } else if (cp >= 0xC0) {
                cp &= 0x1F;
                len = 2;
            }
            int i = 1;
            for (; i < len && (s[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (s[i] & 0x3F);
            if (i < len) cp = 0xFFFD;
            s += i;
            // Windows delivers characters as UTF-16 units: a pair for code points past U+FFFF.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                PostInput(w->handle, WM_CHAR, 0xD800 + (cp >> 10), 1);
                PostInput(w->handle, WM_CHAR, 0xDC00 + (cp & 0x3FF), 1);
            } else {
                PostInput(w->handle, WM_CHAR, cp, 1);
            }
        }
    }

    void TranslateButton(const SDL_MouseButtonEvent& be) {
        WindowRec* w = RecFor(be.windowID);
        if (!w) return;
        bool down = be.type == SDL_MOUSEBUTTONDOWN;
        bool dbl = down && w->dblClicks && be.clicks >= 2 && be.clicks % 2 == 0;
        WORD flags = MouseKeyFlags();
        WORD bit = 0;
        UINT msg = 0;
        WORD xbutton = 0;
        switch (be.button) {
            case SDL_BUTTON_LEFT:
                bit = MK_LBUTTON;
                msg = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
                break;
            case SDL_BUTTON_RIGHT:
                bit = MK_RBUTTON;
                msg = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
                break;
            case SDL_BUTTON_MIDDLE:
                bit = MK_MBUTTON;
                msg = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
                break;
            case SDL_BUTTON_X1:
            case SDL_BUTTON_X2:
                bit = be.button == SDL_BUTTON_X1 ? MK_XBUTTON1 : MK_XBUTTON2;
                xbutton = be.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
                msg = down ? (dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
                break;
            default:
                return;
        }
        // The key-state word describes the buttons after this change.
        flags = static_cast<WORD>(down ? (flags | bit) : (flags & ~bit));
        if (down) {
            // A click gives the window the keyboard focus, as Windows activates a window clicked:
            // on X without a window manager nobody else does, and a window whose focus another
            // program took and dropped would get no keys again.
            auto* win = static_cast<SDL_Window*>(w->native);
            if (win && !(SDL_GetWindowFlags(win) & SDL_WINDOW_INPUT_FOCUS)) {
                (void)SDL_SetWindowInputFocus(win);
            }
            QueueSent(w->handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(w->handle),
                      MAKELPARAM(HTCLIENT, static_cast<int>(msg)));
        }
        WPARAM wp = xbutton ? MAKEWPARAM(flags, xbutton) : flags;
        PostInput(w->handle, msg, wp, MAKELPARAM(be.x, be.y));
    }

    void TranslateWheel(const SDL_MouseWheelEvent& we) {
        WindowRec* w = RecFor(we.windowID);
        if (!w) return;
        int sign = we.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        auto delta = [&](float precise, Sint32 whole) {
            long d = precise != 0.0f ? std::lround(precise * WHEEL_DELTA) : whole * WHEEL_DELTA;
            return static_cast<int>(d) * sign;
        };
        // Wheel messages carry screen coordinates.
        LPARAM pos = MAKELPARAM(w->x + we.mouseX, w->y + we.mouseY);
        int dy = delta(we.preciseY, we.y);
        int dx = delta(we.preciseX, we.x);
        if (dy != 0) PostInput(w->handle, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeyFlags(), dy), pos);
        if (dx != 0) PostInput(w->handle, WM_MOUSEHWHEEL, MAKEWPARAM(MouseKeyFlags(), dx), pos);
    }

    bool closeSeen_ = false;
    Uint32 wakeEvent_ = 0;  // carries nothing: it only ends SDL_WaitEventTimeout
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() {
    return std::make_unique<SdlBackend>();
}

}  // namespace win32::detail
