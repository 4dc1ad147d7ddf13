// The device, primary buffer and secondary buffer objects over the portable mixer, the event
// objects, and the backend choice.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "oslayer/dsound/dsound.h"
#include "oslayer/dsound/dsound_control.h"
#include "oslayer/dsound/dsound_mixer.h"

namespace dsound {

// Implements the sound objects as thin counted shells over shared cores. DirectSoundCreate8 makes
// a DeviceCore, which holds the mixer and the output pulling from it, and wraps it in a Device;
// the output opens at once or, when deferred, at OpenOutput. CreateSoundBuffer then hands out a
// PrimaryBuffer, which reaches the mixer's master volume, or a SecondaryBuffer, which attaches its
// BufferCore to the mixer and forwards calls to it. Buffers share the DeviceCore, so it can
// outlive the Device, whose destructor closes the output. Backend name and deferral are
// process-wide settings, copied when a device is created.
bool operator==(const GUID& a, const GUID& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// Identities of this layer only; nothing outside the process compares them.
const IID IID_IDirectSoundNotify = {0x56534e31, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 1}};
const IID IID_IDirectSoundBuffer = {0x56534e31, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 2}};
const GUID DS3DALG_DEFAULT = {};

struct EventObject {
    std::mutex mutex;
    std::condition_variable cv;
    bool manualReset = false;
    // Guarded by mutex; it stays set until a wait consumes it or ResetEvent clears it, so a signal
    // sent before anyone waits is not lost.
    bool signalled = false;
};

// The attributes and the name are ignored: two calls with the same name make two unrelated events.
// The caller owns the result and ends it with CloseHandle.
HANDLE CreateEvent(void*, bool manualReset, bool initialState, const char*) {
    auto* e = new EventObject;
    e->manualReset = manualReset;
    e->signalled = initialState;
    return e;
}

bool SetEvent(HANDLE event) {
    if (!event) return false;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    // Wakes every waiter. With an auto-reset event the first to take the mutex clears the flag,
    // and the others find it false and go on waiting.
    event->cv.notify_all();
    return true;
}

bool ResetEvent(HANDLE event) {
    if (!event) return false;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return true;
}

// Deletes the event at once, with no reference count, so no thread may still be waiting on it or
// use the handle afterwards.
bool CloseHandle(HANDLE event) {
    if (!event) return false;
    delete event;
    return true;
}

DWORD WaitForSingleObject(HANDLE event, DWORD timeoutMs) {
    if (!event) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(event->mutex);
    // Checked before sleeping and after each wake-up, so an event already set answers at once and
    // a spurious wake-up does not end the wait. A timeout of 0 therefore just polls.
    auto ready = [event] { return event->signalled; };
    // INFINITE needs its own branch: taken as 4294967295 milliseconds it would time out after
    // about 49.7 days.
    if (timeoutMs == INFINITE) {
        event->cv.wait(lock, ready);
    } else if (!event->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return WAIT_TIMEOUT;
    }
    // Still under the lock, so one SetEvent lets a single waiter through an auto-reset event.
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
}

namespace detail {
namespace {

// Guards gBackend and gDeferred together, so a new device sees a matching pair.
std::mutex gBackendMutex;
std::string gBackend;
bool gDeferred = false;

// What a device shares with its buffers: the mixer and the output that pulls from it. Buffers
// keep it alive, so a buffer used after its device was released is still safe (it just no
// longer plays).
struct DeviceCore {
    Mixer mixer;
    // Declared after mixer and so destroyed before it: the output is built on a reference to the
    // mixer and must not outlive it.
    std::unique_ptr<AudioOut> out;
    // Held while OpenOutput creates the output and while CloseOutput closes it.
    std::mutex outMutex;
    bool deferred = false;  // the output waits for OpenOutput
    std::string backend;    // the backend asked for when the device was made

    // Closes the output but keeps the object. The pointer is null when a deferred output was never
    // opened.
    void CloseOutput() {
        std::lock_guard<std::mutex> lock(outMutex);
        if (out) out->Close();
    }
};

template <class Interface>
class ComObject : public Interface {
public:
    // The count starts at 1, so whoever creates the object already owns a reference and calls
    // AddRef only for further ones.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The result is kept in a local because refs_ is gone once the object deletes itself. The
        // atomic decrement lets exactly one thread see 0.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    std::atomic<ULONG> refs_{1};
};

class SecondaryBuffer final : public ComObject<IDirectSoundBuffer> {
public:
    // The body uses the member core_, since the parameter core has been moved from by then. The
    // destructor undoes the Attach.
    SecondaryBuffer(std::shared_ptr<DeviceCore> device, std::shared_ptr<BufferCore> core)
        : device_(std::move(device)), core_(std::move(core)), notify_(this) {
        device_->mixer.Attach(core_);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return DSERR_INVALIDPARAM;
        if (iid == IID_IDirectSoundNotify) {
            // Notifications have to be asked for at creation with DSBCAPS_CTRLPOSITIONNOTIFY;
            // without the flag the interface is reported as missing.
            if (!(core_->Flags() & DSBCAPS_CTRLPOSITIONNOTIFY)) {
                *object = nullptr;
                return DSERR_NOINTERFACE;
            }
            // The caller gets a reference of its own and must release it, through either
            // interface, as both use this one count.
            AddRef();
            *object = static_cast<IDirectSoundNotify*>(&notify_);
            return DS_OK;
        }
        if (iid == IID_IDirectSoundBuffer) {
            AddRef();
            *object = static_cast<IDirectSoundBuffer*>(this);
            return DS_OK;
        }
        *object = nullptr;
        return DSERR_NOINTERFACE;
    }

    HRESULT GetCaps(DWORD* flags, DWORD* bufferBytes) override {
        if (flags) *flags = core_->Flags();
        if (bufferBytes) *bufferBytes = core_->Bytes();
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        return core_->GetCurrentPosition(play, write);
    }
    // Works in two ways: a null format with sizeWritten set just asks for the size, and otherwise
    // the whole structure is copied. The fields take 18 bytes but alignment makes sizeof 20, so a
    // caller offering 18 is refused.
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
        if (sizeWritten) *sizeWritten = sizeof(WAVEFORMATEX);
        if (!format) return sizeWritten ? DS_OK : DSERR_INVALIDPARAM;
        if (sizeAllocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
        *format = core_->Format();
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override { return core_->GetVolume(volume); }
    HRESULT GetPan(LONG* pan) override { return core_->GetPan(pan); }
    HRESULT GetFrequency(DWORD* frequency) override { return core_->GetFrequency(frequency); }
    HRESULT GetStatus(DWORD* status) override { return core_->GetStatus(status); }
    HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                 DWORD flags) override {
        return core_->Lock(offset, bytes, ptr1, bytes1, ptr2, bytes2, flags);
    }
    // The reserved and priority arguments are dropped; only the flags reach the core.
    HRESULT Play(DWORD, DWORD, DWORD flags) override { return core_->Play(flags); }
    HRESULT SetCurrentPosition(DWORD position) override {
        return core_->SetCurrentPosition(position);
    }
    // A secondary buffer keeps the format it was created with; only the primary buffer accepts a
    // new one.
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override { return core_->SetVolume(volume); }
    HRESULT SetPan(LONG pan) override { return core_->SetPan(pan); }
    HRESULT SetFrequency(DWORD frequency) override { return core_->SetFrequency(frequency); }
    HRESULT Stop() override { return core_->Stop(); }
    HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) override {
        return core_->Unlock(ptr1, bytes1, ptr2, bytes2);
    }
    HRESULT Restore() override { return core_->Restore(); }

private:
    // The notification interface shares the buffer's reference count, as COM interfaces of one
    // object do.
    class Notify final : public IDirectSoundNotify {
    public:
        explicit Notify(SecondaryBuffer* owner) : owner_(owner) {}
        // Delegates to the owner, so the buffer interface can be reached from the notification
        // interface and back.
        HRESULT QueryInterface(REFIID iid, void** object) override {
            return owner_->QueryInterface(iid, object);
        }
        ULONG AddRef() override { return owner_->AddRef(); }
        ULONG Release() override { return owner_->Release(); }
        HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
            return owner_->core_->SetNotificationPositions(count, positions);
        }

    private:
        // A plain pointer is enough: this object is a member of its owner and lives exactly as
        // long. A counted reference would keep the owner from ever reaching 0.
        SecondaryBuffer* owner_;
    };

    // Runs on the last Release of either interface. device_ still holds the DeviceCore here, so
    // the mixer exists even when the Device was released first.
    ~SecondaryBuffer() override {
        core_->Stop();
        device_->mixer.Detach(core_.get());
    }

    std::shared_ptr<DeviceCore> device_;
    std::shared_ptr<BufferCore> core_;
    Notify notify_;
};

// The primary buffer only carries the output format and the master volume: the mix is always
// produced at 44100 Hz stereo 16-bit, and the backend converts when the hardware differs.
class PrimaryBuffer final : public ComObject<IDirectSoundBuffer> {
public:
    // Starts with the format the mixer produces: 2 channels of 16 bits make 4 bytes a frame, and
    // 44100 frames make 176400 bytes a second. Each primary object keeps its own format, while the
    // master volume lives in the mixer and is common to all of them.
    explicit PrimaryBuffer(std::shared_ptr<DeviceCore> device) : device_(std::move(device)) {
        format_.wFormatTag = WAVE_FORMAT_PCM;
        format_.nChannels = 2;
        format_.nSamplesPerSec = kOutputRate;
        format_.wBitsPerSample = 16;
        format_.nBlockAlign = 4;
        format_.nAvgBytesPerSec = kOutputRate * 4;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return DSERR_INVALIDPARAM;
        if (iid == IID_IDirectSoundBuffer) {
            AddRef();
            *object = static_cast<IDirectSoundBuffer*>(this);
            return DS_OK;
        }
        *object = nullptr;
        return DSERR_NOINTERFACE;
    }
    HRESULT GetCaps(DWORD* flags, DWORD* bufferBytes) override {
        if (flags) *flags = DSBCAPS_PRIMARYBUFFER;
        if (bufferBytes) *bufferBytes = 0;
        return DS_OK;
    }
    // There is no memory behind the primary buffer, so both cursors stay at 0, just as GetCaps
    // reports 0 bytes.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
        if (sizeWritten) *sizeWritten = sizeof(WAVEFORMATEX);
        if (!format) return sizeWritten ? DS_OK : DSERR_INVALIDPARAM;
        if (sizeAllocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
        // SetFormat may run on another thread; the lock keeps the copy from mixing old and new
        // fields.
        std::lock_guard<std::mutex> lock(mutex_);
        *format = format_;
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        *volume = device_->mixer.GetMasterVolume();
        return DS_OK;
    }
    HRESULT GetPan(LONG* pan) override {
        if (!pan) return DSERR_INVALIDPARAM;
        *pan = 0;
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    // Reported as playing and looping at all times: Play and Stop keep no state, so a Stop does
    // not show here.
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // Writing the primary buffer needs DSSCL_WRITEPRIMARY, which this layer does not offer.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
        return DSERR_PRIOLEVELNEEDED;
    }
    // Looping is the one mode a primary buffer has, so a call without the flag is refused. Success
    // starts nothing, as the mixer runs regardless.
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // A format accepted here is kept for GetFormat to answer; it does not alter the mix. A refused
    // one leaves the former format in place.
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format || format->wFormatTag != WAVE_FORMAT_PCM ||
            (format->nChannels != 1 && format->nChannels != 2) ||
            (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
            format->nSamplesPerSec < DSBFREQUENCY_MIN ||
            format->nSamplesPerSec > DSBFREQUENCY_MAX) {
            return DSERR_BADFORMAT;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        format_ = *format;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override {
        // Values outside -10000 to 0 are refused, not clamped, and the volume in force stays.
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        device_->mixer.SetMasterVolume(volume);
        return DS_OK;
    }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

private:
    ~PrimaryBuffer() override = default;

    std::shared_ptr<DeviceCore> device_;
    std::mutex mutex_;
    WAVEFORMATEX format_;
};

// Stricter than the primary buffer's test: the block size must agree with channels and bits, 2 *
// 16 / 8 = 4 for 16-bit stereo and 1 * 8 / 8 = 1 for 8-bit mono. Null answers false, so callers
// need no check of their own.
bool ValidSecondaryFormat(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
           f->nSamplesPerSec >= DSBFREQUENCY_MIN && f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

}  // namespace

class Device final : public ComObject<IDirectSound8> {
public:
    explicit Device(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

    // The device has no other interface to offer, so every identity is refused and the result is
    // cleared.
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return DSERR_NOINTERFACE;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // The result is already null at this point, so later failures leave no stale pointer.
        // dwSize must cover at least the first four DWORDs, 16 bytes, and aggregation through
        // outer is not offered.
        if (!desc || outer || desc->dwSize < sizeof(DWORD) * 4) return DSERR_INVALIDPARAM;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer has no size or format at creation; its format comes through
            // SetFormat afterwards.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            *buffer = new PrimaryBuffer(core_);
            return DS_OK;
        }
        if (!ValidSecondaryFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
            return DSERR_INVALIDPARAM;
        }
        auto core =
            std::make_shared<BufferCore>(*desc->lpwfxFormat, desc->dwFlags, desc->dwBufferBytes);
        *buffer = new SecondaryBuffer(core_, std::move(core));
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(const void*, DWORD level) override {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_.store(level);
        return DS_OK;
    }

    HRESULT GetSpeakerConfig(DWORD* config) override {
        if (!config) return DSERR_INVALIDPARAM;
        *config = 4;  // stereo speakers
        return DS_OK;
    }

    DeviceCore& Core() { return *core_; }

private:
    // Closing has to be explicit: buffers may still hold the DeviceCore, and without this the
    // output would go on pulling from the mixer after the device is gone.
    ~Device() override { core_->CloseOutput(); }

    std::shared_ptr<DeviceCore> core_;
    std::atomic<DWORD> level_{DSSCL_NORMAL};
};

namespace {

// Null for a null pointer and for an IDirectSound8 implemented elsewhere, which is how the control
// functions recognise a device they cannot serve.
Device* AsDevice(IDirectSound8* ds) {
    return dynamic_cast<Device*>(ds);
}

// Tries the table in order and keeps the first output that opens. An empty name tries "sdl", then
// "null"; a given name tries that entry alone, with no fallback. A name not in the table matches
// nothing and ends as null, which DirectSoundCreate8 reports as DSERR_NODRIVER.
std::unique_ptr<AudioOut> OpenAudioOut(Mixer& mixer, const std::string& forced) {
    using Make = std::unique_ptr<AudioOut> (*)(Mixer&);
    static constexpr std::pair<const char*, Make> kOrder[] = {
        {"sdl", MakeSdlAudioOut},
        {"null", MakeNullAudioOut},  // last automatic choice: the game must run with no device
        {"virtual", MakeVirtualAudioOut},
    };
    for (auto [name, make] : kOrder) {
        // The virtual output never plays anything, so it is used only when asked for.
        if (forced.empty() ? std::string(name) == "virtual" : forced != name) continue;
        // An output that fails to open is destroyed at the end of its turn, before the next one is
        // made.
        if (auto out = make(mixer); out->Open(kOutputRate, kOutputChannels)) return out;
    }
    return nullptr;
}

}  // namespace
}  // namespace detail

HRESULT DirectSoundCreate8(const GUID*, IDirectSound8** ds, IUnknown* outer) {
    if (!ds || outer) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    std::string forced;
    bool deferred = false;
    {
        // The settings are copied and the lock dropped before any output is opened, so a slow open
        // does not hold up threads that read or change them.
        std::lock_guard<std::mutex> lock(detail::gBackendMutex);
        forced = detail::gBackend;
        deferred = detail::gDeferred;
    }
    // Tested ahead of deferral, so "none" fails here even when outputs are deferred.
    if (forced == "none") return DSERR_NODRIVER;
    // Allocated before the output is made because the output refers to the mixer inside it;
    // passing the shared pointer on does not move the mixer.
    auto core = std::make_shared<detail::DeviceCore>();
    if (deferred) {
        core->deferred = true;
        // The choice is remembered with the device, so a later SetOutputBackend does not affect
        // what OpenOutput opens. A deferred device is created successfully even if its output
        // later cannot be opened.
        core->backend = forced;
    } else {
        core->out = detail::OpenAudioOut(core->mixer, forced);
        if (!core->out) return DSERR_NODRIVER;
    }
    *ds = new detail::Device(std::move(core));
    return DS_OK;
}

void SetOutputDeferred(bool deferred) {
    std::lock_guard<std::mutex> lock(detail::gBackendMutex);
    detail::gDeferred = deferred;
}

bool OpenOutput(IDirectSound8* ds) {
    detail::Device* d = detail::AsDevice(ds);
    if (!d) return false;
    detail::DeviceCore& core = d->Core();
    // Held during the whole attempt, so two threads calling at once open one output and the second
    // sees the result of the first.
    std::lock_guard<std::mutex> lock(core.outMutex);
    if (core.out) return true;
    // Also reached after a failed attempt: the first call clears deferred and answers false, and
    // the next finds no output and deferred false, so it answers false without trying.
    if (!core.deferred) return false;
    core.deferred = false;  // one try: a failed output is not tried again at every call
    core.out = detail::OpenAudioOut(core.mixer, core.backend);
    return core.out != nullptr;
}

void SetOutputBackend(const char* name) {
    std::lock_guard<std::mutex> lock(detail::gBackendMutex);
    // Null counts as the automatic choice. The name is not checked here; an unknown one shows up
    // when an output is to be opened.
    detail::gBackend = name ? name : "";
}

const char* GetOutputBackend() {
    // One copy per thread, so another thread's SetOutputBackend cannot change the text being read.
    // The pointer holds good until this thread calls again.
    static thread_local std::string copy;
    std::lock_guard<std::mutex> lock(detail::gBackendMutex);
    copy = detail::gBackend;
    return copy.c_str();
}

const char* GetDeviceBackendName(IDirectSound8* ds) {
    detail::Device* d = detail::AsDevice(ds);
    return d && d->Core().out ? d->Core().out->Name() : "";
}

int MixFrames(IDirectSound8* ds, int16_t* out, int frames) {
    detail::Device* d = detail::AsDevice(ds);
    // Refuses outputs that pull frames by themselves; mixing here as well would move the cursors
    // twice. A deferred device not yet opened is refused too.
    if (!d || !d->Core().out || !d->Core().out->IsPulledByCaller() || frames < 0) return -1;
    // With 441 frames, 10 ms at 44100 Hz, out needs room for 882 samples, as each frame holds a
    // left and a right one.
    d->Core().mixer.Mix(out, frames);
    return frames;
}

uint64_t GetMixedFrameCount(IDirectSound8* ds) {
    detail::Device* d = detail::AsDevice(ds);
    return d ? d->Core().mixer.MixedFrames() : 0;
}

void LoseBuffers(IDirectSound8* ds) {
    if (detail::Device* d = detail::AsDevice(ds)) d->Core().mixer.LoseAll();
}

int16_t ApplyVolume(int16_t sample, LONG hundredthsDb) {
    // The detail:: prefix is needed: an unqualified call would find this function again and
    // recurse without end.
    return detail::ApplyVolume(sample, hundredthsDb);
}

}  // namespace dsound
