// Levels 5 to 10 of the backyard, normal and hard, each won by a recorded run: the committed
// record replays on the game's logic alone to its committed end state. With
// VR50_UPDATE_REFERENCES set, the scripted player (game/screen/LevelPlayer.h) plays each level
// live and records it anew.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/core/TestFiles.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayer.h"

namespace {

using namespace game_run;
using level_player::LevelCase;

std::string Name(const LevelCase& c) {
    return "level" + c.name();
}

// The end state, and whether the run was quick enough for an expert win (the share of the clock
// used).
std::string EndWithExpertTime(const std::shared_ptr<KStage>& stage) {
    if (!LevelResultShown()) return std::string();
    const auto data = stage->getGameData();
    std::string text = LevelEnd::read(stage).text();
    text += "expert " + std::to_string(data->isBeforeExpertTime()) + " at " +
            std::to_string(int(data->getExpertTimePercent())) + "% of the clock, used " +
            std::to_string(100 - int(data->getTimeLeftFraction() * 100.0f)) + "%\n";
    return text;
}

class LevelRecordsTest : public level_player::LevelPlayerRun,
                         public ::testing::WithParamInterface<LevelCase> {};

// The committed record wins the level again, tick for tick, on the logic alone.
TEST_P(LevelRecordsTest, TheRecordReplaysToItsWin) {
    const LevelCase c = GetParam();
    const std::string end = ReplayCase(c, EndWithExpertTime);
    EXPECT_EQ(end, ReadText(level_player::ExpectedPath(c)));
    EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end;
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

// The developer's level check (cheat key A) sets up every level of the backyard in both modes
// without a level error: it runs through them and stops first at level 11, the first level
// whose file does not ship yet.
class ShippedLevelCheck : public GameRun {};

TEST_F(ShippedLevelCheck, EveryBackyardLevelPassesTheDevelopersCheck) {
    for (const int difficulty : {0, 1}) {
        SCOPED_TRACE(difficulty);
        const game_test::LogCapture log;
        int reached = 0;
        RunGame([&](int n) {
            if (n == 5) KGameGlobal::setUserInt("selected_difficulty", difficulty);
            if (n == 10) {
                KGameGlobal::getInstance()->checkAllLevels();
                // The command stops at the first level that fails.
                reached = int(KDialogMetaMap::scriptNumber("gCurrentLevel"));
            }
            return n < 40;
        });
        // The first level whose file does not ship yet.
        int missing = 1;
        while (std::filesystem::exists(std::string(BLOOMRALLY_ASSETS_DIR) + "/levels/level" +
                                       std::to_string(missing) + (difficulty ? "_hard" : "") +
                                       ".xml")) {
            ++missing;
        }
        EXPECT_GT(missing, 10) << "the backyard's ten levels ship";
        EXPECT_EQ(reached, missing);
        const std::string all = log.Text();
        const size_t first = all.find("Level Error");
        ASSERT_NE(first, std::string::npos) << all;
        const std::string error = all.substr(first, all.find('\n', first) - first);
        EXPECT_NE(error.find("levels/level" + std::to_string(missing) +
                             (difficulty == 1 ? "_hard.xml" : ".xml")),
                  std::string::npos)
            << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Backyard, LevelRecordsTest,
                         ::testing::ValuesIn(level_player::LevelCases(5, 10)),
                         [](const ::testing::TestParamInfo<LevelCase>& param) {
                             return Name(param.param);
                         });

}  // namespace
