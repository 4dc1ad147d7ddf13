// Seam between the portable message core (win32.cpp) and a display backend. The core owns
// windows, the queue, timers, key state and the clipboard's memory blocks; a backend moves
// native input into the queue and carries out window and cursor changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oslayer/win32/win32.h"

namespace win32::detail {

// An icon resource's picture; an HICON points at one, which lives as long as the process.
struct IconRec {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// A copy of the icon's picture (empty for null or an unknown handle), taken under the core's
// lock so a backend may use it while the program registers again.
IconRec IconPicture(HICON icon);

struct WindowRec {
    HWND handle = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;  // the class's icon: shown by the native window
    bool dblClicks = false;
    int x = 0;  // client origin in screen coordinates
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    bool visible = false;
    bool minimized = false;
    bool userSizing = false;  // the user may size it (see UserCanResize)
    LONG_PTR userData = 0;
    void* native = nullptr;  // backend's window (SDL_Window* for "sdl")
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    [[nodiscard]] virtual bool Open() = 0;
    virtual void Close() = 0;

    virtual std::uint64_t NowNs() const = 0;  // monotonic nanoseconds
    virtual void SleepMs(DWORD ms) = 0;
    // Moves pending native events into the queue (through the core's input calls).
    virtual void Pump() = 0;
    // Waits up to timeoutMs for native input; false when it cannot wait at all.
    virtual bool Wait(DWORD timeoutMs) = 0;
    // Ends a Wait early; any thread may call it (a message was posted).
    virtual void Wake() = 0;

    [[nodiscard]] virtual bool CreateNative(WindowRec& w) = 0;
    virtual void DestroyNative(WindowRec& w) = 0;
    virtual void ApplyVisible(WindowRec& w) = 0;
    virtual void ApplyRect(WindowRec& w) = 0;
    virtual void ApplyTitle(WindowRec& w) = 0;
    virtual void Raise(WindowRec& w) = 0;

    virtual void ApplyCursorVisible(bool visible) = 0;
    virtual void WarpCursor(const WindowRec* w, int x, int y) = 0;  // screen position
    virtual void Capture(bool on) = 0;

    virtual bool HasClipboardText() = 0;
    virtual std::string ClipboardText() = 0;
    [[nodiscard]] virtual bool SetClipboardText(const std::string& utf8) = 0;

    virtual void DesktopSize(int* width, int* height) = 0;
    [[nodiscard]] virtual bool OpenUrl(const std::string& url) = 0;
};

std::unique_ptr<Backend> MakeSdlBackend();
std::unique_ptr<Backend> MakeNullBackend();

// Core services for backends.
Backend& CurrentBackend();
WindowRec* FindWindowRec(HWND hwnd);
WindowRec* FirstWindowRec();
// Queues input as Windows would post it: the async key and button state follow at once.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message that Windows would send: the window procedure gets it when the queue reaches
// it, inside PeekMessage, and it is never returned to the caller.
void QueueSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void NoteMouseInside(HWND hwnd, bool inside);
// Whether the user may size the window: it has a sizing frame and its window procedure answers
// a sizing code when asked what lies under the bottom-right corner (procedures that forbid
// sizing answer another code there).
bool UserCanResize(const WindowRec& w);
bool AsyncKeyDown(int vk);
WORD MouseKeyFlags();  // MK_* from the async state
void LogOnce(const char* key, const char* text);
// The host channel (win32_channel.cpp): whether a handle is one, and sending a record on it.
bool IsHostChannel(HWND hwnd);
BOOL SendToHostChannel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void Log(const char* text);

}  // namespace win32::detail
