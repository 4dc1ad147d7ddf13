// The game's displayable picture: an entity of the display tree that owns one engine sprite and
// draws it at the entity's world position. Adds an alpha multiplied with a parent sprite's, a
// horizontal mirror switch and draw-time interpolation between the last two logic ticks (a jump
// of more than 30 units in one tick is drawn where the entity now is). Main thread only.
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "core/image/DrawSpec.h"
#include "game/entity/KEntityDisplay.h"
#include "platform/sprite/Sprite.h"

class KGameSprite : public KEntityDisplay {
public:
    explicit KGameSprite(VR50::TVec2 position = VR50::TVec2());
    ~KGameSprite() override;

    void drawSelf(float t) override;
    void build() override;
    void applySpec(VR50::str name) override;
    // The engine sprite's hit test where the sprite was last drawn: a negative threshold
    // accepts any point of the bounding box, else the pixel's alpha must reach it.
    virtual bool hitTest(VR50::TPoint point, int alphaThreshold);

    std::shared_ptr<VR50::TSprite> getSprite() const { return sprite_; }
    // For direct edits; alpha and the translation row are rewritten at every draw.
    VR50::TDrawSpec& getDrawSpec() { return sprite_->GetDrawSpec(); }
    void setAlpha(float alpha) {
        alpha_ = alpha;
        setChildOpacity(alpha);
    }
    float getAlpha() const { return alpha_; }
    void setFlipHorizontal(bool flip);
    bool isFlipped() const { return flipped_; }
    VR50::TVec2 getPreviousPosition() const { return previous_; }

protected:
    void keepPreviousPosition(VR50::TVec2 world) override;
    // Where the sprite is drawn at interpolation factor t.
    VR50::TVec2 interpolatedPosition(float t);

    float alpha_ = 1.0f;
    bool flipped_ = false;
    std::shared_ptr<VR50::TSprite> sprite_;
    VR50::TVec2 previous_;
};
