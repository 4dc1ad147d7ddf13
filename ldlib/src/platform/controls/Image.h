// TImage: a window showing one texture, scaled, flipped or turned a quarter turn; the window takes
// the size of the scaled picture.
#pragma once

#include <memory>

#include "platform/window/Window.h"

namespace VR50 {

class TTexture;
using TTextureHandle = std::shared_ptr<TTexture>;

// Draw mode bits added to the draw description's flags.
constexpr int kImageFlipX = 0x1;
constexpr int kImageFlipY = 0x2;
constexpr int kImageFlipInPlace = 0x10;

class TImage : public TWindow {
public:
    // With isStatic the window carries flag 0x4; the factory, buttons and sliders pass true.
    explicit TImage(bool isStatic);
    ~TImage() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    void Init(TWindowStyle& style) override;
    void Draw() override;
    // A texture without alpha drawn at full opacity over the whole window.
    bool HidesWhatIsBehind() const override;

    static TWindow* Create();
    static TWindowClassId ClassId() { return &TImage::Create; }

    // With a texture the window takes the scaled (and, when rotated, swapped) size; without
    // one the size stays.
    void SetTexture(const TTextureHandle& texture, float scale);
    const TTextureHandle& GetTexture() const { return texture_; }
    float GetScale() const { return scale_; }
    // Opacity; 1 over a texture without alpha makes the window opaque.
    void SetAlpha(float alpha);
    float GetAlpha() const { return alpha_; }
    void SetDrawMode(int bits);
    int GetDrawMode() const { return drawMode_; }
    void SetRotate(bool on);
    bool IsRotated() const { return rotate_; }

private:
    void ApplySize();

    TTextureHandle texture_;
    float scale_ = 1.0f;
    float alpha_ = 1.0f;
    int drawMode_ = 0;
    bool rotate_ = false;
};

}  // namespace VR50
