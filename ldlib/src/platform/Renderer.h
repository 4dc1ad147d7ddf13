// The renderer as the platform uses it. TRendererImpl owns the contact with the framework: it
// initialises it (no command-line parsing; Alt+Enter unless "nooshotkey", Escape not quitting,
// Pause toggling the time pause), receives the device events, converts the cursor into game
// coordinates and shuts the framework down when destroyed. TRenderer is the facade the platform
// object creates and destroys.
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

class TRenderer {
public:
    // The renderer singleton; Create makes it (and its implementation) when missing.
    static TRenderer* Instance();
    static TRenderer* Create();
    static void Destroy();

    ~TRenderer();
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    TRendererImpl* GetImpl() const { return impl_.get(); }

    // Start-up options ("initcache", "width", "height").
    void SetOption(const str& key, const str& value);
    str GetOption(const str& key) const;
    void PushViewport() { ++viewportDepth_; }
    int GetViewportDepth() const { return viewportDepth_; }
    // Pops the top clipping rectangle and pushes this one.
    void ReplaceTopClipRect(const TRect& rect) { clip_ = rect; }
    TRect GetClipRect() const { return clip_; }
    void ToggleStatistics() { statistics_ = !statistics_; }
    bool IsStatisticsShown() const { return statistics_; }

private:
    TRenderer();

    std::unique_ptr<TRendererImpl> impl_;
    std::vector<std::pair<str, str>> options_;
    int viewportDepth_ = 0;
    TRect clip_;
    bool statistics_ = false;
};

}  // namespace VR50
