// The renderer's device-side implementation: it owns the contact with the framework (initialises
// it, receives the device events, converts the cursor into game coordinates and shuts the
// framework down when destroyed).
#pragma once

#include <memory>
#include <vector>

#include "core/Rect.h"
#include "core/str.h"

namespace VR50 {

class TTexture;

// Device event codes, in the order of a device's life: created, reset, ready ... lost ...
// destroyed.
constexpr int kDeviceReady = 0;
constexpr int kDeviceReset = 1;
constexpr int kDeviceCreated = 2;
constexpr int kDeviceDestroyed = 3;
constexpr int kDeviceLost = 4;

class TRendererImpl {
public:
    static TRendererImpl* sInstance;

    TRendererImpl();
    ~TRendererImpl();
    TRendererImpl(const TRendererImpl&) = delete;
    TRendererImpl& operator=(const TRendererImpl&) = delete;

    void OnDeviceEvent(int code);
    int GetLastDeviceEvent() const { return lastDeviceEvent_; }
    // Every device event since construction, oldest first.
    const std::vector<int>& GetDeviceEvents() const { return deviceEvents_; }
    bool IsDeviceReady() const;

    // The cursor in game coordinates: the client position scaled from the window's client size
    // to the back buffer (a scaled full screen), less the display offset.
    TPoint GetCursorPosition() const;
    // Converts a client-area position the same way.
    TPoint ClientToGame(int clientX, int clientY) const;

    void SetTargetSize(int width, int height);
    void ResetStateCache() { ++stateCacheResets_; }
    int GetTargetWidth() const { return targetWidth_; }
    int GetTargetHeight() const { return targetHeight_; }

    // Resource statistics of the device ("collectdxspecs", "stopdxspecs", "dumpdxspecs").
    void SetResourceStatistics(bool on) { resourceStatistics_ = on; }
    bool IsCollectingResourceStatistics() const { return resourceStatistics_; }
    void DumpResourceStatistics() const;

    void ShowCursor(bool show);
    void SetCursorTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY);
    bool IsCursorShown() const { return cursorShown_; }

private:
    int lastDeviceEvent_ = 0;
    std::vector<int> deviceEvents_;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    int stateCacheResets_ = 0;
    bool cursorShown_ = true;
    bool resourceStatistics_ = false;
};

}  // namespace VR50
