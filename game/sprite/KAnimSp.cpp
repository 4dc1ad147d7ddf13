/*
 * Steps through the numbered frames of a sequence until the frame map has no name for the next
 * number, so no frame count is stored. play() sets the state and enters nextFrame(), which shows a
 * frame and books its next call through one named timer. At the end it loops, or goes through
 * onPause() and may book a restart. The object has to be owned by a shared_ptr, since its
 * callbacks hold it weakly and do nothing once it is gone.
 */
#include "game/sprite/KAnimSp.h"

#include <cstdio>

#include "core/base/Random.h"
#include "game/core/KGameInput.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"

namespace {

const char* const kTimerName = "nextFrame";

int RandomDelay(const VR50::TVec2& range) {
    return KGameInput::getInstance()->getRandom().RandomRange(int(range.x), int(range.y));
}

}  // namespace

KAnimSp::KAnimSp(VR50::str mapAssetName, int frameTimeMs)
    : frameTime_(frameTimeMs),
      mapAssetName_(mapAssetName),
      sprite_(CreateSpriteFromAsset(VR50::str())),
      mapAsset_(std::dynamic_pointer_cast<KGameAssetMap>(
          KGameLibrary::getInstance()->getAsset(mapAssetName))) {}

KAnimSp::~KAnimSp() = default;

bool KAnimSp::showFrame(VR50::str sequence, int frame) {
    if (!mapAsset_ || !mapAsset_->textureMap || !sprite_) return false;
    const KTextureMap& map = *mapAsset_->textureMap;
    char number[32];
    // Frame 7 of "walk" is looked up as "walk07" and then "walk (7)", frame 12 as "walk12" and
    // then "walk (12)".
    std::snprintf(number, sizeof number, frame < 10 ? "0%d" : "%d", frame);
    VR50::str name = sequence + VR50::str(number);
    if (!map.findFrame(name)) {
        std::snprintf(number, sizeof number, " (%d)", frame);
        name = sequence + VR50::str(number);
        if (!map.findFrame(name)) return false;
    }
    sprite_->getSprite()->SetTexture(map.getTexture());
    sprite_->getDrawSpec() = map.getFrameSpec(name);
    return true;
}

void KAnimSp::setFrames(VR50::str sequence) {
    (void)showFrame(sequence, 1);
}

void KAnimSp::play(VR50::str sequence, bool loop, VR50::str next) {
    // Drops the pending step of the earlier sequence, which would otherwise advance this one too
    // early.
    removeMessage(kTimerName);
    currentSequence_ = sequence;
    frameIndex_ = 0;
    loop_ = loop;
    nextSequence_ = next;
    onDone_ = nullptr;
    const auto data = findSequenceData(sequence);
    // A minimum of 0 already counts as a delay; until the timer fires the picture on show stays.
    if (data && data->startDelay.x > -1.0f) {
        scheduleNext(RandomDelay(data->startDelay));
    } else {
        nextFrame();
    }
}

void KAnimSp::playThen(VR50::str first, VR50::str second, bool loop) {
    play(first, false, VR50::str());
    const std::weak_ptr<KEntityDisplay> weak = weak_from_this();
    // Set after play(), because play() clears onDone_.
    onDone_ = [weak, second, loop]() {
        if (const auto self = std::dynamic_pointer_cast<KAnimSp>(weak.lock())) {
            self->play(second, loop, VR50::str());
        }
    };
}

void KAnimSp::nextFrame() {
    ++frameIndex_;
    if (showFrame(currentSequence_, frameIndex_)) {
        int delay = frameTime_;
        const auto data = findSequenceData(currentSequence_);
        // With a frame time of 50 ms and entries {0, 1, 3}, frame 2 stays 150 ms; frame 3 has no
        // entry and stays 50 ms.
        if (data && int(data->frameTimes.size()) > frameIndex_) {
            delay = data->frameTimes[size_t(frameIndex_)] * frameTime_;
        }
        scheduleNext(delay);
        return;
    }
    if (loop_) {
        frameIndex_ = 0;
        // The first frame follows the last without a pause; without one, the animation stops.
        if (!showFrame(currentSequence_, 1)) return;
        // Goes one level deep only, because frame 1 was just found.
        nextFrame();
        return;
    }
    if (onDone_) {
        // The copy keeps the callable alive while play(), called from inside it, clears onDone_.
        const std::function<void()> done = onDone_;
        done();
    }
    onPause();
    const auto data = findSequenceData(currentSequence_);
    if (data && data->restartDelay.x > -1.0f) {
        // Has to follow onPause(), which removes the timer; index 0 makes the next step show frame
        // 1.
        frameIndex_ = 0;
        scheduleNext(RandomDelay(data->restartDelay));
    }
}

// A follow-up sequence goes before the stop frame, shows just its first frame and serves a single
// stop, as it is cleared here.
void KAnimSp::onPause() {
    removeMessage(kTimerName);
    const auto data = findSequenceData(currentSequence_);
    if (!nextSequence_.IsEmpty()) {
        setFrames(nextSequence_);
    } else if (data && data->stopFrame == -1) {
        (void)showFrame(currentSequence_, -1);
    } else {
        setFrames(currentSequence_);
    }
    onDone_ = nullptr;
    nextSequence_ = VR50::str();
}

void KAnimSp::attachSprite() {
    addChild(sprite_, 0);
}

std::shared_ptr<KAnimSp::animData> KAnimSp::ensureSequenceData(const VR50::str& sequence) {
    auto& slot = sequences_[sequence];
    if (!slot) slot = std::make_shared<animData>();
    return slot;
}

std::shared_ptr<KAnimSp::animData> KAnimSp::getSequenceData(const VR50::str& sequence) {
    return ensureSequenceData(sequence);
}

void KAnimSp::setFrameTimes(const VR50::str& sequence, const std::vector<int>& times) {
    ensureSequenceData(sequence)->frameTimes = times;
}

void KAnimSp::setFrameTime(const VR50::str& sequence, int frame, int multiplier) {
    if (frame < 0) return;
    const auto data = ensureSequenceData(sequence);
    // Entries above the frame are cut off: setting frame 5 and then frame 3 leaves entries 0 to 3,
    // so set frames in ascending order to keep them all.
    data->frameTimes.resize(size_t(frame) + 1, 0);
    data->frameTimes[size_t(frame)] = multiplier;
}

std::shared_ptr<KAnimSp::animData> KAnimSp::findSequenceData(const VR50::str& sequence) const {
    // find() adds no record for an unknown sequence; callers take null as "no special timing".
    const auto found = sequences_.find(sequence);
    return found == sequences_.end() ? nullptr : found->second;
}

void KAnimSp::scheduleNext(int delayMs) {
    const std::weak_ptr<KEntityDisplay> weak = weak_from_this();
    addMessage(
        [weak]() {
            if (const auto self = std::dynamic_pointer_cast<KAnimSp>(weak.lock()))
                self->nextFrame();
        },
        delayMs, 1, kTimerName);
}
