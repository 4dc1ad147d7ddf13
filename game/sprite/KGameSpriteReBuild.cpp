/*
 * Renders a source entity into a texture and shows that texture as the sprite's own picture.
 * redraw does all the work: the constructor runs it once, and the registry runs it again through
 * rebuild. A first pass draws the source alone; a second, made only with a fitting backdrop, draws
 * that result over the backdrop. Each pass keeps its texture and offers it as the target of the
 * next redraw.
 */
#include "game/sprite/KGameSpriteReBuild.h"

#include <utility>

#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/texture/Texture.h"

KGameSpriteReBuild::KGameSpriteReBuild(std::shared_ptr<KEntityDisplay> source, int width,
                                       int height, std::shared_ptr<VR50::TTexture> backdrop,
                                       std::shared_ptr<VR50::TTexture> target,
                                       std::shared_ptr<VR50::TTexture> opaqueTarget)
    : KGameSprite(VR50::TVec2()),
      source_(std::move(source)),
      width_(width),
      height_(height),
      backdrop_(std::move(backdrop)),
      layers_(std::move(target)),
      picture_(std::move(opaqueTarget)) {
    redraw();
    KResourceBuildingRegistry::getInstance()->add(this);
}

KGameSpriteReBuild::~KGameSpriteReBuild() {
    KResourceBuildingRegistry::getInstance()->remove(this);
}

void KGameSpriteReBuild::redraw() {
    // With no source the sprite keeps its present texture and opaque flag.
    if (!source_) return;
    std::shared_ptr<VR50::TTexture> texture =
        RenderToTexture(source_, width_, height_, true, layers_);
    layers_ = texture;
    // Cleared before the second pass, so that a pass skipped or failed leaves the flag matching
    // the plain rendering shown then.
    opaque_ = false;
    // The size must match exactly: for a 200 x 100 sprite, a 200 x 101 backdrop is passed over.
    if (texture && backdrop_ && !backdrop_->HasAlpha() && int(backdrop_->GetWidth()) == width_ &&
        int(backdrop_->GetHeight()) == height_) {
        // Both pictures centred on the texture's middle, the rendering with the sprite blend:
        // the texture then holds the very pixels the screen shows there.
        const auto base =
            std::make_shared<KGameSprite>(VR50::TVec2(float(width_ / 2), float(height_ / 2)));
        const auto under = std::make_shared<KGameSprite>();
        under->getSprite()->SetTexture(backdrop_);
        const auto over = std::make_shared<KGameSprite>();
        over->getSprite()->SetTexture(texture);
        base->addChild(under, 0);
        base->addChild(over, 1);
        // On failure picture_ keeps its earlier target and the sprite shows the first pass.
        if (std::shared_ptr<VR50::TTexture> both =
                RenderToTexture(base, width_, height_, false, picture_)) {
            texture = both;
            picture_ = both;
            opaque_ = true;
        }
    }
    sprite_->SetTexture(texture);
}

void KGameSpriteReBuild::rebuild() {
    redraw();
}
