/*
 * Visit bodies that act on one window at a time and answer true, so no walk is cut short here.
 * Where the subtree matters, Visit walks the window's children with the same object, after
 * handling the window itself.
 */
#include "platform/window/WindowSpider.h"

#include "platform/window/Window.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowModalBase.h"

namespace VR50 {

bool GetLargest::Visit(TWindow* window) {
    const TRect& r = window->GetRect();
    if (r.right > largestRight_) largestRight_ = r.right;
    if (r.bottom > largestBottom_) largestBottom_ = r.bottom;
    return true;
}

bool ChildrenDelete::Visit(TWindow* window) {
    parent_->RemoveChild(window);
    host_->SafeDestroyWindow(window);
    return true;
}

bool TLeaveSpider::Visit(TWindow* window) {
    if (modal_->IsTrackedWindow(window)) window->OnMouseLeave();
    window->Walk(this, false);
    return true;
}

bool TWindowClearFlags::Visit(TWindow* window) {
    window->SetFlags(window->GetFlags() & mask_);
    if (recurse_) window->Walk(this, false);
    return true;
}

}  // namespace VR50
