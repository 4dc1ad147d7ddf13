/*
 * Holds the playing instances and keeps them running: a sound thread wakes every 30 ms and calls
 * Service, which retires finished instances, re-applies volumes and refills buffers. One recursive
 * lock guards the instances and the event queue, and it is taken before an instance's own lock.
 * Refills queue events, which Tick later hands to listeners with the lock released. Construction
 * starts the thread last and destruction ends it first, because its passes use the other members.
 */
#include "platform/sound/SoundManager.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "oslayer/dsound/dsound_control.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundSpooler.h"

namespace VR50 {
namespace {

std::atomic<TSoundManager*> gSoundManager{nullptr};
constexpr int kServicePeriodMs = 30;

}  // namespace

// Stops here and not in the base destructor, because the running thread still uses wakeMutex_ and
// wake_, which are destroyed right after this body.
TSoundThread::~TSoundThread() {
    Stop();
}

void TSoundThread::Run(const std::atomic<bool>* stopFlag) {
    while (!stopFlag->load()) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kServicePeriodMs),
                           [stopFlag] { return stopFlag->load(); });
        }
        if (stopFlag->load()) break;
        if (TSoundManager* manager = TSoundManager::Instance()) manager->Service();
    }
}

void TSoundThread::RequestStop() {
    TThread::RequestStop();
    // Taking the lock orders the flag before the waiter's next look at it: no wake-up is lost.
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wake_.notify_all();
}

TSoundManager::TSoundManager() {
    gSoundManager.store(this);
    lock_ = std::make_unique<TMutex>();
    deviceData_ = std::make_unique<TSoundManagerData>();
    CreateDirectSound(*deviceData_);
    // Nothing drains a virtual device's buffers between its owner's mixes: a thread waking every
    // 30 ms would find nothing to refill, and would only run passes its owner did not ask for.
    const bool virtualDevice =
        deviceData_->device &&
        std::strcmp(dsound::GetDeviceBackendName(deviceData_->device), "virtual") == 0;
    // With no device at all the thread still runs: instances without a buffer are ended by their
    // clock, which is checked in the service pass.
    if (!virtualDevice) {
        thread_ = std::make_unique<TSoundThread>();
        if (!thread_->Start(0)) thread_.reset();
    }
}

TSoundManager::~TSoundManager() {
    thread_.reset();  // stops the thread and waits for it
    StopSounds(-1);
    {
        TMutexLock hold(*lock_);
        events_.clear();
        instances_.clear();
    }
    ReleaseDirectSound(*deviceData_);
    deviceData_.reset();
    lock_.reset();
    // The exchange clears the pointer only while it still names this manager, so another one
    // registered since stays reachable.
    TSoundManager* self = this;
    gSoundManager.compare_exchange_strong(self, nullptr);
}

TSoundManager* TSoundManager::Instance() {
    return gSoundManager.load();
}

void TSoundManager::DeferOutput(bool defer) {
    dsound::SetOutputDeferred(defer);
}

void TSoundManager::OpenOutput() {
    if (outputTried_) return;
    // Set before the attempt, so a failed opening is not tried again.
    outputTried_ = true;
    if (deviceData_ && deviceData_->device) (void)dsound::OpenOutput(deviceData_->device);
}

float TSoundManager::GetVolume(int group) const {
    const float master = masterVolume_.load();
    if (group == -1) return master;
    auto it = groupVolumes_.find(group);
    return it != groupVolumes_.end() ? master * it->second : master;
}

// Takes the lock because Service calls it on the sound thread while SetGroupVolume may be
// inserting into the map. With master 0.5 and a group factor of 0.8 the result is 0.4; a group
// without a factor gets 0.5.
float TSoundManager::GetEffectiveVolume(int group) {
    TMutexLock hold(*lock_);
    const float master = masterVolume_.load();
    auto it = groupVolumes_.find(group);
    return it != groupVolumes_.end() ? master * it->second : master;
}

void TSoundManager::SetMasterVolume(float volume) {
    masterVolume_.store(volume);
    ApplyVolumes();
}

void TSoundManager::SetGroupVolume(int group, float factor) {
    {
        TMutexLock hold(*lock_);
        groupVolumes_[group] = factor;
    }
    ApplyVolumes();
}

void TSoundManager::ApplyVolumes() {
    TMutexLock hold(*lock_);
    for (const auto& instance : instances_) {
        instance->SetVolume(GetEffectiveVolume(instance->GetGroup()));
    }
}

void TSoundManager::AddInstance(const std::shared_ptr<TSoundInstance>& instance) {
    if (!instance) return;
    TMutexLock hold(*lock_);
    instances_.insert(instance);
}

void TSoundManager::StopSound(const std::shared_ptr<TSound>& soundToStop) {
    // A null argument would otherwise match an instance whose GetSound gives null.
    if (!soundToStop) return;
    std::vector<std::shared_ptr<TSoundInstance>> dropped;  // freed after the lock is released
    TMutexLock hold(*lock_);
    for (auto it = instances_.begin(); it != instances_.end();) {
        if ((*it)->GetSound() == soundToStop) {
            (*it)->Stop(0.0f);
            dropped.push_back(*it);
            it = instances_.erase(it);
        } else {
            ++it;
        }
    }
}

void TSoundManager::StopSounds(int group) {
    // Declared before the lock holder and so destroyed after it: if these are the last references,
    // the instances are freed with the lock released.
    std::vector<std::shared_ptr<TSoundInstance>> dropped;
    TMutexLock hold(*lock_);
    for (auto it = instances_.begin(); it != instances_.end();) {
        if (group == -1 || (*it)->GetGroup() == group) {
            (*it)->Stop(0.0f);
            dropped.push_back(*it);
            it = instances_.erase(it);
        } else {
            ++it;
        }
    }
}

void TSoundManager::SetPaused(bool paused) {
    // A repeated call changes nothing, so it does not override an instance paused or resumed on
    // its own in the meantime.
    if (paused == paused_) return;
    paused_ = paused;
    TMutexLock hold(*lock_);
    for (const auto& instance : instances_) instance->SetPaused(paused);
}

// The volume comes before the refill, so a fade-out that ends in this pass stops its buffer and
// Update has nothing left to fill. Such an instance is retired by the IsDonePlaying test of the
// next pass; the result of Update is not needed here.
void TSoundManager::Service() {
    std::vector<std::shared_ptr<TSoundInstance>> retired;
    TMutexLock hold(*lock_);
    for (auto it = instances_.begin(); it != instances_.end();) {
        const std::shared_ptr<TSoundInstance>& instance = *it;
        if (instance->IsDonePlaying()) {
            retired.push_back(instance);
            it = instances_.erase(it);
            continue;
        }
        instance->SetVolume(GetEffectiveVolume(instance->GetGroup()));
        instance->Update();
        ++it;
    }
}

void TSoundManager::Tick() {
    if (tickCounter_ == 1) {
        tickCounter_ = 0;
        ProcessQueue();
    } else {
        ++tickCounter_;
    }
}

void TSoundManager::QueueEvent(const TSoundEvent& event) {
    TMutexLock hold(*lock_);
    events_.push_back(std::make_unique<TSoundEvent>(event));
}

void TSoundManager::ProcessQueue() {
    size_t budget;
    {
        TMutexLock hold(*lock_);
        budget = events_.size();
    }
    // The count is taken once, so events put back below or queued by a listener wait for the next
    // call and the loop ends.
    while (budget-- > 0) {
        std::unique_ptr<TSoundEvent> event;
        {
            TMutexLock hold(*lock_);
            if (events_.empty()) break;
            event = std::move(events_.front());
            events_.pop_front();
        }
        bool keep = false;
        // An event whose instance, sound or listener is missing is dropped. With a dueTime of
        // 2500, a clock at 2400 keeps the event and one at 2500 delivers it. The listener is a raw
        // pointer and has to outlive its queued events.
        if (event->instance && event->instance->GetSound() && event->listener) {
            if (event->dueTime == 0) {
                event->listener->OnSegmentEnded(event->instance);
            } else if (event->dueTime > uint32_t(event->instance->GetClockTime())) {
                keep = true;
            } else {
                event->listener->OnSoundEnded(event->instance);
            }
        }
        if (keep) {
            TMutexLock hold(*lock_);
            events_.push_back(std::move(event));
        }
    }
}

// Fill calls this from inside Service, which already holds the lock, so the lock has to be
// recursive.
void TSoundManager::SetInstanceSound(const std::shared_ptr<TSoundInstance>& instance,
                                     const std::shared_ptr<TSound>& sound) {
    if (!sound || !instance) return;
    TMutexLock hold(*lock_);
    instance->SetSound(sound);
}

size_t TSoundManager::GetInstanceCount() {
    TMutexLock hold(*lock_);
    return instances_.size();
}

std::vector<std::shared_ptr<TSound>> TSoundManager::GetInstanceSounds() {
    std::vector<std::shared_ptr<TSound>> sounds;
    TMutexLock hold(*lock_);
    sounds.reserve(instances_.size());
    for (const auto& instance : instances_) sounds.push_back(instance->GetSound());
    return sounds;
}

size_t TSoundManager::GetQueuedEventCount() {
    TMutexLock hold(*lock_);
    return events_.size();
}

}  // namespace VR50
