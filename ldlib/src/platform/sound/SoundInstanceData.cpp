/*
 * Plays decoded sound through DirectSound: one process-wide device, and per instance a looping
 * buffer of two halves. Starting an instance arms it; the next refill pass fills the first half
 * and starts the device. Later passes read the cursors and copy new data into the half that is
 * due, until the last data has played out and the instance counts as done. Volume calls drive the
 * fades, so a fade-out ends in the volume path and not in the refill. Without a buffer the
 * instance is timed by its clock.
 */
#include "platform/sound/SoundInstanceData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "oslayer/dsound/dsound_control.h"
#include "platform/app/Platform.h"

namespace VR50 {
namespace {

std::atomic<dsound::IDirectSound8*> gDirectSound{nullptr};

constexpr int32_t kOutOfVideoMemory = int32_t(0x8876017Cu);

// Reports a failed device call; answers true when it failed.
bool Failed(dsound::HRESULT hr, const char* file, int line) {
    if (hr == dsound::DS_OK) return false;
    if (hr == kOutOfVideoMemory) {
        if (TPlatform* platform = TPlatform::Get()) platform->OnOutOfVideoMemory();
    }
    LogDxError(hr, file, line);
    return true;
}

// Frequency, pan, volume, position notify, global focus, accurate play cursor.
constexpr dsound::DWORD kInstanceBufferFlags =
    dsound::DSBCAPS_CTRLFREQUENCY | dsound::DSBCAPS_CTRLPAN | dsound::DSBCAPS_CTRLVOLUME |
    dsound::DSBCAPS_CTRLPOSITIONNOTIFY | dsound::DSBCAPS_GLOBALFOCUS |
    dsound::DSBCAPS_GETCURRENTPOSITION2;
static_assert(kInstanceBufferFlags == 0x181E0);

#define VR50_DEVICE_FAILED(hr) Failed((hr), "soundmanagerdata", __LINE__)
#define VR50_BUFFER_FAILED(hr) Failed((hr), "soundinstancedata", __LINE__)

// Refills decode here before copying into a buffer. One block per refilling thread (only the
// sound thread in a running game), so refills never allocate.
uint8_t* ScratchBlock() {
    // The content lasts only until the same thread's next refill, so filling and copying have to
    // happen in one pass, as UpdateLocked does.
    thread_local std::vector<uint8_t> block(kSoundHalfBytes);
    return block.data();
}

}  // namespace

void CreateDirectSound(TSoundManagerData& data) {
    // "soundoutput" forces an output: "sdl", "null" (silent, real time) or "none" (no device).
    if (HasSetting("soundoutput")) {
        dsound::SetOutputBackend(GetSetting("soundoutput", "").c_str());
    }
    dsound::IDirectSound8* device = nullptr;
    if (VR50_DEVICE_FAILED(dsound::DirectSoundCreate8(nullptr, &device, nullptr))) return;
    data.device = device;
    // Published before the primary buffer is made: if that fails below, instances can still create
    // their own buffers on the device.
    gDirectSound.store(device);

    dsound::DSBUFFERDESC desc;
    desc.dwSize = sizeof(dsound::DSBUFFERDESC);
    desc.dwFlags = dsound::DSBCAPS_PRIMARYBUFFER;
    if (VR50_DEVICE_FAILED(device->CreateSoundBuffer(&desc, &data.primary, nullptr))) return;

    dsound::WAVEFORMATEX format;
    format.wFormatTag = dsound::WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    (void)data.primary->SetFormat(&format);  // the mix is made at this format whatever happens
}

void ReleaseDirectSound(TSoundManagerData& data) {
    if (data.primary) {
        data.primary->Release();
        data.primary = nullptr;
    }
    if (data.device) {
        data.device->Release();
        data.device = nullptr;
    }
    gDirectSound.store(nullptr);
}

dsound::IDirectSound8* GetDirectSound() {
    return gDirectSound.load();
}

// 1 gives 0, 0.5 gives -2500, and values just above 0 approach -5000. Exactly 0 is handled apart
// because the formula would leave it at -5000 instead of the minimum. A volume of 2 computes +5000
// and is held at the maximum; a NaN fails the negated comparison and gets the minimum.
int32_t VolumeToAttenuation(float volume) {
    if (volume == 0.0f) return dsound::DSBVOLUME_MIN;
    const float attenuation = -5000.0f * (1.0f - volume);
    // Group factors above 1 or a negative volume would leave the device's range, which the
    // device refuses outright.
    if (!(attenuation > float(dsound::DSBVOLUME_MIN))) return dsound::DSBVOLUME_MIN;
    if (attenuation > float(dsound::DSBVOLUME_MAX)) return dsound::DSBVOLUME_MAX;
    return int32_t(attenuation);
}

TSoundFade::TSoundFade(float duration, float startFactor, float endFactor, bool stopWhenDone)
    : clock_(TClock::Create()),
      duration_(duration),
      startFactor_(startFactor),
      endFactor_(endFactor),
      stopWhenDone_(stopWhenDone) {
    clock_->Resume();
}

// Interpolates linearly: for 2 s from 1 to 0, 500 ms gives f = 0.25 and a factor of 0.75. The
// duration must be above 0 because it divides; Play and StopLocked create a fade only for a
// positive one.
bool TSoundFade::Evaluate(float& factor) const {
    const float t = float(clock_->GetTime()) / 1000.0f;
    if (t > duration_) {
        factor = endFactor_;
        return false;
    }
    const float f = t / duration_;
    factor = startFactor_ * (1.0f - f) + endFactor_ * f;
    return true;
}

// Takes the format once from the front segment, so segments appended later have to share its rate
// and channel count. If no buffer can be made, buffer_ stays null and UpdateLocked falls back to
// the clock.
TSoundInstanceData::TSoundInstanceData(const TClockHandle& clock,
                                       const TSoundDataSourceHandle& source,
                                       const std::shared_ptr<TSound>& sound, bool loop)
    : TSoundSpooler(source, sound), loop_(loop), clock_(clock) {
    dsound::WAVEFORMATEX format;
    format.wFormatTag = dsound::WAVE_FORMAT_PCM;
    format.nChannels = dsound::WORD(GetChannels());
    format.nSamplesPerSec = dsound::DWORD(GetRate());
    format.wBitsPerSample = 16;
    format.nBlockAlign = dsound::WORD(2 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;

    dsound::DSBUFFERDESC desc;
    desc.dwSize = sizeof(dsound::DSBUFFERDESC);
    desc.dwFlags = kInstanceBufferFlags;
    desc.dwBufferBytes = bufferBytes_;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = dsound::DS3DALG_DEFAULT;

    for (dsound::HANDLE& event : events_) {
        event = dsound::CreateEvent(nullptr, false, false, nullptr);
        if (!event) return;
    }
    dsound::IDirectSound8* device = GetDirectSound();
    if (!device) {
        WriteLogLine("Warning: No DirectSound handle found. No sound device on system?");
        return;
    }
    if (VR50_BUFFER_FAILED(device->CreateSoundBuffer(&desc, &buffer_, nullptr))) {
        buffer_ = nullptr;
        return;
    }
    notifyPositions_[0] = {0, events_[0]};
    notifyPositions_[1] = {bufferBytes_ / 2, events_[1]};
    notifyPositions_[2] = {dsound::DSBPN_OFFSETSTOP, events_[2]};
    void* notify = nullptr;
    if (VR50_BUFFER_FAILED(buffer_->QueryInterface(dsound::IID_IDirectSoundNotify, &notify))) {
        return;
    }
    notify_ = static_cast<dsound::IDirectSoundNotify*>(notify);
    if (VR50_BUFFER_FAILED(notify_->SetNotificationPositions(2, notifyPositions_))) return;
    startPending_ = true;
}

TSoundInstanceData::~TSoundInstanceData() {
    {
        TMutexLock hold(lock_);
        StopLocked(0.0f);
        // Buffers stay valid after their device is released, so they are always released.
        if (notify_) notify_->Release();
        if (buffer_) buffer_->Release();
        notify_ = nullptr;
        buffer_ = nullptr;
        for (dsound::HANDLE& event : events_) {
            if (event) dsound::CloseHandle(event);
            event = nullptr;
        }
        fade_.reset();
    }
    clock_.reset();
}

void TSoundInstanceData::Play(float fadeInSeconds) {
    TMutexLock hold(lock_);
    fade_.reset();
    if (fadeInSeconds > 0.0f)
        fade_ = std::make_unique<TSoundFade>(fadeInSeconds, 0.0f, 1.0f, false);
    // Runs after the fade is set up, so that a fade-in has the buffer turned down before the
    // device starts.
    SetVolumeLocked(volume_);
    if (buffer_) VR50_BUFFER_FAILED(buffer_->Stop());
    SetPosition();
    if (buffer_ && !playing_) {
        startPending_ = true;
        playing_ = true;
    }
}

void TSoundInstanceData::Stop(float fadeOutSeconds) {
    TMutexLock hold(lock_);
    StopLocked(fadeOutSeconds);
}

// A playing buffer with a positive fade time goes on playing until SetVolumeLocked sees the ramp
// end and calls back here with 0. Otherwise the instance is done now: a paused or bufferless one
// has no output to fade, so it ends at once even when a fade was asked for.
void TSoundInstanceData::StopLocked(float fadeOutSeconds) {
    fade_.reset();
    if (buffer_ && playing_) {
        if (fadeOutSeconds > 0.0f) {
            // The refill goes on from where it is: restarting it here would rewrite the half
            // being heard with data one buffer further on, or, once the data has ended, stop
            // the sound at once. The end of the data plays out under the fade.
            fade_ = std::make_unique<TSoundFade>(fadeOutSeconds, 1.0f, 0.0f, true);
            return;
        }
        VR50_BUFFER_FAILED(buffer_->Stop());
        playing_ = false;
        done_ = true;
        startPending_ = true;
        return;
    }
    done_ = true;
    startPending_ = true;
}

void TSoundInstanceData::SetPaused(bool paused) {
    TMutexLock hold(lock_);
    fade_.reset();
    if (paused) {
        if (buffer_ && playing_) {
            // The device keeps its position when stopped, so the Play on resume continues from
            // there. Clearing playing_ also holds off refills meanwhile.
            VR50_BUFFER_FAILED(buffer_->Stop());
            playing_ = false;
        }
    } else if (buffer_ && !done_) {
        // A finished instance waiting to be retired must not replay what its buffer still holds.
        VR50_BUFFER_FAILED(buffer_->Play(0, 0, dsound::DSBPLAY_LOOPING));
        playing_ = true;
    }
}

void TSoundInstanceData::SetVolume(float volume) {
    TMutexLock hold(lock_);
    SetVolumeLocked(volume);
}

// Volume and fade factor multiply: 0.5 x 0.5 is 0.25, which gives -3750. A fade has no timer that
// acts on the buffer; it moves on when this runs, so a smooth ramp needs regular calls.
void TSoundInstanceData::SetVolumeLocked(float volume) {
    volume_ = volume;
    float factor = 1.0f;
    if (fade_) {
        if (!fade_->Evaluate(factor)) {
            const bool stop = fade_->StopsWhenDone();
            fade_.reset();
            if (stop) StopLocked(0.0f);
        }
    }
    attenuation_ = VolumeToAttenuation(volume * factor);
    if (!buffer_) return;
    dsound::DWORD status = 0;
    VR50_BUFFER_FAILED(buffer_->GetStatus(&status));
    // The status is a bit set: a lost looping buffer reports playing and looping as well.
    if (status & dsound::DSBSTATUS_BUFFERLOST) VR50_BUFFER_FAILED(buffer_->Restore());
    VR50_BUFFER_FAILED(buffer_->SetVolume(attenuation_));
}

void TSoundInstanceData::SetPlaying(bool playing) {
    TMutexLock hold(lock_);
    playing_ = playing;
}

void TSoundInstanceData::SetPosition() {
    TMutexLock hold(lock_);
    TSoundSpooler::SetPosition();
    dataEnded_ = TSoundSpooler::GetLength() <= 0.0f;
}

void TSoundInstanceData::RestartClock() {
    TMutexLock hold(lock_);
    clock_->Stop();
    clock_->Resume();
}

void TSoundInstanceData::SetClockPaused(bool paused) {
    TMutexLock hold(lock_);
    if (paused) {
        (void)clock_->Pause();
    } else {
        clock_->Resume();
    }
}

int TSoundInstanceData::GetClockTime() {
    TMutexLock hold(lock_);
    return clock_ ? clock_->GetTime() : 0;
}

bool TSoundInstanceData::IsDone() {
    TMutexLock hold(lock_);
    return done_;
}

int32_t TSoundInstanceData::GetAttenuation() {
    TMutexLock hold(lock_);
    return attenuation_;
}

bool TSoundInstanceData::IsFading() {
    TMutexLock hold(lock_);
    return fade_ != nullptr;
}

bool TSoundInstanceData::Update() {
    TMutexLock hold(lock_);
    return UpdateLocked();
}

// Region 1 is the first half of the buffer, region 2 the second. At 44100 Hz stereo 16-bit a half
// lasts about 1.5 s, so with passes 30 ms apart many of them find the due half already filled and
// return early.
bool TSoundInstanceData::UpdateLocked() {
    if (!buffer_) {
        const bool playing =
            double(clock_->GetTime()) <= double(TSoundSpooler::GetLength()) * 1000.0;
        // Without a device nothing else would ever end the instance: a sound that does not loop
        // is done once its play time has passed its length.
        if (!playing && !loop_) done_ = true;
        return playing;
    }
    if (!playing_) return false;

    dsound::DWORD play = 0xFFFFFFFF;
    dsound::DWORD write = 0xFFFFFFFF;
    VR50_BUFFER_FAILED(buffer_->GetCurrentPosition(&play, &write));

    // With the write cursor at 0x10000 the second half is due; with write at 0x60000 and play at
    // 0x50000 the first is. With play at 0x3F000 and write at 0x41000 the first half is still
    // being heard and the second already entered, so neither may be touched.
    int region;
    if (startPending_) {
        region = 1;
    } else if (write < kSoundHalfBytes) {
        region = 2;
    } else if (play > kSoundHalfBytes) {
        region = 1;
    } else {
        return true;
    }

    // This half was filled on an earlier pass. Filling it again would overwrite sound not yet
    // heard and move the data on by a whole half.
    if (region == lastFilledRegion_) {
        if (startPending_) {
            startPending_ = false;
            VR50_BUFFER_FAILED(buffer_->Play(0, 0, dsound::DSBPLAY_LOOPING));
        }
        return true;
    }

    // Take 300000 bytes without a loop: the first half gets 262144, the second 37856 and then
    // silence, and the first next gets nothing and becomes silentRegion_. When the second is due
    // again the device is already in the silent half, so the last data has been heard.
    if (dataEnded_ && silentRegion_ != 0 && silentRegion_ != region) {
        // The half holding the last data has been heard and would be due again.
        done_ = true;
        VR50_BUFFER_FAILED(buffer_->Stop());
        playing_ = false;
        return false;
    }

    lastFilledRegion_ = region;
    uint8_t* scratch = ScratchBlock();
    uint32_t written = 0;
    if (!Fill(kSoundHalfBytes, scratch, written, loop_)) dataEnded_ = true;
    if (written == 0) silentRegion_ = region;

    void* ptr1 = nullptr;
    void* ptr2 = nullptr;
    dsound::DWORD bytes1 = 0;
    dsound::DWORD bytes2 = 0;
    const dsound::DWORD offset = region == 1 ? 0 : kSoundHalfBytes;
    if (VR50_BUFFER_FAILED(
            buffer_->Lock(offset, kSoundHalfBytes, &ptr1, &bytes1, &ptr2, &bytes2, 0))) {
        return false;
    }
    // The range is exactly one half and does not wrap, so the second pointer has nothing to
    // receive. Bytes without new data are zeroed, or sound from the previous round would be heard
    // again.
    const uint32_t copy = std::min<uint32_t>(written, bytes1);
    std::memcpy(ptr1, scratch, copy);
    std::memset(static_cast<uint8_t*>(ptr1) + copy, 0, bytes1 - copy);
    VR50_BUFFER_FAILED(buffer_->Unlock(ptr1, bytes1, ptr2, bytes2));

    // The device starts after its first half is in place; looping lets the cursor wrap so that the
    // halves take turns.
    if (startPending_) {
        startPending_ = false;
        VR50_BUFFER_FAILED(buffer_->Play(0, 0, dsound::DSBPLAY_LOOPING));
    }
    return true;
}

}  // namespace VR50
