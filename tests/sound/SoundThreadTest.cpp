// The sound thread against a real output: SDL's audio callback (the dummy driver in CI) or, where
// SDL cannot open audio, the real-time null output. These tests wait for things to happen; they
// never measure how long anything takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

class SoundThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        VR50_REQUIRE_OGG_ENCODER();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        RegisterOggSupport();
        ASSERT_TRUE(WriteOgg(folder_, "blip.ogg", 44100 / 5));  // 0.2 s
        ASSERT_TRUE(WriteOgg(folder_, "tone.ogg", 44100 * 3));
        assets_ = std::make_unique<TAssetManager>();
        manager_ = std::make_unique<TSoundManager>();
        ASSERT_NE(GetDirectSound(), nullptr);
    }
    void TearDown() override {
        manager_.reset();
        assets_.reset();
    }

    TSoundHandle Sound(const char* name, const char* options) {
        return TSound::Get(folder_.EnginePath(name) + options, true);
    }
    static dsound::DWORD PlayCursor(const TSoundInstanceHandle& instance) {
        dsound::DWORD play = 0;
        instance->GetData()->GetBuffer()->GetCurrentPosition(&play, nullptr);
        return play;
    }
    static uint64_t Mixed() { return dsound::GetMixedFrameCount(GetDirectSound()); }

    TTempFolder folder_;
    std::unique_ptr<TAssetManager> assets_;
    std::unique_ptr<TSoundManager> manager_;
};

TEST_F(SoundThreadTest, PlaysOnceLoopsPausesAndStops) {
    const char* backend = dsound::GetDeviceBackendName(GetDirectSound());
    EXPECT_TRUE(std::string(backend) == "sdl" || std::string(backend) == "null") << backend;

    // Once: the thread plays it out and retires it.
    std::weak_ptr<TSoundInstance> once = Sound("blip.ogg", "?group=0")->Play(false, 0.0f);
    const uint64_t start = Mixed();
    ASSERT_TRUE(WaitFor([&] { return once.expired(); }));
    EXPECT_GE(Mixed() - start, uint64_t(44100 / 5));  // at least the sound's length went out

    // Looped: still there after several lengths.
    TSoundInstanceHandle loop = Sound("blip.ogg", "?group=1")->Play(true, 0.0f);
    const uint64_t loopStart = Mixed();
    ASSERT_TRUE(WaitFor([&] { return Mixed() - loopStart > 3 * 44100 / 5; }));
    EXPECT_FALSE(loop->IsDonePlaying());
    EXPECT_EQ(manager_->GetInstanceCount(), 1u);

    // Paused: the cursor stands while the output goes on; resumed, it moves again.
    loop->SetPaused(true);
    const dsound::DWORD held = PlayCursor(loop);
    const uint64_t pausedAt = Mixed();
    ASSERT_TRUE(WaitFor([&] { return Mixed() - pausedAt > 4410; }));
    EXPECT_EQ(PlayCursor(loop), held);
    loop->SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return PlayCursor(loop) != held; }));

    // Stopped with a fade: done once the fade has run, then dropped by the thread.
    std::weak_ptr<TSoundInstance> watch = loop;
    loop->Stop(0.2f);
    loop.reset();
    ASSERT_TRUE(WaitFor([&] { return watch.expired(); }));
    EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

TEST_F(SoundThreadTest, ManyInstancesStartedAndStoppedWhileTheThreadRuns) {
    TSoundHandle effect = Sound("blip.ogg", "?group=0,inmemory");
    TSoundHandle music = Sound("tone.ogg", "?group=1");
    TSoundHandle streamed = Sound("tone.ogg", "?group=2,inmemory");
    ASSERT_TRUE(effect && music && streamed);
    std::vector<std::weak_ptr<TSoundInstance>> all;
    std::vector<TSoundInstanceHandle> held;
    for (int round = 0; round < 60; ++round) {
        all.push_back(effect->Play(false, 0.0f));
        TSoundInstanceHandle m = music->Play(round % 3 == 0, round % 2 ? 0.1f : 0.0f);
        all.push_back(m);
        held.push_back(m);
        all.push_back(streamed->Play(true, 0.0f));
        switch (round % 6) {
            case 0:
                held.front()->Stop(0.05f);
                break;
            case 1:
                manager_->SetGroupVolume(1, float(round % 4) / 3.0f);
                break;
            case 2:
                manager_->SetPaused(true);
                break;
            case 3:
                manager_->SetPaused(false);
                break;
            case 4:
                manager_->StopSounds(2);
                break;
            case 5:
                held.back()->SetPaused(true);
                break;
        }
        if (held.size() > 4) held.erase(held.begin());
        manager_->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    }
    manager_->SetPaused(false);
    music->Stop();
    manager_->StopSounds(-1);
    held.clear();
    // The sound thread may be between taking finished instances off the list and letting them
    // go as its pass ends: they go then.
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(all.begin(), all.end(), [](const auto& w) { return w.expired(); });
    })) << "an instance outlived its stop";
    EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

}  // namespace
}  // namespace VR50::soundtest
