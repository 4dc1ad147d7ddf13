// The loading bar (window type "Loading"): a plain bar whose width follows the window script's
// asset loading, redrawn every 10 ms. When a probe of the progress sees the load done (exactly
// 1.0), or the window is installed with the load already past 0.75, it queues the script's
// CloseWindow once; the screen's pictures and texts come from its Lua description.
//
// Main thread only.
#pragma once

#include "core/base/Rect.h"
#include "game/screen/GameWindowIdentity.h"

class TLoading : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TLoading, VR50::TWindow)

public:
    static constexpr int kTimerMs = 10;
    static constexpr const char* kCloseCommand =
        "gCommandQueue[ #gCommandQueue+1 ]=function() CloseWindow() ; end;";

    bool OnAttach() override;
    void Init(VR50::TWindowStyle& style) override;
    void Draw() override;
    bool OnTimer() override;

    float GetProgress();
    const VR50::TRect& getBar() const { return bar_; }

private:
    void QueueClose();

    VR50::TRect bar_;
    bool closeQueued_ = false;
};
