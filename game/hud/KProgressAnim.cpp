#include "game/hud/KProgressAnim.h"

#include <cstdlib>

#include "core/base/Log.h"
#include "game/entity/Curves.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"

KProgressAnim::KProgressAnim(VR50::str animation, int totalDuration)
    : totalDuration_(totalDuration), sprite_(CreateAnimatedSprite(animation)) {
    if (!sprite_) return;
    if (const std::shared_ptr<VR50::TAnimatedSprite> animated = sprite_->getAnimatedSprite()) {
        fromFrame_ = animated->GetFrame();
        toFrame_ = range_ = animated->GetFrameCount();
    }
}

KProgressAnim::~KProgressAnim() = default;

void KProgressAnim::init() {
    if (sprite_) addChild(sprite_, 0);
    if (totalDuration_ >= 0) play();
}

void KProgressAnim::setFromFrame(int frame) {
    fromFrame_ = frame;
    range_ = toFrame_ - fromFrame_;
}

void KProgressAnim::setToFrame(int frame) {
    toFrame_ = frame;
    range_ = toFrame_ - fromFrame_;
}

void KProgressAnim::setValue(float value, bool syncTween) {
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    const int frame = LerpInt(fromFrame_, toFrame_, value);
    showFrame(frame);
    if (!syncTween || !tween_) return;
    if (toFrame_ == 0) {
        // The play position is a share of the whole range by the last frame; with no last frame
        // there is no position to take, so the play goes on where it is.
        VR50::LogWarning("KProgressAnim::setValue: last frame 0, play position kept");
        return;
    }
    const int position = (frame + 1) * totalDuration_ / toFrame_;
    tween_->setPlayPosition(position < 0 ? 0 : position);
}

void KProgressAnim::play() {
    if (tween_) {
        removeChild(tween_);
        tween_.reset();
    }
    // Without a timed play (negative total) a resume must leave the frame shown alone.
    if (totalDuration_ < 0) return;
    if (range_ == 0) {
        VR50::LogWarning("KProgressAnim::play: empty frame range, nothing to play");
        return;
    }
    // Magnitudes: a range that runs backwards still takes one step per frame, forward in time.
    const int span = std::abs(range_);
    const int duration = std::abs(toFrame_ - fromFrame_) * totalDuration_ / span;
    const int step = totalDuration_ / span;
    if (duration == 0) {
        // A tween of no length would run without end; the play is over at once.
        showFrame(toFrame_);
        return;
    }
    const int from = fromFrame_;
    const int to = toFrame_;
    const std::weak_ptr<KGameAnimatedSprite> weakSprite = sprite_;
    tween_ = std::make_shared<KInterpolator<int>>(
        unsigned(duration), unsigned(step), [from, to](float t) { return LerpInt(from, to, t); },
        [weakSprite](int frame) {
            const std::shared_ptr<KGameAnimatedSprite> sprite = weakSprite.lock();
            if (!sprite) return;
            if (const std::shared_ptr<VR50::TAnimatedSprite> animated =
                    sprite->getAnimatedSprite()) {
                animated->SetFrame(frame);
            }
        },
        nullptr);
    addChild(tween_, 0);
}

void KProgressAnim::onResume() {
    play();
}

void KProgressAnim::showFrame(int frame) {
    if (!sprite_) return;
    if (const std::shared_ptr<VR50::TAnimatedSprite> animated = sprite_->getAnimatedSprite()) {
        animated->SetFrame(frame);
    }
}
