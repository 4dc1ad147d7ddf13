#include "platform/sound/SoundInstance.h"

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"

namespace VR50 {

TSoundInstance::TSoundInstance(const std::shared_ptr<TSound>& sound, bool loop)
    : loop_(loop), clock_(TClock::Create()), watchOnly_(IsSettingOn("warnondeadsound")) {
    if (watchOnly_) {
        weakSound_ = sound;
        if (sound) soundName_ = sound->GetName();
    } else {
        sound_ = sound;
    }
    // A watching instance must not keep the sound alive through its queued segment either;
    // the segment keeps the data source, which is all playing needs.
    data_ = std::make_unique<TSoundInstanceData>(clock_, sound ? sound->GetDataSource() : nullptr,
                                                 watchOnly_ ? nullptr : sound, loop);
    group_ = sound ? sound->GetGroup() : 0;
}

TSoundInstance::~TSoundInstance() {
    data_.reset();  // stops the buffer at once
}

void TSoundInstance::InitOwner() {
    data_->SetOwner(shared_from_this());
}

void TSoundInstance::Start(float fadeInSeconds) {
    TSoundManager* manager = TSoundManager::Instance();
    SetPaused(manager && manager->IsPaused());
    if (paused_) {
        // Started during a pause: the resume starts it, fade-in and all, so that the refill
        // writes the first half before the buffer plays.
        startOnResume_ = true;
        fadeInOnResume_ = fadeInSeconds;
    } else {
        data_->Play(fadeInSeconds);
    }
    // Play time counts from here, even for an instance that starts paused.
    data_->RestartClock();
}

void TSoundInstance::Stop(float fadeOutSeconds) {
    stopped_.store(true);
    data_->Stop(fadeOutSeconds);
}

void TSoundInstance::SetVolume(float volume) {
    data_->SetVolume(volume);
}

void TSoundInstance::SetPaused(bool paused) {
    if (stopped_.load()) {
        if (paused) Stop(0.0f);
        return;
    }
    if (paused == paused_) return;
    paused_ = paused;
    if (!paused && startOnResume_) {
        startOnResume_ = false;
        data_->Play(fadeInOnResume_);
    } else {
        data_->SetPaused(paused);
    }
    data_->SetClockPaused(paused);
}

bool TSoundInstance::Update() {
    return data_->Update();
}

bool TSoundInstance::IsDonePlaying() {
    if (GetGroup() == 0 && !loop_) return data_->IsDone();
    if (watchOnly_ && weakSound_.expired()) {
        WriteLogLine(
            str::Format("TSoundInstance[%p:%s]::IsDonePlaying() notices no owner - calls Kill.",
                        static_cast<void*>(this), soundName_.c_str()));
        Stop(0.0f);
        return true;
    }
    return data_->IsDone();
}

int TSoundInstance::GetGroup() const {
    std::shared_ptr<TSound> sound = GetSound();
    return sound ? sound->GetGroup() : group_;
}

std::shared_ptr<TSound> TSoundInstance::GetSound() const {
    if (std::shared_ptr<TSound> watched = weakSound_.lock()) return watched;
    return sound_;
}

int TSoundInstance::GetClockTime() const {
    return data_->GetClockTime();
}

void TSoundInstance::SetSound(const std::shared_ptr<TSound>& sound) {
    if (watchOnly_) {
        weakSound_ = sound;
    } else {
        sound_ = sound;
    }
}

}  // namespace VR50
