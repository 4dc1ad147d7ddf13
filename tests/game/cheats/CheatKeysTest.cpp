// The stage's developer keys on a real level: nothing at all without cheat mode, then each key's
// action and its message in the tutorial's "CHEAT_TAB" box.
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "core/files/File.h"
#include "core/files/Settings.h"
#include "game/core/CheatMode.h"
#include "game/garden/KMap.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/upgrade/KFengShuiHandler.h"

namespace stage_test {
namespace {

// Letters stand here as capitals only. The test without cheat mode tries their lower case too,
// through tolower, which leaves digits and signs as they are, so those are simply pressed twice.
const char kTableKeys[] = "+-0123456789BCFGIJLMNPRSTVWZ";

// Each test starts with cheat mode on and an empty calls_. The stage's tutorial reload is replaced
// by a note in calls_, so a test can tell a key that reloads from one that does not.
class CheatKeysTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        game_test::SetCheatMode(true);
        KStage::LevelServices services;
        // The callback holds a bare pointer to the fixture, so a stage given it must not call it
        // once the test is over.
        services.reloadTutorial = [this] { calls_.push_back("tutorial reload"); };
        services_ = services;
    }
    void TearDown() override {
        game_test::SetCheatMode(false);
        // The speed keys change the logic's speed; it goes back to normal before the base takes
        // things down. The check covers a SetUp that ended before logic_ was set.
        if (logic_) logic_->setSpeed(1.0f);
        StageTest::TearDown();
    }

    std::shared_ptr<KStage> StartLevel(int level) {
        auto stage = Start(level);
        stage->setLevelServices(services_);
        // Starting from zero lets the tests compare exact scores, such as 200 after one key, and
        // gives the win key its empty score.
        stage->getGameData()->setScore(0);
        return stage;
    }

    std::string CheatText() const { return tutorial_->text("CHEAT_TAB"); }

    KStage::LevelServices services_;
    std::vector<std::string> calls_;
};

TEST_F(CheatKeysTest, WithoutCheatModeNoKeyIsHandledAndNothingChanges) {
    auto stage = StartLevel(3);
    const auto data = stage->getGameData();
    // Cheat mode goes off only once the level is running, so the keys are refused on a stage that
    // has everything they act on.
    game_test::SetCheatMode(false);
    ASSERT_FALSE(KGameGlobal::isCheatMode());
    // A setting written by hand does not turn it on: only the cheat code does.
    VR50::SetSetting("cheatmode", "1");
    ASSERT_FALSE(KGameGlobal::isCheatMode());
    // Taken before the keys are pressed, as R puts the HUD back to its placement.
    const TVec2 hudAt = stage->getHud()->getPosition();
    for (const char* k = kTableKeys; *k != '\0'; ++k) {
        for (char key : {*k, char(std::tolower(static_cast<unsigned char>(*k)))}) {
            SCOPED_TRACE(std::string(1, key));
            EXPECT_FALSE(stage->onKeyDown(key));
        }
    }
    // From here each check stands for the trace some key leaves when cheats are on: score for M, 9
    // and W, tokens for B and T, then speed, messages, the reload, the time box, the obstacle view
    // and the grid.
    EXPECT_EQ(data->getScore(), 0);
    EXPECT_EQ(data->getLevelTokens(), 0);
    EXPECT_FLOAT_EQ(logic_->getSpeed(), 1.0f);
    EXPECT_TRUE(tutorial_->shown.empty());
    EXPECT_TRUE(calls_.empty());
    EXPECT_FALSE(stage->getInfoPanel());
    EXPECT_FALSE(stage->getMap()->findChild("showAllMapObstacles", 2));
    EXPECT_FALSE(stage->getMap()->findChild("showGrid", 2));
    EXPECT_EQ(stage->getHud()->getPosition(), hudAt);
}

TEST_F(CheatKeysTest, SpeedKeysStepByOneAndNeverGoBelowNothing) {
    auto stage = StartLevel(3);
    struct Case {
        char key;
        float speed;
        const char* message;
    };
    // The rows build on each other from speed 1: two steps up give 3, '0' returns to 1, one step
    // down gives 0, a second stays at 0, and the next step up gives 1 again. Reordering them
    // changes the expected values.
    const Case cases[] = {
        {'+', 2, "speed X2"}, {'+', 3, "speed X3"}, {'0', 1, "speed normal"},
        {'-', 0, "speed X0"}, {'-', 0, "speed X0"}, {'+', 1, "speed X1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + " -> " + c.message);
        EXPECT_TRUE(stage->onKeyDown(c.key));
        EXPECT_FLOAT_EQ(logic_->getSpeed(), c.speed);
        EXPECT_EQ(CheatText(), c.message);
    }
    // One step from 2.5 gives 3.5, which the box shows as X3.
    logic_->setSpeed(2.5f);
    EXPECT_TRUE(stage->onKeyDown('+'));
    EXPECT_EQ(CheatText(), "speed X3") << "the speed is shown truncated";
}

TEST_F(CheatKeysTest, KeysAndTheirMessages) {
    auto stage = StartLevel(3);
    struct Case {
        char key;
        bool handled;
        const char* message;  // the box's text after the key; "<closed>" before any message
    };
    // All rows run on one stage and the box keeps its last text, so a key without a message is
    // expected to show the text of the row before. The texts are compared letter for letter, odd
    // spelling and double spaces included.
    const Case cases[] = {
        {'C', true, "<closed>"},
        {'K', false, "<closed>"},
        {'1', true, "increse harvest plant 1 +10"},
        {'2', true, "increse harvest plant 2  +10"},
        {'3', true, "increse harvest plant 3  +10"},
        {'4', true, "increse harvest plant 4  +10"},
        {'5', true, "increse harvest plant 5 +10"},
        {'6', true, "increse harvest plant 5 +10"},  // no message of its own
        {'B', true, "add 10 tokens"},
        {'M', true, "increase score 200"},
        {'T', true, "add 1 token"},
        {'N', false, "add 1 token"},
        {'V', true, "Stop replay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.key));
        EXPECT_EQ(stage->onKeyDown(c.key), c.handled);
        EXPECT_EQ(CheatText(), c.message);
    }
    const auto data = stage->getGameData();
    EXPECT_EQ(data->getLevelTokens(), 11) << "B adds ten, T one";
    EXPECT_EQ(data->getTotalHarvest(0), 10);
    // Plants count from 0 here, so key 6 fills index 5: it adds its harvest even though the box
    // still shows key 5's message.
    EXPECT_EQ(data->getTotalHarvest(5), 10);
    EXPECT_EQ(KGameInput::getInstance()->getMode(), int(KGameInput::kIdle)) << "V stops recording";
    EXPECT_EQ(tutorial_->closed.back(), "REPLAY_BOX");
}

TEST_F(CheatKeysTest, LowercaseLettersActAsCapitals) {
    auto stage = StartLevel(3);
    const auto data = stage->getGameData();
    EXPECT_TRUE(stage->onKeyDown('b'));
    EXPECT_EQ(CheatText(), "add 10 tokens");
    EXPECT_TRUE(stage->onKeyDown('B'));
    // Ten from 'b' and ten from 'B'.
    EXPECT_EQ(data->getLevelTokens(), 20);
    EXPECT_TRUE(stage->onKeyDown('g'));
    EXPECT_TRUE(stage->getMap()->findChild("showGrid", 2));
    EXPECT_TRUE(stage->onKeyDown('G'));
    EXPECT_FALSE(stage->getMap()->findChild("showGrid", 2)) << "each press toggles";
    EXPECT_TRUE(stage->onKeyDown('p'));
    EXPECT_EQ(KGameGlobal::getUserInt("upgrade1_dec_table", 0), 2) << "bought one level before";
    EXPECT_TRUE(stage->onKeyDown('f'));
    EXPECT_EQ(stage->getFengShuiHandler()->getChildren()->size(), 1u)
        << "level 3's zone, shown for editing though it is off";
}

TEST_F(CheatKeysTest, WinKeyAddsTheGoalScoreOnlyToAnEmptyScore) {
    struct Case {
        int score;
        char key;
    };
    const Case cases[] = {{0, 'W'}, {0, 'w'}, {350, 'W'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.score) + c.key);
        auto stage = StartLevel(3);
        const auto data = stage->getGameData();
        // With a goal of 0 the empty-score rows would pass even if W added nothing.
        ASSERT_GT(data->getGoal(), 0);
        data->addScore(c.score, false);
        EXPECT_TRUE(stage->onKeyDown(c.key));
        // A score of 0 becomes the goal, while 350 stays 350.
        EXPECT_EQ(data->getScore(), c.score == 0 ? data->getGoal() : c.score);
        // Each row starts a level of its own, so the old stage is let go first.
        Drop(stage);
    }
}

TEST_F(CheatKeysTest, NineAddsPointsAndTheObstacleViewWithoutTheReloads) {
    auto stage = StartLevel(3);
    const auto hud = stage->getHud();
    const TVec2 placed = hud->getPosition();
    // The HUD is moved off its placement so that applying the placements again would show: 9 must
    // leave it at the offset, R must bring it back.
    hud->setPosition(placed + TVec2(37, 11));

    EXPECT_TRUE(stage->onKeyDown('9'));
    EXPECT_EQ(stage->getGameData()->getScore(), 200);
    EXPECT_TRUE(stage->getMap()->findChild("showAllMapObstacles", 2));
    EXPECT_TRUE(calls_.empty()) << "the tutorial is not reloaded";
    EXPECT_EQ(hud->getPosition(), placed + TVec2(37, 11)) << "the placements are not applied";
    EXPECT_EQ(CheatText(), "<closed>") << "no message";

    // N toggles the same view and is not reported as handled.
    EXPECT_FALSE(stage->onKeyDown('N'));
    EXPECT_FALSE(stage->getMap()->findChild("showAllMapObstacles", 2));

    // R does reload both.
    EXPECT_TRUE(stage->onKeyDown('R'));
    EXPECT_EQ(calls_, std::vector<std::string>{"tutorial reload"});
    EXPECT_EQ(hud->getPosition(), placed);
}

TEST_F(CheatKeysTest, OverlayAndPathKeys) {
    auto stage = StartLevel(3);
    EXPECT_TRUE(stage->onKeyDown('Z'));
    EXPECT_TRUE(stage->getMap()->findChild("showStandLocPlayer", 2));
    EXPECT_TRUE(stage->getMap()->findChild("showRectObjects", 2));
    EXPECT_TRUE(stage->onKeyDown('Z'));
    EXPECT_FALSE(stage->getMap()->findChild("showStandLocPlayer", 2));
    EXPECT_FALSE(stage->getMap()->findChild("showRectObjects", 2));
    EXPECT_TRUE(stage->onKeyDown('J')) << "the path test leaves nothing behind";
    EXPECT_TRUE(stage->onKeyDown('I'));
    EXPECT_TRUE(stage->onKeyDown('L'));
}

// S writes the venue's designer map files beside the level files; where they cannot be written
// the message says so rather than "Map saved".
TEST_F(CheatKeysTest, SaveKeySaysWhetherTheMapFilesWereWritten) {
    auto stage = StartLevel(3);
    const str assets = VR50::GetAssetsFolder();
    struct Case {
        const char* folder;
        bool withLevels;
        const char* message;
    };
    const Case cases[] = {{"/writable", true, "Map saved"}, {"/nolevels", false, "Map not saved"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = root_ + c.folder;
        // The second folder is made without "levels" inside, so the map file there cannot be
        // opened for writing.
        const std::string made = c.withLevels ? folder + "/levels" : folder;
        ASSERT_EQ(std::system(("mkdir -p '" + made + "'").c_str()), 0);
        VR50::SetAssetsFolder(folder.c_str());
        EXPECT_TRUE(stage->onKeyDown('S'));
        // The assets folder is a global setting, so it is put back right after the key, before any
        // check.
        VR50::SetAssetsFolder(assets);
        EXPECT_EQ(CheatText(), c.message);
        EXPECT_EQ(std::ifstream(folder + "/levels/maplevel3.xml").good(), c.withLevels);
    }
}

TEST_F(CheatKeysTest, TimeBoxShowsThePlayTime) {
    const std::pair<int, const char*> times[] = {
        {0, "00:00"}, {999, "00:00"}, {59999, "00:59"}, {187000, "03:07"}, {600000, "10:00"}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.first);
        // Part seconds are dropped: 59999 ms is 00:59, and 187000 ms is 3 minutes and 7 seconds.
        EXPECT_EQ(std::string(KStage::formatPlayTime(t.first).c_str()), t.second);
    }
    auto stage = StartLevel(3);
    EXPECT_FALSE(stage->getInfoPanel());
    Run(2000);
    EXPECT_TRUE(stage->onKeyDown('T'));
    ASSERT_TRUE(stage->getInfoPanel());
    EXPECT_EQ(stage->getInfoPanel(), tutorial_->boxes["TIME_BOX"]);
    EXPECT_TRUE(stage->getFlow().haltTimeText) << "the halt-time display is made";
    // The two runs come to 3504 ms, so the box reads 00:03. The time from before T was pressed
    // counts as well.
    Run(1504);
    EXPECT_EQ(tutorial_->text("TIME_BOX"), "00:03") << "the stage's update fills it";
}

}  // namespace
}  // namespace stage_test
