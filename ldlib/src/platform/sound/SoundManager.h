// The process-wide owner of everything that plays: master and group volumes, the global pause,
// the playing instances, the device record, the sound thread that services instances every
// 30 ms, and a queue of sound events delivered on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/base/Thread.h"

namespace VR50 {

class TSound;
class TSoundInstance;
class TSoundListener;
struct TSoundManagerData;

struct TSoundEvent {
    std::shared_ptr<TSoundInstance> instance;
    TSoundListener* listener = nullptr;
    uint32_t dueTime = 0;  // milliseconds of the instance's clock; 0 delivers at once
};

class TSoundThread : public TThread {
public:
    TSoundThread() = default;
    ~TSoundThread() override;
    // Until the flag is set: wait 30 ms, then service the manager's instances.
    void Run(const std::atomic<bool>* stopFlag) override;
    // Sets the flag and ends the current wait, so that stopping takes no part of a period.
    void RequestStop() override;

private:
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

class TSoundManager {
public:
    // Master volume 1, not paused, the device opened and the sound thread started; becomes
    // Instance(). Main thread, once. The thread keeps an output that plays in real time fed; a
    // virtual device (dsound_control.h) plays only when its owner mixes it, so it gets none and
    // its owner calls Service with each mix.
    TSoundManager();
    virtual ~TSoundManager();
    TSoundManager(const TSoundManager&) = delete;
    TSoundManager& operator=(const TSoundManager&) = delete;

    static TSoundManager* Instance();
    bool Init() { return true; }

    // A manager made while this is set opens its device's output only at OpenOutput (see
    // dsound::SetOutputDeferred): the engine's start leaves the output, its thread and a sound
    // server's connection until the first frame is shown. Sounds made meanwhile play from then.
    static void DeferOutput(bool defer);
    // Opens a deferred output; nothing after its first call. Main thread.
    void OpenOutput();

    // -1 gives the master volume; a group with a factor master x factor; others the master.
    float GetVolume(int group) const;
    float GetEffectiveVolume(int group);
    void SetMasterVolume(float volume);
    void SetGroupVolume(int group, float factor);
    // Every instance gets the volume of its group now.
    void ApplyVolumes();

    void AddInstance(const std::shared_ptr<TSoundInstance>& instance);
    // Every instance of the sound (by GetSound) is stopped at once and dropped.
    void StopSound(const std::shared_ptr<TSound>& sound);
    // Every instance of the group (every instance for -1) is stopped at once and dropped.
    void StopSounds(int group);
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }

    // The sound thread's pass: retires finished instances, re-applies volumes (which advances
    // fades) and refills buffers.
    void Service();
    // Per frame, main thread: every second call processes the event queue.
    void Tick();
    void QueueEvent(const TSoundEvent& event);
    // Delivers due events (main thread), never holding the lock while a listener runs.
    void ProcessQueue();
    void SetInstanceSound(const std::shared_ptr<TSoundInstance>& instance,
                          const std::shared_ptr<TSound>& sound);

    size_t GetInstanceCount();
    // The sound of each instance held: those playing and those finished since the last Service.
    std::vector<std::shared_ptr<TSound>> GetInstanceSounds();
    size_t GetQueuedEventCount();
    const TSoundManagerData& GetDeviceData() const { return *deviceData_; }

private:
    std::deque<std::unique_ptr<TSoundEvent>> events_;
    std::unique_ptr<TSoundManagerData> deviceData_;
    bool outputTried_ = false;  // OpenOutput ran (main thread)
    bool paused_ = false;
    std::unique_ptr<TSoundThread> thread_;
    std::atomic<float> masterVolume_{1.0f};
    std::map<int32_t, float> groupVolumes_;
    std::set<std::shared_ptr<TSoundInstance>, std::owner_less<std::shared_ptr<TSoundInstance>>>
        instances_;
    std::unique_ptr<TMutex> lock_;
    int tickCounter_ = 0;
};

}  // namespace VR50
