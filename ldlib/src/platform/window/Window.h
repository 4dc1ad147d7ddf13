// The node of the window tree: rectangle, name, flags, serial id, owned children and a timer.
#pragma once

#include <algorithm>
#include <list>
#include <memory>

#include "core/anim/AnimTask.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "core/text/TextMarkup.h"
#include "platform/app/PlatformEvent.h"

namespace VR50 {

class TWindow;
class TWindowStyle;
class TWindowSpider;
class TWindowAnim;
class TWindowModalBase;
class TMessage;

// A class identifier: for classes made by type name, the factory; for the others an identity
// function that makes nothing (answers null).
using TWindowClassId = TWindow* (*)();

// Calls the identifier; null for classes that cannot be made by name.
TWindow* CreateWindowOfClass(TWindowClassId id);

// Encoded placement values of style tables.
constexpr int kCenter = 80000;
constexpr int kMax = 160000;
constexpr int kCenteredFrom = 40000;  // from here on a position is centred
constexpr int kFarFrom = 120000;      // from here on a position counts from the far edge

// The farthest a window's edge lies from its parent's, either way, and its largest size, in
// pixels: the bound the text markup holds its tab stops to. Scripts give geometry as any
// number; each value is held to its bound the way the markup holds its numbers (the nearest
// value in range), so no sum the placement or the drawing makes of them overflows.
constexpr int kMaxWindowCoordinate = kMaxTabPosition;
// How far the encoded values of scripts and style tables reach either way: every encoding
// (centred, from the far edge) with an offset of up to kMaxWindowCoordinate.
constexpr int kMaxPlacementValue = kMax + kMaxWindowCoordinate;

// The value held to -limit..limit.
constexpr int HoldGeometry(long long value, int limit = kMaxWindowCoordinate) {
    return static_cast<int>(
        std::clamp(value, -static_cast<long long>(limit), static_cast<long long>(limit)));
}
// A size made by scaling (a picture's side times a script's scale), truncated and held to
// kMaxWindowCoordinate either way; not a number reads as 0.
constexpr int HoldScaledGeometry(double value) {
    if (!(value == value)) return 0;
    const double limit = kMaxWindowCoordinate;
    return static_cast<int>(std::clamp(value, -limit, limit));
}

// The "align" key uses the text alignment bits kHAlignCenter, kHAlignRight, kVAlignCenter and
// kVAlignBottom (core/text/TextLayout.h).

// Flag word bits.
constexpr unsigned kWindowModal = 0x1;
constexpr unsigned kWindowTakesFocus = 0x2;
constexpr unsigned kWindowStatic = 0x4;
constexpr unsigned kWindowBeginGroup = 0x8;
constexpr unsigned kWindowEnabled = 0x100;
constexpr unsigned kWindowVisible = 0x200;
constexpr unsigned kWindowOpaque = 0x1000;
constexpr unsigned kWindowInitPending = 0x2000;
constexpr unsigned kWindowPostInitPending = 0x4000;
constexpr unsigned kWindowChangeableMask = 0x00ffff08;
constexpr unsigned kWindowFixedMask = 0xff0000f7;

// The process-wide flag that swallows the character event following a hot key.
void SetSwallowNextChar(bool on);
bool IsSwallowNextChar();

class TWindow {
public:
    using TChildList = std::list<TWindow*>;

    TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    virtual const char* GetClassName() const;
    virtual bool IsKindOf(TWindowClassId id) const;
    virtual bool IsClass(TWindowClassId id) const;
    virtual ~TWindow();
    virtual bool OnAttach();
    virtual void Init(TWindowStyle& style);
    virtual void PostChildrenInit(TWindowStyle& style);
    virtual void Draw();
    virtual void DrawOverChildren();
    // Puts the child at the front of the list (once); with check, a child whose OnAttach refuses
    // is taken out again and destroyed, and the answer is false.
    virtual bool AddChild(TWindow* child, bool check);
    // Takes the child out of the list without destroying it; answers false.
    virtual bool RemoveChild(TWindow* child);
    virtual void OnModalPopped();
    virtual void SetScroll(float position, int unused);
    virtual bool OnMessage(TMessage* message);
    virtual bool OnTimer();
    virtual void TrackMouseLeave(bool on);
    virtual bool OnMouseDown(int* point);
    virtual bool OnMouseOther(int* point, int code);
    virtual bool OnMouseUp(int* point);
    virtual bool OnMouseMove(int* point);
    virtual bool OnMouseLeave();
    virtual bool ReservedQuery();
    virtual bool OnChar(str text);
    virtual bool OnKeyDown(char key, int modifiers);
    virtual bool OnKeyUp(char key);
    virtual bool OnMouseEnter(int* point);
    virtual void OnFocus(TWindow* previous);
    virtual void OnFocusLost(TWindow* next);
    virtual void OnFlagsChanged();
    // Whether the window's drawing covers every pixel of its rectangle with opaque colour this
    // frame: its parent then leaves out the children it would draw earlier under that rectangle.
    // The base answers no.
    virtual bool HidesWhatIsBehind() const;

    // A new plain window; TWindow's class identifier.
    static TWindow* Create();
    static TWindowClassId ClassId() { return &TWindow::Create; }

    str GetName() const { return name_; }
    void SetName(const str& name) { name_ = name; }
    TWindow* GetParent() const { return parent_; }
    unsigned GetFlags() const { return flags_; }
    unsigned GetId() const { return id_; }
    // The id as "%8x", the window's identity in message names.
    str GetIdString() const;
    // The next serial a new window gets.
    static unsigned PeekNextId();
    // The live window with that serial, null when there is none (ids are never reused).
    static TWindow* FindById(unsigned id);

    const TRect& GetRect() const { return rect_; }
    int GetWidth() const { return rect_.right - rect_.left; }
    int GetHeight() const { return rect_.bottom - rect_.top; }
    TRect GetClientRect() const { return TRect(0, 0, GetWidth(), GetHeight()); }
    TRect GetScreenRect() const;
    TRect GetVisibleScreenRect() const;
    void ClientToScreen(int* point) const;
    void ScreenToClient(int* point) const;
    void ClientToParent(int* point) const;
    void ParentToClient(int* point) const;
    // Each value is held to kMaxWindowCoordinate either way.
    void SetPosition(int x, int y);
    void SetSize(int width, int height);

    void SetFlags(unsigned flags);
    void SetFlag(unsigned bits, bool on);
    void SetEnabled(bool on) { SetFlag(kWindowEnabled, on); }
    void SetVisible(bool on) { SetFlag(kWindowVisible, on); }
    bool IsActive() const;
    TWindowModalBase* GetModalParent() const;

    TWindow* SetParentLink(TWindow* parent);
    const TChildList& GetChildren() const { return *children_; }
    bool HasChild(const TWindow* child) const;
    TWindow* FindChildWindow(const str& name, int depth);
    void FitToChildren();
    void DeleteChildren();
    void Walk(TWindowSpider* spider, bool reverse);

    void ReadPlacement(TWindowStyle& style, bool postPass);
    // Resolves an encoded position and size against the parent's extent on one axis; both are
    // held to kMaxPlacementValue first.
    void ApplyAlignment(int& position, int& size, bool vertical, bool centreAnchor,
                        bool farAnchor) const;

    // Draws the subtree: false when hidden, true otherwise (also when clipped away).
    bool DrawTree(int pass);

    bool DispatchEvent(const TPlatformEvent& event, bool focusDone);
    TWindow* WindowFromPoint(int* point, int depth);
    TWindow* ChildAt(const int* point, TChildList::const_iterator position);
    TWindow* ChildAt(const int* point);
    // Takes ownership of the message.
    void SendMessage(TMessage* message);

    TWindowAnim* GetTimerTask();
    void SetTimer(int interval, int mode);
    TWindowAnim* ReleaseTimerTask();
    TWindowAnim* PeekTimerTask() const { return timer_; }

protected:
    // Adds bits that SetFlags may not change; for constructors of window classes.
    void AddFixedFlags(unsigned bits) { flags_ |= bits; }
    // True when this window and its chain up to (and including) the nearest modal window are
    // enabled and visible; a chain without a modal window decides by its topmost window when
    // `topmostDecides`, else is inactive.
    bool IsActiveAlongChain(bool topmostDecides) const;
    void ReportCover();
    void CheckPendingInit();

private:
    friend class TWindowAnim;

    TWindow* parent_ = nullptr;
    std::unique_ptr<TChildList> children_;
    TRect rect_;
    str name_;
    unsigned flags_;
    unsigned id_;
    TWindowAnim* timer_ = nullptr;
};

// The window's timer: steps call OnTimer until it answers false or the window is gone.
class TWindowAnim : public TAnimTask {
public:
    explicit TWindowAnim(TWindow* window) : window_(window) {}
    ~TWindowAnim() override;
    bool Step() override;
    TWindow* GetWindow() const { return window_; }

private:
    friend class TWindow;
    TWindow* window_;
};

// Null when w is null or not a kind of T.
template <class T>
T* WindowCast(TWindow* w) {
    if (w == nullptr || !w->IsKindOf(T::ClassId())) return nullptr;
    return static_cast<T*>(w);
}

}  // namespace VR50
