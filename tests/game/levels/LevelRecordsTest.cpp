// Levels 1 to 10 of the backyard, normal and hard, each won by a recorded run: the committed
// record replays on the game's logic alone to its committed end state. With
// VR50_UPDATE_REFERENCES set, the scripted player (game/screen/LevelPlayer.h) plays each level
// live and records it anew.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/TestFiles.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KTutorial.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/LevelPlayer.h"

namespace {

using namespace game_run;
using level_player::EndWithExpertTime;
using level_player::LevelCase;

std::string Name(const LevelCase& c) {
    return "level" + c.name();
}

class LevelRecordsTest : public level_player::LevelPlayerRun,
                         public ::testing::WithParamInterface<LevelCase> {};

// The lesson steps a player who follows them sees on the first two levels: level 1's plant care,
// level 2's shop welcome and then its colour lesson, in either mode. Empty for the other levels.
std::vector<std::string> LessonSteps(const LevelCase& c) {
    if (c.level == 1) return lesson::LevelOneSteps();
    if (c.level == 2) {
        return {"TUTORIAL_UPGRADE_WELCOME",  "TUTORIAL_UPGRADE_WELCOME2",
                "TUTORIAL_UPGRADE_WELCOME3", "TUTORIAL_UPGRADE_DONE",
                "TUTORIAL_SOIL_LEVEL2",      "TUTORIAL_WAITING_PREPARE_SOIL2",
                "TUTORIAL_COLOR_MATCH_RED",  "TUTORIAL_COLOR_MATCH_GREEN"};
    }
    return {};
}

// The committed record wins the level again, tick for tick, on the logic alone, in the
// backyard as the level sets it up; on the first two levels it takes the whole lesson first.
TEST_P(LevelRecordsTest, TheRecordReplaysToItsWin) {
    const LevelCase c = GetParam();
    std::vector<std::string> walked;
    ExpectTheRecordWins(c, [&](const std::shared_ptr<KStage>& stage) {
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const std::string state = tutorial->getState().c_str();
        if (tutorial->isActive() && (walked.empty() || walked.back() != state)) {
            walked.push_back(state);
        }
        return EndWithExpertTime(stage);
    });
    if (c.level <= 2) {
        EXPECT_EQ(walked, LessonSteps(c)) << "the recorded player took the whole lesson";
    }
}

// The level as the record plays it, in frames written under VR50_SCREENSHOT_DIR to be looked
// at: the intro, play after one and after two minutes, the night and the result. Runs only then.
TEST_P(LevelRecordsTest, TheLevelAsPlayed) {
    if (std::getenv("VR50_SCREENSHOT_DIR") == nullptr) {
        GTEST_SKIP() << "writes frames with VR50_SCREENSHOT_DIR set";
    }
    const LevelCase c = GetParam();
    level_player::LevelShots shots(Name(c) + "_");
    // The result frame is drawn before the run ends.
    const auto end = [&](const std::shared_ptr<KStage>& stage) {
        return shots.ended() ? EndWithExpertTime(stage) : std::string();
    };
    EXPECT_EQ(ReplayCase(c, end, std::ref(shots)), ReadText(level_player::ExpectedPath(c)));
}

// The scripted player plays the level to its win. It runs only with VR50_UPDATE_REFERENCES set
// and records the run above.
TEST_P(LevelRecordsTest, APlayerWinsTheLevel) {
    if (std::getenv("VR50_UPDATE_REFERENCES") == nullptr) {
        GTEST_SKIP() << "records the level with VR50_UPDATE_REFERENCES set";
    }
    PlayCase(GetParam(), EndWithExpertTime);
}

// The developer's level check (cheat key A) sets up the levels of the first two venues, the
// command's range, in both modes: each passes without a level error and the check ends on its
// message that the levels are good (a level that failed would stop it there, with the level
// error).
class ShippedLevelCheck : public GameRun {};

TEST_F(ShippedLevelCheck, EveryLevelOfTheFirstTwoVenuesPassesTheDevelopersCheck) {
    constexpr int kChecked = 20;
    for (const int difficulty : {0, 1}) {
        SCOPED_TRACE(difficulty);
        const game_test::LogCapture log;
        int reached = 0;
        std::string top;
        RunGame([&](int n) {
            if (n == 5) KGameGlobal::setUserInt("selected_difficulty", difficulty);
            if (n == 10) {
                KGameGlobal::getInstance()->checkAllLevels();
                reached = int(KDialogMetaMap::scriptNumber("gCurrentLevel"));
            }
            top = game::topModalName().c_str();
            return n < 40;
        });
        for (int level = 1; level <= kChecked; ++level) {
            EXPECT_TRUE(std::filesystem::exists(std::string(BLOOMRALLY_ASSETS_DIR) +
                                                "/levels/level" + std::to_string(level) +
                                                (difficulty ? "_hard" : "") + ".xml"))
                << level;
        }
        EXPECT_EQ(reached, kChecked);
        EXPECT_EQ(log.Text().find("Level Error"), std::string::npos) << log.Text();
        EXPECT_EQ(top, "ok") << "the message that the levels are good";
    }
}

INSTANTIATE_TEST_SUITE_P(Backyard, LevelRecordsTest,
                         ::testing::ValuesIn(level_player::LevelCases(1, 10)),
                         [](const ::testing::TestParamInfo<LevelCase>& param) {
                             return Name(param.param);
                         });

}  // namespace
