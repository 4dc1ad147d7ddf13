/*
 * Keeps the process-wide state behind the platform object and joins the window, the framework's
 * device and the game's event callback. The constructor reads its paths and names from the command
 * line and settings, so both must be stored before it runs, and it takes the single-instance lock.
 * CreateAppWindow makes the window once and asks for a device on each call; the game and back
 * buffer sizes it leaves behind then drive the pointer mapping. Input enters through PostEvent,
 * which calls the game's callback at once or queues the record for DispatchEvents.
 * SetupDataFolders replaces the provisional folders and collects log lines that FlushPendingLog
 * writes later.
 */
#include "platform/app/PlatformData.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Path.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/text/GlyphRaster.h"
#include "core/text/VectorFont.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/app/SingleInstance.h"
#include "platform/app/SystemSpecs.h"
#include "platform/render/Renderer.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

using namespace win32;

namespace {

TPlatformData* gPlatformData = nullptr;
// Switches such as -pq=, -wd= and -host= are looked up in this text as plain substrings, wherever
// they stand.
std::string gCommandLine;
// Empty until a TPlatformData is constructed; CreateFrameworkWindow falls back to a fixed class
// name in that case.
str gWindowClass;

// Takes off one separator at most: "/data/game/" gives "/data/game", "a//" gives "a/", and "/"
// alone gives an empty string.
str StripOneTrailingSeparator(const str& folder) {
    const int n = folder.ByteLength();
    if (n > 0 && (folder.c_str()[n - 1] == '/' || folder.c_str()[n - 1] == '\\')) {
        return str(folder.c_str(), n - 1);
    }
    return folder;
}

// A failed lookup comes back as an empty string, which SetupDataFolders takes as the sign to fall
// back to another folder.
str AppDataFolder(bool common, const str& gameName) {
    char buffer[4096];
    if (GetAppDataFolder(common, gameName.c_str(), buffer, sizeof(buffer)) != 0) return str();
    return str(buffer);
}

str DesktopFolderText() {
    char buffer[4096];
    if (VR50::GetDesktopFolder(buffer, sizeof(buffer)) != 0) return str();
    return str(buffer);
}

str CurrentFolder() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) return str();
    return str(buffer);
}

int KeyboardModifiers() {
    int mods = 0;
    // GetKeyState sets the top bit while a key is held, so a negative value means down.
    if (GetKeyState(VK_CONTROL) < 0) mods |= kModControl;
    if (GetKeyState(VK_SHIFT) < 0) mods |= kModShift;
    return mods;
}

bool IsWebUrl(const str& url) {
    std::string lower(url.View());
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

TPlatformData* GetPlatformData() {
    return gPlatformData;
}

void SetPlatformData(TPlatformData* data) {
    gPlatformData = data;
}

const char* GetCommandLineText() {
    return gCommandLine.c_str();
}

void SetCommandLineText(const char* commandLine) {
    gCommandLine = commandLine ? commandLine : "";
}

// The switch changes several answers at once: IsFullScreen reports false, HasFocus also accepts a
// parent window, and SetupDataFolders looks up the user's folders even when hosted.
bool HasPqSwitch() {
    return gCommandLine.find("-pq=") != std::string::npos;
}

// Drops the separators and colons and lowers the case, so that the path can serve inside a mutex
// name and a window class name: "/opt/Game/run" gives "optgamerun". Both names must come from the
// same id, since a second process looks for the first one by them.
str MakeInstanceId(const str& exePath) {
    std::string id;
    for (char c : exePath.View()) {
        if (c == '\\' || c == '/' || c == ':') continue;
        id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return str(std::string_view(id));
}

str GetWindowClassName() {
    return gWindowClass;
}

void Sleep(unsigned ms) {
    win32::Sleep(ms);
}

TPlatformData* CreatePlatformData(HINSTANCE instance, HINSTANCE previous, const char* commandLine,
                                  int show, bool allowMultiple) {
    // Gives a seed from 0 to 104728; a product too large for the type simply wraps. At 1000 ms,
    // 8627000 % 104729 is 39222. This seeds std::rand only: the generator behind TPlatform::Random
    // is seeded from GUIDs in the TPlatform constructor.
    const unsigned seed = (timeGetTime() * 8627u) % 104729u;
    std::srand(seed);
    return new TPlatformData(instance, previous, commandLine, show, allowMultiple);
}

TPlatformData::TPlatformData(HINSTANCE inst, HINSTANCE /*previous*/, const char* commandLine,
                             int showFlag, bool allowMultiple)
    : instance(inst), show(showFlag) {
    // Remembered because a raised timer period has to be paired with timeEndPeriod, which the
    // destructor calls only when this succeeded.
    if (timeBeginPeriod(1) == TIMERR_NOERROR) timerPeriodRaised_ = true;
    // Compares pointers, not text: a caller that passes the stored command line itself needs no
    // copy.
    if (commandLine != GetCommandLineText()) SetCommandLineText(commandLine);

    windowManager_ = new TWindowManager();
    assetManager_ = new TAssetManager();
    // Borrowed from the process, unlike the two managers above, so the destructor clears it and
    // does not delete it.
    stringTable_ = &GameStringTable();

    systemFolder_ = "/";
    programFolder_ = GetSetting("programdir", "");
    exePath_ = GetSetting("exepath", "");
    startupFolder_ = GetSetting("startupdir", "");

    const str id = MakeInstanceId(exePath_);
    const str mutexName = id + "_MUTEX";
    gWindowClass = id + "_WNDCLASS";

    // CreateMutex returns a usable handle even when the name already exists, and only the last
    // error tells the two cases apart. Clearing it first keeps a stale code from passing for a
    // running instance.
    SetLastError(0);
    if (!allowMultiple) {
        mutex_ = CreateMutex(nullptr, TRUE, mutexName.c_str());
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            // Said where whoever started this process sees it: it opens no log (the log file is
            // the running instance's, which logs the request to show itself).
            const str line = TypedFormat(
                str("%s is already running (another process holds its single-instance lock %s): "
                    "showing that one and ending"),
                exePath_, mutexName);
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            // The running instance's window: in this process when it is ours, else it is asked
            // through its request channel to come to the front itself.
            if (HWND other = FindWindow(gWindowClass.c_str(), nullptr)) {
                SetForegroundWindow(other);
                ShowWindow(other, SW_SHOWNORMAL);
            } else {
                (void)TSingleInstance::RequestShow(mutexName);
            }
            // Ends the process inside the constructor, so nothing below runs in a second instance
            // and no destructor cleans up after it.
            ExitProcess(0);
        }
        // Opened under the mutex name, the same name a second process hands to RequestShow. With
        // allowMultiple there is neither lock nor channel, and PollInstanceRequests does nothing.
        instanceChannel_ = std::make_unique<TSingleInstance>(mutexName);
    }

    // Joined without adding a separator, so the "programdir" setting has to end in one:
    // "/opt/game/" gives "/opt/game/assets/".
    assetsFolder_ = programFolder_ + "assets/";
    startTime_ = timeGetTime();
    // Provisional values until SetupDataFolders runs. A hosted run without -pq= keeps the user and
    // common folders, apart from a trailing separator.
    userDataFolder_ = programFolder_;
    commonDataFolder_ = programFolder_;
    desktopFolder_ = programFolder_;
    // An executable carries no version resource here: the build stamps the project version.
    version_ = VR50_BUILD_VERSION;
    internalName_ = GetSetting(kSettingInternalName, "VireoGame");
    gameName_ = GetSetting(kSettingGameName, "Vireo Application");
}

// The order matters: the window goes before its class, and the managers go before the fonts their
// windows may hold. TPlatform normally deletes the managers earlier and clears the pointers, which
// makes the deletes here harmless.
TPlatformData::~TPlatformData() {
    if (timerPeriodRaised_) timeEndPeriod(1);
    cursorTexture_.reset();
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
    instanceChannel_.reset();
    // The window may already have been destroyed through its own messages, so the handle is
    // checked before it is used.
    if (window_ && IsWindow(window_)) {
        KillTimer(window_, 0);
        DestroyWindow(window_);
    }
    window_ = nullptr;
    // A window class can be unregistered only once no window of it is left, hence after
    // DestroyWindow.
    if (gWindowClass.IsNotEmpty()) UnregisterClass(gWindowClass.c_str(), nullptr);
    events_.clear();
    // Objects the platform object did not release (it releases them in normal teardown).
    delete windowManager_;
    if (stringTable_) stringTable_->Clear();
    delete assetManager_;
    // Fonts go with the window, after every window that could still hold one; the rasteriser's
    // shape cache is keyed by them.
    ReleaseFonts();
    TLdMiniVecDraw::Destroy();
    // Leaves the global alone when another object has been registered in the meantime.
    if (gPlatformData == this) gPlatformData = nullptr;
}

// ---- events ----------------------------------------------------------------------------------

TPoint TPlatformData::ClientToGame(int clientX, int clientY) const {
    // Goes from window pixels to back buffer pixels, then takes off the offset at which the game's
    // area is centred. Without a window, or with an empty client area as when minimised, the
    // scaling step is skipped, which also avoids dividing by a zero size.
    int x = clientX;
    int y = clientY;
    RECT client;
    if (window_ && GetClientRect(window_, &client) && client.right > 0 && client.bottom > 0 &&
        backBufferWidth_ > 0 && backBufferHeight_ > 0) {
        // The window shows the back buffer as the device presents it (scaled, between bars when
        // the shapes differ); the pointer goes back through the same mapping.
        const POINT p = d3d9::WindowToBackBuffer(
            clientX, clientY, static_cast<UINT>(backBufferWidth_),
            static_cast<UINT>(backBufferHeight_), client.right, client.bottom);
        x = p.x;
        y = p.y;
    }
    // With a 1365 pixel wide back buffer and a 1024 pixel wide game the offset is 170, so back
    // buffer x 170 becomes game x 0. Points over the bars come out negative or beyond the game
    // size.
    const TPoint offset = GetDisplayOffset();
    return TPoint(x - offset.x, y - offset.y);
}

TPoint TPlatformData::GetCursorGamePosition() const {
    // The renderer's own position wins once a renderer exists; the system pointer is the fallback
    // and has to be mapped from screen to client to game coordinates.
    if (TRendererImpl::sInstance) return TRendererImpl::sInstance->GetCursorPosition();
    POINT p;
    GetCursorPos(&p);
    if (window_) ScreenToClient(window_, &p);
    return ClientToGame(p.x, p.y);
}

// Fills in what the caller leaves open when the event is posted, not when it is delivered: a
// queued record keeps the pointer position and the modifier keys of that moment.
void TPlatformData::PostEvent(int type, int code, int modifiers, int x, int y, bool queue) {
    TPlatformEvent e;
    e.type = type;
    e.code = code;
    // Both coordinates must hold the marker; if just one does, the pair is taken literally.
    if (x == kCurrentCursor && y == kCurrentCursor) {
        const TPoint p = GetCursorGamePosition();
        e.x = p.x;
        e.y = p.y;
    } else {
        e.x = x;
        e.y = y;
    }
    e.modifiers = modifiers == -1 ? KeyboardModifiers() : modifiers;
    if (queue) {
        events_.push_back(e);
        return;
    }
    // On this direct path a false answer from the callback ends the program through the quit
    // message. DispatchEvents ignores the answer for queued records.
    if (!CallEventHandler(eventCallback, e)) PostQuitMessage(0);
}

void TPlatformData::PostKeyEvent(int vk, bool down, int modifiers, bool queue) {
    PostEvent(down ? kEventKeyDown : kEventKeyUp, KeyCodeFromVirtualKey(vk), modifiers,
              kCurrentCursor, kCurrentCursor, queue);
}

// Runs until the queue is empty, so events that a callback queues are delivered in the same call.
// A callback that queues a new event each time would keep this loop from ending.
void TPlatformData::DispatchEvents() {
    bool activated = false;
    while (!events_.empty()) {
        // Taken off first: a callback that dispatches again must not see the record twice.
        TPlatformEvent e = events_.front();
        events_.pop_front();
        (void)CallEventHandler(eventCallback, e);
        if (e.type == kEventActivate && e.code != 0) activated = true;
    }
    // Done after the loop, so several activations in one batch cause a single repaint. Only dialog
    // box mode needs it.
    if (activated && dxut::GetDXUTState().dialogBoxMode && window_) {
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

// Ignored before the platform object exists and when nothing changes. The sound reacts at once,
// while the game hears of the change at the next DispatchEvents.
void TPlatformData::SetActive(bool active) {
    if (!TPlatform::Get() || active == active_) return;
    PostEvent(kEventActivate, active ? 1 : 0, -1, kCurrentCursor, kCurrentCursor, true);
    active_ = active;
    UpdateSoundPause();
}

// A separate reason for silence from losing activation. Keeping two flags means that regaining the
// device does not restart the sound of an inactive window, and the reverse.
void TPlatformData::SetSuspended(bool suspended) {
    if (suspended == deviceLostPause_) return;
    deviceLostPause_ = suspended;
    UpdateSoundPause();
}

void TPlatformData::UpdateSoundPause() {
    if (TSoundManager* sound = TSoundManager::Instance()) {
        sound->SetPaused(!(active_ && !deviceLostPause_));
    }
}

// ---- window and display ----------------------------------------------------------------------

bool FitsOnDesktop(int width, int height) {
    // Subtracts the window's borders on both sides and the caption from the desktop. With edges of
    // 2, frames of 4 and a caption of 20, a 1920x1080 desktop leaves 1908x1048. The comparison is
    // strict, so a game exactly 1908 wide does not fit. An unknown desktop size counts as not
    // fitting, which makes CreateAppWindow choose full screen.
    UINT dw = 0;
    UINT dh = 0;
    if (FAILED(dxut::DXUTGetDesktopResolution(0, &dw, &dh))) return false;
    dw -= 2u * static_cast<UINT>(GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXSIZEFRAME));
    dh -= 2u * static_cast<UINT>(GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYSIZEFRAME)) +
          static_cast<UINT>(GetSystemMetrics(SM_CYCAPTION));
    return dw > static_cast<UINT>(width) && dh > static_cast<UINT>(height);
}

bool TPlatformData::WindowFitsOnDesktop() const {
    return FitsOnDesktop(gameWidth, gameHeight);
}

// Registers the class and creates the one window that the framework uses for everything. A
// repeated call returns S_OK and keeps the existing window; a call from inside a device callback
// is refused with E_FAIL.
HRESULT CreateFrameworkWindow(const char* title, HINSTANCE instance, HICON icon, HMENU menu, int x,
                              int y) {
    dxut::DXUTState& s = dxut::GetDXUTState();
    if (s.insideDeviceCallback) return E_FAIL;
    s.windowCreateCalled = true;
    if (!s.initialized) {
        const HRESULT hr = dxut::DXUTInit(false, false, nullptr, true);
        if (FAILED(hr)) return hr;
    }
    if (s.hwndFocus) return S_OK;
    if (!instance) instance = GetModuleHandle(nullptr);
    WNDCLASSEX wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = dxut::DXUTStaticWndProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetStockObject(BLACK_BRUSH);
    // Must stay alive until CreateWindowEx has returned, because the class record and that call
    // use its characters directly.
    const str className =
        GetWindowClassName().IsNotEmpty() ? GetWindowClassName() : str("vireo_WNDCLASS");
    wc.lpszClassName = className.c_str();
    // A class left from an earlier registration in this process is as good as a new one, so that
    // error is let through.
    if (!RegisterClassEx(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    if (s.forcedX >= 0) x = s.forcedX;
    if (s.forcedY >= 0) y = s.forcedY;
    // Only a starting size for the window: CreateAppWindow asks for the real back buffer size
    // right after this.
    const int width = s.overrideWidth > 0 ? s.overrideWidth : 640;
    const int height = s.overrideHeight > 0 ? s.overrideHeight : 480;
    RECT rc{0, 0, width, height};
    // Grows the client rectangle to the outer one. The left and top edges usually become negative,
    // so the outer size is right minus left and bottom minus top, not right and bottom alone.
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, menu != nullptr);
    std::strncpy(s.windowTitle, title ? title : "", sizeof(s.windowTitle) - 1);
    // strncpy writes no terminator when the title fills the buffer.
    s.windowTitle[sizeof(s.windowTitle) - 1] = '\0';
    // The overlapped window without the maximise box: the game size is fixed.
    HWND hwnd =
        CreateWindowEx(0, className.c_str(), s.windowTitle, 0x00CE0000, x, y, rc.right - rc.left,
                       rc.bottom - rc.top, nullptr, menu, instance, nullptr);
    if (!hwnd) return HRESULT_FROM_WIN32(GetLastError());
    s.instance = instance;
    s.icon = icon;
    s.menu = menu;
    s.windowCreated = true;
    // One window serves as focus window and as device window in both modes, so a switch of mode
    // needs no new window.
    s.hwndFocus = s.hwndDeviceFullScreen = s.hwndDeviceWindowed = hwnd;
    return S_OK;
}

void TPlatformData::CreateAppWindow(int width, int height, bool fullScreen, bool letterbox,
                                    int multisample) {
    // A window larger than the desktop is not attempted; the request turns into full screen here,
    // and SetFullScreen tests the size beforehand for this reason.
    if (!fullScreen && !FitsOnDesktop(width, height)) fullScreen = true;
    gameWidth = width;
    gameHeight = height;
    // Equal to the game size unless the letterbox step below enlarges one side.
    backBufferWidth_ = width;
    backBufferHeight_ = height;
    letterbox_ = letterbox;

    dxut::DXUTDeviceSettings ds = dxut::DXUTGetDeviceSettings();
    UINT adapter = ds.d3d9.AdapterOrdinal;
    if (window_) {
        (void)dxut::DXUTGetAdapterOrdinalFromMonitor(
            MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &adapter);
    }
    if (fullScreen && letterbox) {
        UINT dw = 0;
        UINT dh = 0;
        if (SUCCEEDED(dxut::DXUTGetDesktopResolution(adapter, &dw, &dh)) && dw > 0 && dh > 0 &&
            height > 0) {
            // Compares the shapes as width over height; differences up to 0.05 are left to
            // scaling. A 1024x768 game on 1920x1080 gives 1.78 - 1.33 = 0.44, so the back buffer
            // becomes 1920 * 768 / 1080 = 1365 wide and bars stand left and right. A 1280x720 game
            // on 1280x1024 gives -0.53 and a height of 1024, with bars above and below.
            const float d = static_cast<float>(dw) / static_cast<float>(dh) -
                            static_cast<float>(width) / static_cast<float>(height);
            if (d > 0.05f) {
                backBufferWidth_ = static_cast<int>(dw * static_cast<UINT>(height) / dh);
            } else if (d < -0.05f) {
                backBufferHeight_ = static_cast<int>(dh * static_cast<UINT>(width) / dw);
            }
        }
    }

    // The first window and device are a large part of a start: their steps are logged.
    const bool first = !window_;
    auto stepStart = std::chrono::steady_clock::now();
    // Holds stepStart by reference and moves it on, so each line reports the time since the
    // previous step, not since the start.
    const auto logStep = [first, &stepStart](const char* name) {
        if (!first) return;
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::duration<double, std::milli> took = now - stepStart;
        stepStart = now;
        WriteLogLine(str::Format("start-up: %s %.1f ms", name, took.count()));
    };
    if (!window_) {
        const str title = GetSetting(kSettingWindowTitle, "Vireo Application");
        const HRESULT hr = CreateFrameworkWindow(title.c_str(), instance, LoadIcon(instance, 99),
                                                 nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
        if (FAILED(hr)) {
            LogError(__func__, "the application window cannot be created (0x%x)",
                     static_cast<unsigned>(hr));
            PostQuitMessage(-1);
        }
        window_ = dxut::DXUTGetHWNDFocus();
        // DirectSound wants its cooperative level set against a window, so this has to wait until
        // the window exists.
        if (dsound::IDirectSound8* sound = GetDirectSound()) {
            const HRESULT level = sound->SetCooperativeLevel(window_, dsound::DSSCL_PRIORITY);
            if (FAILED(level)) {
                if (level == static_cast<HRESULT>(0x8876017Cu) && TPlatform::Get()) {
                    TPlatform::Get()->OnOutOfVideoMemory();
                }
                LogDxError(level, "platformdata", __LINE__);
                return;
            }
        }
        // The window with the GL library and its driver (the visual is chosen there).
        logStep("driver");
    }

    // The renderer is given the game size, not the back buffer size, both before the device is
    // made and again afterwards.
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->SetTargetSize(width, height);

    ds.d3d9.AdapterOrdinal = adapter;
    dxut::D3DPRESENT_PARAMETERS& pp = ds.d3d9.pp;
    pp.BackBufferWidth = static_cast<UINT>(backBufferWidth_);
    pp.BackBufferHeight = static_cast<UINT>(backBufferHeight_);
    pp.BackBufferCount = 1;
    pp.SwapEffect = dxut::D3DSWAPEFFECT_DISCARD;
    pp.Windowed = fullScreen ? 0 : 1;
    // Full screen waits for the vertical retrace; a window does so only when the setting asks for
    // it.
    pp.PresentationInterval = fullScreen || IsSettingOn(kSettingVsyncWinMode)
                                  ? dxut::D3DPRESENT_INTERVAL_ONE
                                  : dxut::D3DPRESENT_INTERVAL_IMMEDIATE;
    // Keeps the sample counts 2, 4 and 6 and turns anything else into 0, no multisampling.
    auto typeFor = [](int level) { return level == 2 || level == 4 || level == 6 ? level : 0; };
    int level = multisample;
    // Steps down by two until the device is created with the sample count asked for. If 6 and 4
    // are not granted but 2 is, the requests are 6, 4, 2. An odd level such as 3 asks for 0
    // samples and steps through 1 to -1. At zero or below the loop ends whatever the result, so it
    // cannot run on.
    for (;;) {
        pp.MultiSampleType = typeFor(level);
        const HRESULT hr = dxut::DXUTCreateDeviceFromSettings(&ds);
        const dxut::D3DPRESENT_PARAMETERS used = dxut::DXUTGetD3D9PresentParameters();
        if ((FAILED(hr) || used.MultiSampleType != level) && level > 0) {
            level -= 2;
            continue;
        }
        if (FAILED(hr)) {
            LogError(__func__, "the device cannot be created (0x%x)", static_cast<unsigned>(hr));
        }
        break;
    }
    // Read back from the device, since it may have settled for less than the caller wanted.
    multisample_ = typeFor(dxut::DXUTGetD3D9PresentParameters().MultiSampleType);

    if (TRendererImpl::sInstance) {
        TRendererImpl::sInstance->ResetStateCache();
        TRendererImpl::sInstance->SetTargetSize(width, height);
    }
    const dxut::D3DSURFACE_DESC* bb = dxut::DXUTGetD3D9BackBufferSurfaceDesc();
    // The surface the device really made replaces the computed size; ClientToGame and
    // GetDisplayOffset would otherwise work with the wrong one.
    if (bb && bb->Width > 0 && bb->Height > 0) {
        backBufferWidth_ = static_cast<int>(bb->Width);
        backBufferHeight_ = static_cast<int>(bb->Height);
    }
    // Ticks every 250 ms. Setting timer 0 again on the same window replaces it, so repeated mode
    // changes do not pile up timers. The main loop counts these messages to draw a frame even when
    // the queue never empties.
    if (window_) SetTimer(window_, 0, 250, nullptr);
    logStep("context");
}

void TPlatformData::GetDisplaySettings(int* width, int* height, bool* fullScreen, bool* letterbox,
                                       int* multisample) const {
    // Each output pointer may be null, so a caller can ask for just the values it needs.
    if (width) *width = gameWidth;
    if (height) *height = gameHeight;
    if (fullScreen) *fullScreen = IsFullScreen();
    if (letterbox) *letterbox = letterbox_;
    if (multisample) {
        const int type = dxut::DXUTGetD3D9PresentParameters().MultiSampleType;
        *multisample = type == 2 || type == 4 || type == 6 ? type : 0;
    }
}

bool TPlatformData::IsFullScreen() const {
    if (HasPqSwitch()) return false;
    // Before a device exists the framework's windowed state says nothing about the display, so the
    // answer is false.
    return dxut::GetDXUTState().deviceCreated && !dxut::DXUTIsWindowed();
}

// Returns false only when the game does not fit on the desktop as a window. The letterbox choice
// is kept, but both calls below ask for no multisampling.
bool TPlatformData::SetFullScreen(bool fullScreen) {
    if (fullScreen == IsFullScreen()) return true;
    if (!fullScreen) {
        if (!FitsOnDesktop(gameWidth, gameHeight)) return false;
        backBufferWidth_ = gameWidth;
        backBufferHeight_ = gameHeight;
    }
    // Goes through the platform object when there is one, because its SetDisplayMode also updates
    // the renderer's options, clip rectangle and text drawing.
    if (TPlatform* platform = TPlatform::Get()) {
        platform->SetDisplayMode(gameWidth, gameHeight, fullScreen, letterbox_, 0);
    } else {
        CreateAppWindow(gameWidth, gameHeight, fullScreen, letterbox_, 0);
    }
    return true;
}

bool TPlatformData::SetLetterbox(bool letterbox) {
    // In a window the choice is only stored and takes effect at the next switch to full screen; in
    // full screen the device is set up again at once.
    letterbox_ = letterbox;
    if (IsFullScreen()) {
        if (TPlatform* platform = TPlatform::Get()) {
            platform->SetDisplayMode(gameWidth, gameHeight, true, letterbox, 0);
        } else {
            CreateAppWindow(gameWidth, gameHeight, true, letterbox, 0);
        }
    }
    return true;
}

TPoint TPlatformData::GetDisplayOffset() const {
    // Half the surplus on each side: (1365 - 1024) / 2 is 170. A back buffer smaller than the game
    // in either direction gives no offset at all.
    const int x = (backBufferWidth_ - gameWidth) / 2;
    const int y = (backBufferHeight_ - gameHeight) / 2;
    if (x < 0 || y < 0) return TPoint(0, 0);
    return TPoint(x, y);
}

// ---- folders, clock, cursor, clipboard, URLs --------------------------------------------------

void TPlatformData::SetupDataFolders(const str& gameName) {
    // A hosted run without -pq= keeps the folders it already has. Otherwise the user folder is the
    // fallback for the other two, so it has to be looked up first.
    if (!hosted || HasPqSwitch()) {
        userDataFolder_ = AppDataFolder(false, gameName);
        commonDataFolder_ = AppDataFolder(true, gameName);
        desktopFolder_ = DesktopFolderText();
        if (commonDataFolder_.IsEmpty()) commonDataFolder_ = userDataFolder_;
        if (desktopFolder_.IsEmpty()) desktopFolder_ = userDataFolder_;
    }
    userDataFolder_ = StripOneTrailingSeparator(userDataFolder_);
    commonDataFolder_ = StripOneTrailingSeparator(commonDataFolder_);

    const std::string& line = gCommandLine;
    // Takes the text after the switch up to the closing quote or, unquoted, up to the first blank:
    // -wd="/opt/my game" -x gives /opt/my game. Without a closing quote the rest of the line is
    // the folder.
    const size_t wd = line.find("-wd=");
    if (wd != std::string::npos) {
        std::string folder = line.substr(wd + 4);
        if (!folder.empty() && folder.front() == '"') {
            folder.erase(0, 1);
            const size_t quote = folder.find('"');
            if (quote != std::string::npos) folder.resize(quote);
        } else {
            const size_t blank = folder.find_first_of(" \t");
            if (blank != std::string::npos) folder.resize(blank);
        }
        // Kept back instead of written, so that this can run before the log is ready;
        // FlushPendingLog writes the lines in the same order.
        pendingLog_.push_back(
            TypedFormat(str("Switching current directory to: %s"), str(folder.c_str())));
        if (::chdir(folder.c_str()) != 0) {
            pendingLog_.push_back(TypedFormat(
                str("Warning: cannot switch the current directory to '%s'"), str(folder.c_str())));
        } else {
            // The working folder given on the command line holds the assets.
            assetsFolder_ = StripOneTrailingSeparator(CurrentFolder()) + "/assets/";
        }
    }
    // Comes after the -wd= step so that its folder counts. The separator is stripped only for this
    // call; the member and the "workingdir" setting keep theirs.
    SetAssetsFolder(StripOneTrailingSeparator(assetsFolder_));

    SetSetting("userdata", userDataFolder_);
    SetSetting("commondata", commonDataFolder_);
    SetSetting("workingdir", assetsFolder_);
}

void TPlatformData::FlushPendingLog() {
    for (const str& line : pendingLog_) WriteLogLine(line);
    pendingLog_.clear();
}

unsigned TPlatformData::GetTime() const {
    // Unsigned subtraction stays right when the millisecond counter wraps: a start at 0xFFFFFFF0
    // and a present value of 0x10 give 32 ms.
    return timeGetTime() - startTime_ - GetPortalPausedTime();
}

void TPlatformData::ShowCursor(bool showIt) {
    if (showIt == cursorVisible_) return;
    // Remembered even without a renderer, so that ReapplyCursor can pass it on later.
    cursorVisible_ = showIt;
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->ShowCursor(showIt);
}

void TPlatformData::SetCursor(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) {
    cursorTexture_ = texture;
    cursorHotX_ = hotX;
    cursorHotY_ = hotY;
    ReapplyCursor();
}

// Brings the renderer in line with the stored cursor. A texture set before there is a renderer
// stays stored and takes effect when this runs again.
void TPlatformData::ReapplyCursor() {
    if (!cursorTexture_) {
        win32::SetCursor(LoadCursor(nullptr, IDC_ARROW));
    } else if (TRendererImpl::sInstance) {
        TRendererImpl::sInstance->SetCursorTexture(cursorTexture_, cursorHotX_, cursorHotY_);
        // Windows puts the class cursor back whenever the pointer moves, which would cover the
        // texture; a null class cursor stops that.
        if (window_) SetClassLongPtr(window_, GCLP_HCURSOR, 0);
    }
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->ShowCursor(cursorVisible_);
}

bool TPlatformData::SetClipboardText(const str& text) {
    if (!OpenClipboard(window_)) return false;
    EmptyClipboard();
    // One more byte for the terminator, which CF_TEXT requires.
    const size_t bytes = static_cast<size_t>(text.ByteLength()) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) {
        CloseClipboard();
        return false;
    }
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, text.c_str(), bytes);
        GlobalUnlock(memory);
    }
    const bool ok = SetClipboardData(CF_TEXT, AsHandle(memory)) != nullptr;
    // After a successful SetClipboardData the system owns the block, and freeing it here would
    // pull it from under the clipboard. Only a refused block is still ours.
    if (!ok) GlobalFree(memory);
    CloseClipboard();
    return ok;
}

str TPlatformData::GetClipboardText() const {
    if (!OpenClipboard(window_)) return str();
    str result;
    // Unicode is preferred, since plain CF_TEXT may have lost characters.
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            HGLOBAL g = AsGlobal(h);
            // The size is in bytes and a unit takes two. The block can be longer than its text, so
            // the copy is bounded by the size and the conversion then stops at the first zero.
            const size_t units = GlobalSize(g) / 2;
            if (const auto* p = static_cast<const char16_t*>(GlobalLock(g))) {
                std::u16string wide(p, units);
                result = WideToUtf8(wide.c_str());
                GlobalUnlock(g);
            }
        }
    } else if (IsClipboardFormatAvailable(CF_TEXT)) {
        if (HANDLE h = GetClipboardData(CF_TEXT)) {
            HGLOBAL g = AsGlobal(h);
            const size_t bytes = GlobalSize(g);
            if (const auto* p = static_cast<const char*>(GlobalLock(g))) {
                // The length is bounded by the block, so text without a terminator does not cause
                // a read past its end.
                result = str(std::string(p, strnlen(p, bytes)).c_str());
                GlobalUnlock(g);
            }
        }
    }
    CloseClipboard();
    return result;
}

void TPlatformData::LaunchUrl(const str& url) {
    // Checked first because ShellExecute with "open" would also start programs and documents.
    if (!IsWebUrl(url)) {
        LogWarning("only http and https links are opened");
        return;
    }
    if (hosted && gCommandLine.find("-host=") != std::string::npos) {
        // The browser named on the command line is not started: a command line must not choose
        // a program to run. The desktop's handler opens the link instead.
        LogWarning("-host= is ignored; the link opens in the desktop's browser");
    }
    (void)ShellExecute(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool TPlatformData::HasFocus() const {
    if (!window_) return false;
    HWND foreground = GetForegroundWindow();
    if (!HasPqSwitch()) return foreground == window_;
    // With this switch the window may sit inside another one, so focus on one of its ancestors
    // counts as well.
    for (HWND h = window_; h; h = GetParent(h)) {
        if (h == foreground) return true;
    }
    return false;
}

void TPlatformData::SetDialogBoxMode(bool on) {
    // Stored before the device is looked up: DispatchEvents reads this flag even when no device
    // exists yet.
    dxut::GetDXUTState().dialogBoxMode = on;
    d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
    if (!device) return;
    const HRESULT hr = device->SetDialogBoxMode(on ? TRUE : FALSE);
    if (SUCCEEDED(hr)) return;
    // No draw block is open here to end and retry outside of: the failure is final.
    WriteLogLine(str::Format("pd3dDevice->SetDialogBoxMode(%d) failed", on ? 1 : 0));
    if (hr == static_cast<HRESULT>(0x8876017Cu) && TPlatform::Get()) {
        TPlatform::Get()->OnOutOfVideoMemory();
    }
    LogDxError(hr, "platformdata", __LINE__);
}

// The scale is written in either case; the return value tells whether the game is hosted, not
// whether the scale was set.
bool TPlatformData::GetTextScale(float* scale) const {
    if (scale) *scale = displayScale;
    return hosted;
}

bool TPlatformData::IsDeviceReady() const {
    return TRendererImpl::sInstance && TRendererImpl::sInstance->IsDeviceReady();
}

void TPlatformData::PublishBuildTag() {
    SetSetting(kSettingBuildTag, internalName_);
}

// Acts on a few keys as commands and ignores the rest. The last three need a renderer and are
// dropped without one.
void TPlatformData::OnSettingChanged(const str& key, const str& value) {
    if (key == "memorymax") {
        const str notice = TypedFormat(str("__MEMORYMAX__=%d"), value.ToInt());
        OpenLogFile(notice.c_str());
    } else if (key == "viewportscale") {
        displayScale = value.ToFloat();
    } else if (key == "collectspecs") {
        // Written in-process into the folder the value names; no diagnostics program runs.
        (void)CollectDxDiag(value);
    } else if (key == "getspecs") {
        // The answer is itself a setting, but "specs" matches no branch here, so storing it cannot
        // start another collection.
        SetSetting("specs", CollectSystemSpecs());
    } else if (TRendererImpl* renderer = TRendererImpl::sInstance) {
        if (key == "collectdxspecs") renderer->SetResourceStatistics(true);
        if (key == "stopdxspecs") renderer->SetResourceStatistics(false);
        if (key == "dumpdxspecs") renderer->DumpResourceStatistics();
    }
}

str TPlatformData::CollectSystemSpecs() const {
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    if (!d3d) return BuildSystemSpecs(nullptr);
    d3d9::D3DCAPS9 caps;
    const HRESULT hr = d3d->GetDeviceCaps(0, d3d9::D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr)) {
        if (hr == static_cast<HRESULT>(0x8876017Cu) && TPlatform::Get()) {
            TPlatform::Get()->OnOutOfVideoMemory();
        }
        LogDxError(hr, "platformdata", __LINE__);
        // A failed query leaves the contents in doubt, so the report is built from a fresh record
        // instead of being given up.
        caps = d3d9::D3DCAPS9();
    }
    TSpecsDeviceCaps record;
    record.maxTextureWidth = caps.MaxTextureWidth;
    record.maxTextureHeight = caps.MaxTextureHeight;
    record.pixelShaderVersion = caps.PixelShaderVersion;
    record.vertexShaderVersion = caps.VertexShaderVersion;
    record.maxSimultaneousTextures = caps.MaxSimultaneousTextures;
    record.maxPrimitiveCount = caps.MaxPrimitiveCount;
    record.stretchRectFilterCaps = caps.StretchRectFilterCaps;
    record.textureAddressCaps = caps.TextureAddressCaps;
    record.primitiveMiscCaps = caps.PrimitiveMiscCaps;
    record.rasterCaps = caps.RasterCaps;
    record.devCaps = caps.DevCaps;
    record.fvfCaps = caps.FVFCaps;
    // The record holds copies of the values, so the interface can go before the report is built.
    d3d->Release();
    return BuildSystemSpecs(&record);
}

void TPlatformData::PollInstanceRequests() {
    // Taking the requests also uses them up, so several starts since the last poll raise the
    // window once.
    if (!instanceChannel_ || instanceChannel_->TakeRequests() == 0) return;
    WriteLogLine("Another instance was started: bringing the window to the front");
    if (!window_) return;
    // A minimised window needs SW_RESTORE to get its former size and place back.
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOWNORMAL);
    SetForegroundWindow(window_);
}

// ---- message procedure -----------------------------------------------------------------------

LRESULT OnFrameworkMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* noFurther,
                           void* userContext) {
    // The user context registered with the framework must be the TPlatformData object, since the
    // cast checks nothing.
    return PlatformWndProc(static_cast<TPlatformData*>(userContext), hwnd, message, wParam, lParam,
                           noFurther);
}

}  // namespace VR50
