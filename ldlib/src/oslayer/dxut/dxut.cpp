// Framework layer: callback registry, device life cycle (created -> reset ... lost -> reset ...
// lost -> destroyed), frame timing, the framework's window procedure and its own main loop.
#include "oslayer/dxut/dxut.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "oslayer/dxut/dxut_context.h"
#include "oslayer/dxut/dxut_pacer.h"
#include "oslayer/win32/win32_backend.h"

namespace dxut {
namespace {

using namespace win32;

constexpr const char* kWindowClass = "VR50FrameworkWindow";
// Lies far below any coordinate a window could have, so it can mark a position as unset. Zero and
// -1 would not do: the first is a valid position, and the second can occur when a window hangs
// slightly off the desktop.
constexpr int kNoPosition = -1000000;
constexpr int kWholeFramesAfterChange = 2;

// One registered callback with the context pointer handed back to it on each call. A null fn means
// nothing is registered, and every caller tests it before calling.
template <class F>
struct Slot {
    F fn = nullptr;
    void* ctx = nullptr;
};

// Everything the framework remembers between calls, held in one instance. DXUTShutdown resets
// state and the window-mode fields, while the callbacks, hooks and settings stay registered for a
// later start.
struct Framework {
    DXUTState state;
    Slot<LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE> acceptable;
    Slot<LPDXUTCALLBACKMODIFYDEVICESETTINGS> modify;
    Slot<LPDXUTCALLBACKD3D9DEVICECREATED> created;
    Slot<LPDXUTCALLBACKD3D9DEVICERESET> reset;
    Slot<LPDXUTCALLBACKD3D9DEVICELOST> lost;
    Slot<LPDXUTCALLBACKD3D9DEVICEDESTROYED> destroyed;
    Slot<LPDXUTCALLBACKFRAMEMOVE> frameMove;
    Slot<LPDXUTCALLBACKD3D9FRAMERENDER> frameRender;
    Slot<LPDXUTCALLBACKMSGPROC> msgProc;
    DeviceHooks hooks;
    // Settings last put into effect. DXUTCreateDeviceFromSettings works on a copy and stores it
    // here only after validation, so a refused change never shows up in the queries.
    DXUTDeviceSettings settings;
    // Callbacks and DXUTGetD3D9BackBufferSurfaceDesc receive the address of this field, so a kept
    // pointer stays valid and sees later modes; its values change in UpdateBackBufferDesc.
    D3DSURFACE_DESC backBuffer;
    // Atomic because other threads may read the pointer while the main thread creates or drops the
    // device. This covers the pointer alone, not the lifetime of the object behind it.
    std::atomic<d3d9::IDirect3DDevice9*> device{nullptr};
    bool headless = false;
    bool deviceLost = false;
    bool minimized = false;
    // When set, SetLost calls this instead of writing deviceLost, so the flag changes only if the
    // setter passes the value on to DXUTSetDeviceLostFlag.
    DeviceLostSetter lostSetter = nullptr;
    std::int64_t clockBase = 0;
    std::int64_t lastTick = 0;
    bool firstFrame = true;
    double time = 0.0;
    float elapsed = 0.0f;
    // Size of the last windowed mode, recorded by ApplyMode and used by DXUTToggleFullScreen to go
    // back. Zero until a windowed mode has been shown.
    UINT windowedWidth = 0;
    UINT windowedHeight = 0;
    // Where the window stood before it went full screen, and the mode it shows.
    int windowedX = kNoPosition;
    int windowedY = kNoPosition;
    // False until ApplyMode has run once. Without it the first full-screen start would look like a
    // switch away from the default shownWindowed and would save a position the user never chose.
    bool modeShown = false;
    bool shownWindowed = true;
    FramePacer pacer;
    // Presents still to show the whole buffer (a new mode, device or window size). Two: Mesa's
    // software GL on X learns the window's new size only at a whole present, so the frame drawn
    // before it still has the old size, and parts shown after it would keep that frame's pixels.
    int wholeFrames = kWholeFramesAfterChange;
    int partPresents = 0;
    int skippedPresents = 0;
};

Framework& F() {
    // Built on first use, so callbacks can be registered from static initialisers in other source
    // files regardless of their construction order.
    static Framework f;
    return f;
}

// Codes 0 and 10 count as replaceable: a failure turns either into 1, but a code of 3 set earlier
// by the application is kept.
bool IsExitCodeUnset(int code) {
    return code == 0 || code == 10;
}

// Runs a device callback with the inside-callback flag up, so that re-entrant framework calls
// (window or device creation from inside a callback) are refused.
template <class Fn>
auto Guarded(Fn&& fn) {
    DXUTState& s = F().state;
    // The earlier value is put back rather than false, so a callback run from within another one
    // does not lower the flag while the outer callback is still running.
    bool was = s.insideDeviceCallback;
    s.insideDeviceCallback = true;
    auto r = fn();
    s.insideDeviceCallback = was;
    return r;
}

HRESULT CallCreated() {
    Framework& f = F();
    HRESULT hr = S_OK;
    if (f.created.fn) {
        hr = Guarded([&] { return f.created.fn(f.device.load(), &f.backBuffer, f.created.ctx); });
    }
    // Without a callback hr stays S_OK and the flag goes up all the same. After a failure it stays
    // down, so CallDestroyed will not run the destroyed callback for objects that were not fully
    // made.
    f.state.deviceObjectsCreated = SUCCEEDED(hr);
    return hr;
}

HRESULT CallReset() {
    Framework& f = F();
    HRESULT hr = S_OK;
    if (f.reset.fn) {
        hr = Guarded([&] { return f.reset.fn(f.device.load(), &f.backBuffer, f.reset.ctx); });
    }
    // Pairs with CallLost: the lost callback runs only after a reset that succeeded, and once for
    // each such reset.
    f.state.deviceObjectsReset = SUCCEEDED(hr);
    return hr;
}

void CallLost() {
    Framework& f = F();
    if (!f.state.deviceObjectsReset) return;
    // Cleared before the callback runs, so a nested or repeated call returns early. This is what
    // lets RestoreDevice, CleanupDevice and the mode change each call CallLost without checking
    // who ran it before.
    f.state.deviceObjectsReset = false;
    if (f.lost.fn) {
        // Guarded stores the result of the function it runs, so a void callback is wrapped in a
        // lambda returning a dummy 0.
        Guarded([&] {
            f.lost.fn(f.lost.ctx);
            return 0;
        });
    }
}

void CallDestroyed() {
    Framework& f = F();
    if (!f.state.deviceObjectsCreated) return;
    // Same pattern as in CallLost: the flag drops first, so the window's WM_DESTROY handling and
    // DXUTShutdown can both clean up while the callback runs once.
    f.state.deviceObjectsCreated = false;
    if (f.destroyed.fn) {
        Guarded([&] {
            f.destroyed.fn(f.destroyed.ctx);
            return 0;
        });
    }
}

void SetLost(bool lost) {
    Framework& f = F();
    if (f.lostSetter) {
        f.lostSetter(lost);
    } else {
        f.deviceLost = lost;
    }
}

void ReleaseDevice() {
    Framework& f = F();
    // The destroy hook must run before DestroyContext, because it releases its GL objects with the
    // context still current. A null device, as when no create hook is set, skips the hook.
    if (f.hooks.destroy && f.device.load()) f.hooks.destroy(f.device.load());
    f.device.store(nullptr);
    detail::DestroyContext();
    f.state.deviceCreated = false;
    // Written directly rather than through SetLost: an application's setter is not told, since
    // there is no device left that could be lost.
    f.deviceLost = false;
    f.headless = false;
}

// Lost, then destroyed, then the device and context go.
void CleanupDevice() {
    CallLost();
    CallDestroyed();
    ReleaseDevice();
}

// Copies the size and format fields out of f.settings, so settings must be stored first, and this
// must run before CallCreated or CallReset hands the description to the application.
void UpdateBackBufferDesc() {
    Framework& f = F();
    const D3DPRESENT_PARAMETERS& pp = f.settings.d3d9.pp;
    f.backBuffer.Width = pp.BackBufferWidth;
    f.backBuffer.Height = pp.BackBufferHeight;
    f.backBuffer.Format = pp.BackBufferFormat;
    f.backBuffer.MultiSampleType = pp.MultiSampleType;
    f.backBuffer.MultiSampleQuality = pp.MultiSampleQuality;
}

// A windowed device's client area matches its back buffer, and the whole window lies on the
// desktop: back from full screen where it was before (or centred, when that no longer fits).
// A switch between full screen and window keeps the window in front with the keyboard focus.
void ApplyMode(HWND hwnd) {
    Framework& f = F();
    const D3DPRESENT_PARAMETERS& pp = f.settings.d3d9.pp;
    // Compares the mode last shown with the one asked for. A size change within the same mode is
    // not a switch, so the window then keeps its current position and focus.
    const bool switched = f.modeShown && f.shownWindowed != (pp.Windowed != 0);
    // The position has to be read before ApplyPresentMode changes the window; afterwards the
    // rectangle would be that of the full-screen window.
    if (switched && !pp.Windowed) {
        RECT outer;
        if (GetWindowRect(hwnd, &outer)) {
            f.windowedX = outer.left;
            f.windowedY = outer.top;
        }
    }
    detail::ApplyPresentMode(pp);
    if (pp.Windowed) {
        f.windowedWidth = pp.BackBufferWidth;
        f.windowedHeight = pp.BackBufferHeight;
        RECT rc{0, 0, static_cast<LONG>(pp.BackBufferWidth),
                static_cast<LONG>(pp.BackBufferHeight)};
        auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        // Grows the client rectangle by borders, caption and menu. Its left and top can turn
        // negative, so the outer size is taken as a difference: left -8 and right 808 give a width
        // of 816.
        AdjustWindowRect(&rc, style, f.state.menu != nullptr);
        const int w = rc.right - rc.left;
        const int h = rc.bottom - rc.top;
        RECT outer{0, 0, 0, 0};
        GetWindowRect(hwnd, &outer);
        int x = switched ? f.windowedX : outer.left;
        int y = switched ? f.windowedY : outer.top;
        const int dw = GetSystemMetrics(SM_CXSCREEN);
        const int dh = GetSystemMetrics(SM_CYSCREEN);
        // A window that never stood anywhere (the game started in full screen) is centred too.
        if (x == kNoPosition || x < 0 || y < 0 || x + w > dw || y + h > dh) {
            // On a 1920x1080 desktop an 816x639 window goes to x = (1920 - 816) / 2 = 552 and y =
            // 220. A window larger than the desktop would give a negative result, so it is held at
            // 0 and its caption stays reachable.
            x = std::max(0, (dw - w) / 2);
            y = std::max(0, (dh - h) / 2);
        }
        // Leaves the window alone when position and size already match. After a switch the call is
        // made regardless.
        if (switched || x != outer.left || y != outer.top || w != outer.right - outer.left ||
            h != outer.bottom - outer.top) {
            SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER);
        }
    }
    if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOW);
    if (switched) {
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
    }
    f.modeShown = true;
    // Set on every mode application, even when nothing moved, because the new buffer contents have
    // not yet been shown in full.
    f.wholeFrames = kWholeFramesAfterChange;
    f.shownWindowed = pp.Windowed != 0;
}

// Brings a lost device back: lost callback, device reset (or a new device), reset callback.
bool RestoreDevice() {
    Framework& f = F();
    CallLost();
    // A missing reset hook counts as success, so without a device layer the lost and reset
    // callbacks still run in order.
    bool ok = !f.hooks.reset || f.hooks.reset(f.device.load(), f.settings);
    if (!ok) {
        win32::detail::Log("dxut: device reset failed; creating the device again");
        CallDestroyed();
        // Only the device object is replaced here; unlike CleanupDevice this keeps the GL context
        // and deviceCreated, so the window needs no new setup.
        if (f.hooks.destroy && f.device.load()) f.hooks.destroy(f.device.load());
        f.device.store(f.hooks.create ? f.hooks.create(f.settings) : nullptr);
        // Returning before SetLost(false) leaves the device marked lost, so the next
        // DXUTRender3DEnvironment tries the restore again.
        if (FAILED(CallCreated())) return false;
    }
    if (FAILED(CallReset())) return false;
    SetLost(false);
    return true;
}

HRESULT EnsureInit() {
    DXUTState& s = F().state;
    if (s.initialized) return S_OK;
    if (s.initCalled) return E_FAIL;  // an earlier attempt failed; do not retry behind its back
    return DXUTInit(false, false, nullptr, true);
}

}  // namespace

// ---- registration ----------------------------------------------------------------------------

void DXUTSetCallbackD3D9DeviceAcceptable(LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE cb, void* ctx) {
    F().acceptable = {cb, ctx};
}
void DXUTSetCallbackDeviceChanging(LPDXUTCALLBACKMODIFYDEVICESETTINGS cb, void* ctx) {
    F().modify = {cb, ctx};
}
void DXUTSetCallbackD3D9DeviceCreated(LPDXUTCALLBACKD3D9DEVICECREATED cb, void* ctx) {
    F().created = {cb, ctx};
}
void DXUTSetCallbackD3D9DeviceReset(LPDXUTCALLBACKD3D9DEVICERESET cb, void* ctx) {
    F().reset = {cb, ctx};
}
void DXUTSetCallbackD3D9DeviceLost(LPDXUTCALLBACKD3D9DEVICELOST cb, void* ctx) {
    F().lost = {cb, ctx};
}
void DXUTSetCallbackD3D9DeviceDestroyed(LPDXUTCALLBACKD3D9DEVICEDESTROYED cb, void* ctx) {
    F().destroyed = {cb, ctx};
}
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE cb, void* ctx) {
    F().frameMove = {cb, ctx};
}
void DXUTSetCallbackD3D9FrameRender(LPDXUTCALLBACKD3D9FRAMERENDER cb, void* ctx) {
    F().frameRender = {cb, ctx};
}
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC cb, void* ctx) {
    F().msgProc = {cb, ctx};
}

void DXUTSetDeviceHooks(const DeviceHooks& hooks) {
    F().hooks = hooks;
}

DXUTState& GetDXUTState() {
    return F().state;
}

// ---- life cycle ------------------------------------------------------------------------------

HRESULT DXUTInit(bool parseCommandLine, bool, const char* extraCommandLineParams, bool) {
    Framework& f = F();
    f.state.initCalled = true;
    if (f.state.initialized) return S_OK;
    if (parseCommandLine || (extraCommandLineParams && *extraCommandLineParams)) {
        win32::detail::LogOnce("dxut.cmdline", "dxut: command-line options are not read here");
    }
    win32::BackendName();  // opens the window layer now, not inside the first window call
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Frame time starts at this moment. firstFrame also makes the first step zero, so loading time
    // between here and the first frame does not reach the application as one huge step.
    f.clockBase = now.QuadPart;
    f.lastTick = now.QuadPart;
    f.firstFrame = true;
    f.time = 0.0;
    f.elapsed = 0.0f;
    f.state.initialized = true;
    return S_OK;
}

void DXUTSetHotkeyHandling(bool altEnter, bool escapeToQuit, bool pauseToToggleTimePause) {
    DXUTState& s = F().state;
    s.handleAltEnter = altEnter;
    s.handleEscape = escapeToQuit;
    s.handlePause = pauseToToggleTimePause;
}

void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen) {
    DXUTState& s = F().state;
    s.showCursorWhenFullScreen = showCursorWhenFullScreen;
    s.clipCursorWhenFullScreen = clipCursorWhenFullScreen;
}

void DXUTSetShortcutKeySettings(bool allowWhenFullscreen, bool allowWhenWindowed) {
    // The desktop's shortcut keys are never taken from it here; the choice is only recorded.
    DXUTState& s = F().state;
    s.allowShortcutKeysWhenFullscreen = allowWhenFullscreen;
    s.allowShortcutKeysWhenWindowed = allowWhenWindowed;
}

HRESULT DXUTCreateWindow(const char* title, HINSTANCE instance, HICON icon, HMENU menu, int x,
                         int y) {
    DXUTState& s = F().state;
    // Refused inside a device callback: the callback runs in the middle of a device change, and a
    // new window would alter the handles that change is using.
    if (s.insideDeviceCallback) return E_FAIL;
    s.windowCreateCalled = true;
    if (HRESULT hr = EnsureInit(); FAILED(hr)) {
        if (IsExitCodeUnset(s.exitCode)) s.exitCode = 1;
        return hr;
    }
    // A second call, or one made after the application recorded its own window, succeeds without
    // making another; the new title and position are then ignored.
    if (s.hwndFocus) return S_OK;
    if (!instance) instance = GetModuleHandle(nullptr);
    WNDCLASSEX wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DXUTStaticWndProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = kWindowClass;
    // The class outlives the window, so a second window after DXUTShutdown finds it already
    // registered. That case is accepted and the existing class is used.
    if (!RegisterClassEx(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    if (s.forcedX >= 0) x = s.forcedX;
    if (s.forcedY >= 0) y = s.forcedY;
    int width = s.overrideWidth > 0 ? s.overrideWidth : 640;
    int height = s.overrideHeight > 0 ? s.overrideHeight : 480;
    RECT rc{0, 0, width, height};
    // The 640x480 default or the override describes the client area; the rectangle is enlarged
    // here so that borders and menu do not eat into it.
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, menu != nullptr);
    // Copies at most 255 bytes into the 256-byte array. The last byte keeps the zero from
    // DXUTState's initialiser, so a longer title is cut but still terminated.
    std::strncpy(s.windowTitle, title ? title : "", sizeof(s.windowTitle) - 1);
    HWND hwnd =
        CreateWindowEx(0, kWindowClass, s.windowTitle, WS_OVERLAPPEDWINDOW, x, y,
                       rc.right - rc.left, rc.bottom - rc.top, nullptr, menu, instance, nullptr);
    if (!hwnd) return HRESULT_FROM_WIN32(GetLastError());
    s.instance = instance;
    s.icon = icon;
    s.menu = menu;
    s.windowCreated = true;
    s.windowCreatedHere = true;
    // One window serves all three roles, so DXUTGetHWND returns the same handle in both modes
    // unless the application records different ones.
    s.hwndFocus = s.hwndDeviceFullScreen = s.hwndDeviceWindowed = hwnd;
    return S_OK;
}

LRESULT DXUTStaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Framework& f = F();
    DXUTState& s = f.state;
    if (f.msgProc.fn) {
        bool noFurther = false;
        LRESULT r = f.msgProc.fn(hwnd, message, wParam, lParam, &noFurther, f.msgProc.ctx);
        // A callback that sets noFurther hides the message from everything below, including the
        // minimised tracking and the device release on WM_DESTROY, and its own result is returned.
        if (noFurther) return r;
    }
    switch (message) {
        case WM_KEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_ESCAPE) && s.handleEscape) {
                // Sent rather than destroying the window directly, so the message callback sees
                // WM_CLOSE and can refuse or delay quitting.
                SendMessage(hwnd, WM_CLOSE, 0, 0);
                return 0;
            }
            if (wParam == static_cast<WPARAM>(VK_PAUSE) && s.handlePause) {
                s.timePaused = !s.timePaused;
                return 0;
            }
            break;
        case WM_SYSKEYDOWN:
            // With a message callback the application reads the Alt+Enter flag and switches
            // itself; switching here as well would undo its switch.
            if (wParam == static_cast<WPARAM>(VK_RETURN) && (lParam & KF_ALTDOWN_BIT) &&
                s.handleAltEnter && !f.msgProc.fn && s.deviceCreated) {
                if (FAILED(DXUTToggleFullScreen()))
                    win32::detail::Log("dxut: full-screen switch failed");
                return 0;
            }
            break;
        case WM_SIZE:
            f.minimized = wParam == SIZE_MINIMIZED;  // nothing to show while minimised
            break;
        case WM_DESTROY:
            // Other windows using this procedure may be destroyed without touching the device or
            // ending the main loop.
            if (hwnd == s.hwndFocus) {
                // The context lives on this window: release it while the window still exists.
                CleanupDevice();
                s.hwndFocus = s.hwndDeviceFullScreen = s.hwndDeviceWindowed = nullptr;
                s.windowCreated = false;
                PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HRESULT DXUTCreateDevice(bool windowed, int width, int height) {
    DXUTDeviceSettings ds = F().settings;
    ds.d3d9.pp.Windowed = windowed ? 1 : 0;
    // Zero and negative sizes both become 0, which DXUTCreateDeviceFromSettings reads as "choose
    // for me". Everything else, such as formats, comes from the settings last applied.
    ds.d3d9.pp.BackBufferWidth = static_cast<UINT>(width > 0 ? width : 0);
    ds.d3d9.pp.BackBufferHeight = static_cast<UINT>(height > 0 ? height : 0);
    return DXUTCreateDeviceFromSettings(&ds);
}

HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* settings, bool, bool) {
    Framework& f = F();
    DXUTState& s = f.state;
    if (s.insideDeviceCallback) return E_FAIL;
    s.deviceCreateCalled = true;
    if (HRESULT hr = EnsureInit(); FAILED(hr)) return hr;
    if (!s.windowCreated) {
        if (HRESULT hr = DXUTCreateWindow(); FAILED(hr)) return hr;
    }
    HWND hwnd = s.hwndFocus;
    if (!IsWindow(hwnd)) {
        win32::detail::Log("dxut: the device window is gone");
        return E_FAIL;
    }
    // All edits below are made on this copy, so the caller's struct is never changed. A null
    // pointer means the settings last applied.
    DXUTDeviceSettings ds = settings ? *settings : f.settings;
    D3DPRESENT_PARAMETERS& pp = ds.d3d9.pp;
    // One missing dimension replaces both: 800x0 in a window becomes the whole client size, say
    // 640x480, not 800x480. Full screen takes the desktop size instead.
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (pp.Windowed) {
            pp.BackBufferWidth = static_cast<UINT>(rc.right);
            pp.BackBufferHeight = static_cast<UINT>(rc.bottom);
        } else {
            DXUTGetDesktopResolution(ds.d3d9.AdapterOrdinal, &pp.BackBufferWidth,
                                     &pp.BackBufferHeight);
        }
    }
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    // Runs after the defaults are filled in, so the callback sees real sizes and a real format,
    // and before validation, so whatever it changes is checked too. Returning false abandons the
    // change with the current device intact.
    if (f.modify.fn && !f.modify.fn(&ds, f.modify.ctx)) return E_ABORT;

    // Validate before touching the current device, so a refused change leaves it working.
    if (f.acceptable.fn && f.hooks.caps) {
        d3d9::D3DCAPS9* caps = f.hooks.caps(ds.d3d9.AdapterOrdinal, ds.d3d9.DeviceType);
        if (caps && !f.acceptable.fn(caps, ds.d3d9.AdapterFormat, pp.BackBufferFormat,
                                     pp.Windowed != 0, f.acceptable.ctx)) {
            win32::detail::Log("dxut: no device accepts the requested settings");
            return DXUTERR_NOCOMPATIBLEDEVICES;
        }
    }
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE &&
        !(f.hooks.supportsMultisample && f.hooks.supportsMultisample(pp.MultiSampleType))) {
        return D3DERR_NOTAVAILABLE;
    }
    pp.hDeviceWindow = pp.Windowed ? s.hwndDeviceWindowed : s.hwndDeviceFullScreen;
    if (!pp.hDeviceWindow) pp.hDeviceWindow = hwnd;

    if (s.deviceCreated) {
        // Same window, new mode: the device goes through lost and reset, as a reset would.
        CallLost();
        // The order matters: the description and ApplyMode both read f.settings, and the reset
        // hook must find the window already in its new mode.
        f.settings = ds;
        UpdateBackBufferDesc();
        ApplyMode(hwnd);
        bool ok = !f.hooks.reset || f.hooks.reset(f.device.load(), f.settings);
        if (ok) {
            if (FAILED(CallReset())) {
                CallLost();
                return DXUTERR_DEVICEOBJECTSRESET;
            }
            SetLost(false);
            return S_OK;
        }
        win32::detail::Log("dxut: device reset failed; creating the device again");
        // The lost callback has already run above and its flag is down, so this adds just the
        // destroyed callback before dropping device and context. Control then falls through to a
        // first-time creation with the same settings.
        CleanupDevice();
    }

    bool headless = false;
    // The context comes before the create hook, which needs it to make GL objects. On failure
    // nothing has been stored yet, so deviceCreated stays false.
    if (!detail::CreateContext(hwnd, &headless)) return DXUTERR_CREATINGDEVICE;
    f.headless = headless;
    f.settings = ds;
    UpdateBackBufferDesc();
    ApplyMode(hwnd);
    f.device.store(f.hooks.create ? f.hooks.create(f.settings) : nullptr);
    // Raised before the callbacks, so they find a created device when they query the state;
    // CleanupDevice lowers it again if one of them fails.
    s.deviceCreated = true;
    f.deviceLost = false;
    if (FAILED(CallCreated())) {
        CleanupDevice();
        return DXUTERR_DEVICEOBJECTSCREATE;
    }
    if (FAILED(CallReset())) {
        CleanupDevice();
        return DXUTERR_DEVICEOBJECTSRESET;
    }
    return S_OK;
}

HRESULT DXUTToggleFullScreen() {
    Framework& f = F();
    if (!f.state.deviceCreated) return E_FAIL;
    DXUTDeviceSettings ds = f.settings;
    D3DPRESENT_PARAMETERS& pp = ds.d3d9.pp;
    if (pp.Windowed) {
        // The back buffer keeps its windowed size, so an 800x600 window asks for an 800x600
        // full-screen mode unless the device-changing callback picks another.
        pp.Windowed = 0;
    } else {
        pp.Windowed = 1;
        // After a start in full screen no windowed size is known, and the window is made with the
        // full-screen buffer size.
        if (f.windowedWidth && f.windowedHeight) {
            pp.BackBufferWidth = f.windowedWidth;
            pp.BackBufferHeight = f.windowedHeight;
        }
    }
    return DXUTCreateDeviceFromSettings(&ds);
}

namespace {

// Waits out the rest of the frame when frames would come faster than the display shows them.
// Called before the render checks: a minimised window waits too, instead of spinning the loop.
void PaceFrame() {
    Framework& f = F();
    bool vsync = false;
    const std::uint64_t period = detail::DisplayPeriodNs(&vsync);
    f.pacer.SetPeriod(period, vsync);
    if (period == 0) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    auto toNs = [&](std::int64_t ticks) {
        // Done in double because the integer product would overflow: at a 1 GHz counter, ten
        // seconds are 1e10 ticks, and times 1e9 that exceeds the 64-bit signed range.
        return static_cast<std::uint64_t>(static_cast<double>(ticks) * 1e9 /
                                          static_cast<double>(freq.QuadPart));
    };
    // Rounds down to whole milliseconds: 3,900,000 ns becomes Sleep(3), and anything under 1 ms
    // does not sleep. The frame may start slightly early, but rounding never adds to the wait.
    const std::uint64_t waitMs = f.pacer.WaitNs(toNs(now.QuadPart)) / 1000000u;
    if (waitMs > 0) {
        Sleep(static_cast<DWORD>(waitMs));
        QueryPerformanceCounter(&now);
    }
    // Reports the time read after the sleep, so the next wait is reckoned from when this frame
    // really began.
    f.pacer.Started(toNs(now.QuadPart));
}

}  // namespace

void DXUTRender3DEnvironment() {
    Framework& f = F();
    DXUTState& s = f.state;
    PaceFrame();
    if (!s.deviceCreated || s.renderingPaused || f.minimized || s.insideDeviceCallback) return;
    // A restore that fails skips the whole frame, callbacks included, so the application never
    // draws with a device whose objects are not back.
    if (f.deviceLost && !RestoreDevice()) return;

    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    double step = f.firstFrame ? 0.0
                               : static_cast<double>(now.QuadPart - f.lastTick) /
                                     static_cast<double>(freq.QuadPart);
    f.firstFrame = false;
    // Moved on even while time is paused, so the paused stretch is not added to the clock when it
    // resumes.
    f.lastTick = now.QuadPart;
    if (s.timePaused) step = 0.0;
    f.time += step;
    f.elapsed = static_cast<float>(step);

    if (f.frameMove.fn) f.frameMove.fn(f.time, f.elapsed, f.frameMove.ctx);
    if (f.frameRender.fn) f.frameRender.fn(f.device.load(), f.time, f.elapsed, f.frameRender.ctx);
    // The window keeps its pixels between presents only while the desktop did not ask for them
    // again and the mode is the one last shown.
    const bool exposed = detail::TakeExposed();
    if (exposed) f.wholeFrames = kWholeFramesAfterChange;
    const bool partAllowed = f.wholeFrames == 0 && detail::CanSwapParts();
    // Lowered after partAllowed is decided: from 2, this frame and the next are whole (2, then 1),
    // and the third finds 0 and may show parts.
    if (f.wholeFrames > 0) --f.wholeFrames;
    PresentShown shown;
    detail::BeforePresent();
    HRESULT hr = f.hooks.present ? f.hooks.present(f.device.load(), partAllowed, &shown) : S_OK;
    if (hr == D3DERR_DEVICELOST) {
        // The frame is not swapped, and the restore waits for the next call, outside the
        // application's frame callbacks.
        SetLost(true);
        return;
    }
    // shown starts as kWhole, so a hook that leaves it alone, or no hook at all, gives a full
    // swap. When parts were not allowed, the hook's answer is ignored.
    if (!partAllowed || shown.kind == PresentShown::kWhole) {
        detail::SwapBuffers();
    } else if (shown.kind == PresentShown::kPart) {
        detail::SwapParts(shown.windowRects);
        ++f.partPresents;
    } else {
        ++f.skippedPresents;
    }
}

bool DXUTPresentWhole() {
    Framework& f = F();
    DXUTState& s = f.state;
    // A lost device is only reported here, not restored; that is left to DXUTRender3DEnvironment.
    // Neither pacing nor the frame clock is touched, so this does not disturb the timing of later
    // frames.
    if (!s.deviceCreated || f.deviceLost || f.minimized || s.insideDeviceCallback) return false;
    PresentShown shown;
    detail::BeforePresent();
    const HRESULT hr = f.hooks.present ? f.hooks.present(f.device.load(), false, &shown) : S_OK;
    if (hr == D3DERR_DEVICELOST) {
        SetLost(true);
        return false;
    }
    detail::SwapBuffers();
    f.wholeFrames = kWholeFramesAfterChange;
    return true;
}

HRESULT DXUTMainLoop(HACCEL accelerators) {
    DXUTState& s = F().state;
    // A nested loop would take messages from the outer one, and a loop inside a device callback
    // could not render, because DXUTRender3DEnvironment refuses to run there.
    if (s.insideDeviceCallback || s.insideMainLoop) {
        if (IsExitCodeUnset(s.exitCode)) s.exitCode = 1;
        return E_FAIL;
    }
    s.insideMainLoop = true;
    if (HRESULT hr = EnsureInit(); FAILED(hr)) {
        if (IsExitCodeUnset(s.exitCode)) s.exitCode = 1;
        s.insideMainLoop = false;
        return hr;
    }
    HWND hwnd = DXUTGetHWND();
    if (!hwnd || !s.windowCreated || !s.deviceCreated) {
        if (IsExitCodeUnset(s.exitCode)) s.exitCode = 1;
        s.insideMainLoop = false;
        return E_FAIL;
    }
    MSG msg;
    msg.message = WM_NULL;
    // Looks without removing, so a WM_QUIT already waiting ends the loop before any frame is
    // drawn. With an empty queue, the WM_NULL set above lets the loop start.
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT) {
        // Takes one message per turn and renders only when the queue is empty, so input is handled
        // before the next frame.
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!accelerators || !TranslateAccelerator(hwnd, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        } else {
            DXUTRender3DEnvironment();
        }
    }
    // Once the loop has run, the table belongs to it and is destroyed here; the caller must not
    // use the handle again.
    if (accelerators) DestroyAcceleratorTable(accelerators);
    s.insideMainLoop = false;
    return S_OK;
}

void DXUTShutdown(int exitCode) {
    Framework& f = F();
    DXUTState& s = f.state;
    // Both values are read first: handling WM_DESTROY clears hwndFocus, and the state is wiped
    // further down, yet the window may still need destroying.
    HWND hwnd = s.hwndFocus;
    bool madeHere = s.windowCreatedHere;
    if (hwnd && IsWindow(hwnd)) SendMessage(hwnd, WM_CLOSE, 0, 0);
    // Needed when the application kept the window open on WM_CLOSE or there was no window. If
    // WM_DESTROY already cleaned up, the lowered flags keep the callbacks from running twice.
    CleanupDevice();
    if (madeHere && IsWindow(hwnd)) DestroyWindow(hwnd);
    // Back to a fresh framework: a later DXUTInit starts over (tests do this).
    s = DXUTState{};
    // Stored after the wipe, which would otherwise set it back to 0 before DXUTGetExitCode is
    // asked.
    s.exitCode = exitCode;
    f.minimized = false;
    f.windowedX = f.windowedY = kNoPosition;
    f.modeShown = false;
    f.shownWindowed = true;
    f.pacer = FramePacer{};
    f.wholeFrames = kWholeFramesAfterChange;
}

int DXUTGetExitCode() {
    return F().state.exitCode;
}

void DXUTPause(bool pauseTime, bool pauseRendering) {
    DXUTState& s = F().state;
    s.timePaused = pauseTime;
    s.renderingPaused = pauseRendering;
}

bool DXUTIsDeviceLost() {
    return F().deviceLost;
}
void DXUTSetDeviceLostFlag(bool lost) {
    F().deviceLost = lost;
}
void DXUTSetDeviceLostSetter(DeviceLostSetter setter) {
    F().lostSetter = setter;
}

int DXUTPartPresentCount() {
    return F().partPresents;
}

int DXUTSkippedPresentCount() {
    return F().skippedPresents;
}

void DXUTSimulateDeviceLoss() {
    if (F().state.deviceCreated) SetLost(true);
}

// ---- queries ---------------------------------------------------------------------------------

HWND DXUTGetHWND() {
    const Framework& f = F();
    const DXUTState& s = f.state;
    return f.settings.d3d9.pp.Windowed ? s.hwndDeviceWindowed : s.hwndDeviceFullScreen;
}
HWND DXUTGetHWNDFocus() {
    return F().state.hwndFocus;
}
d3d9::IDirect3DDevice9* DXUTGetD3D9Device() {
    return F().device.load();
}
d3d9::IDirect3D9* DXUTGetD3D9Object() {
    // Asked from the hook on each call rather than cached; null without a device layer.
    return F().hooks.object ? F().hooks.object() : nullptr;
}
const D3DSURFACE_DESC* DXUTGetD3D9BackBufferSurfaceDesc() {
    return &F().backBuffer;
}
D3DPRESENT_PARAMETERS DXUTGetD3D9PresentParameters() {
    return F().settings.d3d9.pp;
}
DXUTDeviceSettings DXUTGetDeviceSettings() {
    return F().settings;
}
bool DXUTIsWindowed() {
    return F().settings.d3d9.pp.Windowed != 0;
}
bool DXUTIsRenderingPaused() {
    return F().state.renderingPaused;
}
bool DXUTIsTimePaused() {
    return F().state.timePaused;
}
double DXUTGetTime() {
    return F().time;
}
float DXUTGetElapsedTime() {
    return F().elapsed;
}

HRESULT DXUTGetDesktopResolution(UINT adapter, UINT* width, UINT* height) {
    // On failure neither output is written, so the caller's values stay as they were.
    if (adapter != 0 || !width || !height) return E_INVALIDARG;  // one adapter: the desktop
    *width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
    *height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
    return S_OK;
}

HRESULT DXUTGetAdapterOrdinalFromMonitor(HMONITOR monitor, UINT* adapter) {
    if (!monitor || !adapter) return E_INVALIDARG;
    *adapter = 0;
    return S_OK;
}

bool DXUTHasGLContext() {
    return detail::HasContext();
}
void DXUTGetDrawableSize(int* width, int* height) {
    detail::DrawableSize(width, height);
}

}  // namespace dxut
