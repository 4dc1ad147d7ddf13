// TText: a window showing a text with markup, laid out by a text graphic in the window's box.
// Links in the text ("a" tags) highlight under the pointer and press the button named by the
// link id when clicked.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "platform/window/Window.h"

namespace VR50 {

class TTextGraphic;

class TText : public TWindow {
public:
    // With isStatic the window carries flag 0x4; the factory passes false.
    explicit TText(bool isStatic);
    ~TText() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    void Init(TWindowStyle& style) override;
    void Draw() override;
    void SetScroll(float position, int unused) override;
    bool OnMouseDown(int* point) override;
    bool OnMouseUp(int* point) override;
    bool OnMouseMove(int* point) override;
    bool OnMouseLeave() override;

    // The shown text (markup included). Nothing without a text graphic.
    virtual void SetLabel(const str& label);
    // Empty without a text graphic.
    virtual str GetLabel() const;

    static TWindow* Create();
    static TWindowClassId ClassId() { return &TText::Create; }

    void SetAlpha(float opacity) { opacity_ = opacity; }
    float GetAlpha() const { return opacity_; }
    void SetTextScale(float scale) { scale_ = scale; }
    float GetTextScale() const { return scale_; }
    void SetRotation(float degrees, int pivotX, int pivotY);
    // The laid-out text's bounds at scale 1; an empty rectangle without a text graphic.
    TRect GetTextBounds() const;
    // False when width or height is 0; otherwise makes the graphic, sizes the window and sets
    // the label through the virtual SetLabel.
    [[nodiscard]] bool CreateGraphic(const str& label, int width, int height, int flags,
                                     const str& face, int size, const TColorF& colour);
    // Null until Init made one (and for good when the window had no area then).
    TTextGraphic* GetGraphic() const { return graphic_.get(); }

private:
    std::unique_ptr<TTextGraphic> graphic_;
    float scale_ = 1.0f;
    float opacity_ = 1.0f;
    float scrollBias_ = 0.5f;
    str armedLink_;
};

}  // namespace VR50
