// The platform object's implementation over the Windows-shaped layers: the application window and
// its message procedure, the event queue, folders, clock, cursor, clipboard, URL launch, display
// mode and the single-instance guard. One per process, built by the engine entry and deleted by
// the platform object. Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "core/anim/TaskList.h"
#include "core/base/Random.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "oslayer/win32/win32.h"
#include "platform/app/PlatformEvent.h"

namespace VR50 {

class TAssetManager;
class TStringTable;
class TTexture;
class TWindowManager;
class TSingleInstance;

class TPlatformData {
public:
    TPlatformData(win32::HINSTANCE instance, win32::HINSTANCE previous, const char* commandLine,
                  int show, bool allowMultiple);
    ~TPlatformData();
    TPlatformData(const TPlatformData&) = delete;
    TPlatformData& operator=(const TPlatformData&) = delete;

    // ---- events (queue, posting, dispatch) ----
    // modifiers -1: Shift and Control from the keyboard now; x, y kCurrentCursor: the cursor now.
    void PostEvent(int type, int code, int modifiers, int x, int y, bool queue);
    void PostKeyEvent(int vk, bool down, int modifiers, bool queue);
    void DispatchEvents();
    const std::deque<TPlatformEvent>& GetEventQueue() const { return events_; }
    void SetActive(bool active);
    bool IsActive() const { return active_; }
    void SetSuspended(bool suspended);
    bool IsSuspended() const { return deviceLostPause_; }

    // ---- window and display ----
    void CreateAppWindow(int width, int height, bool fullScreen, bool letterbox, int multisample);
    void GetDisplaySettings(int* width, int* height, bool* fullScreen, bool* letterbox,
                            int* multisample) const;
    bool IsFullScreen() const;
    [[nodiscard]] bool SetFullScreen(bool fullScreen);
    bool IsLetterbox() const { return letterbox_; }
    bool SetLetterbox(bool letterbox);
    bool WindowFitsOnDesktop() const;
    TPoint GetDisplayOffset() const;
    int GetBackBufferWidth() const { return backBufferWidth_; }
    int GetBackBufferHeight() const { return backBufferHeight_; }
    win32::HWND GetWindow() const { return window_; }
    // Client-area position -> game coordinates: back to back-buffer pixels by the mapping the
    // device presents with (d3d9::PresentArea), less the display offset. Positions on the bars
    // come out outside the game area.
    TPoint ClientToGame(int clientX, int clientY) const;
    // The cursor now, in game coordinates.
    TPoint GetCursorGamePosition() const;

    // ---- services ----
    void SetupDataFolders(const str& gameName);
    // Lines written before the log was opened (the folder set-up runs first), then forgotten.
    void FlushPendingLog();
    str GetUserDataFolder() const { return userDataFolder_; }
    str GetCommonDataFolder() const { return commonDataFolder_; }
    str GetDesktopFolder() const { return desktopFolder_; }
    str GetAssetsFolder() const { return assetsFolder_; }
    str GetProgramFolder() const { return programFolder_; }
    str GetStartupFolder() const { return startupFolder_; }
    unsigned GetTime() const;
    void ShowCursor(bool show);
    void SetCursor(const std::shared_ptr<TTexture>& texture, int hotX, int hotY);
    void ReapplyCursor();
    bool IsCursorVisible() const { return cursorVisible_; }
    bool SetClipboardText(const str& text);
    str GetClipboardText() const;
    void LaunchUrl(const str& url);
    bool HasFocus() const;
    void SetDialogBoxMode(bool on);
    bool GetTextScale(float* scale) const;
    bool IsDeviceReady() const;
    void PublishBuildTag();
    void OnOutOfVideoMemory() {}
    void OnSettingChanged(const str& key, const str& value);
    // The system specifications record ("specs" document) as text.
    str CollectSystemSpecs() const;
    // Answers a request from a second instance: the window comes to the front.
    void PollInstanceRequests();

    str GetGameName() const { return gameName_; }
    str GetVersion() const { return version_; }
    str GetInternalName() const { return internalName_; }

    // ---- owned objects ----
    TWindowManager* GetWindowManager() const { return windowManager_; }
    void ClearWindowManager() { windowManager_ = nullptr; }
    TAssetManager* GetAssetManager() const { return assetManager_; }
    void ClearAssetManager() { assetManager_ = nullptr; }
    // The process's game string table (GameStringTable), not owned: emptied when the data goes.
    TStringTable* GetStringTable() const { return stringTable_; }
    void ClearStringTable() { stringTable_ = nullptr; }
    TRandom& GetRandom() { return random_; }
    TTaskList& GetTaskList() { return taskList_; }

    // ---- fields the engine entry and the message procedure use ----
    TDrawCallback drawCallback = nullptr;
    TUpdateCallback updateCallback = nullptr;
    TEventCallback eventCallback = nullptr;
    TShutdownCallback shutdownCallback = nullptr;
    win32::HINSTANCE instance = nullptr;
    int show = 0;
    bool hosted = false;
    bool activeXTest = false;
    win32::HWND hostWindow = nullptr;
    float displayScale = 1.0f;
    float baseScale = 1.0f;
    bool hoverRequested = false;
    bool leaveTracking = false;
    unsigned highSurrogate = 0;
    int gameWidth = 0;
    int gameHeight = 0;

private:
    void UpdateSoundPause();

    bool cursorVisible_ = true;
    std::shared_ptr<TTexture> cursorTexture_;
    int cursorHotX_ = 0;
    int cursorHotY_ = 0;
    bool active_ = true;
    bool deviceLostPause_ = false;
    str assetsFolder_;
    str programFolder_;
    str exePath_;
    str userDataFolder_;
    str commonDataFolder_;
    str desktopFolder_;
    str systemFolder_;
    str startupFolder_;
    unsigned startTime_ = 0;
    TWindowManager* windowManager_ = nullptr;
    TAssetManager* assetManager_ = nullptr;
    TStringTable* stringTable_ = nullptr;
    TRandom random_;
    bool letterbox_ = false;
    int backBufferWidth_ = 0;
    int backBufferHeight_ = 0;
    int multisample_ = 0;
    TTaskList taskList_;
    std::deque<TPlatformEvent> events_;
    str gameName_;
    str version_;
    str internalName_;
    win32::HANDLE mutex_ = nullptr;
    win32::HWND window_ = nullptr;
    std::unique_ptr<TSingleInstance> instanceChannel_;
    bool timerPeriodRaised_ = false;
    std::vector<str> pendingLog_;
};

// The platform data of the running engine (null before the entry builds it).
TPlatformData* GetPlatformData();
void SetPlatformData(TPlatformData* data);

// Seeds the C random generator from the millisecond timer and builds the platform data.
TPlatformData* CreatePlatformData(win32::HINSTANCE instance, win32::HINSTANCE previous,
                                  const char* commandLine, int show, bool allowMultiple);

// The command line the engine entry keeps for later switch tests (never null).
const char* GetCommandLineText();
void SetCommandLineText(const char* commandLine);
bool HasPqSwitch();
// The instance identifier of an executable path: lower-cased, separators and ":" removed.
str MakeInstanceId(const str& exePath);
// The window class of the application window (instance identifier + "_WNDCLASS").
str GetWindowClassName();

// Sets "exepath", "programdir" and "startupdir" and makes the program folder current.
void SetupProgramPaths();
bool FitsOnDesktop(int width, int height);
str MachineId();
void Sleep(unsigned ms);

// The framework's window creation as the engine uses it (class from the instance identifier).
win32::HRESULT CreateFrameworkWindow(const char* title, win32::HINSTANCE instance,
                                     win32::HICON icon, win32::HMENU menu, int x, int y);
// The engine's message procedure and the framework callback that forwards to it.
win32::LRESULT PlatformWndProc(TPlatformData* data, win32::HWND hwnd, win32::UINT message,
                               win32::WPARAM wParam, win32::LPARAM lParam, bool* noFurther);
win32::LRESULT OnFrameworkMessage(win32::HWND hwnd, win32::UINT message, win32::WPARAM wParam,
                                  win32::LPARAM lParam, bool* noFurther, void* userContext);

}  // namespace VR50
