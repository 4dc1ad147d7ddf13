// The engine's one platform object: time, random numbers, display mode, focus, cursor, clipboard,
// URL launch, quit, the per-frame and device-reset task lists, and the window manager, asset
// manager and string table that its platform data owns. Main thread only.
#pragma once

#include <memory>

#include "core/anim/TaskList.h"
#include "core/base/str.h"

namespace VR50 {

class TAssetManager;
class TPlatformData;
class TStringTable;
class TTask;
class TTexture;
class TWindowManager;

class TPlatform {
public:
    // Completes start-up over the platform data, which it owns from now on.
    explicit TPlatform(TPlatformData* data);
    ~TPlatform();
    TPlatform(const TPlatform&) = delete;
    TPlatform& operator=(const TPlatform&) = delete;

    // Null before the constructor has started and after the destructor.
    static TPlatform* Get();

    int GetTimer() const;
    void Sleep(int ms) const;
    unsigned Random();
    int RandRange(int low, int high);
    float RandFloat();
    bool HasFocus() const;
    bool IsFullScreen() const;
    [[nodiscard]] bool SetFullScreen(bool fullScreen);
    bool SetLetterbox(bool letterbox);
    bool IsLetterbox() const;
    void GetDisplayMode(int* width, int* height, bool* fullScreen, bool* letterbox,
                        int* multisample) const;
    void SetDisplayMode(int width, int height, bool fullScreen, bool letterbox, int multisample);
    bool IsDeviceAvailable() const;
    // Shows the picture on the window at once, before the first frame the main loop draws: drawn
    // from the top left over the game's area, presented whole. For a start whose first frame
    // is still a while away; false when there is no device to show it on.
    bool ShowPicture(const std::shared_ptr<TTexture>& picture);
    void ShowCursor(bool show);
    void SetCursor(const std::shared_ptr<TTexture>& texture, int hotX, int hotY);
    [[nodiscard]] bool SetClipboardText(const str& text);
    str GetClipboardText() const;
    void LaunchUrl(const str& url);
    void PostQuit(int exitCode);
    void OnOutOfVideoMemory();
    void SetDialogBoxMode(bool on);

    TWindowManager* GetWindowManager() const;
    TAssetManager* GetAssetManager() const;
    TStringTable* GetStringTable() const;
    TTaskList* GetTaskList() const;
    // The per-frame list owns the task from now on.
    void AddTask(TTask* task);
    bool RemoveTask(TTask* task);
    // Tasks run once after every device reset, never by the per-frame list.
    void AddDeviceResetTask(TTask* task);
    TTaskList& GetDeviceResetTaskList() { return deviceResetTasks_; }

    TPlatformData* GetData() const { return data_; }

private:
    TPlatformData* data_ = nullptr;
    TTaskList deviceResetTasks_;
};

// Registers the built-in cursor picture "__systemcursor__.png" unless such a file exists.
void RegisterSystemCursorImage();

}  // namespace VR50
