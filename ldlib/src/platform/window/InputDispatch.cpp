// How the window manager hands one platform event to the windows: the mouse-leave tracking pass,
// the top windows, the hit test on the top modal level, key and character routing through the
// focus window, and the press-any-key messages for events that no window takes.
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "core/script/Message.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

namespace {

bool IsEnabledVisible(const TWindow* window) {
    const unsigned both = kWindowEnabled | kWindowVisible;
    return (window->GetFlags() & both) == both;
}

// Sets the copy's position to the screen point in the window's own coordinates.
void ToWindow(const TWindow* window, int x, int y, TPlatformEvent& copy) {
    int p[2] = {x, y};
    window->ScreenToClient(p);
    copy.x = p[0];
    copy.y = p[1];
}

}  // namespace

void TWindowManager::HandleEvent(const TPlatformEvent& event) {
    if (TAssetManager* assets = TAssetManager::Instance()) assets->FlushLoader();
    DeliverPostedMessages();
    if (event.type == kEventClose && script_ != nullptr) (void)script_->Resume(0);
    DestroyQueuedWindows();
    TModalWindow* top = GetTopModal();
    if (top == nullptr) return;
    switch (event.type) {
        case kEventLeftDown:
        case kEventOtherButton:
        case kEventLeftUp:
        case kEventMouseMove:
        case kEventMouseHover:
            MouseDispatch(top, event);
            break;
        case kEventMouseLeave:
            LeavePass(top);
            DeliverPostedMessages();
            break;
        case kEventKeyDown:
        case kEventKeyUp:
        case kEventChar:
            KeyDispatch(top, event);
            break;
        case kEventActivate:
            break;
        default:
            DeliverPostedMessages();
            (void)top->DispatchEvent(event, false);
            break;
    }
}

void TWindowManager::MouseDispatch(TModalWindow* top, const TPlatformEvent& event) {
    if (!TrackingPass(top, event)) return;
    if (event.type == kEventMouseMove && mouseMode_ == 1) return;
    TPlatformEvent copy = event;

    // Windows above every level are offered the event first; the list may change meanwhile.
    const std::vector<TWindow*> tops(topWindows_.begin(), topWindows_.end());
    for (TWindow* window : tops) {
        if (!IsEnabledVisible(window)) continue;
        int p[2] = {event.x, event.y};
        window->ScreenToClient(p);
        TWindow* hit = window->WindowFromPoint(p, -1);
        ToWindow(hit, event.x, event.y, copy);
        if (hit->DispatchEvent(copy, false)) {
            mouseOver_ = hit;
            DeliverPostedMessages();
            return;
        }
    }

    int p[2] = {event.x, event.y};
    top->ScreenToClient(p);
    TWindow* hit = top->WindowFromPoint(p, -1);
    mouseOver_ = hit;
    ToWindow(hit, event.x, event.y, copy);
    if (!hit->DispatchEvent(copy, false) && event.type == kEventLeftUp) {
        PostMessage(new TMessage(TMessage::kPressAnyKey, "mouse:up", 0));
    }
    DeliverPostedMessages();
}

bool TWindowManager::TrackingPass(TModalWindow* top, const TPlatformEvent& event) {
    if (top->GetTrackedWindows().empty()) return true;
    const std::vector<TWindow*> snapshot = top->GetTrackedWindows();
    top->SetTrackingChanged(false);
    const bool relative = mouseMode_ == 1;
    for (TWindow* w : snapshot) {
        // A window that left the list meanwhile is skipped (it may be gone; it is not touched).
        if (!top->IsTrackedWindow(w)) continue;
        const bool under = relative || w->GetScreenRect().Contains(TPoint(event.x, event.y));
        if (!under) {
            (void)w->OnMouseLeave();
            if (!top->IsTrackedWindow(w)) {
                if (GetTopModal() != top) return true;
                continue;
            }
            // Still tracked: it keeps the pointer (a dragged thumb) and gets the event.
        }
        TPlatformEvent copy = event;
        if (!(event.type == kEventMouseMove && relative)) ToWindow(w, event.x, event.y, copy);
        if (w->DispatchEvent(copy, false)) return false;
        if (GetTopModal() != top) return false;
        if (top->IsTrackingChanged()) top->SetTrackingChanged(false);
    }
    return true;
}

void TWindowManager::LeavePass(TModalWindow* top) {
    if (top->GetTrackedWindows().empty()) return;
    const std::vector<TWindow*> snapshot = top->GetTrackedWindows();
    top->SetTrackingChanged(false);
    for (TWindow* w : snapshot) {
        if (!top->IsTrackedWindow(w)) continue;
        (void)w->OnMouseLeave();
        if (GetTopModal() != top) return;
        if (top->IsTrackingChanged()) top->SetTrackingChanged(false);
    }
}

void TWindowManager::KeyDispatch(TModalWindow* top, const TPlatformEvent& event) {
    // Only the character of the key press that fired a hot key is swallowed: a key without a
    // character (F1, ctrl combinations) must not leave the flag up for a later key.
    if (event.type == kEventKeyDown) SetSwallowNextChar(false);
    const TPlatformEvent copy = event;
    if (focus_ == nullptr) {
        (void)top->DispatchEvent(copy, false);
        DeliverPostedMessages();
        return;
    }
    if (!focus_->DispatchEvent(copy, false) && event.type == kEventKeyDown) {
        str name;
        if (event.code < 0) {
            name = "key:" + KeyNameFromCode(event.code);
        } else {
            name = "raw:" + str(static_cast<unsigned>(event.code));
        }
        PostMessage(new TMessage(TMessage::kPressAnyKey, name, 0));
    }
    DeliverPostedMessages();
}

}  // namespace VR50
