// The window through which the game's entity world lives in the window tree: a per-pass timer
// hands the "default" game logic the elapsed time of the window's timer clock, and the draw slot
// draws that logic's tree inside a 2D block. The game window and the game's dialog windows derive
// from it. It answers TWindow's class name and kind test (no identity of its own).
//
// One logic update per frame: whichever game window's timer runs first in a frame updates the
// logic; the others only take their clock reading. The update callback starts each frame with
// KWindow::nextFrame.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

class KWindow : public VR50::TWindow {
public:
    KWindow() = default;
    ~KWindow() override = default;

    void Init(VR50::TWindowStyle& style) override;
    void Draw() override;
    bool OnTimer() override;

    // Starts a new frame for the once-per-frame rule.
    static void nextFrame();
    // Runs the default logic with the elapsed milliseconds unless it already ran this frame;
    // answers whether it ran.
    static bool updateDefaultLogic(int elapsed);

protected:
    // The timer clock's time now; 0 without a clock.
    int readTimerClock();

private:
    int32_t previousTime_;  // set by Init
};
