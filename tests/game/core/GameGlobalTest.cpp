// Global variables, per-profile values, level results with best and global scores, the cheat
// keys and the script global "needLoad"; profile values written by one run of the program are
// read by the next from the same SQLite file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <lua.hpp>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CheatMode.h"
#include "ProfileFixture.h"
#include "game/core/KReplay.h"
#include "game/core/ScriptBinding.h"

namespace {

using game_test::ProfileTest;

class GameGlobalTest : public ProfileTest {
protected:
    void TearDown() override {
        game_test::SetCheatMode(false);
        ProfileTest::TearDown();
    }
    std::shared_ptr<KGameGlobal> global_ = KGameGlobal::getInstance();
};

TEST_F(GameGlobalTest, TypedGetters) {
    struct Case {
        const char* text;  // null: the name is missing
        int intValue;      // with default 5
        float floatValue;  // with default 1.5
    };
    const Case cases[] = {
        {nullptr, 5, 1.5f},
        {"", 5, 1.5f},
        {"12.7", 12, 12.7f},
        {"abc", 0, 0.0f},
        {"3", 3, 3.0f},
        {"-4x", -4, -4.0f},
        // Beyond an int: its nearest end, not a wrapped number.
        {"99999999999", INT_MAX, 1e11f},
        {"-99999999999", INT_MIN, -1e11f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        global_->clearValues();
        if (c.text) global_->setValue("walkingSpeed", c.text);
        EXPECT_EQ(KGameGlobal::getInt("walkingSpeed", 5), c.intValue);
        EXPECT_FLOAT_EQ(KGameGlobal::getFloat("walkingSpeed", 1.5f), c.floatValue);
        EXPECT_STREQ(global_->getValue("walkingSpeed", "dflt").c_str(),
                     c.text && *c.text ? c.text : "dflt");
    }
    global_->setValue("walkingSpeed", "4");
    EXPECT_EQ(KGameGlobal::getInt("WalkingSpeed", 9), 9) << "names compare exactly";
}

TEST_F(GameGlobalTest, StoreLevelResult) {
    struct Case {
        const char* what;
        int difficulty;
        int score;
        int level;
        bool expert;
        // Expected afterwards, read with the keys of the case's difficulty.
        int result;
        int best;
        int global;
        bool reported;
    };
    // One profile, played in this order.
    const Case cases[] = {
        {"first win of level 7 within expert time", 0, 1200, 7, true, 3, 1200, 1200, true},
        {"a lower score changes nothing", 0, 1000, 7, false, 3, 1200, 1200, false},
        {"an equal score changes nothing", 0, 1200, 7, false, 3, 1200, 1200, false},
        {"a better score without expert time", 0, 1500, 7, false, 2, 1500, 1500, true},
        {"score 0 on a fresh level records nothing", 0, 0, 8, true, 0, 0, 1500, false},
        {"another level adds to the global score", 0, 700, 8, false, 2, 700, 2200, true},
        {"hard difficulty keeps its own keys", 1, 900, 7, true, 3, 900, 900, true},
        {"hard: lower than its own best", 1, 800, 7, false, 3, 900, 900, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KGameGlobal::setUserInt("selected_difficulty", c.difficulty);
        const size_t before = results_.size();
        global_->storeLevelResult(c.score, c.level, c.expert, 0, 0, 0);
        const bool hard = c.difficulty != 0;
        const std::string suffix = hard ? "_hard" : "";
        const std::string level = std::to_string(c.level);
        EXPECT_EQ(KGameGlobal::getLevelResult(c.level, hard), c.result);
        EXPECT_EQ(KGameGlobal::getUserInt(("key_level_score" + suffix + level).c_str(), 0), c.best);
        EXPECT_EQ(KGameGlobal::getUserInt(("key_global_score" + suffix).c_str(), 0), c.global);
        ASSERT_EQ(results_.size(), before + (c.reported ? 1 : 0));
        if (c.reported) {
            EXPECT_EQ(results_.back().globalScore, c.global);
        }
    }
    // The hard games left the normal keys alone.
    EXPECT_EQ(KGameGlobal::getLevelResult(7, false), 2);
    EXPECT_EQ(KGameGlobal::getUserInt("key_global_score", 0), 2200);
}

TEST_F(GameGlobalTest, StoreLevelResultReportsMedalFlags) {
    struct Case {
        const char* what;
        int level;
        int tokens, colours, decorations;
        bool lastLevel, venueComplete;
        int venue;
        bool tokensFlag, decorationsFlag, coloursFlag;
    };
    const Case cases[] = {
        {"mid-venue level, nothing reached", 7, 249, 249, 13, false, false, 0, false, false, false},
        {"level 30 completes venue 3", 30, 250, 0, 14, false, true, 3, true, true, false},
        {"level 50 is the last level and venue 5", 50, 0, 250, 0, true, true, 5, false, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        global_->storeLevelResult(100, c.level, false, c.tokens, c.colours, c.decorations);
        ASSERT_FALSE(results_.empty());
        const KGameResult& r = results_.back();
        EXPECT_EQ(r.lastLevel, c.lastLevel);
        EXPECT_EQ(r.venueComplete, c.venueComplete);
        EXPECT_EQ(r.venue, c.venue);
        EXPECT_EQ(r.tokens, c.tokensFlag);
        EXPECT_EQ(r.decorations, c.decorationsFlag);
        EXPECT_EQ(r.colours, c.coloursFlag);
        EXPECT_FALSE(r.allExpert);
        results_.clear();
    }
}

TEST_F(GameGlobalTest, AllExpertReadsTheNormalResultsInBothDifficulties) {
    for (int level = 1; level <= 49; ++level) {
        KGameGlobal::setUserInt(("level_result" + std::to_string(level)).c_str(), 3);
    }
    global_->storeLevelResult(10, 50, false, 0, 0, 0);  // level 50 won, but not expert
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_FALSE(results_.back().allExpert);
    global_->storeLevelResult(20, 50, true, 0, 0, 0);
    EXPECT_TRUE(results_.back().allExpert);

    KGameGlobal::setUserInt("selected_difficulty", 1);
    global_->storeLevelResult(5, 12, false, 0, 0, 0);  // a hard game
    EXPECT_TRUE(results_.back().allExpert) << "hard games ask the normal results too";
}

TEST_F(GameGlobalTest, LevelWonIsTheLastLevelOfTheVenue) {
    struct Case {
        int level20;
        int level19;
        bool won;
    };
    const Case cases[] = {{0, 3, false}, {1, 3, false}, {2, 0, true}, {3, 0, true}, {4, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level20);
        KGameGlobal::setUserInt("level_result20", c.level20);
        KGameGlobal::setUserInt("level_result19", c.level19);
        KGameGlobal::setUserInt("level_result_hard20", 3);
        EXPECT_EQ(KGameGlobal::isLevelWon(2), c.won);
    }
}

TEST_F(GameGlobalTest, DecorationsBought) {
    global_->addTotalDecorationBought(3);
    global_->addTotalDecorationBought(11);
    EXPECT_EQ(global_->getTotalDecorationBought(), 14);
    prefs_->SetCurrentUser(-1);
    EXPECT_EQ(global_->getTotalDecorationBought(), 0) << "another profile, other values";
}

TEST_F(GameGlobalTest, NeedLoad) {
    lua_State* lua = luaL_newstate();
    game::SetGameScriptState(lua);
    KGameGlobal::releaseInstance();
    global_ = KGameGlobal::getInstance();  // binds "needLoad" in the new state
    struct Case {
        const char* globals;
        bool needLoad;
    };
    const Case cases[] = {
        {"gLoadAssets = 1 gCurrentLevel = 11 gLastLevelLoad = 'venue2'", false},
        {"gLoadAssets = 1 gCurrentLevel = 20 gLastLevelLoad = 'venue2'", false},
        {"gLoadAssets = 1 gCurrentLevel = 21 gLastLevelLoad = 'venue2'", true},
        {"gLoadAssets = 1 gCurrentLevel = 1 gLastLevelLoad = nil", true},
        {"gLoadAssets = 1.9 gCurrentLevel = 5 gLastLevelLoad = 'venue1'", false},
        {"gLoadAssets = 0 gCurrentLevel = 11 gLastLevelLoad = 'venue2'", true},
        {"gLoadAssets = 0 gCurrentLevel = 11 gLastLevelLoad = ''", true},
        {"gLoadAssets = nil gCurrentLevel = nil gLastLevelLoad = 'x'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.globals);
        ASSERT_EQ(luaL_dostring(lua, c.globals), 0);
        EXPECT_EQ(global_->needLoad(), c.needLoad);
        ASSERT_EQ(luaL_dostring(lua, "r = needLoad()"), 0);
        lua_getglobal(lua, "r");
        EXPECT_EQ(lua_toboolean(lua, -1) != 0, c.needLoad);
        lua_pop(lua, 1);
    }
    // Once the object is gone the global answers nil and reaches nothing.
    global_.reset();
    KGameGlobal::releaseInstance();
    ASSERT_EQ(luaL_dostring(lua, "r = needLoad()"), 0);
    lua_getglobal(lua, "r");
    EXPECT_TRUE(lua_isnil(lua, -1));
    game::SetGameScriptState(nullptr);
    lua_close(lua);
}

TEST_F(GameGlobalTest, CheatKeys) {
    std::vector<std::string> popUps;
    std::vector<int> checked;
    int failAt = 0;
    KGameGlobal::Hooks hooks = KGameGlobal::getHooks();
    hooks.queuePopUp = [&](const VR50::str& title, const VR50::str& text, const VR50::str& s) {
        popUps.push_back(std::string(title.c_str()) + "|" + text.c_str() + "|" + s.c_str());
    };
    hooks.checkLevel = [&](int level) {
        checked.push_back(level);
        return level != failAt;
    };
    KGameGlobal::setHooks(hooks);
    const std::vector<int> allLevels = [] {
        std::vector<int> v;
        for (int i = 1; i <= 20; ++i) v.push_back(i);
        return v;
    }();

    struct Case {
        bool cheat;
        char key;
        int failAt;
        bool handled;
        std::vector<int> checked;
        std::vector<std::string> popUps;
    };
    const Case cases[] = {
        {false, 'a', 0, false, {}, {}},
        {false, 'h', 0, false, {}, {}},
        {true, 'x', 0, false, {}, {}},
        {true, 'h', 0, true, {}, {"cheats help|win level: w <br>lose level: l <br>|cheathelp"}},
        {true, 'H', 0, true, {}, {"cheats help|win level: w <br>lose level: l <br>|cheathelp"}},
        {true, 'A', 0, true, allLevels, {"Done|the levels are good|ok"}},
        {true, 'a', 4, true, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cheat << " " << c.key << " " << c.failAt);
        game_test::SetCheatMode(c.cheat);
        popUps.clear();
        checked.clear();
        failAt = c.failAt;
        EXPECT_EQ(global_->onCheatKey(c.key), c.handled);
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(popUps, c.popUps);
    }
}

TEST_F(GameGlobalTest, ReplayKeyFlipsOnlyInCheatMode) {
    auto replay = std::make_shared<KReplay>();
    struct Case {
        bool cheat;
        char key;
        bool handled;
        bool replayAfter;
    };
    const Case cases[] = {
        {false, 'P', false, false}, {true, 'P', true, true},    {true, 'p', true, false},
        {true, 'q', false, false},  {false, 'p', false, false}, {true, 'P', true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cheat << " " << c.key);
        game_test::SetCheatMode(c.cheat);
        EXPECT_EQ(replay->dispatchKeyDown(c.key), c.handled);
        EXPECT_EQ(global_->replay, c.replayAfter);
    }
}

// A value stored uncommitted reads back at once, leaves the file as it was (no commit, no disk
// flush of its own), and reaches the file with the next committed write or at the close.
TEST_F(GameGlobalTest, AnUncommittedValueGoesToTheFileWithTheNextCommitOrTheClose) {
    const auto fileBytes = [this] {
        std::ifstream in(dir_ + "/prefsdb.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    KGameGlobal::setUserInt("win_level1", 1);
    const std::string committed = fileBytes();
    ASSERT_FALSE(committed.empty());
    KGameGlobal::setUserIntUncommitted("currenttab", 2);
    EXPECT_EQ(KGameGlobal::getUserInt("currenttab", -1), 2);
    EXPECT_EQ(fileBytes(), committed) << "the file is not written";
    KGameGlobal::setUserInt("win_level2", 1);
    EXPECT_NE(fileBytes(), committed);

    KGameGlobal::setUserIntUncommitted("currenttab", 3);
    OpenPrefs();  // closed and opened again
    EXPECT_EQ(KGameGlobal::getUserInt("currenttab", -1), 3);
    EXPECT_EQ(KGameGlobal::getUserInt("win_level2", 0), 1);
}

// Progress belongs to a profile. With a stored current index that names no profile (past the
// profiles, or one the engine refuses) and with none current at all, reads give their defaults
// and writes store nothing: no empty profiles are added up to the index, the installation's
// globals take nothing, no medal is recorded, and Maren's own progress is there again once she
// is current.
TEST_F(GameGlobalTest, ProgressIsNeverStoredOutsideAProfile) {
    constexpr int kGlobal = VR50::TPrefsDB::kGlobal;
    KGameGlobal::setUserInt("win_level1", 1);
    for (const int stored : {999, 1, 2000000000, -1}) {
        SCOPED_TRACE(stored);
        prefs_->SetInt("curuser", stored, kGlobal, true);
        EXPECT_EQ(KGameGlobal::currentProfile(), -1);
        EXPECT_EQ(KGameGlobal::getUserInt("win_level1", 0), 0) << "Maren's progress is hers";
        KGameGlobal::setUserInt("win_level2", 1);
        KGameGlobal::setUserIntUncommitted("currenttab", 2);
        KGameGlobal::setUserString("maplevel2.xml", "<Version/>");
        global_->storeLevelResult(3000, 2, true, 300, 300, 20);
        for (const char* key :
             {"win_level2", "currenttab", "maplevel2.xml", "key_level_score2", "level_result2"}) {
            SCOPED_TRACE(key);
            EXPECT_STREQ(prefs_->GetValue(key, "none", kGlobal).c_str(), "none");
            EXPECT_STREQ(prefs_->GetValue(key, "none", 0).c_str(), "none");
        }
        EXPECT_EQ(prefs_->GetNumUsers(), 1);
        EXPECT_TRUE(results_.empty()) << "no medal for nobody";
    }
    prefs_->SetCurrentUser(0);
    EXPECT_EQ(KGameGlobal::currentProfile(), 0);
    EXPECT_EQ(KGameGlobal::getUserInt("win_level1", 0), 1);
}

// Writes under a ProfileCommit reach the file together when the outermost closes: a reader of
// the file (another connection, as the next run is) sees none of them before and all after.
TEST_F(GameGlobalTest, WritesUnderAProfileCommitReachTheFileInOneCommit) {
    const auto onFile = [](const char* key) {
        VR50::TPrefsDB other(false);
        return other.GetInt(key, -1, 0);
    };
    {
        const KGameGlobal::ProfileCommit outer;
        KGameGlobal::setUserInt("win_level1", 1);
        {
            const KGameGlobal::ProfileCommit inner;
            KGameGlobal::setUserString("maplevel1.xml", "<Version/>");
            global_->storeLevelResult(3200, 1, false, 0, 0, 0);
        }
        EXPECT_EQ(KGameGlobal::getUserInt("key_level_score1", -1), 3200) << "read back at once";
        EXPECT_EQ(onFile("win_level1"), -1) << "an inner one commits nothing";
        EXPECT_EQ(onFile("key_level_score1"), -1);
    }
    EXPECT_EQ(onFile("win_level1"), 1);
    EXPECT_EQ(onFile("key_level_score1"), 3200);
    EXPECT_EQ(onFile("level_result1"), 2);
    KGameGlobal::setUserInt("win_level2", 1);
    EXPECT_EQ(onFile("win_level2"), 1) << "after it, each write commits again";
}

// A level's report reaches the recorder (the score table) only after the profile's commit: the
// file, read as the next run reads it, then holds the level's result and the report, which is
// cleared once the recorder has it (on the file with the next commit), and kept while the table's
// file cannot take it. A report the profile still holds (a run that ended between the two) is
// recorded once when asked, with its flags and difficulty; one the game never writes is dropped
// and records nothing.
TEST_F(GameGlobalTest, TheRecorderTakesALevelsReportAfterTheProfileHoldsIt) {
    const auto onFile = [](const char* key) {
        VR50::TPrefsDB other(false);
        return std::string(other.GetValue(key, "", 0).c_str());
    };
    std::string resultSeen, reportSeen;
    bool tableKeeps = true;  // the score table's file took the report
    KGameGlobal::Hooks hooks = KGameGlobal::getHooks();
    hooks.recordResult = [&](const KGameResult& r) {
        results_.push_back(r);
        resultSeen = onFile("level_result30");
        reportSeen = onFile("result_to_record");
        return tableKeeps;
    };
    KGameGlobal::setHooks(hooks);
    {
        const KGameGlobal::ProfileCommit together;
        KGameGlobal::setUserInt("win_level30", 1);
        global_->storeLevelResult(3000, 30, true, 250, 0, 0);
        EXPECT_TRUE(results_.empty()) << "recorded before the profile's commit";
    }
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(resultSeen, "3");
    EXPECT_EQ(reportSeen, "3000 0 0 1 0 0 1 3 0");
    EXPECT_STREQ(KGameGlobal::getUserString("result_to_record", "none").c_str(), "")
        << "cleared once recorded";
    EXPECT_EQ(onFile("result_to_record"), reportSeen) << "the clearing waits for a commit";
    KGameGlobal::setUserInt("gLastPlayed", 31);
    EXPECT_EQ(onFile("result_to_record"), "") << "and goes with the next";
    KGameGlobal::recordHeldResult();
    EXPECT_EQ(results_.size(), 1u) << "nothing held: nothing recorded again";

    // A table whose file cannot take the report leaves it held, and each start tries again.
    tableKeeps = false;
    global_->storeLevelResult(3400, 31, false, 0, 0, 0);
    ASSERT_EQ(results_.size(), 2u);
    const std::string held = KGameGlobal::getUserString("result_to_record", "").c_str();
    EXPECT_EQ(held, "6400 0 0 0 0 0 0 0 0");
    KGameGlobal::recordHeldResult();
    EXPECT_EQ(results_.size(), 3u);
    EXPECT_EQ(KGameGlobal::getUserString("result_to_record", "").c_str(), held);
    tableKeeps = true;
    KGameGlobal::recordHeldResult();
    EXPECT_EQ(results_.size(), 4u);
    EXPECT_STREQ(KGameGlobal::getUserString("result_to_record", "none").c_str(), "");

    struct Case {
        const char* text;
        bool recorded;
        int score = 0, venue = 0;
        bool hard = false, tokens = false;
    };
    const Case cases[] = {
        {"3000 0 0 1 0 0 1 3 0", true, 3000, 3, false, true},
        {"4200 1 1 0 1 1 1 5 1", true, 4200, 5, true, false},
        {"3000 0 0 1 0 0 1 3", false},           // cut short
        {"3000 0 0 1 0 0 1 3 0 7", false},       // more than the game writes
        {"3000 0 0 2 0 0 1 3 0", false},         // a flag that is no flag
        {"3000 0 0 1 0 0 1 9 0", false},         // a venue there is not
        {"-5 0 0 0 0 0 0 0 0", false},           // a score below 0
        {"99999999999 0 0 0 0 0 0 0 0", false},  // beyond an int
        {"three thousand", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        results_.clear();
        KGameGlobal::setUserString("result_to_record", c.text);
        KGameGlobal::recordHeldResult();
        KGameGlobal::recordHeldResult();
        ASSERT_EQ(results_.size(), c.recorded ? 1u : 0u) << "once, or never";
        EXPECT_EQ(onFile("result_to_record"), "");
        if (!c.recorded) continue;
        EXPECT_EQ(results_[0].globalScore, c.score);
        EXPECT_EQ(results_[0].venue, c.venue);
        EXPECT_EQ(results_[0].venueComplete, true);
        EXPECT_EQ(results_[0].hard, c.hard);
        EXPECT_EQ(results_[0].tokens, c.tokens);
    }
}

TEST_F(GameGlobalTest, ProfileValuesSurviveARestart) {
    // The first run of the program writes through the game and ends without any clean-up:
    // every write must already be in the file.
    prefs_.reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenPrefs();
        KGameGlobal::setUserInt("selected_difficulty", 0);
        KGameGlobal::getInstance()->storeLevelResult(1800, 10, true, 0, 0, 0);
        KGameGlobal::setUserString("lastvenue", "venue2");
        KGameGlobal::getInstance()->addTotalDecorationBought(2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    OpenPrefs();  // the next run
    EXPECT_EQ(prefs_->GetCurrentUser(), 0);
    EXPECT_EQ(KGameGlobal::getLevelResult(10, false), 3);
    EXPECT_EQ(KGameGlobal::getUserInt("key_level_score10", 0), 1800);
    EXPECT_EQ(KGameGlobal::getUserInt("key_global_score", 0), 1800);
    EXPECT_TRUE(KGameGlobal::isLevelWon(1));
    EXPECT_STREQ(KGameGlobal::getUserString("lastvenue", "").c_str(), "venue2");
    EXPECT_EQ(global_->getTotalDecorationBought(), 2);
}

}  // namespace
