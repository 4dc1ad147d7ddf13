// The game's music and sound layer on the engine's virtual sound device: instances are counted
// in the sound manager, no sound thread runs.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "core/assets/AssetManager.h"
#include "game/core/ScriptBinding.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameLibrary.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundManager.h"
#include "sound/SoundTestSupport.h"

namespace {

using namespace VR50::soundtest;

// Each test starts from freshly written Ogg files, new asset and sound managers and the two game
// singletons, then judges the audio calls by how many sound instances the manager holds.
class GameAudioTest : public ::testing::Test {
protected:
    // One Lua state serves the whole suite, so script globals bound to it stay usable from one
    // test to the next.
    static void SetUpTestSuite() {
        // The script globals land in this state when the singleton is made.
        script_ = luaL_newstate();
        game::SetGameScriptState(script_);
    }
    static void TearDownTestSuite() {
        // Detached before the close, so the game layer is not left holding a pointer to a closed
        // state.
        game::SetGameScriptState(nullptr);
        lua_close(script_);
        script_ = nullptr;
    }

    void SetUp() override {
        VR50_REQUIRE_OGG_ENCODER();
        VR50::RegisterOggSupport();
        ASSERT_TRUE(WriteOgg(folder_, "menu.ogg", 44100));
        ASSERT_TRUE(WriteOgg(folder_, "venue1.ogg", 44100));
        // A tenth of the samples of the two music files: 0.1 s against one second.
        ASSERT_TRUE(WriteOgg(folder_, "click.ogg", 4410));
        assets_ = std::make_unique<VR50::TAssetManager>();
        manager_ = std::make_unique<VR50::TSoundManager>();
        library_ = KGameLibrary::getInstance();
        // Only venue1.ogg and click.ogg get library entries here; the menu music is expected to
        // play from its path without one.
        library_->registerAsset(Path("venue1.ogg"), "music", "fx");
        library_->registerAsset(Path("click.ogg"), "sound", "fx");
        audio_ = KGameAudio::getInstance();
        // No call here releases the audio singleton, so music, kept sounds and the hold flag are
        // put back to a known state before each test.
        audio_->stopBackgroundMusic();
        audio_->clearSounds();
        audio_->setHoldEffects(false);
    }
    void TearDown() override {
        // Null when SetUp returned early on a failed assertion, since gtest still runs TearDown
        // then.
        if (audio_) {
            audio_->clearSounds();
            audio_->stopBackgroundMusic();
        }
        // The fixture holds its own reference, so the library is let go in two steps, and both
        // come before the managers are destroyed.
        KGameLibrary::releaseInstance();
        library_.reset();
        manager_.reset();
        assets_.reset();
    }

    VR50::str Path(const char* name) const { return folder_.EnginePath(name); }
    // Null when the entry is missing or is not a sound asset, so tests assert on it before use.
    std::shared_ptr<KGameAssetSound> Effect() const {
        return std::dynamic_pointer_cast<KGameAssetSound>(library_->getAsset(Path("click.ogg")));
    }
    // Counts music and effects together.
    size_t Playing() const { return manager_->GetInstanceCount(); }

    static lua_State* script_;
    TFakeTimer timer_;
    TBackend backend_{"virtual"};
    TTempFolder folder_;
    std::unique_ptr<VR50::TAssetManager> assets_;
    std::unique_ptr<VR50::TSoundManager> manager_;
    std::shared_ptr<KGameLibrary> library_;
    std::shared_ptr<KGameAudio> audio_;
};

lua_State* GameAudioTest::script_ = nullptr;

TEST_F(GameAudioTest, SameMusicIsNotRestartedAndEmptyNameStopsIt) {
    audio_->setBackgroundMusic(Path("venue1.ogg"));
    EXPECT_EQ(Playing(), 1u);
    audio_->setBackgroundMusic(Path("venue1.ogg"));
    EXPECT_EQ(Playing(), 1u);
    EXPECT_EQ(audio_->getBackgroundMusic(), Path("venue1.ogg"));

    audio_->stopBackgroundMusic();
    EXPECT_EQ(Playing(), 0u);
    // Stopping also clears the remembered name; otherwise the next request would look like a
    // repeat and stay silent.
    EXPECT_TRUE(audio_->getBackgroundMusic().IsEmpty());
    // Stopped, so asking again starts it again.
    audio_->setBackgroundMusic(Path("venue1.ogg"));
    EXPECT_EQ(Playing(), 1u);
}

TEST_F(GameAudioTest, UnknownOrNonSoundNameStopsMusicAndIsRemembered) {
    audio_->setBackgroundMusic(Path("venue1.ogg"));
    ASSERT_EQ(Playing(), 1u);
    // No such entry exists, yet the request still ends the old music (1 to 0) and its name is
    // stored.
    audio_->setBackgroundMusic("nosuchmusic");
    EXPECT_EQ(Playing(), 0u);
    EXPECT_EQ(audio_->getBackgroundMusic(), VR50::str("nosuchmusic"));
    audio_->setBackgroundMusic("nosuchmusic");
    EXPECT_EQ(Playing(), 0u);
}

TEST_F(GameAudioTest, MainMenuMusicStartsOnceAndIsInTheMusicGroup) {
    audio_->setBackgroundMusicMainMenu(Path("menu.ogg"));
    audio_->setBackgroundMusicMainMenu(Path("menu.ogg"));
    EXPECT_EQ(Playing(), 1u);
    ASSERT_TRUE(audio_->getMenuMusic());
    EXPECT_EQ(audio_->getMenuMusic()->GetGroup(), KGameAudio::kMusicGroup);

    // The two group stops tell the groups apart: the count stays 1 after the effect stop and drops
    // to 0 only after the music stop.
    audio_->stopEffectGroup();
    EXPECT_EQ(Playing(), 1u);
    audio_->stopMusicGroup();
    EXPECT_EQ(Playing(), 0u);
}

TEST_F(GameAudioTest, SwitchingMusicLeavesOneMusicPlaying) {
    audio_->setBackgroundMusicMainMenu(Path("menu.ogg"));
    audio_->setBackgroundMusic(Path("venue1.ogg"));
    EXPECT_EQ(Playing(), 1u);
    audio_->setBackgroundMusicMainMenu(Path("menu.ogg"));
    EXPECT_EQ(Playing(), 1u);
    // Menu and background music share one remembered name, whichever call set it.
    EXPECT_EQ(audio_->getBackgroundMusic(), Path("menu.ogg"));
}

TEST_F(GameAudioTest, HeldEffectsSurviveAnEffectGroupStop) {
    ASSERT_TRUE(Effect());
    (void)Effect()->getSound()->Play(false, 0.0f);
    audio_->setBackgroundMusic(Path("venue1.ogg"));
    ASSERT_EQ(Playing(), 2u);

    // While held, the group stop leaves both instances (2 stays 2). The fake timer never moves in
    // this test, so the short click cannot run out by itself and blur the counts.
    audio_->setHoldEffects(true);
    audio_->stopEffectGroup();
    EXPECT_EQ(Playing(), 2u);
    audio_->setHoldEffects(false);
    audio_->stopEffectGroup();
    EXPECT_EQ(Playing(), 1u);  // the music stays
}

TEST_F(GameAudioTest, KeptSoundsReplayWithTheirLastLoopFlag) {
    const auto effect = Effect();
    ASSERT_TRUE(effect);
    audio_->replaySounds();
    EXPECT_EQ(Playing(), 0u);

    audio_->keepSound(effect, false);
    // Keeping the same asset again replaces its loop flag instead of adding an entry.
    audio_->keepSound(effect, true);
    EXPECT_EQ(audio_->getKeptSoundCount(), 1u);
    // A different object with the same path: forgetting goes by object, not by path, so the entry
    // stays.
    audio_->forgetSound(std::make_shared<KGameAssetSound>(Path("click.ogg"), KGameAsset::kSound));
    EXPECT_EQ(audio_->getKeptSoundCount(), 1u);

    audio_->replaySounds();
    audio_->replaySounds();
    // A replay starts a kept sound afresh: one that still plays is not doubled.
    EXPECT_EQ(Playing(), 1u);
    EXPECT_EQ(audio_->getKeptSoundCount(), 1u);
    // Looping: a second of servicing later it still plays (a one-shot of 0.1 s would not).
    for (int i = 0; i < 40; ++i) {
        // 40 rounds of 30 ms make 1.2 s, twelve times the click's length. Without a sound thread,
        // playback is serviced by hand after each advance.
        timer_.Advance(30);
        manager_->Service();
    }
    EXPECT_EQ(Playing(), 1u);

    audio_->forgetSound(effect);
    EXPECT_EQ(audio_->getKeptSoundCount(), 0u);
}

TEST_F(GameAudioTest, ScriptGlobalsReachTheSingleton) {
    // The path goes into a single-quoted Lua literal, so it must hold no quote or backslash.
    const std::string call =
        "setBackgroundMusic('" + std::string(Path("venue1.ogg").c_str()) + "')";
    ASSERT_EQ(luaL_dostring(script_, call.c_str()), 0) << lua_tostring(script_, -1);
    // Read through the C++ side, which shows that the script call reached the same object.
    EXPECT_EQ(audio_->getBackgroundMusic(), Path("venue1.ogg"));
    EXPECT_EQ(Playing(), 1u);
    const std::string menu =
        "setBackgroundMusicMainMenu('" + std::string(Path("menu.ogg").c_str()) + "')";
    ASSERT_EQ(luaL_dostring(script_, menu.c_str()), 0) << lua_tostring(script_, -1);
    EXPECT_EQ(audio_->getBackgroundMusic(), Path("menu.ogg"));
    EXPECT_EQ(Playing(), 1u);
}

}  // namespace
