// The levels of the venues after the backyard, normal and hard, in the running game: each loads
// its venue (scenery, pots, stations, the gardener at the venue's place, the venue's music), and
// the scripted player (game/screen/LevelPlayer.h) clicking whatever the garden needs wins it.
// The committed record of each win replays tick for tick on the game's logic alone to the same
// end. With VR50_UPDATE_REFERENCES set the player's runs record the replays; frames go under
// VR50_SCREENSHOT_DIR.
#include <lua.hpp>

#include <cstdlib>
#include <functional>
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/core/ScriptBinding.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayer.h"

namespace venue_first_levels_run {

using namespace game_run;
using level_player::EndWithExpertTime;
using level_player::LevelCase;
using level_player::Pots;
using VR50::TVec2;

constexpr int kFrameLimit = 40000;

class VenueFirstLevelsRunTest : public level_player::LevelPlayerRun,
                                public ::testing::WithParamInterface<LevelCase> {
protected:
    // Runs the game from the menu into the case's level at its difficulty. `step` sees each
    // frame from the 30th and ends the run by answering false; `draw` says whether this frame
    // is drawn (a frame to be looked at or read must be); `beforePlay` runs before the level.
    void RunLevel(const std::function<bool(int frame)>& step,
                  const std::function<bool(int frame)>& draw,
                  const std::function<void()>& beforePlay = nullptr) {
        const LevelCase& c = GetParam();
        int frames = 0;
        game_.draw = [&] {
            ++frames;
            if (frames < 40 || draw(frames)) game::onAppDraw();
            if (frames == 5) {
                game_run::EnsurePlayer();
                KGameGlobal::setUserInt("selected_difficulty", c.hard ? 1 : 0);
                level_player::BringGarden(c);
                if (beforePlay) beforePlay();
            }
            if (frames == 10) {
                lua_State* state = game::GameScriptState();
                lua_pushnumber(state, c.level);
                lua_setglobal(state, "gCurrentLevel");
                StartLevelFromMenu();
            }
            const bool go = frames < 30 || step(frames);
            if (!go || frames > kFrameLimit) VR50::TPlatform::Get()->PostQuit(0);
        };
        EXPECT_EQ(Run(""), 0);
    }
};

// The record replays tick for tick on the logic alone: Play alone leads to the same win.
TEST_P(VenueFirstLevelsRunTest, TheRecordReplaysToTheSameWin) {
    const LevelCase& c = GetParam();
    ExpectTheRecordWins(c, EndWithExpertTime);
}

// The scripted player wins the level. With VR50_UPDATE_REFERENCES set it records the replay
// above; it runs only then.
TEST_P(VenueFirstLevelsRunTest, APlayerWinsTheLevel) {
    if (std::getenv("VR50_UPDATE_REFERENCES") == nullptr) {
        GTEST_SKIP() << "records the replay with VR50_UPDATE_REFERENCES set";
    }
    const std::string state = PlayCase(GetParam(), EndWithExpertTime);
    EXPECT_NE(state.find("won 1\n"), std::string::npos) << state;
}

// The level as its record plays it, in frames written under VR50_SCREENSHOT_DIR to be looked at:
// the intro, the garden after one and two minutes, the first warning, the night, a message and
// the result. Runs only then.
TEST_P(VenueFirstLevelsRunTest, TheLevelAsPlayed) {
    if (std::getenv("VR50_SCREENSHOT_DIR") == nullptr) GTEST_SKIP() << "frames to look at";
    const LevelCase& c = GetParam();
    level_player::LevelShots shots("level" + c.name() + "_");
    const auto end = [&](const std::shared_ptr<KStage>& stage) {
        return shots.ended() ? EndWithExpertTime(stage) : std::string();
    };
    EXPECT_EQ(ReplayCase(c, end, std::ref(shots)), ReadText(level_player::ExpectedPath(c)));
}

// Night over the venue, for the eye: once the level plays, night falls as it does when the clock
// passes the expert time, and the frame after the fade is written under VR50_SCREENSHOT_DIR. The
// night sky must meet the scenery without a gap; it runs only when frames are asked for.
TEST_P(VenueFirstLevelsRunTest, NightFallsOverTheVenue) {
    if (std::getenv("VR50_SCREENSHOT_DIR") == nullptr) GTEST_SKIP() << "frames to look at";
    const LevelCase& c = GetParam();
    int started = 0, nightAt = 0;
    ShopPass shop;
    RunLevel(
        [&](int n) {
            const auto stage = RunningStage();
            if (started == 0) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                StartFromTheIntro();
                started = n;
                return true;
            }
            // Past a venue's first level the shop opens before play: left as it is.
            TVec2 at;
            bool due = false;
            if (shop.next(FindGameMain(), &at, &due)) {
                if (due && at.x >= 0) PlayerHands(int(at.x), int(at.y));
                return true;
            }
            if (!stage || !stage->isPlaying()) return true;
            if (nightAt == 0) {
                stage->showNight();
                nightAt = n;
            }
            if (n < nightAt + 150) return true;
            const d3d9test::Pixels frame = ReadFrame();
            Shoot("level" + c.name() + "_night", frame);
            // The night sky fills the top of the screen: no black between it and the scenery (a
            // gap, not a black outline pixel of the scenery's drawing).
            for (int x = 8; x < kWidth; x += 64) {
                int black = 0;
                for (int dx = 0; dx < 8; ++dx) {
                    black += (frame.At(uint32_t(x + dx), 150) & 0xFFFFFFu) == 0u ? 1 : 0;
                }
                EXPECT_LT(black, 8) << x;
            }
            return false;
        },
        [](int) { return true; });
    EXPECT_NE(nightAt, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, VenueFirstLevelsRunTest,
                         ::testing::ValuesIn(level_player::LevelCases(11, 50)),
                         [](const ::testing::TestParamInfo<LevelCase>& param) {
                             return "Level" + param.param.name();
                         });

}  // namespace venue_first_levels_run
