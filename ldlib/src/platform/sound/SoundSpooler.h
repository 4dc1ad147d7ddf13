// Feeds an instance's device buffer: a queue of segments (a sound with its decoded source) and a
// read position, filling byte ranges with PCM, looping or moving on at a segment's end.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/sound/SoundDataSource.h"

namespace VR50 {

class TSound;
class TSoundInstance;

// Told when a segment of an instance ends and when the whole sound has been heard. Called on the
// main thread by TSoundManager::ProcessQueue.
class TSoundListener {
public:
    virtual void OnSegmentEnded(const std::shared_ptr<TSoundInstance>& instance) = 0;
    virtual void OnSoundEnded(const std::shared_ptr<TSoundInstance>& instance) = 0;
    virtual ~TSoundListener() = default;
};

class TSoundSpooler {
public:
    TSoundSpooler(const TSoundDataSourceHandle& source, const std::shared_ptr<TSound>& sound);
    TSoundSpooler(const TSoundSpooler&) = delete;
    TSoundSpooler& operator=(const TSoundSpooler&) = delete;
    virtual ~TSoundSpooler();

    void SetOwner(const std::shared_ptr<TSoundInstance>& owner) { owner_ = owner; }
    // Queues another segment after the current ones.
    void AppendSegment(const std::shared_ptr<TSound>& sound, const TSoundDataSourceHandle& source);
    // The listener must outlive the instance (or be detached with null first).
    void SetListener(TSoundListener* listener) { listener_ = listener; }

    // Seconds of every queued segment.
    float GetLength() const;
    TSoundDataSourceHandle GetFrontSource() const;
    int GetRate() const;
    int GetChannels() const;
    // Rewinds the front segment.
    void SetPosition() { position_ = 0; }

    // Fills count bytes of dst (all of them cleared first) and sets written to the bytes of
    // data. False once the data has ended (the rest of dst is silence).
    bool Fill(uint32_t count, uint8_t* dst, uint32_t& written, bool loop);

protected:
    struct TSegment {
        std::shared_ptr<TSound> sound;
        TSoundDataSourceHandle source;
    };

    std::deque<TSegment> segments_;
    uint32_t position_ = 0;
    TSoundListener* listener_ = nullptr;
    std::weak_ptr<TSoundInstance> owner_;
};

}  // namespace VR50
