// TSlider: a rail of three images (top cap, stretched middle, bottom cap) along which a thumb
// image is dragged, horizontally or vertically. Keeps a value from 0 to 1 and tells its parent
// of every change, of the end of a drag and of presses on the rail before or after the thumb.
#pragma once

#include <memory>

#include "platform/window/Window.h"

namespace VR50 {

class TImage;
class TTexture;
using TTextureHandle = std::shared_ptr<TTexture>;

class TSlider : public TWindow {
public:
    TSlider();
    ~TSlider() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    void Init(TWindowStyle& style) override;
    void Draw() override;
    bool OnMouseDown(int* point) override;
    bool OnMouseUp(int* point) override;
    bool OnMouseMove(int* point) override;
    bool OnMouseLeave() override;

    static TWindow* Create();
    static TWindowClassId ClassId() { return &TSlider::Create; }

    float GetValue() const { return value_; }
    // Clamps to 0..1 and moves the thumb; unless silent, kSliderValChanged goes to the parent
    // (also when the value did not change).
    void SetValue(float value, bool silent);
    void SetRailImages(const TTextureHandle& top, const TTextureHandle& middle,
                       const TTextureHandle& bottom);
    void SetThumbImages(const TTextureHandle& normal, const TTextureHandle& rollover);
    void PositionThumb();
    void UpdateSize();
    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool on) { horizontal_ = on; }
    bool IsDragging() const { return dragging_; }
    TImage* GetThumb() const { return thumb_; }

private:
    void Send(int type);
    void ShowThumbImage(bool rollover);
    bool InsideThumb(const int* point) const;

    bool dragging_ = false;
    bool initialised_ = false;
    TImage* thumb_;  // owned here until added as a child, then by the window tree
    TTextureHandle thumbNormal_;
    TTextureHandle thumbRollover_;
    TTextureHandle rail_[3];
    float value_ = 0.0f;
    float scale_ = 1.0f;
    int crossOffset_ = 0;
    int grab_[2] = {0, 0};
    bool horizontal_ = false;
};

}  // namespace VR50
