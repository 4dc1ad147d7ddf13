// The game's own sounds from the built asset tree played through the real SDL output, captured
// by SDL's "disk" driver: an effect through the catalogue and the main-menu music through the
// game audio. The playing happens in a child process so the driver chosen in the environment
// takes effect whatever SDL did earlier in this process; the parent reads the capture.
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

#include "core/assets/AssetManager.h"
#include "core/files/File.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"
#include "sound/SoundTestSupport.h"

namespace {

using namespace VR50;
using namespace VR50::soundtest;

constexpr int kRate = 44100;
constexpr int kChildOk = 0;
constexpr int kChildNoDiskDriver = 3;
constexpr int kChildNotPlayed = 4;
constexpr int kChildNeverFinished = 5;

// Plays the pot-grab effect to its end, then a second of the main-menu music.
int PlayGameSounds(const std::string& capture) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    TBackend backend("sdl");
    RegisterOggSupport();
    SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
    ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
    auto assets = std::make_unique<TAssetManager>();
    auto manager = std::make_unique<TSoundManager>();
    dsound::IDirectSound8* ds = GetDirectSound();
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!ds || !driver || std::string(driver) != "disk") return kChildNoDiskDriver;
    EXPECT_TRUE(KGameLibrary::getInstance()->loadAssetList("assets.csv", ""));

    if (!PlaySoundAsset("audio/sfx/ui_pot_grab", false)) return kChildNotPlayed;
    if (!WaitFor([&] { return manager->GetInstanceCount() == 0; })) return kChildNeverFinished;
    const uint64_t effectEnd = dsound::GetMixedFrameCount(ds);
    // A quarter second of silence between them.
    if (!WaitFor([&] { return dsound::GetMixedFrameCount(ds) >= effectEnd + kRate / 4; })) {
        return kChildNeverFinished;
    }
    const std::shared_ptr<KGameAudio> audio = KGameAudio::getInstance();
    audio->setBackgroundMusicMainMenu("audio/music/mainmenu.ogg");
    if (manager->GetInstanceCount() != 1) return kChildNotPlayed;
    const uint64_t musicStart = dsound::GetMixedFrameCount(ds);
    if (!WaitFor([&] { return dsound::GetMixedFrameCount(ds) >= musicStart + kRate; })) {
        return kChildNeverFinished;
    }
    audio->stopMusicGroup();
    KGameLibrary::releaseInstance();
    manager.reset();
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

TEST(GameSoundOutput, EffectAndMenuMusicReachTheOutput) {
    TTempFolder folder;
    const std::string capture = folder.File("capture.raw");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(PlayGameSounds(capture));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended abnormally, status " << status;
    if (WEXITSTATUS(status) == kChildNoDiskDriver) {
        GTEST_SKIP() << "SDL's disk audio driver is not available in this build";
    }
    ASSERT_EQ(WEXITSTATUS(status), kChildOk) << "see the child exit codes";

    const std::vector<int16_t> left = ReadLeftChannel(capture);
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    ASSERT_LT(first, left.size()) << "the capture is silent";
    // The effect: a loud start (its recipe peaks at 0.7 of full scale), over within its 0.22 s.
    int peak = 0;
    for (size_t i = first; i < first + kRate / 10 && i < left.size(); ++i) {
        peak = std::max(peak, std::abs(int(left[i])));
    }
    EXPECT_GT(peak, 8000);
    size_t quietFrom = first + size_t(kRate) * 22 / 100 + 256;
    ASSERT_LT(quietFrom + kRate / 8, left.size());
    int after = 0;
    for (size_t i = quietFrom; i < quietFrom + kRate / 8; ++i) {
        after = std::max(after, std::abs(int(left[i])));
    }
    EXPECT_LT(after, 200) << "the effect should be over";
    // Then the music: sound again, and lasting, in the last second of the capture.
    size_t musicFrom = quietFrom + kRate / 8;
    while (musicFrom < left.size() && std::abs(int(left[musicFrom])) < 200) ++musicFrom;
    ASSERT_LT(musicFrom + kRate / 2, left.size()) << "no music after the effect";
    double energy = 0.0;
    for (size_t i = musicFrom; i < musicFrom + kRate / 2; ++i) {
        energy += double(left[i]) * double(left[i]);
    }
    EXPECT_GT(std::sqrt(energy / (kRate / 2)), 300.0);
}

}  // namespace
