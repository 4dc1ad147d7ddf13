// An area of a screen (window type "RolloverWindow") that shows a tip while the pointer is over
// it: the window of the same modal screen named by the style key "activate" is made visible and,
// when "text" is given and the tip is a text window, labelled with it; it is hidden again when
// the pointer leaves the area or the area goes.
//
// Main thread only.
#pragma once

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

class TRolloverWindow : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TRolloverWindow, VR50::TWindow)

public:
    ~TRolloverWindow() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnMouseMove(int* point) override;
    bool OnMouseLeave() override;

    void ShowTarget(bool show);
    bool isInside() const { return inside_; }

private:
    VR50::str activate_;
    VR50::str text_;
    bool inside_ = false;
};
