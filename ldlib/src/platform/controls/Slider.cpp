/*
 * Keeps a value from 0 to 1 and shows it as the place of a thumb image along a three-piece rail.
 * Init reads the style, fixes the direction and attaches the thumb as a child window. The mouse
 * handlers share dragging_ and the grab offset: a press on the thumb starts a drag, each move
 * turns the pointer into a value for SetValue, and the release ends it. SetValue places the thumb
 * and, unless silent, tells the parent, as do the press and release handlers through Send.
 */
#include "platform/controls/Slider.h"

#include <cstdlib>

#include "core/script/Message.h"
#include "platform/controls/Image.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"
#include "platform/render/VertexSet.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

constexpr int kTriangleList = 4;
constexpr uint32_t kOpaqueWhite = 0xffffffffu;

TTextureHandle GetTextureOrNone(const str& name) {
    return name.IsEmpty() ? TTextureHandle() : TTexture::Get(name);
}

}  // namespace

// The thumb exists from the start because SetValue, UpdateSize and the mouse handlers use it
// without a null test.
TSlider::TSlider() : thumb_(new TImage(true)) {}

TSlider::~TSlider() {
    // Once attached the thumb is deleted with the other children.
    if (thumb_ != nullptr && thumb_->GetParent() == nullptr) delete thumb_;
}

TWindow* TSlider::Create() {
    return new TSlider();
}

const char* TSlider::GetClassName() const {
    return "TSlider";
}
bool TSlider::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TWindow::IsKindOf(id);
}
// Qualified call: an IsKindOf override in a derived class has no part in the answer.
bool TSlider::IsClass(TWindowClassId id) const {
    return TSlider::IsKindOf(id);
}

void TSlider::Init(TWindowStyle& style) {
    TWindow::Init(style);
    // The base Init runs every time, but the slider's own settings are read only once, so a
    // repeated Init keeps the current value and images.
    if (initialised_) return;
    initialised_ = true;
    const int w = style.GetInt("w", 0);
    const int h = style.GetInt("h", 0);
    const double hslider = style.GetNumber("hslider", -1.0);
    const str railTop = style.GetString("railtop", str());
    const str railMid = style.GetString("railmid", str());
    const str railBot = style.GetString("railbot", str());
    const str thumbImage = style.GetString("sliderimage", str());
    const str thumbRollImage = style.GetString("sliderrollimage", str());
    const str name = style.GetString("name", str());
    const float scale = float(style.GetNumber("scale", 1.0));
    const int crossOffset = HoldGeometry(style.GetInt("yoffset", 0));
    const float value = float(style.GetNumber("value", 0.0));
    // Without "hslider" the longer side decides; with it (a boolean reads as 0 above) its truth.
    horizontal_ = hslider < 0.0 ? w > h : style.GetBool("hslider", false);

    // Silent, so setting up sends no change message. The thumb has no picture yet, which is why
    // PositionThumb runs again below, when all sizes are known.
    SetValue(value, true);
    thumbNormal_ = GetTextureOrNone(thumbImage);
    thumbRollover_ = GetTextureOrNone(thumbRollImage);
    SetName(name);
    // Has to be set before the images, since both the rail width and the thumb size are computed
    // from it.
    scale_ = scale;
    crossOffset_ = crossOffset;
    SetRailImages(GetTextureOrNone(railTop), GetTextureOrNone(railMid), GetTextureOrNone(railBot));
    SetThumbImages(thumbNormal_, thumbRollover_);
    PositionThumb();
    // SetThumbImages has normally attached the thumb already; this tries once more if it still has
    // no parent.
    if (thumb_->GetParent() == nullptr) {
        (void)AddChild(thumb_, true);
        UpdateSize();
    }
}

// Limits the value to 0..1, then moves the thumb to match. A call that is not silent sends the
// message even when the value stays the same.
void TSlider::SetValue(float value, bool silent) {
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    value_ = value;
    PositionThumb();
    if (!silent) Send(TMessage::kSliderValChanged);
}

void TSlider::Send(int type) {
    // The message carries the slider's name but not the value, so a receiver has to ask the slider
    // for it. Without a parent nothing is sent.
    if (TWindow* parent = GetParent()) parent->SendMessage(new TMessage(type, GetName(), 0));
}

void TSlider::SetRailImages(const TTextureHandle& top, const TTextureHandle& middle,
                            const TTextureHandle& bottom) {
    // The order is start, middle, end of the rail: top to bottom, or left to right when
    // horizontal. Any piece may be null.
    rail_[0] = top;
    rail_[1] = middle;
    rail_[2] = bottom;
    UpdateSize();
}

void TSlider::SetThumbImages(const TTextureHandle& normal, const TTextureHandle& rollover) {
    thumbNormal_ = normal;
    thumbRollover_ = rollover;
    thumb_->SetTexture(normal, scale_);
    if (thumb_->GetParent() == nullptr) (void)AddChild(thumb_, true);
    UpdateSize();
}

// The thumb travels over the rail length less its own: with a width of 200, a thumb of 20 and
// value 0.5 it stands at 90. OnMouseMove does the reverse, so the two formulas must change
// together.
void TSlider::PositionThumb() {
    if (horizontal_) {
        thumb_->SetPosition(int(float(GetWidth() - thumb_->GetWidth()) * value_), crossOffset_);
    } else {
        thumb_->SetPosition(crossOffset_, int(float(GetHeight() - thumb_->GetHeight()) * value_));
    }
}

// Sets only the size across the rail and leaves the length alone. It takes the widest rail piece
// or the thumb with its offset, whichever is larger: a rail 16 wide with a thumb 24 wide at offset
// -4 gives 28.
void TSlider::UpdateSize() {
    int cross = 0;
    for (const TTextureHandle& piece : rail_) {
        if (!piece) continue;
        // The width counts in both directions, because the artwork is always drawn upright and
        // laid on its side for a horizontal slider.
        const int width = HoldScaledGeometry(float(piece->GetWidth()) * scale_);
        if (width > cross) cross = width;
    }
    const int thumbCross =
        std::abs(crossOffset_) + (horizontal_ ? thumb_->GetHeight() : thumb_->GetWidth());
    if (thumbCross > cross) cross = thumbCross;
    if (horizontal_) {
        SetSize(GetWidth(), cross);
    } else {
        SetSize(cross, GetHeight());
    }
}

void TSlider::Draw() {
    TRenderer* renderer = TRenderer::Instance();
    const bool entered = renderer->Begin2d();
    TBasicEffect* effect = nullptr;
    if (const TEffectHandle& handle = renderer->Get2dEffect();
        handle && handle->IsKindOf(TBasicEffect::ClassId())) {
        effect = static_cast<TBasicEffect*>(handle.get());
        effect->SetAddressModes(0, 0);
        effect->SetBlendMode(kBlendAlpha);
    }
    const int along = horizontal_ ? GetWidth() : GetHeight();
    const int across = horizontal_ ? GetHeight() : GetWidth();
    const int topLength = rail_[0] ? int(rail_[0]->GetHeight()) : 0;
    const int bottomLength = rail_[2] ? int(rail_[2]->GetHeight()) : 0;
    // The end pieces keep their own length and the middle one is stretched over the rest: 200
    // along with ends of 10 and 12 leaves 178.
    const float lengths[3] = {float(topLength), float(along - topLength - bottomLength),
                              float(bottomLength)};
    float start = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const TTextureHandle& piece = rail_[i];
        if (!piece) continue;  // a missing piece takes no room
        const float length = lengths[i];
        const int width = int(piece->GetWidth());
        // Centres the piece across the slider in whole pixels: 15 wide in 24 starts at 4.
        const float a0 = float((across - width) / 2);
        const float a1 = a0 + float(width);
        const float s0 = start;
        const float s1 = start + length;
        // Corners (across, along, u, v) of the vertical artwork. A horizontal slider lays the
        // same artwork along x, transposed: the corners change axes, each keeps its texture
        // coordinates, so the artwork's length runs along the rail.
        const float corners[6][4] = {{a0, s0, 0, 0}, {a1, s0, 1, 0}, {a1, s1, 1, 1},
                                     {a0, s0, 0, 0}, {a1, s1, 1, 1}, {a0, s1, 0, 1}};
        TVertex2 vertices[6];
        for (int k = 0; k < 6; ++k) {
            const float* c = corners[k];
            if (horizontal_) {
                vertices[k] = {c[1], c[0], 0.1f, kOpaqueWhite, c[2], c[3]};
            } else {
                vertices[k] = {c[0], c[1], 0.1f, kOpaqueWhite, c[2], c[3]};
            }
        }
        if (effect != nullptr) effect->SetTexture(piece);
        renderer->DrawVertices(kTriangleList, TVertexSet::MakeType2(vertices, 6));
        start = float(int(s1));
    }
    // The effect is shared with other 2D drawing, so the last rail piece is not left set on it.
    if (effect != nullptr) effect->SetTexture(TTextureHandle());
    if (entered) renderer->End2d();
}

bool TSlider::InsideThumb(const int* point) const {
    const TRect& r = thumb_->GetRect();
    // The right and bottom edges are outside: a thumb from 90 to 110 is hit at 90 but not at 110.
    return r.left <= point[0] && point[0] < r.right && r.top <= point[1] && point[1] < r.bottom;
}

void TSlider::ShowThumbImage(bool rollover) {
    // Without rollover artwork the thumb keeps its normal look rather than vanishing.
    const TTextureHandle& wanted = rollover && thumbRollover_ ? thumbRollover_ : thumbNormal_;
    // Skipped when the image is already shown, since SetTexture also resizes the thumb and marks
    // the host dirty, and this runs on every mouse move.
    if (thumb_->GetTexture() != wanted) thumb_->SetTexture(wanted, scale_);
}

bool TSlider::OnMouseDown(int* point) {
    if (thumb_->GetParent() != this) return false;
    if (InsideThumb(point)) {
        dragging_ = true;
        // Remembers where on the thumb the press fell, so that it does not jump to the pointer:
        // pressed at 95 with its left edge at 90, the grab is 5.
        grab_[0] = point[0] - thumb_->GetRect().left;
        grab_[1] = point[1] - thumb_->GetRect().top;
        TrackMouseLeave(true);
        return true;
    }
    const int position = horizontal_ ? point[0] : point[1];
    const int edge = horizontal_ ? thumb_->GetRect().left : thumb_->GetRect().top;
    // The thumb was missed, so a press at or past its near edge asks for page down and one before
    // it for page up. The value does not change here; acting on the message is left to the parent.
    Send(position >= edge ? TMessage::kSliderPageDown : TMessage::kSliderPageUp);
    return true;
}

bool TSlider::OnMouseMove(int* point) {
    // During a drag the rollover look stays even when the pointer slips off the thumb.
    ShowThumbImage(InsideThumb(point) || dragging_);
    const bool inside =
        point[0] >= 0 && point[0] < GetWidth() && point[1] >= 0 && point[1] < GetHeight();
    if (inside || dragging_) {
        TrackMouseLeave(true);
    } else {
        TrackMouseLeave(false);
        ShowThumbImage(false);
    }
    // Plain hovering only updates the look and reports the move as not handled.
    if (!dragging_) return false;
    // Unsigned: a thumb 10 longer than the rail wraps to about 4.29 billion, which brings the
    // value out at practically 0.
    const unsigned room = horizontal_ ? unsigned(GetWidth() - thumb_->GetWidth())
                                      : unsigned(GetHeight() - thumb_->GetHeight());
    // The place the thumb's near edge should take: with a grab of 5, a pointer at 125 gives 120,
    // and over a room of 180 the value is about 0.67.
    const int moved = horizontal_ ? point[0] - grab_[0] : point[1] - grab_[1];
    // A thumb as long as the rail leaves no room to move: value 0 rather than a NaN.
    float value = room == 0 ? 0.0f : float(moved) / float(room);
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    SetValue(value, false);
    return true;
}

bool TSlider::OnMouseUp(int* point) {
    if (!dragging_) return false;
    // Cleared before the image is chosen and the message sent, so a handler that looks at the
    // slider finds the drag finished.
    dragging_ = false;
    ShowThumbImage(InsideThumb(point));
    const bool inside =
        point[0] >= 0 && point[0] < GetWidth() && point[1] >= 0 && point[1] < GetHeight();
    if (!inside) {
        TrackMouseLeave(false);
        ShowThumbImage(false);
    }
    Send(TMessage::kSliderMouseUp);
    grab_[0] = grab_[1] = 0;
    return true;
}

bool TSlider::OnMouseLeave() {
    // A drag goes on outside the slider, so leaving is ignored until the release, when OnMouseUp
    // does this clean-up itself.
    if (!dragging_) {
        ShowThumbImage(false);
        TrackMouseLeave(false);
    }
    return true;
}

}  // namespace VR50
