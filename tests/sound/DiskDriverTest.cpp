// A sound played through the real SDL output, captured by SDL's "disk" driver (which writes
// the device's raw frames to a file in real time). The playing happens in a child process so
// the driver choice in the environment takes effect whatever SDL did earlier in this process;
// the parent only reads the file. Nothing here measures time: every wait is bounded and polled.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "SoundTestSupport.h"
#include "core/assets/AssetManager.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"

namespace VR50::soundtest {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 12000.0;
constexpr int kToneFrames = kRate / 2;  // 0.5 s
constexpr int kSilenceAfterFrames = kRate / 4;

// Child exit codes.
constexpr int kChildOk = 0;
constexpr int kChildNoDiskDriver = 3;
constexpr int kChildLoadFailed = 4;
constexpr int kChildNeverFinished = 5;

// A steady stereo tone; the phase offset keeps the first and last samples away from zero so
// the audible stretch in the capture has the tone's exact length.
std::vector<int16_t> SteadyTone() {
    std::vector<int16_t> samples(size_t(kToneFrames) * 2);
    for (int i = 0; i < kToneFrames; ++i) {
        const double phase = 2.0 * kPi * kToneHz * double(i) / kRate + kPi / 4;
        const auto s = int16_t(std::lround(std::sin(phase) * kAmplitude));
        samples[size_t(i) * 2] = s;
        samples[size_t(i) * 2 + 1] = s;
    }
    return samples;
}

// Plays the sound once through SDL's disk driver and keeps the device running for a while
// after it ends. Runs in the child; answers an exit code.
int PlayThroughDiskDriver(const TTempFolder& folder, const std::string& capture) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    TBackend backend("sdl");  // no silent fallback: without the driver there is no device
    RegisterOggSupport();
    auto assets = std::make_unique<TAssetManager>();
    auto manager = std::make_unique<TSoundManager>();
    dsound::IDirectSound8* ds = GetDirectSound();
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!ds || !driver || std::string(driver) != "disk") return kChildNoDiskDriver;

    TSoundHandle sound = TSound::Get(folder.EnginePath("tone.ogg") + "?group=0", true);
    if (!sound) return kChildLoadFailed;
    std::weak_ptr<TSoundInstance> watch = sound->Play(false, 0.0f);
    if (watch.expired()) return kChildLoadFailed;
    if (!WaitFor([&] { return manager->GetInstanceCount() == 0; })) return kChildNeverFinished;
    const uint64_t endedAt = dsound::GetMixedFrameCount(ds);
    if (!WaitFor([&] { return dsound::GetMixedFrameCount(ds) >= endedAt + kSilenceAfterFrames; })) {
        return kChildNeverFinished;
    }
    manager.reset();  // closes the device, which closes the capture file
    assets.reset();
    return kChildOk;
}

std::vector<int16_t> ReadLeftChannel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<int16_t> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], &bytes[i * 4], 2);
    return left;
}

TEST(DiskDriverTest, ToneReachesTheCaptureOnceAndSilenceFollows) {
    VR50_REQUIRE_OGG_ENCODER();
    TTempFolder folder;
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(soundfixtures::EncodeOgg(SteadyTone(), 2, kRate, 0.5f, ogg));
    ASSERT_TRUE(folder.Write("tone.ogg", ogg));
    const std::string capture = folder.File("capture.raw");

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(PlayThroughDiskDriver(folder, capture));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended abnormally, status " << status;
    if (WEXITSTATUS(status) == kChildNoDiskDriver) {
        GTEST_SKIP() << "SDL's disk audio driver is not available in this build";
    }
    ASSERT_EQ(WEXITSTATUS(status), kChildOk) << "see the child exit codes";

    // The device runs at 44100 Hz stereo 16-bit, which the disk driver takes as it is.
    const std::vector<int16_t> left = ReadLeftChannel(capture);
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    ASSERT_LT(first, left.size()) << "the capture is silent";
    size_t last = left.size() - 1;
    while (left[last] == 0) --last;

    // Played once: one stretch of the tone's length (a repeat or a cut would show), then silence.
    const size_t audible = last - first + 1;
    EXPECT_GE(audible, size_t(kToneFrames) - 64);
    EXPECT_LE(audible, size_t(kToneFrames) + 64);
    EXPECT_GE(left.size() - 1 - last, size_t(kRate / 10)) << "too little output after the end";

    // The middle of the tone: count rising zero crossings and take the RMS level.
    const size_t from = first + kRate / 20;
    const size_t to = last - kRate / 20;
    int rising = 0;
    double energy = 0.0;
    for (size_t i = from; i < to; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) ++rising;
        energy += double(left[i]) * double(left[i]);
    }
    const double seconds = double(to - from) / kRate;
    const double hz = rising / seconds;
    const double rms = std::sqrt(energy / double(to - from));
    EXPECT_NEAR(hz, kToneHz, 5.0);
    EXPECT_NEAR(rms, kAmplitude / std::sqrt(2.0), 0.1 * kAmplitude / std::sqrt(2.0));
}

}  // namespace
}  // namespace VR50::soundtest
