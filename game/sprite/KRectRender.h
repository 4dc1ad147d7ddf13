// A coloured rectangle placed in the entity tree, filled or outlined with bands of a given
// thickness, for debug views. It draws only when its owner calls render, onto the screen or into
// a texture, and only when it lies wholly inside the 1024 x 768 screen.
#pragma once

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "game/entity/KEntityDisplay.h"
#include "platform/texture/Texture.h"

class KRectRender : public KEntityDisplay {
public:
    static constexpr int kFilled = -1;

    KRectRender(VR50::TVec2 centre, VR50::TVec2 size, int thickness, VR50::TColorF colour);
    static std::shared_ptr<KRectRender> KRectRenderFromCorners(int left, int top, int right,
                                                               int bottom, int thickness,
                                                               VR50::TColorF colour);
    ~KRectRender() override;

    void getWorldRect();
    // Fills into the target texture, or onto the screen for an empty handle.
    void render(const VR50::TTextureHandle& target = VR50::TTextureHandle());

    const VR50::TRect& worldRect() const { return worldRect_; }
    VR50::TVec2 getSize() const { return size_; }

private:
    VR50::TColorF colour_;
    VR50::TRect worldRect_;
    int thickness_ = kFilled;
    VR50::TVec2 size_;
};
