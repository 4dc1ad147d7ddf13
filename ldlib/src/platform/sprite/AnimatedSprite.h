// A sprite whose texture is an animated texture and which plays that texture's named timelines.
// Drawing advances the running animation instance and takes over the frame (and, after a switch
// to another texture's timeline, the texture) it chose. Bounds and hit tests follow the current
// frame, its registration point and its own transform.
//
// Main thread only.
#pragma once

#include <memory>

#include "core/anim/Animation.h"
#include "core/anim/Clock.h"
#include "platform/sprite/AnimationInstance.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/AnimatedTexture.h"

namespace VR50 {

class TAnimatedSprite;
using TAnimatedSpriteHandle = std::shared_ptr<TAnimatedSprite>;

class TAnimatedSprite : public TSprite {
public:
    explicit TAnimatedSprite(int layer);
    // Stops and releases a running instance, then the clock and the texture.
    ~TAnimatedSprite() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    void Draw(const TDrawSpec& parent, int depth) override;
    TRect GetBounds(TRect& bounds, const TDrawSpec& parent, int depth) override;
    bool HitTest(int x, int y, const TDrawSpec& parent, int alphaThreshold, int depth) override;
    void SetTexture(const TTextureHandle& texture) override;
    // Values below -1 are ignored; -1 shows no frame.
    virtual void SetFrame(int frame);
    virtual int GetFrame() const;
    // The animated texture's frame count; 1 without one.
    virtual int GetFrameCount() const;

    static TClassId ClassId();
    static TAnimatedSpriteHandle Create(int layer);

    // The clock new instances run on (empty: each makes its own); handed to a running one.
    void SetClock(const TClockHandle& clock);
    // Plays the texture's timeline of that name; a name it does not have stops the animation.
    void PlayAnimation(const str& name);
    void SetAnimation(const TAnimationHandle& animation);
    void StopAnimation();
    // The own instance plays, or (depth not 0) an animated-sprite child's does, to depth levels.
    bool IsAnimating(int depth) const;

    const TAnimatedTextureHandle& GetAnimatedTexture() const { return state_->texture; }
    const T2dAnimationInstanceHandle& GetInstance() const { return state_->instance; }

private:
    struct TState {
        int frame = 0;
        TAnimatedTextureHandle texture;
        T2dAnimationInstanceHandle instance;
        TClockHandle clock;
    };
    std::unique_ptr<TState> state_;
};

// The sprite's own handle when it is an animated sprite, else empty.
TAnimatedSpriteHandle CastToAnimatedSprite(TSprite* sprite);

}  // namespace VR50
