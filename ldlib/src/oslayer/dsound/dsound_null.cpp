// Outputs without sound hardware. The null output consumes mixed frames in real time on a thread
// of its own, so cursors move and sounds end as they would on a device. The virtual output
// moves nothing by itself: the caller pulls frames through dsound::MixFrames.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "oslayer/dsound/dsound_mixer.h"

namespace dsound::detail {
namespace {

class NullAudioOut final : public AudioOut {
public:
    explicit NullAudioOut(Mixer& mixer) : mixer_(mixer) {}
    // Destroying a joinable std::thread ends the program, so the thread is joined first. The mixer
    // must outlive this object, as the thread calls it.
    ~NullAudioOut() override { Close(); }

    const char* Name() const override { return "null"; }

    bool Open(int rate, int channels) override {
        rate_ = rate;
        channels_ = channels;
        // Cleared so that the output can be opened again after Close. The thread starts last and
        // therefore sees these fields set.
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Close() override {
        {
            // Run holds this mutex from testing stop_ until it waits, so the wake-up cannot fall
            // between the two.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        uint64_t done = 0;
        std::vector<int16_t> sink;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(10));
            if (stop_) break;
            const auto elapsed = Clock::now() - start;
            // Computed from the total time since the start, so rounding errors do not add up: 10
            // ms at 44100 Hz makes 441 frames due.
            const uint64_t due =
                uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
                uint64_t(rate_) / 1000000u;
            if (due <= done) continue;
            // At most one second is mixed at a time. After a 3-second stall 44100 of the 132300
            // frames are mixed, and setting done to due drops the rest.
            const int frames = int(std::min<uint64_t>(due - done, uint64_t(rate_)));
            sink.resize(size_t(frames) * size_t(channels_));
            // Mix may wait on a locked buffer; releasing the mutex lets Close set stop_ meanwhile.
            lock.unlock();
            mixer_.Mix(sink.data(), frames);
            lock.lock();
            done = due;
        }
    }

    Mixer& mixer_;
    int rate_ = 0;
    int channels_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

class VirtualAudioOut final : public AudioOut {
public:
    const char* Name() const override { return "virtual"; }
    bool Open(int, int) override { return true; }
    void Close() override {}
    bool IsPulledByCaller() const override { return true; }
};

}  // namespace

std::unique_ptr<AudioOut> MakeNullAudioOut(Mixer& mixer) {
    return std::make_unique<NullAudioOut>(mixer);
}

// The mixer is not needed, because this output never asks for frames itself.
std::unique_ptr<AudioOut> MakeVirtualAudioOut(Mixer&) {
    return std::make_unique<VirtualAudioOut>();
}

}  // namespace dsound::detail
