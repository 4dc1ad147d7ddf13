// The device side of sound: the process-wide DirectSound device with its primary buffer, and per
// instance a secondary buffer with volume, fade ramp, play state and the half-buffer refill.
#pragma once

#include <cstdint>
#include <memory>

#include "core/anim/Clock.h"
#include "core/base/Thread.h"
#include "oslayer/dsound/dsound.h"
#include "platform/sound/SoundSpooler.h"

namespace VR50 {

// Every instance buffer: two halves refilled in turn.
constexpr uint32_t kSoundBufferBytes = 0x80000;
constexpr uint32_t kSoundHalfBytes = kSoundBufferBytes / 2;

// The process-wide device and its primary buffer.
struct TSoundManagerData {
    dsound::IDirectSound8* device = nullptr;
    dsound::IDirectSoundBuffer* primary = nullptr;
};

// Opens the device (its failure is logged and leaves the record without one) and sets the
// primary format to 44100 Hz stereo 16-bit.
void CreateDirectSound(TSoundManagerData& data);
void ReleaseDirectSound(TSoundManagerData& data);
// The process-wide device, or null.
dsound::IDirectSound8* GetDirectSound();

// Attenuation in hundredths of a decibel for a linear volume: -10000 at 0, else
// -5000 x (1 - v) truncated, held within the device's range.
int32_t VolumeToAttenuation(float volume);

// A linear volume ramp over its own clock.
class TSoundFade {
public:
    TSoundFade(float duration, float startFactor, float endFactor, bool stopWhenDone);
    // The factor now; false once the ramp has passed its duration (factor = end factor).
    bool Evaluate(float& factor) const;
    bool StopsWhenDone() const { return stopWhenDone_; }

private:
    TClockHandle clock_;
    float duration_;
    float startFactor_;
    float endFactor_;
    bool stopWhenDone_;
};

// Every operation takes the object's own recursive lock. Lock order: the sound manager's lock,
// then this one.
class TSoundInstanceData : public TSoundSpooler {
public:
    TSoundInstanceData(const TClockHandle& clock, const TSoundDataSourceHandle& source,
                       const std::shared_ptr<TSound>& sound, bool loop);
    ~TSoundInstanceData() override;

    void Play(float fadeInSeconds);
    // 0 stops at once; otherwise the sound fades out and stops when the fade ends.
    void Stop(float fadeOutSeconds);
    void SetPaused(bool paused);
    // Also advances a running fade and restores a lost buffer.
    void SetVolume(float volume);
    void SetPlaying(bool playing);
    // Rewinds the data.
    void SetPosition();
    // One refill pass (sound thread); true while the sound plays.
    bool Update();

    // The instance clock, used under this object's lock because the sound thread reads it.
    void RestartClock();
    void SetClockPaused(bool paused);
    int GetClockTime();

    bool IsDone();
    bool HasBuffer() const { return buffer_ != nullptr; }
    dsound::IDirectSoundBuffer* GetBuffer() const { return buffer_; }
    // The last attenuation given to the buffer (hundredths of a decibel).
    int32_t GetAttenuation();
    bool IsFading();

private:
    bool UpdateLocked();
    void StopLocked(float fadeOutSeconds);
    void SetVolumeLocked(float volume);

    float volume_ = 1.0f;
    std::unique_ptr<TSoundFade> fade_;
    int lastFilledRegion_ = 2;
    int silentRegion_ = 0;
    dsound::IDirectSoundBuffer* buffer_ = nullptr;
    dsound::DSBPOSITIONNOTIFY notifyPositions_[3];
    dsound::HANDLE events_[3] = {nullptr, nullptr, nullptr};
    dsound::IDirectSoundNotify* notify_ = nullptr;
    uint32_t bufferBytes_ = kSoundBufferBytes;
    bool startPending_ = false;
    bool playing_ = false;
    bool done_ = false;
    bool loop_ = false;
    bool dataEnded_ = false;
    int32_t attenuation_ = 0;
    TMutex lock_;
    TClockHandle clock_;
};

}  // namespace VR50
