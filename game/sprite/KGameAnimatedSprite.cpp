/*
 * Wraps an engine animated sprite as a game sprite: the constructor installs it with the game's
 * clock, and the methods forward to it after a cast that gives null for any other kind of sprite.
 */
#include "game/sprite/KGameAnimatedSprite.h"

#include "game/core/KGameLogic.h"

KGameAnimatedSprite::KGameAnimatedSprite(VR50::TVec2 position) : KGameSprite(VR50::TVec2()) {
    KEntityDisplay::setPosition(position);
    const std::shared_ptr<VR50::TAnimatedSprite> animated = VR50::TAnimatedSprite::Create(0);
    // Game pauses and game speed apply to animations through the game's own clock.
    animated->SetClock(KGameLogic::getClock());
    sprite_ = animated;
}

KGameAnimatedSprite::~KGameAnimatedSprite() {
    // The engine sprite is shared and may outlive this object, so its animation is stopped
    // explicitly.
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
    // Reports false, not an error, when the engine sprite is not an animated one.
    return animated && animated->IsAnimating(depth);
}

void KGameAnimatedSprite::stopAnimation() {
    if (const std::shared_ptr<VR50::TAnimatedSprite> animated = getAnimatedSprite()) {
        animated->StopAnimation();
    }
}
