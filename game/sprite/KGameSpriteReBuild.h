// A sprite whose texture is a rendering of another entity, rendered again after every device
// reset (registered with the rebuild registry while it lives).
//
// With a backdrop (an opaque picture of the texture's size, which the screen shows under the
// sprite at the same place), the rendering is drawn over the backdrop into the texture as the
// screen would draw it there, into an opaque texture (the device draws it unblended): the same
// pixels, while what the screen drew under it may be left out (the picture covers it).
#pragma once

#include <memory>

#include "game/sprite/KGameSprite.h"
#include "game/sprite/KResourceBuilding.h"

class KGameSpriteReBuild : public KGameSprite, public KResourceBuilding {
public:
    // target: a render target of the size with alpha (MakeRenderTarget) for the first rendering;
    // opaqueTarget: one without alpha for the first rendering over the backdrop.
    KGameSpriteReBuild(std::shared_ptr<KEntityDisplay> source, int width, int height,
                       std::shared_ptr<VR50::TTexture> backdrop = nullptr,
                       std::shared_ptr<VR50::TTexture> target = nullptr,
                       std::shared_ptr<VR50::TTexture> opaqueTarget = nullptr);
    ~KGameSpriteReBuild() override;

    // Renders the source again, into the render targets of the last rendering when they fit;
    // nothing with an empty source.
    void redraw();
    void rebuild() override;
    const std::shared_ptr<KEntityDisplay>& getSource() const { return source_; }
    // The backdrop of the next redraw.
    void setBackdrop(std::shared_ptr<VR50::TTexture> backdrop) { backdrop_ = std::move(backdrop); }
    // Whether the texture holds the backdrop under the rendering (made with one and drawn).
    bool isOpaque() const { return opaque_; }

private:
    std::shared_ptr<KEntityDisplay> source_;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<VR50::TTexture> backdrop_;
    std::shared_ptr<VR50::TTexture> layers_;   // the source's rendering
    std::shared_ptr<VR50::TTexture> picture_;  // it over the backdrop
    bool opaque_ = false;
};
