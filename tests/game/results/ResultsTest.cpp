// What a won level stores in the player's profile, once per stage whoever asks first, and the
// pairs of the level-exit record every stage sends when it goes.
#include <lua.hpp>

#include "core/files/PrefsDB.h"
#include "game/garden/KMap.h"
#include "game/garden/KPot.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/upgrade/KUpgradesHandler.h"

namespace stage_test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Only the computer id, the place and the score vary. The timer and state pairs carry fixed names,
// and the order is part of what is compared.
Pairs ExitRecord(const std::string& computerId, const std::string& place, int score) {
    return {{"begin-status", "LevelExit"}, {"add-value", computerId},
            {"add-value", place},          {"add-timer", "LevelTime"},
            {"add-state", "EndState"},     {"add-value", std::to_string(score)},
            {"add-state", "ChainBonus"},   {"add-state", "ColorBonus"},
            {"add-state", "PointsLost"},   {"end-status", "LevelExit"}};
}

class ResultsTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        // The present hooks are fetched and one is replaced, which leaves the others as the base
        // fixture set them.
        KGameGlobal::Hooks hooks = KGameGlobal::getHooks();
        hooks.recordResult = [this](const KGameResult&) {
            ++resultsRecorded_;
            return true;
        };
        KGameGlobal::setHooks(hooks);
    }

    // A missing key reads as -1, which tells "never stored" apart from a stored 0.
    int Profile(const char* key) { return KGameGlobal::getUserInt(key, -1); }

    // Distinct values of the three counters of the statistics: three customers, a chain of
    // waters and a colour match of three sowings on a pot.
    void PlayCounters(const std::shared_ptr<KStage>& stage) {
        for (int i = 0; i < 3; ++i) stage->addCustomerServed();
        // The counters have to differ from one another, or a value written under the wrong key
        // would go unnoticed. The first test checks that the chain bonus is neither 3 nor the
        // number of colour matches.
        KGameGlobal::getInstance()->setValue("haltTimeChaining3", "2");
        for (int i = 0; i < 3; ++i) {
            stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
        }
        auto pot = std::make_shared<KPot>(TVec2(300, 300), 2);
        // The pot joins the stage's map and is set up before the sowing is scored on it.
        stage->getMap()->addChild(pot, pot->getSortDepth());
        pot->setup();
        stage->scoreAction(1, TVec2(300, 300), 3, 0, "", VR50::TColorF(1, 0, 0, 1), pot);
    }

    int resultsRecorded_ = 0;
};

TEST_F(ResultsTest, AWonLevelIsSavedOnceAndTheNextLevelIsOneLater) {
    auto stage = Start(3);
    PlayCounters(stage);
    const auto data = stage->getGameData();
    data->setScore(0);
    data->addScore(1234, false);
    data->addTokens(5);
    data->onHarvest(0, 4);
    stage->getUpgradesHandler()->addPendingPurchase("dec_table");
    // Taken before the win, so the stored totals are compared with what was played and not with a
    // later reading.
    const int colourMatches = stage->getColourMatches();
    ASSERT_GT(colourMatches, 0);

    // Not won yet: the script's call and the game main's store nothing.
    ASSERT_EQ(luaL_dostring(state_, "saveGameData()"), 0);
    stage->saveGameData();
    EXPECT_FALSE(stage->isGameDataSaved());
    EXPECT_EQ(CurrentLevel(), 3);
    EXPECT_EQ(Profile("Customer_sec3"), -1);
    EXPECT_EQ(Profile("total_color_matching"), -1);

    // Won: the script twice, then the game main's end-of-level flow.
    stage->transitionWin();
    // With the direct call after it, three saves follow the win, yet the level goes from 3 to 4
    // and one result is recorded.
    ASSERT_EQ(luaL_dostring(state_, "saveGameData() saveGameData()"), 0);
    stage->saveGameData();
    EXPECT_TRUE(stage->isGameDataSaved());
    EXPECT_EQ(CurrentLevel(), 4) << "raised by exactly one";
    // The stored 3 is the level that was played, although the script's current level already reads
    // 4.
    EXPECT_EQ(Profile("upgrade1_dec_table"), 3) << "the purchase is recorded at this level";
    EXPECT_EQ(resultsRecorded_, 1);
    EXPECT_EQ(Profile("key_level_score3"), 1234);
    EXPECT_EQ(Profile("level_result3"), 3) << "the clock never ran: an expert win";
    EXPECT_EQ(Profile("harvest_plant0"), 4);
    EXPECT_EQ(Profile("total_color_matching"), colourMatches);
    EXPECT_EQ(Profile("tokens_venue"), 5);
    EXPECT_EQ(Profile("tokens_venue1"), 5);
    EXPECT_EQ(Profile("Customer_sec3"), 3);
    EXPECT_EQ(Profile("Chaining_sec3"), stage->getChainBonus());
    EXPECT_EQ(Profile("Color_sec3"), colourMatches);
    EXPECT_NE(stage->getChainBonus(), 3);
    EXPECT_NE(stage->getChainBonus(), colourMatches);
    EXPECT_NE(KGameGlobal::getUserString("maplevel3.xml", "").c_str(), std::string())
        << "the player's arrangement is kept";
}

// The win dialog stores the level's results as it writes the win: nothing waits for Continue
// but the script's next level, which moves on once as the level is left.
TEST_F(ResultsTest, TheWinDialogStoresTheResultsWithTheWin) {
    auto stage = Start(3);
    PlayCounters(stage);
    const auto data = stage->getGameData();
    data->setScore(0);
    data->addScore(1234, false);
    data->onHarvest(0, 4);
    stage->transitionWin();
    // Two ticks of 16 ms are enough for the dialog to come up and the results to be stored.
    Run(32);
    ASSERT_TRUE(stage->isLevelEndShown()) << "the win dialog is up";
    EXPECT_TRUE(stage->isGameDataSaved());
    EXPECT_EQ(Profile("win_level3"), 1);
    EXPECT_EQ(Profile("key_level_score3"), Profile("score_per_level3"));
    EXPECT_GE(Profile("level_result3"), 2);
    EXPECT_EQ(Profile("harvest_plant0"), 4);
    EXPECT_EQ(Profile("Customer_sec3"), 3);
    EXPECT_NE(KGameGlobal::getUserString("maplevel3.xml", "").c_str(), std::string());
    EXPECT_EQ(resultsRecorded_, 1);
    EXPECT_EQ(CurrentLevel(), 3) << "the level moves on only as it is left";
    // The results are already stored here, yet the first call still has to raise the level. The
    // saved flag alone therefore must not make saveGameData return early; the second call changes
    // nothing.
    stage->saveGameData();
    stage->saveGameData();
    EXPECT_EQ(CurrentLevel(), 4);
    EXPECT_EQ(resultsRecorded_, 1) << "stored once";
}

TEST_F(ResultsTest, StatisticsGoToTheKeysOfTheSelectedDifficulty) {
    struct Case {
        int difficulty;
        const char* customers;
        const char* chaining;
        const char* colour;
    };
    // Only difficulty 1 has keys of its own; 2 shares those of 0.
    const Case cases[] = {
        {0, "Customer_sec3", "Chaining_sec3", "Color_sec3"},
        {1, "Customer_sec_hard3", "Chaining_sec_hard3", "Color_sec_hard3"},
        {2, "Customer_sec3", "Chaining_sec3", "Color_sec3"},
    };
    auto stage = Start(3);
    PlayCounters(stage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difficulty);
        for (const char* key : {"Customer_sec3", "Chaining_sec3", "Color_sec3",
                                "Customer_sec_hard3", "Chaining_sec_hard3", "Color_sec_hard3"}) {
            // All six keys are reset for each case. -5 is neither a counter's value nor the -1 of
            // a missing key, so it survives only where nothing was written.
            KGameGlobal::setUserInt(key, -5);
        }
        KGameGlobal::setUserInt("selected_difficulty", c.difficulty);
        // Called directly and without a win, this writes on each call, unlike saveGameData, so one
        // stage serves all three cases.
        stage->storeLevelStatistics();
        EXPECT_EQ(Profile(c.customers), 3);
        EXPECT_EQ(Profile(c.chaining), stage->getChainBonus());
        EXPECT_EQ(Profile(c.colour), stage->getColourMatches());
        const bool hard = c.difficulty == 1;
        EXPECT_EQ(Profile(hard ? "Customer_sec3" : "Customer_sec_hard3"), -5)
            << "the other column is left alone";
    }
}

// The level-exit record goes to the game-state hub, which exists only in the running engine:
// ExitRecordHubTest and the game's result runs see it there.
TEST_F(ResultsTest, ALostLevelStoresNothing) {
    auto stage = Start(3);
    stage->getGameData()->setScore(0);
    // A score of 640 is there to be stored, so the missing key below comes from the level not
    // being won.
    stage->getGameData()->addScore(640, false);
    stage->saveGameData();
    EXPECT_EQ(CurrentLevel(), 3);
    EXPECT_EQ(Profile("key_level_score3"), -1);
}

// The venue is (level - 1) / 10 + 1 and the place in it (level - 1) % 10 + 1. Level 10 gives 1_10
// and level 11 gives 2_1, the two sides of a venue's edge.
TEST(LevelExitRecord, VenueAndLevelWithinTheVenue) {
    const std::pair<int, const char*> places[] = {
        {1, "1_1"}, {10, "1_10"}, {11, "2_1"}, {23, "3_3"}, {50, "5_10"}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.first);
        // The record is built by a static function from its arguments alone, so this test needs no
        // stage or fixture.
        const auto record = KStage::buildLevelExitRecord(p.first, "id", 77);
        ASSERT_EQ(record.size(), 10u);
        Pairs pairs;
        // The pairs are copied into std::string so that they can be compared with the expected
        // list.
        for (const auto& pair : record) pairs.emplace_back(pair.first.c_str(), pair.second.c_str());
        EXPECT_EQ(pairs, ExitRecord("id", p.second, 77));
    }
}

}  // namespace
}  // namespace stage_test
