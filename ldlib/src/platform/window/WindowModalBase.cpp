/*
 * Gives a modal level its bookkeeping: which windows track the mouse, which ones cover it and
 * which one should hold its focus. The lists hold each window at most once and do not own it, so
 * ForgetWindow must be called before a listed window dies. Covering windows drive the opaque flag,
 * which the window manager reads to decide how far down the stack to draw.
 */
#include "platform/window/WindowModalBase.h"

#include <algorithm>

#include "platform/window/WindowHost.h"

namespace VR50 {

namespace {

// Only the address of this function matters, as the class id; its result is unused.
TWindow* ModalBaseIdentity() {
    return nullptr;
}

void Erase(std::vector<TWindow*>& list, const TWindow* window) {
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

bool Holds(const std::vector<TWindow*>& list, const TWindow* window) {
    return std::find(list.begin(), list.end(), window) != list.end();
}

}  // namespace

TWindowModalBase::TWindowModalBase() : clock_(TClock::Create()) {
    AddFixedFlags(kWindowModal);
}

// The task list deletes the children's timers first; the timers clear the windows' links, and
// the children are deleted afterwards by the window destructor.
TWindowModalBase::~TWindowModalBase() = default;

const char* TWindowModalBase::GetClassName() const {
    return "TModalWindow";
}
bool TWindowModalBase::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TWindow::IsKindOf(id);
}
bool TWindowModalBase::IsClass(TWindowClassId id) const {
    return IsKindOf(id);
}
TWindowClassId TWindowModalBase::ClassId() {
    return &ModalBaseIdentity;
}

void TWindowModalBase::AddTrackedWindow(TWindow* window) {
    if (!Holds(tracked_, window)) tracked_.push_back(window);
}
void TWindowModalBase::RemoveTrackedWindow(TWindow* window) {
    // Leaves trackingChanged_ alone when the window was not tracked, so the flag reports real
    // removals only.
    if (!Holds(tracked_, window)) return;
    trackingChanged_ = true;
    Erase(tracked_, window);
}
bool TWindowModalBase::IsTrackedWindow(const TWindow* window) const {
    return Holds(tracked_, window);
}

// The level is opaque while at least one window covers it: with two covering, removing one changes
// nothing and removing the second clears the flag.
void TWindowModalBase::SetCoveringWindow(TWindow* window, bool covers) {
    if (covers) {
        if (!Holds(covering_, window)) covering_.push_back(window);
    } else {
        Erase(covering_, window);
    }
    const bool opaque = !covering_.empty();
    if (((GetFlags() & kWindowOpaque) != 0) != opaque) SetFlag(kWindowOpaque, opaque);
}
bool TWindowModalBase::IsCoveredBy(const TWindow* window) const {
    return Holds(covering_, window);
}

void TWindowModalBase::SetFocusWindow(TWindow* window) {
    focusWindow_ = window;
    TWindowHost* host = TWindowHost::Get();
    // Focus is passed on only while the level itself holds it; otherwise the choice is just
    // remembered. A null window then clears the host's focus.
    if (host->GetFocus() == this) host->SetFocus(window);
}

void TWindowModalBase::ForgetWindow(TWindow* window) {
    if (focusWindow_ == window) focusWindow_ = nullptr;
    RemoveTrackedWindow(window);
    Erase(covering_, window);
}

}  // namespace VR50
