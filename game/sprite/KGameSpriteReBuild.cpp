#include "game/sprite/KGameSpriteReBuild.h"

#include <utility>

#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/SpriteFactory.h"

KGameSpriteReBuild::KGameSpriteReBuild(std::shared_ptr<KEntityDisplay> source, int width,
                                       int height)
    : KGameSprite(VR50::TVec2()), source_(std::move(source)), width_(width), height_(height) {
    redraw();
    KResourceBuildingRegistry::getInstance()->add(this);
}

KGameSpriteReBuild::~KGameSpriteReBuild() {
    KResourceBuildingRegistry::getInstance()->remove(this);
}

void KGameSpriteReBuild::redraw() {
    if (!source_) return;
    sprite_->SetTexture(RenderToTexture(source_, width_, height_));
}

void KGameSpriteReBuild::rebuild() {
    redraw();
}
