// Progress shown as one frame of an animated sprite: a value from 0 to 1 picks a frame between a
// first and a last frame. With a total duration it can also play through its frames by itself,
// one step per frame, and does so again whenever it resumes after a pause. The HUD's goal bar is
// one (no timed play).
//
// Use: construct, init, then set frames and values. Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityUpdate.h"
#include "game/entity/KInterpolator.h"

class KGameAnimatedSprite;

class KProgressAnim : public KEntityUpdate {
public:
    // The sprite plays the catalogue animation; frames run from its current frame to its frame
    // count. totalDuration: ms of a timed play over the whole range; negative: no timed play.
    KProgressAnim(VR50::str animation, int totalDuration);
    ~KProgressAnim() override;

    // Attaches the sprite at depth 0 and starts the timed play when there is one.
    void init();
    // Each stores the frame and sets the range to toFrame − fromFrame.
    void setFromFrame(int frame);
    void setToFrame(int frame);
    // Shows the frame for the value (clamped to 0..1); with syncTween a running play continues
    // from that frame.
    void setValue(float value, bool syncTween);
    // Plays from fromFrame to toFrame in |toFrame − fromFrame| steps of totalDuration / |range|.
    // Nothing without a timed play or with a zero range (from data); no length shows toFrame.
    void play();
    void onResume() override;

    int getFromFrame() const { return fromFrame_; }
    int getToFrame() const { return toFrame_; }
    std::shared_ptr<KGameAnimatedSprite> getSprite() const { return sprite_; }
    std::shared_ptr<KInterpolator<int>> getTween() const { return tween_; }

private:
    void showFrame(int frame);

    int totalDuration_;
    int fromFrame_ = 0;
    int toFrame_ = 0;
    int range_ = 0;
    std::shared_ptr<KGameAnimatedSprite> sprite_;
    std::shared_ptr<KInterpolator<int>> tween_;
};
