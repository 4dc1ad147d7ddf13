#include "game/sprite/KGameAnimatedSprite.h"

KGameAnimatedSprite::KGameAnimatedSprite(VR50::TVec2 position) : KGameSprite(VR50::TVec2()) {
    KEntityDisplay::setPosition(position);
    sprite_ = VR50::TAnimatedSprite::Create(0);
}

KGameAnimatedSprite::~KGameAnimatedSprite() {
    stopAnimation();
}

std::shared_ptr<VR50::TAnimatedSprite> KGameAnimatedSprite::getAnimatedSprite() const {
    return std::dynamic_pointer_cast<VR50::TAnimatedSprite>(sprite_);
}

void KGameAnimatedSprite::setAnimation(VR50::str name) {
    if (const std::shared_ptr<VR50::TAnimatedSprite> animated = getAnimatedSprite()) {
        animated->PlayAnimation(name);
    }
    animationName_ = name;
}

bool KGameAnimatedSprite::isAnimating(int depth) {
    const std::shared_ptr<VR50::TAnimatedSprite> animated = getAnimatedSprite();
    return animated && animated->IsAnimating(depth);
}

void KGameAnimatedSprite::stopAnimation() {
    if (const std::shared_ptr<VR50::TAnimatedSprite> animated = getAnimatedSprite()) {
        animated->StopAnimation();
    }
}
