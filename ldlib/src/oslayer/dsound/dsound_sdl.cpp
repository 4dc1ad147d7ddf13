// Output over an SDL2 audio device: SDL's audio thread calls back for frames and the mixer
// produces them there. SDL converts when the hardware wants another format.
#include <SDL.h>

#include <mutex>
#include <thread>

#include "oslayer/dsound/dsound_mixer.h"

namespace dsound::detail {
namespace {

// Closing an SDL device waits for its audio thread, which first plays out what it holds: up to
// three buffers, about 70 ms, at every release of a device and so at every exit. The callback
// is stopped before the close is handed over, so the close itself (and the audio subsystem's
// quit after it) can finish on a helper thread while the program goes on. The next Open, and
// the end of the process, wait for it. Every SDL audio call of the program is in this file.
class PendingClose {
public:
    ~PendingClose() { Finish(); }

    // Closes the (paused) device and then quits the subsystem reference Open took.
    void Start(SDL_AudioDeviceID device) {
        std::lock_guard<std::mutex> lock(mutex_);
        FinishLocked();
        closer_ = std::thread([device] { SDL_CloseAudioDevice(device); });
    }

    void Finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        FinishLocked();
    }

private:
    void FinishLocked() {
        if (!closer_.joinable()) return;
        closer_.join();
        // Here, not on the helper: the subsystem counts are shared with the video layer.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::mutex mutex_;
    std::thread closer_;
};

PendingClose& ThePendingClose() {
    static PendingClose pending;
    return pending;
}

class SdlAudioOut final : public AudioOut {
public:
    explicit SdlAudioOut(Mixer& mixer) : mixer_(mixer) {}
    ~SdlAudioOut() override { Close(); }

    const char* Name() const override { return "sdl"; }

    bool Open(int rate, int channels) override {
        ThePendingClose().Finish();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = 1024;  // about 23 ms: well inside the 30 ms refill period
        want.callback = &SdlAudioOut::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            Close();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (device_ != 0) {
            // A paused device calls back no more, and locking it waits for a running callback:
            // after these two the mixer is no longer used, whenever the close completes.
            SDL_PauseAudioDevice(device_, 1);
            SDL_LockAudioDevice(device_);
            SDL_UnlockAudioDevice(device_);
            ThePendingClose().Start(device_);  // quits the subsystem after the close
            device_ = 0;
            subsystem_ = false;
        }
        if (subsystem_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
    }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioOut*>(user);
        self->mixer_.Mix(reinterpret_cast<int16_t*>(stream), len / int(sizeof(int16_t) * 2));
    }

    Mixer& mixer_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<AudioOut> MakeSdlAudioOut(Mixer& mixer) {
    return std::make_unique<SdlAudioOut>(mixer);
}

}  // namespace dsound::detail
