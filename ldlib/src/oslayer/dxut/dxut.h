// Framework-shaped device and frame layer: the engine registers its callbacks here, the layer
// creates the device (an OpenGL 3.3 core context on the application window), tells the engine
// about device creation, reset, loss and destruction in the order a Direct3D framework does,
// times the frames and presents them.
//
// The Direct3D-shaped device object itself comes from a device layer through DeviceHooks; this
// layer only holds the pointer. Without hooks the device pointer stays null, the acceptability
// callback is not asked (there are no capabilities to judge) and only the context exists.
// Under the "null" window backend no context is made: the device events still run, so the
// engine's start-up, loop and restore paths can be tested headless.
//
// Thread: main thread, except DXUTGetD3D9Device, which any thread may call.
#pragma once

#include <functional>
#include <vector>

#include "oslayer/d3d9/d3d9_types.h"
#include "oslayer/win32/win32.h"

namespace d3d9 {
// Defined by the Direct3D-shaped device layer; the framework passes them through untouched.
class IDirect3D9;
class IDirect3DDevice9;
}  // namespace d3d9

namespace dxut {

using win32::BOOL;
using win32::DWORD;
using win32::HACCEL;
using win32::HICON;
using win32::HINSTANCE;
using win32::HMENU;
using win32::HMONITOR;
using win32::HRESULT;
using win32::HWND;
using win32::LPARAM;
using win32::LRESULT;
using win32::UINT;
using win32::WPARAM;

// ---- device description (the device layer's types) ------------------------------------------
using d3d9::D3DCAPS9;
using d3d9::D3DDEVTYPE;
using d3d9::D3DDEVTYPE_HAL;
using d3d9::D3DDEVTYPE_REF;
using d3d9::D3DFMT_A8R8G8B8;
using d3d9::D3DFMT_D24S8;
using d3d9::D3DFMT_R5G6B5;
using d3d9::D3DFMT_UNKNOWN;
using d3d9::D3DFMT_X8R8G8B8;
using d3d9::D3DFORMAT;
using d3d9::D3DMULTISAMPLE_NONE;
using d3d9::D3DMULTISAMPLE_TYPE;
using d3d9::D3DPRESENT_PARAMETERS;
using d3d9::D3DSURFACE_DESC;
using d3d9::D3DSWAPEFFECT;
using d3d9::D3DSWAPEFFECT_COPY;
using d3d9::D3DSWAPEFFECT_DISCARD;
using d3d9::D3DSWAPEFFECT_FLIP;

using d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING;
using d3d9::D3DCREATE_MULTITHREADED;
using d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
using d3d9::D3DPRESENT_INTERVAL_DEFAULT;
using d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
using d3d9::D3DPRESENT_INTERVAL_ONE;
using d3d9::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;

using d3d9::D3DERR_DEVICELOST;
using d3d9::D3DERR_DEVICENOTRESET;
using d3d9::D3DERR_NOTAVAILABLE;
using d3d9::D3DERR_OUTOFVIDEOMEMORY;
// The layer's own failures.
constexpr HRESULT DXUTERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x90000002u);
constexpr HRESULT DXUTERR_CREATINGDEVICE = static_cast<HRESULT>(0x90000004u);
constexpr HRESULT DXUTERR_RESETTINGDEVICE = static_cast<HRESULT>(0x90000005u);
constexpr HRESULT DXUTERR_DEVICEOBJECTSCREATE = static_cast<HRESULT>(0x90000006u);
constexpr HRESULT DXUTERR_DEVICEOBJECTSRESET = static_cast<HRESULT>(0x90000007u);

struct D3D9DeviceSettings {
    UINT AdapterOrdinal = 0;
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    D3DFORMAT AdapterFormat = D3DFMT_X8R8G8B8;
    DWORD BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    D3DPRESENT_PARAMETERS pp;
};

struct DXUTDeviceSettings {
    D3D9DeviceSettings d3d9;
};

// ---- callbacks -------------------------------------------------------------------------------
using LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE = bool (*)(d3d9::D3DCAPS9* caps, D3DFORMAT adapterFormat,
                                                      D3DFORMAT backBufferFormat, bool windowed,
                                                      void* userContext);
using LPDXUTCALLBACKMODIFYDEVICESETTINGS = bool (*)(DXUTDeviceSettings* settings,
                                                    void* userContext);
using LPDXUTCALLBACKD3D9DEVICECREATED = HRESULT (*)(d3d9::IDirect3DDevice9* device,
                                                    const D3DSURFACE_DESC* backBuffer,
                                                    void* userContext);
using LPDXUTCALLBACKD3D9DEVICERESET = HRESULT (*)(d3d9::IDirect3DDevice9* device,
                                                  const D3DSURFACE_DESC* backBuffer,
                                                  void* userContext);
using LPDXUTCALLBACKD3D9DEVICELOST = void (*)(void* userContext);
using LPDXUTCALLBACKD3D9DEVICEDESTROYED = void (*)(void* userContext);
using LPDXUTCALLBACKFRAMEMOVE = void (*)(double time, float elapsedTime, void* userContext);
using LPDXUTCALLBACKD3D9FRAMERENDER = void (*)(d3d9::IDirect3DDevice9* device, double time,
                                               float elapsedTime, void* userContext);
using LPDXUTCALLBACKMSGPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                          bool* noFurtherProcessing, void* userContext);

void DXUTSetCallbackD3D9DeviceAcceptable(LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE cb,
                                         void* userContext = nullptr);
void DXUTSetCallbackDeviceChanging(LPDXUTCALLBACKMODIFYDEVICESETTINGS cb,
                                   void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceCreated(LPDXUTCALLBACKD3D9DEVICECREATED cb,
                                      void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceReset(LPDXUTCALLBACKD3D9DEVICERESET cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceLost(LPDXUTCALLBACKD3D9DEVICELOST cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceDestroyed(LPDXUTCALLBACKD3D9DEVICEDESTROYED cb,
                                        void* userContext = nullptr);
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9FrameRender(LPDXUTCALLBACKD3D9FRAMERENDER cb, void* userContext = nullptr);
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC cb, void* userContext = nullptr);

// What a present put in the window's buffer.
struct PresentShown {
    enum Kind { kWhole, kPart, kNothing };
    Kind kind = kWhole;
    std::vector<win32::RECT> windowRects;  // kPart: rows counted from the window's bottom
};

// ---- the device layer's hooks ----------------------------------------------------------------
// Each is optional and runs on the main thread with the GL context current (when there is one).
struct DeviceHooks {
    // Makes the device object after the context exists; null is allowed.
    std::function<d3d9::IDirect3DDevice9*(const DXUTDeviceSettings&)> create;
    // Brings the device back after a mode change or a loss; false makes the layer recreate it.
    std::function<bool(d3d9::IDirect3DDevice9*, const DXUTDeviceSettings&)> reset;
    std::function<void(d3d9::IDirect3DDevice9*)> destroy;
    // Capabilities the acceptability callback judges; null skips the question.
    std::function<d3d9::D3DCAPS9*(UINT adapter, D3DDEVTYPE type)> caps;
    std::function<d3d9::IDirect3D9*()> object;
    // Whether a multisample type can be given; without the hook only "none" can.
    std::function<bool(D3DMULTISAMPLE_TYPE)> supportsMultisample;
    // Runs before the buffers are swapped; D3DERR_DEVICELOST marks the device lost. With
    // partAllowed the window keeps what it shows between presents and can show parts of its
    // buffer: the hook then fills shown, and only that is shown (all of the buffer by default).
    std::function<HRESULT(d3d9::IDirect3DDevice9*, bool partAllowed, PresentShown* shown)> present;
};
void DXUTSetDeviceHooks(const DeviceHooks& hooks);

// ---- framework state the application's own loop and window code read and write --------------
struct DXUTState {
    bool initCalled = false;
    bool initialized = false;
    bool insideMainLoop = false;
    bool insideDeviceCallback = false;
    bool windowCreateCalled = false;
    bool windowCreated = false;  // a window is known to the framework (made here or recorded)
    bool windowCreatedHere = false;
    bool deviceCreateCalled = false;
    bool deviceCreated = false;
    bool deviceObjectsCreated = false;  // the created callback succeeded
    bool deviceObjectsReset = false;    // the reset callback succeeded
    int exitCode = 0;
    bool dialogBoxMode = false;
    bool handleAltEnter = true;
    bool handleEscape = true;
    bool handlePause = true;
    bool showCursorWhenFullScreen = false;
    bool clipCursorWhenFullScreen = true;
    bool allowShortcutKeysWhenFullscreen = false;
    bool allowShortcutKeysWhenWindowed = true;
    HWND hwndFocus = nullptr;
    HWND hwndDeviceFullScreen = nullptr;
    HWND hwndDeviceWindowed = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HMENU menu = nullptr;
    int forcedX = -1;  // -1: not forced
    int forcedY = -1;
    int overrideWidth = 0;  // 0: not forced
    int overrideHeight = 0;
    char windowTitle[256] = {};
    bool timePaused = false;
    bool renderingPaused = false;
};
DXUTState& GetDXUTState();

// ---- life cycle ------------------------------------------------------------------------------
HRESULT DXUTInit(bool parseCommandLine = true, bool showMsgBoxOnError = true,
                 const char* extraCommandLineParams = nullptr, bool threadSafe = false);
void DXUTSetHotkeyHandling(bool altEnterToToggleFullscreen, bool escapeToQuit,
                           bool pauseToToggleTimePause);
void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);
void DXUTSetShortcutKeySettings(bool allowWhenFullscreen, bool allowWhenWindowed);
// Registers the framework's window class and makes a 640x480 window (or the forced size).
HRESULT DXUTCreateWindow(const char* title = "Direct3D Window", HINSTANCE instance = nullptr,
                         HICON icon = nullptr, HMENU menu = nullptr, int x = win32::CW_USEDEFAULT,
                         int y = win32::CW_USEDEFAULT);
// The framework's window procedure: the message callback first, then the framework's hot keys.
LRESULT DXUTStaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
HRESULT DXUTCreateDevice(bool windowed = true, int width = 0, int height = 0);
// Creates the device, or changes it to the settings: a mode change on the same window runs
// lost then reset; failing validation leaves the current device untouched.
HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* settings, bool preserveInput = false,
                                     bool clipWindowToSingleAdapter = true);
HRESULT DXUTToggleFullScreen();
// One frame when the device can render: frame move, frame render, present. A lost device is
// reset first (lost callback, device reset, reset callback).
void DXUTRender3DEnvironment();
// Presents what was drawn into the back buffer now, whole, outside the frames above (a picture
// shown while a program starts); the next frames are presented whole too. False when there is
// no device to present, or it was lost.
bool DXUTPresentWhole();
HRESULT DXUTMainLoop(HACCEL accelerators = nullptr);
// Sends the window its close message, stores the exit code, releases the device (lost and
// destroyed callbacks) and the window the framework made.
void DXUTShutdown(int exitCode = 0);
int DXUTGetExitCode();
void DXUTPause(bool pauseTime, bool pauseRendering);

// Device loss. The raw flag, the setter the layer uses when it finds the device lost (an
// application may install its own, which must call DXUTSetDeviceLostFlag), and the test hook.
bool DXUTIsDeviceLost();
void DXUTSetDeviceLostFlag(bool lost);
using DeviceLostSetter = void (*)(bool lost);
void DXUTSetDeviceLostSetter(DeviceLostSetter setter);
// Marks the device lost as a failed present would; the next DXUTRender3DEnvironment restores it.
void DXUTSimulateDeviceLoss();
// How many presents showed only parts of the window, and how many showed nothing new.
int DXUTPartPresentCount();
int DXUTSkippedPresentCount();

// ---- queries ---------------------------------------------------------------------------------
HWND DXUTGetHWND();
HWND DXUTGetHWNDFocus();
d3d9::IDirect3DDevice9* DXUTGetD3D9Device();
d3d9::IDirect3D9* DXUTGetD3D9Object();
const D3DSURFACE_DESC* DXUTGetD3D9BackBufferSurfaceDesc();
D3DPRESENT_PARAMETERS DXUTGetD3D9PresentParameters();
DXUTDeviceSettings DXUTGetDeviceSettings();
bool DXUTIsWindowed();
bool DXUTIsRenderingPaused();
bool DXUTIsTimePaused();
double DXUTGetTime();
float DXUTGetElapsedTime();
HRESULT DXUTGetDesktopResolution(UINT adapter, UINT* width, UINT* height);
// One adapter shows the one monitor: ordinal 0.
HRESULT DXUTGetAdapterOrdinalFromMonitor(HMONITOR monitor, UINT* adapter);
bool DXUTHasGLContext();                            // a real context exists (not the null backend)
void DXUTGetDrawableSize(int* width, int* height);  // pixels of the window's default framebuffer

}  // namespace dxut
