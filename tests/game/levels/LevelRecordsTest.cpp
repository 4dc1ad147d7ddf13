// Levels 1 to 10 of the backyard, normal and hard, each won by a recorded run: the committed
// record replays on the game's logic alone to its committed end state. With
// VR50_UPDATE_REFERENCES set, the scripted player (game/screen/LevelPlayer.h) plays each level
// live and records it anew. Every level's hard record, the other venues' too, plays its own game.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/TestFiles.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/disaster/KDog.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KTutorial.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/LevelPlayer.h"
#include "game/stage/KStage.h"
#include "platform/app/GameState.h"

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

// The places a record clicks, in order, whatever their times ("x,y" a line).
std::string ClickPlaces(const std::string& record) {
    std::istringstream lines(record);
    std::string line, places;
    while (std::getline(lines, line)) {
        if (line.rfind("mousedown,", 0) != 0) continue;
        const size_t place = line.find(',', std::strlen("mousedown,"));
        places += line.substr(place + 1) + "\n";
    }
    return places;
}

// Hard mode is played, not just timed: no level's hard record clicks the same places in the same
// order as its normal one, which a hard level that only shortens the clock would allow.
TEST(LevelRecords, EveryHardRecordPlaysItsOwnGame) {
    for (const LevelCase& c : level_player::kLevelCases) {
        if (!c.hard) continue;
        SCOPED_TRACE(c.name());
        LevelCase normal = c;
        normal.hard = false;
        const std::string hard = ClickPlaces(ReadText(level_player::RecordPath(c)));
        ASSERT_FALSE(hard.empty());
        EXPECT_FALSE(hard == ClickPlaces(ReadText(level_player::RecordPath(normal))))
            << "the hard record clicks as the normal one does";
    }
}

// The developer's level check (cheat key A) sets up the levels of the first two venues, the
// command's range, in both modes: each passes without a level error and the check ends on its
// message that the levels are good (a level that failed would stop it there, with the level
// error). The level choice it ran over stands, and no level counts as reached by it.
class ShippedLevelCheck : public GameRun {};

TEST_F(ShippedLevelCheck, EveryLevelOfTheFirstTwoVenuesPassesTheDevelopersCheck) {
    constexpr int kChecked = 20;
    for (const int difficulty : {0, 1}) {
        SCOPED_TRACE(difficulty);
        const game_test::LogCapture log;
        int choice = 0;
        std::string latestBefore = "?", latest = "?";
        std::string top;
        RunGame([&](int n) {
            if (n == 5) {
                game_run::EnsurePlayer();
                KGameGlobal::setUserInt("selected_difficulty", difficulty);
            }
            if (n == 10) {
                KDialogMetaMap::setScriptNumber("gCurrentLevel", 3);
                latestBefore = VR50::TGameState::Instance()->GetState("LatestLevel").c_str();
                KGameGlobal::getInstance()->checkAllLevels();
                choice = int(KDialogMetaMap::scriptNumber("gCurrentLevel"));
                latest = VR50::TGameState::Instance()->GetState("LatestLevel").c_str();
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
        EXPECT_EQ(choice, 3);
        EXPECT_EQ(latest, latestBefore) << "the check counted as reaching a level";
        EXPECT_EQ(log.Text().find("Level Error"), std::string::npos) << log.Text();
        EXPECT_EQ(top, "ok") << "the message that the levels are good";
    }
}

// What the backyard's shop sells stands where it belongs in the next level: the garden table
// below the bird house, the lantern at the bench's end and the stepping stones in the lawn, each
// placed by its own record (before, the table landed at (0, 0) over the house and the lantern was
// nothing). The level-4 record replayed for a player who bought the three at levels 2 and 3;
// with VR50_SCREENSHOT_DIR set the garden is written as "bought_decorations".
class RecordedRuns : public level_player::LevelPlayerRun {};

TEST_F(RecordedRuns, BoughtDecorationsStandWhereTheyBelongInTheNextLevel) {
    const LevelCase c = level_player::LevelCases(4, 4).front();
    std::string seen;
    game_run::LevelReplay replay;
    replay.record = level_player::RecordPath(c);
    replay.level = c.level;
    replay.hard = c.hard;
    replay.setUp = [c] {
        level_player::BringGarden(c);
        KGameGlobal::setUserInt("upgrade1_dec_table", 3);
        KGameGlobal::setUserInt("upgrade1_dec_light", 2);
        KGameGlobal::setUserInt("upgrade1_grass_stone", 2);
    };
    const auto playing = [](const std::shared_ptr<KStage>& stage, int ms) {
        return stage->isPlaying() && stage->getElapsed() > ms;
    };
    bool shot = false;
    replay.shot = [&](const std::shared_ptr<KStage>& stage) {
        if (shot || !playing(stage, 2000)) return std::string();
        shot = true;
        return std::string("bought_decorations");
    };
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        if (!playing(stage, 4000)) return std::string();
        std::ostringstream out;
        for (const char* name : {"dec_table", "dec_light"}) {
            const auto object = stage->getMap()->findChild(name, -1);
            out << name;
            if (object) out << " " << object->getPosition().x << " " << object->getPosition().y;
            out << "\n";
        }
        out << "stones "
            << (stage->getMap()->getSceneryRoot()->findChild("grass_stone_loc", -1) != nullptr)
            << "\n";
        seen = out.str();
        return seen;
    };
    Replay(replay);
    EXPECT_EQ(seen, "dec_table 110 470\ndec_light 870 160\nstones 1\n");
}

// The rooftop's dog comes in from its own venue's start and runs across the roof garden (before,
// venue 3's file carried venue 1's keys: the dog sat at (0, 0) behind the HUD and never ran).
// The level-29 record replayed until the dog has run a while; with VR50_SCREENSHOT_DIR set the
// frame is written as "venue3_dog_running".
TEST_F(RecordedRuns, TheRooftopDogRunsFromItsOwnStart) {
    const LevelCase c = level_player::LevelCases(29, 29).front();
    int runningSince = -1;
    std::vector<VR50::TVec2> seen;
    game_run::LevelReplay replay;
    replay.record = level_player::RecordPath(c);
    replay.level = c.level;
    replay.hard = c.hard;
    replay.setUp = [c] { level_player::BringGarden(c); };
    const auto dog = [](const std::shared_ptr<KStage>& stage) {
        const auto& dogs = stage->getDisasterHandler()->getDogs();
        return dogs.empty() ? nullptr : dogs.front();
    };
    bool shot = false;
    replay.shot = [&](const std::shared_ptr<KStage>& stage) {
        if (shot || runningSince < 0 || stage->getElapsed() <= runningSince + 700) {
            return std::string();
        }
        shot = true;
        return std::string("venue3_dog_running");
    };
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        const auto running = dog(stage);
        if (!running || running->getRunStep() < 1) return std::string();
        if (runningSince < 0) runningSince = stage->getElapsed();
        seen.push_back(running->getPosition());
        return stage->getElapsed() > runningSince + 1500 ? std::string("ran") : std::string();
    };
    EXPECT_EQ(Replay(replay), "ran");
    ASSERT_FALSE(seen.empty());
    for (const VR50::TVec2& at : seen) {
        EXPECT_GT(at.x, 0.0f);
        EXPECT_GT(at.y, 300.0f) << "on the roof garden's floor, below the HUD";
    }
    EXPECT_NE(seen.front().x, seen.back().x) << "the dog runs";
}

// The recorded wins of the levels that bring the pests (4: the ants, 6: the caterpillars) and
// the disease (5): each strikes a plant, the player answers each (the mixed spray from its
// station, the cure on the plant) and every plant struck is saved. Before, no station served the
// pests and every value they read was 0: each plant struck was lost about a second later.
TEST_F(RecordedRuns, TheFirstPestsAndDiseaseAreAnsweredAndEveryPlantStruckIsSaved) {
    struct Affliction {
        std::weak_ptr<KPlant> plant;
        int kind = 0;  // 1 ants, 2 caterpillars, 3 disease
        bool answered = false;
    };
    std::vector<Affliction> afflictions;
    const auto look = [&](const std::shared_ptr<KStage>& stage) {
        for (const auto& pot : level_player::Pots(stage)) {
            const auto plant = pot->getPlant();
            for (int kind = 1; plant && kind <= 3; ++kind) {
                bool known = false;
                for (Affliction& seen : afflictions) {
                    if (seen.plant.lock() != plant || seen.kind != kind || seen.answered) continue;
                    known = true;
                    seen.answered = plant->getAfflictionCount(kind) == 0;
                }
                if (!known && plant->getAfflictionCount(kind) > 0) {
                    afflictions.push_back({plant, kind, false});
                }
            }
        }
    };
    // The level and the afflictions it brings (1 ants, 2 caterpillars, 3 disease).
    const struct {
        int level;
        std::vector<int> kinds;
    } kFirsts[] = {{4, {1}}, {5, {3}}, {6, {2}}};
    for (const auto& first : kFirsts) {
        for (const LevelCase& c : level_player::LevelCases(first.level, first.level)) {
            SCOPED_TRACE(c.name());
            afflictions.clear();
            const std::string end = ReplayCase(c, EndWithExpertTime, nullptr, look);
            EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end;
            int struck[4] = {};
            for (const Affliction& seen : afflictions) {
                ++struck[seen.kind];
                EXPECT_TRUE(seen.answered) << "affliction " << seen.kind;
            }
            for (const int kind : first.kinds) EXPECT_GE(struck[kind], 1) << "affliction " << kind;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backyard, LevelRecordsTest,
                         ::testing::ValuesIn(level_player::LevelCases(1, 10)),
                         [](const ::testing::TestParamInfo<LevelCase>& param) {
                             return Name(param.param);
                         });

}  // namespace
