// The portable half of the sound layer: secondary-buffer state and the mixer that turns every
// playing buffer into 44100 Hz stereo 16-bit frames. No backend code lives here, so tests can
// pull frames and move cursors without any audio device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "oslayer/dsound/dsound.h"
#include "oslayer/osmem/osmem.h"

namespace dsound::detail {

constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;

// A large buffer is fresh zeroed pages, faulted in only where a sound is written or played: most
// sounds are far shorter than their streaming buffer, and a game running faster than real time
// holds many at once.
using SampleBytes = std::vector<uint8_t, osmem::ZeroedAllocator<uint8_t>>;

// Linear gain of an attenuation in hundredths of a decibel; DSBVOLUME_MIN and below are silence.
float GainOf(LONG hundredthsDb);
// One sample scaled by an attenuation, rounded half away from zero.
int16_t ApplyVolume(int16_t sample, LONG hundredthsDb);

// A lock that may be released by another thread than the one that took it (Lock and Unlock of a
// buffer are separate calls).
class BusyLock {
public:
    void Acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        free_.wait(lock, [this] { return !busy_; });
        busy_ = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
        }
        free_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool busy_ = false;
};

class BusyGuard {
public:
    explicit BusyGuard(BusyLock& lock) : lock_(lock) { lock_.Acquire(); }
    ~BusyGuard() { lock_.Release(); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    BusyLock& lock_;
};

// State of one secondary buffer. Two locks: `data` is held from Lock to Unlock and while the
// mixer reads the bytes, so the mixer never reads a half-written region; `state` guards the
// cursors and settings and is always taken after `data` when both are needed.
class BufferCore {
public:
    BufferCore(const WAVEFORMATEX& format, DWORD flags, DWORD bytes);
    ~BufferCore();
    BufferCore(const BufferCore&) = delete;
    BufferCore& operator=(const BufferCore&) = delete;

    // Mixes up to `frames` output frames into accum (interleaved stereo) and advances the play
    // cursor. Called by the mixer only.
    void MixInto(float* accum, int frames, float master);

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write);
    HRESULT GetStatus(DWORD* status);
    HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                 DWORD flags);
    HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2);
    HRESULT Play(DWORD flags);
    HRESULT Stop();
    HRESULT SetCurrentPosition(DWORD position);
    HRESULT SetVolume(LONG volume);
    HRESULT GetVolume(LONG* volume);
    HRESULT SetPan(LONG pan);
    HRESULT GetPan(LONG* pan);
    HRESULT SetFrequency(DWORD frequency);
    HRESULT GetFrequency(DWORD* frequency);
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);
    HRESULT Restore();
    // Test hook: the buffer's memory is taken away as when another application grabs the device.
    void MarkLost();

    const WAVEFORMATEX& Format() const { return format_; }
    DWORD Flags() const { return flags_; }
    DWORD Bytes() const { return DWORD(bytes_.size()); }

private:
    int32_t FrameSample(uint32_t frame, int channel) const;
    void FireNotifications(uint64_t fromByte, uint64_t toByte);
    void FireStopNotification();

    const WAVEFORMATEX format_;
    const DWORD flags_;
    const uint32_t frameCount_;
    SampleBytes bytes_;

    BusyLock data_;
    std::atomic<bool> locked_{false};  // between Lock and Unlock

    std::mutex state_;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    uint64_t position_ = 0;  // frames, 32.32 fixed point
    LONG volume_ = 0;
    LONG pan_ = 0;
    DWORD frequency_ = 0;  // 0: the format's own rate
    std::vector<DSBPOSITIONNOTIFY> notify_;
};

// Mixes every attached buffer. Buffers are held by shared pointers, so a buffer released while
// a mix runs is freed when that mix ends.
class Mixer {
public:
    void Attach(const std::shared_ptr<BufferCore>& buffer);
    void Detach(const BufferCore* buffer);
    // Fills `frames` interleaved stereo frames and advances every playing buffer by as much.
    void Mix(int16_t* out, int frames);
    // Attenuation of the whole mix (the primary buffer's volume).
    void SetMasterVolume(LONG volume) { master_.store(volume); }
    LONG GetMasterVolume() const { return master_.load(); }
    uint64_t MixedFrames() const { return mixed_.load(); }
    // Marks every attached buffer lost.
    void LoseAll();

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<BufferCore>> buffers_;
    std::mutex mixMutex_;  // one mix at a time; guards the scratch vectors
    std::vector<std::shared_ptr<BufferCore>> snapshot_;
    std::vector<float> accum_;
    std::atomic<LONG> master_{0};
    std::atomic<uint64_t> mixed_{0};
};

// Moves mixed frames to an output. All mixing happens in Mixer, never here.
class AudioOut {
public:
    virtual ~AudioOut() = default;
    virtual const char* Name() const = 0;
    [[nodiscard]] virtual bool Open(int rate, int channels) = 0;
    // Stops pulling frames; no mix runs after Close returns.
    virtual void Close() = 0;
    // True when frames move only when a caller pulls them (the virtual device).
    virtual bool IsPulledByCaller() const { return false; }
};

std::unique_ptr<AudioOut> MakeSdlAudioOut(Mixer& mixer);
std::unique_ptr<AudioOut> MakeNullAudioOut(Mixer& mixer);
std::unique_ptr<AudioOut> MakeVirtualAudioOut(Mixer& mixer);

}  // namespace dsound::detail
