// One playing (or paused, or fading) occurrence of a sound. A thin owner: the buffer, fades and
// streaming live in its device data.
#pragma once

#include <atomic>
#include <memory>

#include "core/anim/Clock.h"
#include "core/base/str.h"

namespace VR50 {

class TSound;
class TSoundInstanceData;

class TSoundInstance : public std::enable_shared_from_this<TSoundInstance> {
public:
    // Keeps the sound alive, or with the setting "warnondeadsound" only watches it.
    TSoundInstance(const std::shared_ptr<TSound>& sound, bool loop);
    TSoundInstance(const TSoundInstance&) = delete;
    TSoundInstance& operator=(const TSoundInstance&) = delete;
    virtual ~TSoundInstance();

    // Makes this instance its device data's owner; call right after wrapping it in a handle.
    void InitOwner();
    // Main thread. Starts paused during a global pause; the clock counts play time from 0.
    void Start(float fadeInSeconds);
    // Final: 0 stops at once, otherwise after a fade-out.
    void Stop(float fadeOutSeconds);
    void SetVolume(float volume);
    // Main thread (the manager's global pause included).
    void SetPaused(bool paused);
    // Sound thread: one refill pass; true while playing.
    bool Update();
    // Sound thread: true once the instance can be retired.
    bool IsDonePlaying();

    int GetGroup() const;
    std::shared_ptr<TSound> GetSound() const;
    bool IsLooping() const { return loop_; }
    bool IsPaused() const { return paused_; }
    bool IsStopped() const { return stopped_.load(); }
    // Play time in milliseconds.
    int GetClockTime() const;
    TSoundInstanceData* GetData() const { return data_.get(); }
    // Points whichever sound reference is in use at the sound; callers go through
    // TSoundManager::SetInstanceSound, which holds the manager's lock.
    void SetSound(const std::shared_ptr<TSound>& sound);

private:
    bool paused_ = false;
    // Started while paused: the first resume plays it with the fade-in it was started with.
    bool startOnResume_ = false;
    float fadeInOnResume_ = 0.0f;
    std::atomic<bool> stopped_{false};
    const bool loop_;
    int group_ = 0;
    TClockHandle clock_;
    std::weak_ptr<TSound> weakSound_;
    str soundName_;
    std::shared_ptr<TSound> sound_;
    const bool watchOnly_;
    std::unique_ptr<TSoundInstanceData> data_;
};

}  // namespace VR50
