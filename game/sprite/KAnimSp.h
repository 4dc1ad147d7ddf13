#pragma once

// Flip-book animation over the numbered frames of one frame map. The entity's own "nextFrame"
// timer paces the frames, so the animation follows the logic ticks and stops while the entity is
// paused. Sequences are frame-name prefixes; per sequence the owner may set frame-time
// multipliers, a random start delay, a random restart delay and what shows when it stops. The
// random delays come from the game's recorded generator, so replays repeat them.
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityUpdate.h"

class KGameSprite;
class KGameAssetMap;

class KAnimSp : public KEntityUpdate {
public:
    struct animData {
        // Multiplier of the frame time per frame number; index 0 belongs to no frame.
        std::vector<int> frameTimes;
        // Milliseconds (min, max); min > -1 switches the delay on.
        VR50::TVec2 restartDelay{-1.0f, -1.0f};
        VR50::TVec2 startDelay{-1.0f, -1.0f};
        // -1 keeps the showing frame when the animation stops; anything else shows frame 1.
        int stopFrame = -2;
    };

    KAnimSp(VR50::str mapAssetName, int frameTimeMs);
    ~KAnimSp() override;

    // Shows frame n of sequence s (s + "%02d", then s + " (%d)"); false when neither exists.
    bool showFrame(VR50::str sequence, int frame);
    void setFrames(VR50::str sequence);
    void play(VR50::str sequence, bool loop, VR50::str next);
    // Plays first once, then second with the loop flag.
    void playThen(VR50::str first, VR50::str second, bool loop);
    void nextFrame();
    void onPause() override;
    VR50::str getCurrentSequence() const { return currentSequence_; }
    void attachSprite();

    std::shared_ptr<animData> ensureSequenceData(const VR50::str& sequence);
    // The stored record itself: the owner writes its delays and stop frame.
    std::shared_ptr<animData> getSequenceData(const VR50::str& sequence);
    void setFrameTimes(const VR50::str& sequence, const std::vector<int>& times);
    // Resizes the frame times to frame + 1 entries (new ones 0), then sets the entry.
    void setFrameTime(const VR50::str& sequence, int frame, int multiplier);

    std::shared_ptr<KGameSprite> getAnimSprite() const { return sprite_; }
    int getFrameIndex() const { return frameIndex_; }

private:
    std::shared_ptr<animData> findSequenceData(const VR50::str& sequence) const;
    void scheduleNext(int delayMs);

    int frameTime_;
    int frameIndex_ = 0;
    VR50::str currentSequence_;
    VR50::str mapAssetName_;
    VR50::str nextSequence_;
    bool loop_ = false;
    std::shared_ptr<KGameSprite> sprite_;
    std::shared_ptr<KGameAssetMap> mapAsset_;
    std::function<void()> onDone_;
    std::map<VR50::str, std::shared_ptr<animData>> sequences_;
};
