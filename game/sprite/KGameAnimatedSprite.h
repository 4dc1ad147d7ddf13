// A game sprite whose engine sprite is an animated sprite playing the named animations of an
// animated texture. Each operation tests the engine sprite's kind at the call, so code that
// replaces it with a plain sprite turns them into no-ops. Animations run on the game's animation
// clock.
#pragma once

#include <memory>

#include "game/sprite/KGameSprite.h"
#include "platform/sprite/AnimatedSprite.h"

class KGameAnimatedSprite : public KGameSprite {
public:
    explicit KGameAnimatedSprite(VR50::TVec2 position = VR50::TVec2());
    ~KGameAnimatedSprite() override;

    // Starts the named animation from its beginning; the name is remembered in every case.
    virtual void setAnimation(VR50::str name);
    virtual bool isAnimating(int depth);
    void stopAnimation();
    std::shared_ptr<VR50::TAnimatedSprite> getAnimatedSprite() const;
    VR50::str getAnimationName() const { return animationName_; }

private:
    VR50::str animationName_;
};
