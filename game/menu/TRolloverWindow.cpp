/*
 * Turns mouse movement over this window into showing and hiding another window of the same modal
 * screen. The inside flag pairs each show with one hide, whether the pointer's exit is noticed by
 * a move, by a leave event or by the window's destruction.
 */
#include "game/menu/TRolloverWindow.h"

#include "game/menu/MenuWindows.h"
#include "platform/controls/Text.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowStyle.h"

TRolloverWindow::~TRolloverWindow() {
    if (inside_) {
        TrackMouseLeave(false);
        ShowTarget(false);
    }
}

void TRolloverWindow::PostChildrenInit(VR50::TWindowStyle& style) {
    VR50::TWindow::PostChildrenInit(style);
    activate_ = style.GetString("activate", VR50::str());
    text_ = style.GetString("text", VR50::str());
}

void TRolloverWindow::ShowTarget(bool show) {
    VR50::TWindowModalBase* modal = activate_.IsNotEmpty() ? GetModalParent() : nullptr;
    if (VR50::TWindow* target =
            modal != nullptr ? modal->FindChildWindow(activate_, -1) : nullptr) {
        target->SetVisible(show);
        if (show && text_.IsNotEmpty()) {
            if (auto* text = VR50::WindowCast<VR50::TText>(target)) text->SetLabel(text_);
        }
    }
    menu::SetDirty();
}

// The first move counts as an entry without a check of its position. Later moves are tested
// against the window's own size: at width 100, x 99 is inside and x 100 is outside.
bool TRolloverWindow::OnMouseMove(int* point) {
    if (!inside_) {
        inside_ = true;
        TrackMouseLeave(true);
        ShowTarget(true);
    } else if (point[0] < 0 || point[1] < 0 || point[0] >= GetWidth() || point[1] >= GetHeight()) {
        TrackMouseLeave(false);
        inside_ = false;
        ShowTarget(false);
    }
    return false;
}

bool TRolloverWindow::OnMouseLeave() {
    if (inside_) {
        TrackMouseLeave(false);
        ShowTarget(false);
        inside_ = false;
    }
    return false;
}
