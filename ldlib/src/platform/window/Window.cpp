/*
 * Keeps the window tree and carries drawing, input and messages through it. The front of a child
 * list is the topmost window: hit tests scan from the front and drawing runs from the back. An
 * event starts at one window and passes to siblings behind it and then to parents, stopping at the
 * first handler or at a modal window; messages climb the same chain. Rectangles are relative to
 * the parent. The nearest modal ancestor keeps timers, tracked windows and covering windows, so
 * upkeep there needs the parent link intact. Placement is read twice, before and after the
 * children exist.
 */
#include "platform/window/Window.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>

#include "core/base/Log.h"
#include "core/script/Message.h"
#include "core/text/TextLayout.h"
#include "platform/render/Renderer.h"
#include "platform/window/ScreenWindow.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowSpider.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

// Serials count up from 0 and are not handed out again when a window dies.
unsigned gNextWindowId = 0;
// One flag for all windows; DispatchEvent clears it with the first character it drops.
bool gSwallowNextChar = false;

// Live windows by serial: posted messages name their target by serial, so a target that was
// deleted meanwhile is found missing instead of being used.
std::unordered_map<unsigned, TWindow*>& LiveWindows() {
    // Built on first use, so it is ready however early a window is created.
    static std::unordered_map<unsigned, TWindow*> windows;
    return windows;
}

// These carry a position that must be converted whenever the event changes window; key events keep
// their x and y as they are.
bool IsPointerEvent(int type) {
    return type == kEventLeftDown || type == kEventOtherButton || type == kEventLeftUp ||
           type == kEventMouseMove || type == kEventMouseHover;
}

bool HasEnabledVisible(unsigned flags) {
    return (flags & (kWindowEnabled | kWindowVisible)) == (kWindowEnabled | kWindowVisible);
}

// Resolves a position against the extent for a window of the given size.
int ResolvePosition(int p, int s, int extent) {
    // A position in the far band counts from the far edge: kMax - 10 in an extent of 200 gives
    // 190.
    if (p >= kFarFrom) return p - kMax + extent;
    // The centred band holds an offset from the middle: kCenter + 5 with size 50 in 200 gives 75 +
    // 5 = 80.
    if (p >= kCenteredFrom) return (extent - s) / 2 + (p - kCenter);
    return p;
}

// Resolves a position together with a size that ends at the far edge offset.
void ResolveBoth(int& p, int& s, int extent) {
    // `o` is where the window should end relative to the far edge; a size of kMax - 10 gives -10.
    const int o = s - kMax;
    if (p >= kFarFrom) {
        p = p - kMax + extent;
        // With p = kMax - 50, o = -10 and extent 200, the window starts at 150 and is 40 long,
        // ending at 190.
        s = extent + o - p;
    } else if (p >= kCenteredFrom) {
        // The window is centred on the middle moved by c, with the end offset shared between both
        // sides. For extent 200 and o = -10, c = 20 gives 45 to 195 and c = -20 gives 5 to 155.
        const int c = p - kCenter;
        const int h = o / 2;
        if (c >= 0) {
            p = 2 * c - h;
            s = extent + o - 2 * c;
        } else {
            p = -h;
            s = extent + o + 2 * c;
        }
    } else {
        s = extent + o - p;
    }
}

}  // namespace

void SetSwallowNextChar(bool on) {
    gSwallowNextChar = on;
}
bool IsSwallowNextChar() {
    return gSwallowNextChar;
}

// The id is itself the factory function, so the result is null for a null id and for classes whose
// identity function returns null.
TWindow* CreateWindowOfClass(TWindowClassId id) {
    return id ? id() : nullptr;
}

TWindow::TWindow() : children_(std::make_unique<TChildList>()), id_(gNextWindowId++) {
    // The low eight bits of the serial go into the top byte of the flags: serial 0x1234 stores
    // 0x34 there.
    flags_ = kWindowEnabled | kWindowVisible | ((id_ & 0xffu) << 24);
    LiveWindows()[id_] = this;
}

// Links held by others are cut before the window goes: the timer task, the modal level, the host
// and finally the serial table. The modal level is found through the parent, so parent_ must still
// be set at this point.
TWindow::~TWindow() {
    TWindowHost* host = TWindowHost::Get();
    if (timer_ != nullptr) {
        // The task stays in its list, and without a window its Step does nothing.
        timer_->window_ = nullptr;
        timer_ = nullptr;
    }
    host->SetDirty();
    if (TWindowModalBase* modal = GetModalParent()) {
        modal->SetCoveringWindow(this, false);
        modal->ForgetWindow(this);
    }
    // Each child leaves the list before it is deleted, and the front is read afresh every turn, so
    // a destructor that alters the list does no harm.
    while (!children_->empty()) {
        TWindow* child = children_->front();
        children_->pop_front();
        child->parent_ = nullptr;
        delete child;
    }
    host->ForgetWindow(this);
    LiveWindows().erase(id_);
}

TWindow* TWindow::Create() {
    return new TWindow();
}
// Reserves nothing; the next window constructed takes this serial.
unsigned TWindow::PeekNextId() {
    return gNextWindowId;
}
TWindow* TWindow::FindById(unsigned id) {
    auto it = LiveWindows().find(id);
    return it != LiveWindows().end() ? it->second : nullptr;
}

const char* TWindow::GetClassName() const {
    return "TWindow";
}
// End of the chain that derived classes climb by calling their base.
bool TWindow::IsKindOf(TWindowClassId id) const {
    return id == ClassId();
}
bool TWindow::IsClass(TWindowClassId id) const {
    return id == ClassId();
}
bool TWindow::OnAttach() {
    return true;
}

// First placement pass. A centred or far placement of unknown size is left for PostChildrenInit.
void TWindow::Init(TWindowStyle& style) {
    SetFlags(flags_ & ~kWindowInitPending);
    SetName(style.GetString("name", str()));
    ReadPlacement(style, false);
}

// Logs when its pending flag is not set on entry. Fitting precedes the second placement pass,
// which uses the current size where the style gives none.
void TWindow::PostChildrenInit(TWindowStyle& style) {
    if ((flags_ & kWindowPostInitPending) == 0) {
        WriteLogLine(str::Format("TWindow[%p:%s:%s]::PostChildrenInit()", static_cast<void*>(this),
                                 GetClassName(), name_.c_str()));
    }
    SetFlags(flags_ & ~kWindowPostInitPending);
    if (style.GetBool("fit", false)) FitToChildren();
    ReadPlacement(style, true);
}

void TWindow::Draw() {}
void TWindow::DrawOverChildren() {}

bool TWindow::HidesWhatIsBehind() const {
    return false;
}
void TWindow::OnModalPopped() {}
void TWindow::SetScroll(float, int) {}
bool TWindow::OnMessage(TMessage*) {
    return false;
}
bool TWindow::OnTimer() {
    return false;
}

// Does nothing without a modal ancestor. The search starts at the parent, so a modal window never
// registers with itself.
void TWindow::TrackMouseLeave(bool on) {
    TWindowModalBase* modal = GetModalParent();
    if (modal == nullptr) return;
    if (on) {
        modal->AddTrackedWindow(this);
    } else {
        modal->RemoveTrackedWindow(this);
    }
}

bool TWindow::OnMouseDown(int*) {
    return false;
}
bool TWindow::OnMouseOther(int*, int) {
    return false;
}
bool TWindow::OnMouseUp(int*) {
    return false;
}
bool TWindow::OnMouseMove(int*) {
    return false;
}
bool TWindow::OnMouseLeave() {
    return false;
}
bool TWindow::ReservedQuery() {
    return false;
}
bool TWindow::OnChar(str) {
    return false;
}
bool TWindow::OnKeyDown(char, int) {
    return false;
}
bool TWindow::OnKeyUp(char) {
    return false;
}
bool TWindow::OnMouseEnter(int* point) {
    return TWindowHost::Get()->OfferMouseEnter(this, point);
}
void TWindow::OnFocus(TWindow*) {}
void TWindow::OnFocusLost(TWindow*) {}
void TWindow::OnFlagsChanged() {}

str TWindow::GetIdString() const {
    // Padded with spaces to eight places: serial 255 reads as six spaces and "ff". Whoever
    // compares names with it needs the same padding.
    return str::Format("%8x", id_);
}

// Adds the offsets of every ancestor: a parent at 100 and a child at 20, 50 wide, give 120 to 170.
TRect TWindow::GetScreenRect() const {
    if (parent_ == nullptr) return rect_;
    const TRect p = parent_->GetScreenRect();
    const int left = p.left + rect_.left;
    const int top = p.top + rect_.top;
    return TRect(left, top, left + GetWidth(), top + GetHeight());
}

TRect TWindow::GetVisibleScreenRect() const {
    TRect r = GetScreenRect();
    // The screen is the outer limit and ends the recursion.
    if (IsKindOf(TScreen::ClassId())) return r;
    // A modal or parentless window is clipped to the screen, not to a parent.
    if ((flags_ & kWindowModal) != 0 || parent_ == nullptr) {
        if (TWindowModalBase* screen = TWindowHost::Get()->GetScreen()) {
            if (screen != this) r.Intersect(r, screen->GetVisibleScreenRect());
        }
    } else {
        r.Intersect(r, parent_->GetVisibleScreenRect());
    }
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    return r;
}

// Converts in place through all ancestors; ScreenToClient is the inverse.
void TWindow::ClientToScreen(int* point) const {
    const TRect r = GetScreenRect();
    point[0] += r.left;
    point[1] += r.top;
}

void TWindow::ScreenToClient(int* point) const {
    const TRect r = GetScreenRect();
    point[0] -= r.left;
    point[1] -= r.top;
}

// Moves one level only, using rect_ alone; ParentToClient undoes it.
void TWindow::ClientToParent(int* point) const {
    point[0] += rect_.left;
    point[1] += rect_.top;
}

void TWindow::ParentToClient(int* point) const {
    point[0] -= rect_.left;
    point[1] -= rect_.top;
}

void TWindow::SetPosition(int x, int y) {
    // The size is taken before rect_ is overwritten, so a move keeps it.
    const int w = GetWidth();
    const int h = GetHeight();
    x = HoldGeometry(x);
    y = HoldGeometry(y);
    rect_ = TRect(x, y, x + w, y + h);
    TWindowHost::Get()->SetDirty();
}

void TWindow::SetSize(int width, int height) {
    rect_.right = rect_.left + HoldGeometry(width);
    rect_.bottom = rect_.top + HoldGeometry(height);
    TWindowHost::Get()->SetDirty();
    ReportCover();
}

// A window covers its level when it is opaque and its visible part encloses the level's whole
// rectangle; one uncovered pixel column is enough to fail.
void TWindow::ReportCover() {
    TWindowModalBase* modal = GetModalParent();
    if (modal == nullptr) return;
    bool covers = false;
    if ((flags_ & kWindowOpaque) != 0) {
        const TRect v = GetVisibleScreenRect();
        const TRect m = modal->GetScreenRect();
        covers = v.left <= m.left && m.right <= v.right && v.top <= m.top && m.bottom <= v.bottom;
    }
    modal->SetCoveringWindow(this, covers);
}

void TWindow::SetFlags(unsigned flags) {
    const unsigned old = flags_;
    // Taken before the change, because IsActive reads flags_ and the two states are compared
    // below.
    const bool wasActive = IsActive();
    const unsigned fixed = (old ^ flags) & kWindowFixedMask;
    if (fixed != 0) {
        WriteLogLine(str::Format(
            "Warning: SetFlags[%p:%s] will ignore your attempt to change these unchangeable "
            "flags: %08x",
            static_cast<void*>(this), name_.c_str(), fixed));
    }
    // Bits outside the changeable mask keep their old value whatever the caller passes.
    flags_ = (old & ~kWindowChangeableMask) | (flags & kWindowChangeableMask);
    if (flags_ != old) OnFlagsChanged();
    if (((flags_ ^ old) & kWindowVisible) != 0) TWindowHost::Get()->SetDirty();
    if (GetModalParent() == nullptr) return;
    ReportCover();
    if (wasActive && !IsActive()) {
        TWindowModalBase* modal = GetModalParent();
        if (modal == nullptr) modal = TWindowHost::Get()->GetTopModal();
        if (modal == nullptr) return;
        TLeaveSpider spider(modal);
        // Walk visits the children and not this window, so its own tracking is checked separately.
        Walk(&spider, false);
        if (modal->IsTrackedWindow(this)) OnMouseLeave();
    }
}

void TWindow::SetFlag(unsigned bits, bool on) {
    SetFlags(on ? (flags_ | bits) : (flags_ & ~bits));
}

// Climbs to the nearest modal window, and each window on the way must be enabled and visible. When
// the chain ends without a modal one, topmostDecides is the answer: IsActive passes false, so a
// detached window is inactive, while ChildAt passes true so hit tests work there.
bool TWindow::IsActiveAlongChain(bool topmostDecides) const {
    const TWindow* w = this;
    while (true) {
        if (!HasEnabledVisible(w->flags_)) return false;
        if ((w->flags_ & kWindowModal) != 0) return true;
        if (w->parent_ == nullptr) return topmostDecides;
        w = w->parent_;
    }
}

bool TWindow::IsActive() const {
    return IsActiveAlongChain(false);
}

TWindowModalBase* TWindow::GetModalParent() const {
    for (TWindow* w = parent_; w != nullptr; w = w->parent_) {
        if ((w->flags_ & kWindowModal) != 0) {
            // The first ancestor flagged modal settles it; one of another class gives null and the
            // search does not climb further.
            return w->IsKindOf(TWindowModalBase::ClassId()) ? static_cast<TWindowModalBase*>(w)
                                                            : nullptr;
        }
    }
    return nullptr;
}

// Changes this side only; the caller must keep the parent's child list in step.
TWindow* TWindow::SetParentLink(TWindow* parent) {
    TWindow* previous = parent_;
    parent_ = parent;
    return previous;
}

bool TWindow::HasChild(const TWindow* child) const {
    return std::find(children_->begin(), children_->end(), child) != children_->end();
}

bool TWindow::AddChild(TWindow* child, bool check) {
    if (child == nullptr) return false;
    if (!HasChild(child)) {
        // A new child goes to the front, on top of its siblings. One already present keeps its
        // place.
        children_->push_front(child);
        child->SetParentLink(this);
    }
    // The size is unchanged, but setting it makes the child report its cover now that its level
    // can be found.
    child->SetSize(child->GetWidth(), child->GetHeight());
    // A child that refuses is unlinked and handed over for destruction, so after false with check
    // set the caller must not use it.
    if (check && !child->OnAttach()) {
        children_->remove(child);
        child->SetParentLink(nullptr);
        TWindowHost::Get()->SafeDestroyWindow(child);
        return false;
    }
    return true;
}

bool TWindow::RemoveChild(TWindow* child) {
    if (child == nullptr || !HasChild(child)) return false;
    TWindowHost::Get()->SetDirty();
    // Must run before the parent link is cut, since the level is found through it. The child
    // itself is not deleted.
    if (TWindowModalBase* modal = child->GetModalParent()) {
        modal->RemoveTrackedWindow(child);
        modal->SetCoveringWindow(child, false);
    }
    child->SetParentLink(nullptr);
    children_->remove(child);
    return false;
}

// Depth 0 tests this window alone; -1 counts away from 0 and so searches the whole subtree. The
// first match wins, parents before children and front before back.
TWindow* TWindow::FindChildWindow(const str& name, int depth) {
    if (name_ == name) return this;
    if (depth == 0) return nullptr;
    for (TWindow* child : *children_) {
        if (TWindow* found = child->FindChildWindow(name, depth - 1)) return found;
    }
    return nullptr;
}

void TWindow::FitToChildren() {
    GetLargest spider(GetWidth(), GetHeight());
    Walk(&spider, false);
    SetSize(spider.largestRight_, spider.largestBottom_);
}

void TWindow::DeleteChildren() {
    ChildrenDelete spider(this, TWindowHost::Get());
    Walk(&spider, false);
}

void TWindow::Walk(TWindowSpider* spider, bool reverse) {
    if (reverse) {
        for (auto it = children_->rbegin(); it != children_->rend();) {
            TWindow* child = *it;
            ++it;
            if (!spider->Visit(child)) return;
        }
    } else {
        for (auto it = children_->begin(); it != children_->end();) {
            TWindow* child = *it;
            // Advanced before the visit, so the visitor may take this child off the list.
            ++it;
            if (!spider->Visit(child)) return;
        }
    }
}

void TWindow::ReadPlacement(TWindowStyle& style, bool postPass) {
    for (int axis = 0; axis < 2; ++axis) {
        const bool vertical = axis == 1;
        int p = style.GetInt(vertical ? "y" : "x", 0);
        int s = style.GetInt(vertical ? "h" : "w", vertical ? GetHeight() : GetWidth());
        int a = style.GetInt("align", -1);
        // Without this, -1 would have every bit set and all the alignment tests below would
        // succeed.
        if (a == -1) a = 0;
        const bool centre = (a & (vertical ? kVAlignCenter : kHAlignCenter)) != 0;
        const bool far = (a & (vertical ? kVAlignBottom : kHAlignRight)) != 0;
        if (parent_ != nullptr) {
            const int extent = vertical ? parent_->GetHeight() : parent_->GetWidth();
            // Nothing can be resolved against a parent of zero extent, so the axis is left as it
            // is.
            if (extent == 0 && (s < 0 || s >= kFarFrom || p >= kCenteredFrom || centre || far)) {
                continue;
            }
        }
        // Centring needs the size, which may be known only after the children are there.
        if (!postPass && s == 0 && (centre || far || p >= kCenteredFrom)) continue;
        ApplyAlignment(p, s, vertical, centre, far);
        if (vertical) {
            // A coordinate or size that is already non-zero is kept, so the second pass fills gaps
            // and does not move what the first one placed.
            SetPosition(rect_.left, rect_.top != 0 ? rect_.top : p);
            SetSize(GetWidth(), GetHeight() != 0 ? GetHeight() : s);
        } else {
            SetPosition(rect_.left != 0 ? rect_.left : p, rect_.top);
            SetSize(GetWidth() != 0 ? GetWidth() : s, GetHeight());
        }
    }
}

// Turns encoded values into plain ones in place. Without a parent only the anchor step applies,
// because the rest needs an extent.
void TWindow::ApplyAlignment(int& p, int& s, bool vertical, bool centreAnchor,
                             bool farAnchor) const {
    p = HoldGeometry(p, kMaxPlacementValue);
    s = HoldGeometry(s, kMaxPlacementValue);
    // The centred band is left out because ResolvePosition subtracts half the size itself. For p =
    // 100 and s = 40, a centre anchor gives 80 and a far anchor 60.
    if (p < kCenteredFrom || p >= kFarFrom) {
        if (centreAnchor) {
            if (s == 0) return;
            p -= s / 2;
        } else if (farAnchor) {
            if (s == 0) return;
            p -= s;
        }
    }
    if (parent_ == nullptr) return;
    const int extent = vertical ? parent_->GetHeight() : parent_->GetWidth();
    if (s >= kFarFrom) {
        if (p >= kCenteredFrom) {
            ResolveBoth(p, s, extent);
        } else {
            // The size runs to an offset from the far edge: p = 30 and s = kMax - 10 in 200 give
            // 160, ending at 190.
            s = extent + (s - kMax) - p;
        }
    } else if (s >= 0) {
        p = ResolvePosition(p, s, extent);
    } else {
        s = -s;
        if (s >= kFarFrom && p >= kCenteredFrom) {
            ResolveBoth(p, s, extent);
        } else if (s < kFarFrom) {
            // A negative size extends backwards from the position: p = 200 with size -50 covers
            // 150 to 200.
            p = ResolvePosition(p, s, extent) - s;
        } else {
            // A long negative size from a plain position has no settled meaning: keep the
            // values readable rather than resolve them.
            const int position = p;
            p = kMax - position;
            s = position;
        }
    }
}

// False only for a window that is not visible; one clipped away entirely still answers true.
bool TWindow::DrawTree(int pass) {
    if ((flags_ & kWindowVisible) == 0) return false;
    TRenderer* renderer = TRenderer::Instance();
    const TRect screen = GetScreenRect();
    TRect clip;
    clip.Intersect(renderer->GetClipRect(), screen);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return true;
    // Remembered so that the pop below matches the push.
    const bool pushViewport = screen.right != 0;
    if (pushViewport) renderer->PushViewport(screen);
    renderer->PushClipRect(clip);
    Draw();
    // Children are drawn from the back of the list; those before a child that hides the whole
    // clip (a screen's backdrop under a full-screen picture) would not be seen.
    auto from = children_->rbegin();
    for (auto it = children_->begin(); it != children_->end(); ++it) {
        const TWindow* child = *it;
        // Hidden and modal children are not drawn here, so they cannot stand in for what lies
        // behind them.
        if ((child->flags_ & (kWindowModal | kWindowVisible)) != kWindowVisible) continue;
        const TRect r = child->GetScreenRect();
        if (r.left <= clip.left && r.top <= clip.top && clip.right <= r.right &&
            clip.bottom <= r.bottom && child->HidesWhatIsBehind()) {
            // A reverse iterator refers to the element before its base, so next(it) makes drawing
            // start at the covering child itself.
            from = std::make_reverse_iterator(std::next(it));
            break;
        }
    }
    for (auto it = from; it != children_->rend();) {
        TWindow* child = *it;
        ++it;
        if ((child->flags_ & kWindowModal) == 0) child->DrawTree(pass);
    }
    // Runs after the children but inside this window's own viewport and clip.
    DrawOverChildren();
    if (pushViewport) renderer->PopViewport();
    renderer->PopClipRect();
    return true;
}

// Takes an event in this window's coordinates. Its own handler comes first, then focus on a left
// click, then the topmost active sibling behind it at that point, and last the parent.
bool TWindow::DispatchEvent(const TPlatformEvent& event, bool focusDone) {
    int point[2] = {event.x, event.y};
    bool handled = false;
    switch (event.type) {
        case kEventLeftDown:
            handled = OnMouseDown(point);
            break;
        case kEventOtherButton:
            handled = OnMouseOther(point, event.code);
            break;
        case kEventLeftUp:
            handled = OnMouseUp(point);
            break;
        case kEventMouseMove:
            handled = OnMouseMove(point);
            break;
        case kEventMouseHover:
            handled = OnMouseEnter(point);
            break;
        case kEventKeyDown:
            handled = OnKeyDown(static_cast<char>(event.code & 0xff), event.modifiers);
            break;
        case kEventKeyUp:
            handled = OnKeyUp(static_cast<char>(event.code & 0xff));
            break;
        case kEventChar: {
            if (gSwallowNextChar) {
                gSwallowNextChar = false;
                return true;
            }
            // UTF-8 takes at most four bytes, so the zeroed buffer always ends in a null.
            char bytes[8] = {};
            EncodeUtf8(static_cast<unsigned>(event.code), bytes);
            handled = OnChar(str(bytes));
            break;
        }
        default:
            break;
    }
    // Runs even if the handler took the click. The nearest active ancestor that takes focus,
    // starting with this window, is the only candidate; a focus change ends the dispatch.
    if (event.type == kEventLeftDown && !focusDone) {
        for (TWindow* w = this; w != nullptr; w = w->parent_) {
            if ((w->flags_ & kWindowTakesFocus) != 0 && w->IsActive()) {
                TWindowHost* host = TWindowHost::Get();
                if (host->GetFocus() != w && host->SetFocus(w)) return true;
                break;
            }
        }
    }
    if (handled) return true;
    // Unhandled input does not leave a modal window.
    if ((flags_ & kWindowModal) != 0) return false;
    if (parent_ == nullptr) return false;
    TPlatformEvent copy = event;
    int p[2] = {copy.x, copy.y};
    if (IsPointerEvent(copy.type)) {
        ClientToParent(p);
        copy.x = p[0];
        copy.y = p[1];
    }
    auto position = std::find(parent_->children_->cbegin(), parent_->children_->cend(), this);
    // Steps past this window, so only siblings behind it are tried.
    if (position != parent_->children_->cend()) ++position;
    if (position != parent_->children_->cend()) {
        TWindow* sibling = parent_->ChildAt(p, position);
        // ChildAt answers with the parent itself when no sibling is hit.
        if (sibling != parent_) {
            int q[2] = {p[0], p[1]};
            // Goes through screen coordinates: a point at 50 in a parent at 100 is 150 on screen,
            // and 10 in a sibling placed at 40.
            parent_->ClientToScreen(q);
            int screenPoint[2] = {q[0], q[1]};
            sibling->ScreenToClient(q);
            TWindow* target = sibling->WindowFromPoint(q, -1);
            if (IsPointerEvent(copy.type)) {
                target->ScreenToClient(screenPoint);
                copy.x = screenPoint[0];
                copy.y = screenPoint[1];
            }
            return target->DispatchEvent(copy, focusDone);
        }
    }
    return parent_->DispatchEvent(copy, focusDone);
}

// Clears the bits directly, without SetFlags and its notifications, so each complaint is logged
// once per window.
void TWindow::CheckPendingInit() {
    if ((flags_ & kWindowInitPending) != 0) {
        WriteLogLine(
            str::Format("ERROR: %s[%s][%p] being used before TWindow::Init() was called "
                        "in the base class. Are you forgetting to call the base class?",
                        GetClassName(), name_.c_str(), static_cast<void*>(this)));
        flags_ &= ~kWindowInitPending;
    }
    if ((flags_ & kWindowPostInitPending) != 0) {
        WriteLogLine(str::Format(
            "ERROR: %s[%s][%p] being used before TWindow::PostChildrenInit() was called in the "
            "base class. Are you forgetting to call the base class?",
            GetClassName(), name_.c_str(), static_cast<void*>(this)));
        flags_ &= ~kWindowPostInitPending;
    }
}

// Descends to the deepest active window under the point, converting it at each step; this window
// is the answer when no child is hit.
TWindow* TWindow::WindowFromPoint(int* point, int depth) {
    CheckPendingInit();
    TWindow* child = ChildAt(point);
    if (child == this) return this;
    int p[2] = {point[0], point[1]};
    child->ParentToClient(p);
    return child->WindowFromPoint(p, depth - 1);
}

// The first hit from the front is the topmost. Returns this window, never null, when nothing
// matches.
TWindow* TWindow::ChildAt(const int* point, TChildList::const_iterator position) {
    for (auto it = position; it != children_->cend(); ++it) {
        TWindow* child = *it;
        if (child->IsActiveAlongChain(true) && child->rect_.Contains(TPoint(point[0], point[1]))) {
            return child;
        }
    }
    return this;
}

TWindow* TWindow::ChildAt(const int* point) {
    return ChildAt(point, children_->cbegin());
}

// Takes ownership: each path deletes the message or passes it to the host. Windows up to the
// nearest modal one are asked first, then the level's focus window, then the host.
void TWindow::SendMessage(TMessage* message) {
    TWindowModalBase* modal = nullptr;
    for (TWindow* w = this; w != nullptr; w = w->parent_) {
        if (w->OnMessage(message)) {
            delete message;
            return;
        }
        if ((w->flags_ & kWindowModal) != 0) {
            modal = w->IsKindOf(TWindowModalBase::ClassId()) ? static_cast<TWindowModalBase*>(w)
                                                             : nullptr;
            if (modal == nullptr) {
                delete message;
                return;
            }
            break;
        }
    }
    // A chain without a modal level has nowhere further to go, so the message is dropped.
    if (modal == nullptr) {
        delete message;
        return;
    }
    if (TWindow* focus = modal->GetFocusWindow()) {
        TMessage* offered = message;
        // The focus window gets the message inside the wrapper, read off the Lua stack; the pop
        // restores the stack. Only the wrapper is deleted afterwards.
        if (message->IsKindOf(TLuaMessageWrapper::ClassId())) {
            auto* wrapper = static_cast<TLuaMessageWrapper*>(message);
            lua_State* state = wrapper->luaMessage_.GetLuaState();
            wrapper->luaMessage_.Push();
            offered = ToMessage(nullptr, state, -1);
            lua_pop(state, 1);
        }
        if (offered != nullptr && focus->OnMessage(offered)) {
            delete message;
            return;
        }
    }
    TWindowHost::Get()->OnScriptMessage(message, nullptr);
}

// Creates the task on first use. A modal window uses its own task list and clock; any other window
// uses those of its nearest level, so its timer follows that level's clock.
TWindowAnim* TWindow::GetTimerTask() {
    if (timer_ != nullptr) return timer_;
    TWindowModalBase* owner = IsKindOf(TWindowModalBase::ClassId())
                                  ? static_cast<TWindowModalBase*>(this)
                                  : GetModalParent();
    VR50_FAIL_IF(owner == nullptr, nullptr, "window %s has no modal window for a timer",
                 name_.c_str());
    timer_ = new TWindowAnim(this);
    owner->AddTask(timer_);
    timer_->SetClock(owner->GetClock());
    return timer_;
}

void TWindow::SetTimer(int interval, int mode) {
    if (TWindowAnim* task = GetTimerTask()) task->SetInterval(interval, mode);
}

// Cuts the links on both sides and leaves the task where it is; a later SetTimer makes a new one.
TWindowAnim* TWindow::ReleaseTimerTask() {
    TWindowAnim* task = timer_;
    if (task != nullptr) {
        task->window_ = nullptr;
        timer_ = nullptr;
    }
    return task;
}

TWindowAnim::~TWindowAnim() {
    // The window may already have a newer task, whose link must survive.
    if (window_ != nullptr && window_->timer_ == this) window_->timer_ = nullptr;
}

bool TWindowAnim::Step() {
    // A task whose window is gone answers false without calling anything.
    return window_ != nullptr && window_->OnTimer();
}

}  // namespace VR50
