/*
 * Turns a queue of segments, each a sound with its data source, into one continuous run of bytes
 * for the refill. Fill reads the front segment from position_, an offset within that segment
 * alone, and at its end rewinds it for a loop or drops it for the next. On a drop it tells the
 * manager which sound now plays and queues an event for the listener.
 */
#include "platform/sound/SoundSpooler.h"

#include <cstring>

#include "platform/sound/Sound.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sound/SoundManager.h"

namespace VR50 {

TSoundSpooler::TSoundSpooler(const TSoundDataSourceHandle& source,
                             const std::shared_ptr<TSound>& sound) {
    segments_.push_back(TSegment{sound, source});
}

TSoundSpooler::~TSoundSpooler() = default;

void TSoundSpooler::AppendSegment(const std::shared_ptr<TSound>& sound,
                                  const TSoundDataSourceHandle& source) {
    segments_.push_back(TSegment{sound, source});
}

float TSoundSpooler::GetLength() const {
    double total = 0.0;
    for (const TSegment& s : segments_) {
        if (s.source) total += s.source->GetLength();
    }
    return float(total);
}

TSoundDataSourceHandle TSoundSpooler::GetFrontSource() const {
    return segments_.empty() ? nullptr : segments_.front().source;
}

int TSoundSpooler::GetRate() const {
    TSoundDataSourceHandle source = GetFrontSource();
    return source ? source->GetRate() : 0;
}

int TSoundSpooler::GetChannels() const {
    TSoundDataSourceHandle source = GetFrontSource();
    return source ? source->GetChannels() : 0;
}

// With 300000 bytes in the front segment, position_ at 262144 and 262144 wanted, the segment gives
// its last 37856 bytes and, without a loop, the next one supplies 224288 from its start. If none
// follows, the rest stays zero and the answer is false, though written is above 0.
bool TSoundSpooler::Fill(uint32_t count, uint8_t* dst, uint32_t& written, bool loop) {
    std::memset(dst, 0, count);
    written = 0;
    bool ended = segments_.empty();
    uint32_t wanted = count;
    while (wanted > 0 && !ended) {
        const TSegment& front = segments_.front();
        const uint64_t length = front.source ? front.source->GetByteLength() : 0;
        uint32_t chunk = wanted;
        // The sum is made in 64 bits so that it cannot wrap. Reaching the end exactly also
        // finishes the segment.
        if (uint64_t(position_) + wanted >= length) {
            chunk = position_ < length ? uint32_t(length - position_) : 0;
            ended = true;
        }
        const uint32_t got =
            chunk && front.source ? front.source->Read(dst + written, position_, chunk) : 0;
        if (got < chunk) {
            chunk = got;
            ended = true;
        }
        const bool noProgressFromStart = position_ == 0 && chunk == 0;
        position_ += chunk;
        written += chunk;
        wanted -= chunk;
        if (!ended) continue;

        // A looping segment that yields nothing from its start would loop for ever.
        if (loop && !noProgressFromStart) {
            ended = false;
            position_ = 0;
            continue;
        }
        segments_.pop_front();
        position_ = 0;
        ended = segments_.empty();
        std::shared_ptr<TSoundInstance> owner = owner_.lock();
        TSoundManager* manager = TSoundManager::Instance();
        if (!ended && owner && manager) manager->SetInstanceSound(owner, segments_.front().sound);
        if (listener_ && owner && manager) {
            TSoundEvent event;
            event.instance = owner;
            event.listener = listener_;
            // A change of segment is reported at once. The last end carries the sound's length,
            // 2500 for 2.5 s, because data is read ahead of being heard.
            if (!ended) {
                event.dueTime = 0;
            } else {
                std::shared_ptr<TSound> sound = owner->GetSound();
                event.dueTime = sound ? uint32_t(sound->GetLength() * 1000.0f) : 0;
            }
            manager->QueueEvent(event);
        }
    }
    return !ended;
}

}  // namespace VR50
