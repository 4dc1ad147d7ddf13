// Output over an SDL2 audio device: SDL's audio thread calls back for frames and the mixer
// produces them there. SDL converts when the hardware wants another format.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "oslayer/dsound/dsound_mixer.h"
#include "oslayer/oslog/oslog.h"

namespace dsound::detail {
namespace {

// ALSA prints each step of a failed device search to standard error itself (eight lines on a
// machine without a sound card). Its messages go nowhere instead; what matters to the player
// (no device, the game plays silent) is logged once below. The library is the one SDL opens
// next (same soname), so the handler set here is the one its calls meet.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* forced = std::getenv("SDL_AUDIODRIVER");
    if (forced && *forced && !std::strstr(forced, "alsa")) return;  // ALSA is not tried
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);    // kept for SDL
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) {
        set(&SilentAlsaError);
    }
}

class SdlAudioOut final : public AudioOut {
public:
    explicit SdlAudioOut(Mixer& mixer) : mixer_(mixer) {}
    ~SdlAudioOut() override { Close(); }

    const char* Name() const override { return "sdl"; }

    bool Open(int rate, int channels) override {
        SilenceAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            oslog::Warning("dsound: no sound output (%s); the game plays silent", SDL_GetError());
            return false;
        }
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = 1024;  // about 23 ms: well inside the 30 ms refill period
        // The dummy driver plays nothing: its thread only sleeps one buffer per callback, and
        // closing waits out the current sleep and two buffers more. Short buffers there keep
        // that wait short; the mixer's output per second is the same.
        const char* driver = SDL_GetCurrentAudioDriver();
        if (driver != nullptr && std::strcmp(driver, "dummy") == 0) want.samples = 256;
        want.callback = &SdlAudioOut::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            oslog::Warning("dsound: no sound device (%s, %s); the game plays silent",
                           SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "none",
                           SDL_GetError());
            Close();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);  // waits for a running callback
            device_ = 0;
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
