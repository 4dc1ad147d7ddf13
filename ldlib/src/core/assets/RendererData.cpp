/*
 * Publishes the live renderer block through sInstance and turns per-frame time and thrash samples
 * into statistics. Each frame overwrites one slot of two parallel rings. The frame rate is
 * recomputed when the index wraps to 0, and the thrash figures and text line follow only if over a
 * second has passed since the last report.
 */
#include "core/assets/RendererData.h"

#include <cstdlib>

#include "core/base/TypedFormat.h"
#include "core/files/Settings.h"

namespace VR50 {

TRendererData* TRendererData::sInstance = nullptr;

bool TLight::operator==(const TLight& o) const {
    return type == o.type && diffuse == o.diffuse && specular == o.specular &&
           ambient == o.ambient && position == o.position && direction == o.direction &&
           range == o.range && attenuation[0] == o.attenuation[0] &&
           attenuation[1] == o.attenuation[1] && attenuation[2] == o.attenuation[2] &&
           theta == o.theta && phi == o.phi && enabled == o.enabled;
}

TRendererData::TRendererData() {
    sInstance = this;
}

TRendererData::~TRendererData() {
    // Both objects go while sInstance is still set, before the members declared after them are
    // destroyed.
    overlayText_.reset();
    drawCache_.reset();
    // A block constructed later has replaced the pointer and must stay published.
    if (sInstance == this) sInstance = nullptr;
}

void TRendererData::SetDrawCache(TDrawCacheOwner cache) {
    drawCache_ = std::move(cache);
}

void TRendererData::UpdateStatistics(uint32_t now, uint32_t thrash, uint32_t& lastReport) {
    // Adding kRingSize - 1 steps back one slot without going below zero: index 0 reads slot 59.
    lastFrameTime_ = now - timeRing_[(ringIndex_ + kRingSize - 1) % kRingSize];
    timeRing_[ringIndex_] = now;
    thrashRing_[ringIndex_] = thrash;
    ringIndex_ = (ringIndex_ + 1) % kRingSize;
    if (ringIndex_ != 0) return;

    // The oldest stamp is 59 frame intervals old, so this slightly overstates the rate; the
    // overlay has always shown it this way.
    const uint32_t span = now - timeRing_[0];
    // With steady 16 ms frames the span is 59 * 16 = 944, giving about 63.6 rather than 62.5.
    framesPerSecond_ = span != 0 ? 60000.0f / float(span) : 0.0f;
    if (now - lastReport <= 1000u) return;

    uint32_t sum = 0;
    uint32_t largest = 0;
    for (uint32_t value : thrashRing_) {
        sum += value;
        if (value > largest) largest = value;
    }
    averageThrash_ = float(sum) / float(kRingSize);
    maximumThrash_ = largest;
    const int virtualVram = std::atoi(GetSetting("virtualvram", "0").c_str());
    if (fpsLine_) {
        fpsLineText_ = TypedFormat(
            "fps: %5.2f | avg thrash: %9.1fkB  max thrash: %dkB @ virtual VRAM capacity %dMb",
            framesPerSecond_, averageThrash_ / 1024.0f, int(maximumThrash_ >> 10),
            virtualVram / 1048576);
    }
    lastReport = now;
}

}  // namespace VR50
