// The per-level game data against stand-ins of its stage, HUD, countdown and text: score tables,
// the level clock with halt and give-back time, harvest goals, score goals, relax tokens, the
// end-of-level save written once, and a level's objects freed when it ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LevelFakes.h"
#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/ProfileFixture.h"
#include "game/level/KGameData.h"

namespace {

using game_test::FakeStage;

class GameDataTest : public game_test::ProfileTest {
protected:
    void SetUp() override {
        // The profile store comes first. Clearing the global values then keeps settings such as
        // goBackTime, which some tests store, out of the next test.
        ProfileTest::SetUp();
        KGameGlobal::getInstance()->clearValues();
    }
    void TearDown() override {
        // The level goes before the profile store, because a stage may still save from its
        // destructor.
        data_.reset();
        stage_.reset();
        ProfileTest::TearDown();
    }
    // May be called again within a test: both members are replaced, so the new level shares
    // neither stage nor data with the one before.
    void StartLevel(int level) {
        stage_ = std::make_shared<FakeStage>(level);
        data_ = stage_->startLevel();
    }
    static void SetGlobal(const char* name, int value) {
        KGameGlobal::getInstance()->setValue(name, VR50::str::Format("%d", value));
    }
    // Ticks until the predicate holds; the number of ticks run, or -1 after the limit.
    template <class Pred>
    int TicksUntil(Pred pred, int limit = 2000) {
        // The predicate is asked after each tick and never before the first, so a condition that
        // already holds answers 1. One tick is 16 ms of level time.
        for (int t = 1; t <= limit; ++t) {
            stage_->tick(1);
            if (pred()) return t;
        }
        return -1;
    }

    std::shared_ptr<FakeStage> stage_;
    std::shared_ptr<KGameData> data_;
};

TEST_F(GameDataTest, ScoreTableLookups) {
    StartLevel(1);
    data_->setScoreValue(0, 25, 0, false, "");
    // Leaves gaps on purpose: 6, 7 and 12 are never set in table 3 and must read as 0.
    for (int index : {5, 8, 9, 10, 11, 13, 14, 15, 16}) {
        data_->setScoreValue(3, 100 + index, index, true, "");
    }
    struct Case {
        int table;
        int index;
        int expected;
    };
    // Table 0 holds one value, yet index 1 and the negative index -5 answer it too, while 2
    // answers 0. In table 3, 16 is the last entry and 17 is already past the end. Table numbers
    // that hold nothing, -1 among them, answer 0 as well.
    const Case cases[] = {
        {0, 0, 25},  {0, 1, 25}, {0, 2, 0},  {0, -5, 25}, {3, 16, 116}, {3, 17, 0}, {3, 18, 0},
        {3, 5, 105}, {3, 6, 0},  {3, 12, 0}, {7, 0, 0},   {7, 1, 0},    {13, 0, 0}, {-1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "table " << c.table << " index " << c.index);
        EXPECT_EQ(data_->getScoreValue(c.table, c.index), c.expected);
    }
    EXPECT_TRUE(data_->getScoreTable(3)->flag);
    EXPECT_FALSE(data_->getScoreTable(4)->flag);
    // The highest index written, 16, sets the size: 17 entries with the gaps included.
    EXPECT_EQ(data_->getScoreTable(3)->values.size(), 17u);

    data_->setNewObjectCount(7, "bench", 3);
    // Writing index 3 first fills 0 to 2 with zeros. The later write to index 1 changes that entry
    // alone and does not shorten the list.
    EXPECT_EQ(data_->getNewObjects().at("bench"), (std::vector<int>{0, 0, 0, 7}));
    data_->setNewObjectCount(2, "bench", 1);
    EXPECT_EQ(data_->getNewObjects().at("bench"), (std::vector<int>{0, 2, 0, 7}));
}

TEST_F(GameDataTest, AddTimeAndExpertTime) {
    StartLevel(2);
    data_->setLevelDuration(10000);
    stage_->tick(125);  // 2000 ms
    EXPECT_EQ(data_->getTimeLeft(), 8000);
    data_->addTime(2.7f);
    EXPECT_EQ(data_->getTimeLeft(), 10000);
    // Fractions of a second are cut towards zero: -1.5 takes 1000 ms, not 1500, so 10000 becomes
    // 9000.
    data_->addTime(-1.5f);
    EXPECT_EQ(data_->getTimeLeft(), 9000);
    data_->addTime(30.0f);  // never more than the duration
    EXPECT_EQ(data_->getTimeLeft(), 10000);
    // The real time left ignores what addTime gave or took: 10000 - 2000 ms played = 8000.
    EXPECT_EQ(data_->getRealTimeLeft(), 8000);
    // Huge times from the data neither wrap nor overflow the clock's sum.
    data_->addTime(1e30f);
    EXPECT_EQ(data_->getTimeLeft(), 10000);
    stage_->tick(1);
    data_->addTime(-1e30f);
    EXPECT_EQ(data_->getTimeLeft(), 0) << "a huge time taken ends the clock";

    struct Case {
        int expert;
        int ticksBeforeNight;  // -1: no night within the level's 10 s
    };
    const Case cases[] = {{0, 7}, {100, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expert time " << c.expert);
        StartLevel(2);
        data_->setExpertTime(c.expert);
        data_->setLevelDuration(10000);
        // The limit of 620 ticks is 9920 ms, just short of the 10000 ms level, so -1 means that no
        // night came while the clock still ran. With expert time 0 the night comes on tick 7,
        // after 112 ms.
        const int ticks = TicksUntil([&] { return stage_->nightCalls_ > 0; }, 620);
        EXPECT_EQ(ticks, c.ticksBeforeNight);
    }
    // Running out is fraction 1.0: the expert time 100 then brings the night.
    EXPECT_GT(TicksUntil([&] { return stage_->nightCalls_ > 0; }, 20), 0);
    EXPECT_TRUE(data_->isTimeUp());
    EXPECT_TRUE(data_->getTimeUpFlag());
    EXPECT_EQ(stage_->tutorialEvents_, (std::vector<std::string>{"done_time"}));

    StartLevel(2);
    data_->setExpertTime(50);
    data_->setLevelDuration(1600);
    stage_->tick(50);  // exactly half
    // The expert time is a percentage of the duration and its boundary still counts as before: 800
    // of 1600 ms is 50 %, and the next tick, at 816 ms, is past it.
    EXPECT_TRUE(data_->isBeforeExpertTime());
    stage_->tick(1);
    EXPECT_FALSE(data_->isBeforeExpertTime());
}

TEST_F(GameDataTest, HaltModeResumesTheClockAfterTheGrantedSeconds) {
    StartLevel(2);
    data_->setLevelDuration(60000);
    stage_->tick(10);
    data_->haltClock(true, 3.0f);
    // Run state 1 is a halted clock and 0 a running one; a clock that has run out shows 2 in the
    // give-back test below.
    EXPECT_EQ(stage_->clock().runState(), 1);
    EXPECT_EQ(stage_->haltText().text_, "3");
    EXPECT_TRUE(stage_->haltText().getEntity()->isVisible());
    EXPECT_TRUE(stage_->hud_->blinking_);
    const int held = data_->getTimeLeft();

    const int ticks = TicksUntil([&] { return stage_->clock().runState() == 0; });
    // 3000 ms is 187.5 ticks, so the clock may resume on tick 188 or 189. The time left must not
    // have moved meanwhile.
    EXPECT_GE(ticks * 16, 3000);
    EXPECT_LE(ticks * 16, 3000 + 32);
    EXPECT_EQ(data_->getTimeLeft(), held);
    EXPECT_FALSE(stage_->haltText().getEntity()->isVisible());
    EXPECT_FALSE(stage_->hud_->blinking_);
    stage_->tick(10);
    EXPECT_EQ(data_->getTimeLeft(), held - 160);

    // A grant during a halt adds to what is left of it; the text shows the level's total.
    data_->haltClock(true, 2.0f);
    // 63 ticks are 1008 ms, which leaves 992 ms of the 2 s. The new 2.7 s is added to that, so the
    // halt ends about 3692 ms later, while a halt that started over would end after 2700.
    stage_->tick(63);  // about 1 s of the 2 s
    data_->haltClock(true, 2.7f);
    // 3 + 2 + 2.7 = 7.7 seconds granted in this level, shown as whole seconds. The first halt
    // counts although it is long over.
    EXPECT_EQ(stage_->haltText().text_, "7");
    const int renewed = TicksUntil([&] { return stage_->clock().runState() == 0; });
    EXPECT_GE(renewed * 16, 1000 + 2700 - 16);
    EXPECT_LE(renewed * 16, 1000 + 2700 + 32);
    EXPECT_EQ(data_->getTimeLeft(), held - 160);
    EXPECT_FLOAT_EQ(data_->getHaltSeconds(), 7.7f);
}

TEST_F(GameDataTest, HaltEndedEarlyAndDuringTheFirstTutorial) {
    struct Case {
        int level;
        bool tutorial;
        int stateAfterResume;
    };
    // Only level 1 with its tutorial running keeps the clock halted after resumeClock; the same
    // level without the tutorial, or level 2 with it, runs again. The text and the blinking end in
    // all three cases.
    const Case cases[] = {{1, true, 1}, {1, false, 0}, {2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " tutorial " << c.tutorial);
        StartLevel(c.level);
        stage_->tutorialActive_ = c.tutorial;
        data_->setLevelDuration(60000);
        data_->haltClock(true, 5.0f);
        stage_->tick(5);
        data_->resumeClock();
        EXPECT_EQ(stage_->clock().runState(), c.stateAfterResume);
        EXPECT_FALSE(stage_->haltText().getEntity()->isVisible());
        EXPECT_FALSE(stage_->hud_->blinking_);
        // The cancelled halt timer does not fire later.
        stage_->clock().getGameState()->setState(1);
        stage_->tick(400);
        EXPECT_EQ(stage_->clock().runState(), 1);
    }
}

TEST_F(GameDataTest, GiveBackModeTurnsTheClockBack) {
    // Selects the mode in which haltClock gives time back instead of stopping the clock. It stays
    // set for every level this test starts.
    SetGlobal("goBackTime", 1);
    StartLevel(2);
    data_->setLevelDuration(2000);
    // 2000 ms are exactly 125 ticks, and the clock counts as run out one tick later.
    stage_->tick(130);  // runs out at tick 126
    EXPECT_TRUE(data_->isTimeUp());
    EXPECT_EQ(stage_->clock().runState(), 2);

    data_->haltClock(true, 2.5f);
    // Giving time back restarts a clock that had run out, from state 2 to 0. The 2.5 s granted
    // exceed the level's 2 s, so the time left stops at the full 2000 ms.
    EXPECT_EQ(stage_->clock().runState(), 0);
    EXPECT_EQ(data_->getTimeLeft(), 2000);
    EXPECT_EQ(stage_->bonusTimes_, (std::vector<float>{2.5f}));
    // The dial gets the uncapped share of the level's length: 2.5 s of 2 s is 1.25.
    EXPECT_EQ(stage_->hud_->dial_->windBacks, (std::vector<float>{1.25f}));
    EXPECT_TRUE(stage_->hud_->blinking_);
    // The time-up flag stays set although the clock runs again, and time given back does not count
    // as halt seconds.
    EXPECT_TRUE(data_->getTimeUpFlag());
    EXPECT_FLOAT_EQ(data_->getHaltSeconds(), 0.0f);
    stage_->tick(10);
    EXPECT_EQ(data_->getTimeLeft(), 1840);

    // A running clock is turned back without being restarted.
    data_->haltClock(true, 1.0f);
    // 1840 + 1000 would be 2840 ms, so the duration caps it at 2000.
    EXPECT_EQ(data_->getTimeLeft(), 2000);
    EXPECT_EQ(stage_->clock().runState(), 0);

    // A level clock of no length winds nothing back (no division by zero).
    StartLevel(2);
    data_->setLevelDuration(0);
    data_->haltClock(true, 1.0f);
    EXPECT_TRUE(stage_->hud_->dial_->windBacks.empty());
}

TEST_F(GameDataTest, GoalsAreShownInOrderAfterTheirTimes) {
    StartLevel(2);
    // The arguments used here are plant kind, number wanted, points and, in fifth place, the delay
    // in ms before the goal is shown.
    data_->addHarvestGoal(1, 4, 500, -1, 5000, 30000);
    data_->addHarvestGoal(2, 2, 300, -1, 3000, 30000);
    EXPECT_EQ(data_->getHarvestGoalCount(), 2);
    data_->scheduleNextGoal();
    auto& hud = *stage_->hud_;
    const int first = TicksUntil([&] { return hud.shown_.size() == 1; });
    // A goal appears on the first tick past its delay: 5000 / 16 is 312 in whole ticks, so tick
    // 313, at 5008 ms. The second goal's 3000 ms run from the moment the first one appears, not
    // from the level's start, hence 188 more ticks.
    EXPECT_EQ(first, 5000 / 16 + 1);
    const int second = TicksUntil([&] { return hud.shown_.size() == 2; });
    EXPECT_EQ(second, 3000 / 16 + 1);
    EXPECT_EQ(hud.shown_[0]->plantKind, 1);
    EXPECT_EQ(hud.shown_[1]->plantKind, 2);
    EXPECT_TRUE(data_->getPendingGoals().empty());
    EXPECT_TRUE(data_->hasHarvestGoals());
}

TEST_F(GameDataTest, FullGoalSlotsHoldADueGoalUntilOneFrees) {
    StartLevel(2);
    auto& hud = *stage_->hud_;
    std::vector<std::shared_ptr<sGoalharvest>> blockers;
    // Occupies every slot of the HUD with goals the level did not schedule, so the one due after
    // 160 ms has nowhere to go.
    for (auto& slot : hud.slots_) {
        slot = KGameData::makeHarvestGoal();
        blockers.push_back(slot);
    }
    data_->addHarvestGoal(3, 1, 100, -1, 160, 30000);
    data_->scheduleNextGoal();
    stage_->tick(100);
    // After 1600 ms the goal is long due but still pending, and it still counts as an open goal;
    // dropping it here would lose a customer.
    EXPECT_TRUE(hud.shown_.empty());
    EXPECT_EQ(data_->getPendingGoals().size(), 1u);
    EXPECT_TRUE(data_->hasHarvestGoals());

    // Retries come every 60 ms: the goal appears within one retry of the slot freeing.
    hud.freeSlot(blockers[2]);
    const int ticks = TicksUntil([&] { return hud.shown_.size() == 1; });
    EXPECT_GE(ticks, 1);
    // 76 ms allow four ticks at most: one retry period plus the tick in which it is noticed.
    EXPECT_LE(ticks * 16, 60 + 16);
    EXPECT_EQ(hud.slots_[2], hud.shown_[0]);
    EXPECT_TRUE(data_->getPendingGoals().empty());
}

TEST_F(GameDataTest, HarvestsCountTowardsTheFirstActiveGoal) {
    StartLevel(2);
    data_->addHarvestGoal(4, 4, 500, -1, 0, 30000);
    data_->addHarvestGoal(4, 2, 200, -1, 0, 30000);
    data_->scheduleNextGoal();
    stage_->tick(3);
    auto& hud = *stage_->hud_;
    ASSERT_EQ(hud.shown_.size(), 2u);
    const auto first = hud.shown_[0];
    const auto second = hud.shown_[1];

    data_->onHarvest(9, 5);  // no goal of that kind: level harvests only
    EXPECT_EQ(data_->getTotalHarvest(9), 5);
    EXPECT_EQ(data_->findGoalProgress(9), nullptr);

    // The first goal wants 4. The counts passed to the HUD are running sums, 3 and then 5, so the
    // last one may exceed the number wanted.
    data_->onHarvest(4, 3);
    data_->onHarvest(4, 2);
    ASSERT_EQ(hud.counts_.size(), 2u);
    EXPECT_EQ(hud.counts_[0].first, first);
    EXPECT_EQ(hud.counts_[0].second, 3);
    EXPECT_EQ(hud.counts_[1].second, 5);
    EXPECT_EQ(hud.completed_, (std::vector<std::shared_ptr<sGoalharvest>>{first}));
    ASSERT_EQ(stage_->popUps_.size(), 1u);
    EXPECT_EQ(stage_->popUps_[0].points, 500);
    EXPECT_FLOAT_EQ(stage_->popUps_[0].at.x, 265.0f);
    EXPECT_FLOAT_EQ(stage_->popUps_[0].at.y, 300.0f);
    // The goal's 500 points reach the score once, and score statistic 3 holds the same amount.
    EXPECT_EQ(data_->getScore(), 500);
    EXPECT_EQ(data_->getScoreStat(3), 500);

    // The surplus is dropped: the second goal of the kind starts from 0.
    EXPECT_EQ(data_->findGoalProgress(4), nullptr);
    data_->onHarvest(4, 1);
    EXPECT_EQ(hud.counts_.back().first, second);
    EXPECT_EQ(hud.counts_.back().second, 1);
    data_->onHarvest(4, 1);
    EXPECT_EQ(hud.completed_.size(), 2u);
    EXPECT_FALSE(data_->hasHarvestGoals());
    // 3 + 2 + 1 + 1 = 7: the level's harvests keep the surplus that the goals dropped.
    EXPECT_EQ(data_->getTotalHarvest(4), 7);
}

// Deliveries counted 1.5 s after they were made: one made while earlier ones are on their way
// goes to the first goal they leave open, and one that finds every goal covered counts in the
// level's harvests only, also when a goal of its kind arrives before it is counted.
TEST_F(GameDataTest, DeliveriesOnTheirWayGoToTheGoalsTheyLeaveOpen) {
    StartLevel(2);
    data_->addHarvestGoal(4, 1, 100, -1, 0, 30000);
    data_->addHarvestGoal(4, 3, 100, -1, 0, 30000);
    data_->addHarvestGoal(7, 1, 100, -1, 0, 30000);
    data_->scheduleNextGoal();
    stage_->tick(5);
    auto& hud = *stage_->hud_;
    ASSERT_EQ(hud.shown_.size(), 3u);
    const auto one = hud.shown_[0];
    const auto three = hud.shown_[1];

    // Kind 4: a delivery of 2 completes the first goal (its surplus is dropped), 1 + 2 the second.
    struct Send {
        int kind, count;
        std::shared_ptr<sGoalharvest> goal;
    };
    // The goals want 1 and 3 of kind 4 and 1 of kind 7. After the first four deliveries each of
    // them is covered, so the last two find no goal.
    const Send sends[] = {{4, 2, one},   {7, 1, hud.shown_[2]}, {4, 1, three},
                          {4, 2, three}, {4, 1, nullptr},       {7, 1, nullptr}};
    std::vector<bool> toGoal;
    for (const Send& send : sends) {
        SCOPED_TRACE(send.kind);
        const auto goal = data_->findPlantGoal(send.kind);
        EXPECT_EQ(goal, send.goal);
        // Only a delivery that found a goal is announced as on its way. The next findPlantGoal
        // relies on that to pass over goals already covered.
        if (goal) data_->sendDelivery(send.kind, send.count);
        toGoal.push_back(goal != nullptr);
    }
    // A later customer for kind 4 arrives before the uncovered delivery is counted.
    data_->addHarvestGoal(4, 2, 100, -1, 0, 30000);
    data_->scheduleNextGoal();
    stage_->tick(5);
    ASSERT_EQ(hud.shown_.size(), 4u);
    EXPECT_EQ(data_->findPlantGoal(4), hud.shown_[3]) << "the next delivery is for her";

    for (size_t i = 0; i < toGoal.size(); ++i) {
        // Counted in the order sent, each with the answer it got when it was sent. Asking again
        // here would hand the uncovered delivery of kind 4 to the late customer.
        data_->addDeliveredPlant(sends[i].kind, sends[i].count, toGoal[i]);
    }
    EXPECT_EQ(hud.completed_,
              (std::vector<std::shared_ptr<sGoalharvest>>{one, hud.shown_[2], three}));
    EXPECT_EQ(data_->findGoalProgress(4), nullptr) << "the late customer got nothing";
    // 2 + 1 + 2 + 1 = 6, with surplus and uncovered deliveries included.
    EXPECT_EQ(data_->getTotalHarvest(4), 6);
    EXPECT_EQ(data_->getTotalHarvest(7), 2);
}

TEST_F(GameDataTest, ScoreAndGoals) {
    struct Case {
        int difficulty;  // -1: no profile value
        int goal;
        int expert;
    };
    // Level 15 answers 10,000,000 and 100,000,000 in place of the 4000 and 6000 passed in, and a
    // stored difficulty of 2 makes both 2000 higher. The case without a stored value has to come
    // first, since the profile keeps the difficulty once it is set.
    const Case cases[] = {{-1, 10000000, 100000000}, {2, 10002000, 100002000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty);
        if (c.difficulty >= 0) KGameGlobal::setUserInt("selected_difficult_venue2", c.difficulty);
        StartLevel(15);
        data_->setGoal(4000);
        data_->setExpertGoal(6000);
        EXPECT_EQ(data_->getGoal(), c.goal);
        EXPECT_EQ(data_->getExpertGoal(), c.expert);
        EXPECT_EQ(stage_->hud_->goal_, c.goal);
        EXPECT_EQ(stage_->hud_->expertGoal_, c.expert);
    }
    data_->addScore(30, false);
    data_->addScore(-50, false);
    // 30 - 50 would be -20; the score stops at 0 and the HUD shows the same.
    EXPECT_EQ(data_->getScore(), 0);
    EXPECT_EQ(stage_->hud_->score_, 0);
}

TEST_F(GameDataTest, TokenThresholdsAndRanks) {
    SetGlobal("tokenslevel1", 10);
    SetGlobal("tokenslevel2", 20);
    StartLevel(2);
    // A threshold is the sum of the token settings up to its rank: 10, then 10 + 20 = 30. Ranks 3
    // to 15 have no setting here and add nothing, and ranks 0 and 16 answer 0.
    const int thresholds[] = {0, 10, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 0};
    for (int rank = 0; rank <= 16; ++rank) {
        SCOPED_TRACE(testing::Message() << "rank " << rank);
        EXPECT_EQ(KGameData::tokensForRank(rank), thresholds[rank]);
    }
    struct Case {
        int venueTokens;
        int rank;
    };
    // The rank is the first one whose threshold lies above the venue's tokens, so 10 tokens
    // already give rank 2. From 30 on no threshold is higher and the rank is 16.
    const Case cases[] = {{0, 1}, {9, 1}, {10, 2}, {29, 2}, {30, 16}, {400, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "venue tokens " << c.venueTokens);
        KGameGlobal::setUserInt("tokens_venue1", c.venueTokens);
        EXPECT_EQ(data_->getTokenRank(), c.rank);
    }
}

TEST_F(GameDataTest, AddingTokens) {
    SetGlobal("tokenslevel1", 10);
    SetGlobal("tokenslevel15", 5);  // the rank-15 threshold is 15
    KGameGlobal::setUserInt("TOKENS_ON_LEVEL1", 14);
    KGameGlobal::setUserInt("tokens_venue1", 100);
    StartLevel(3);
    EXPECT_EQ(data_->getTokensOnLevel(), 14);

    // While the HUD has a bonus ready, tokens are dropped altogether: no counter moves and the bar
    // is not told.
    stage_->hud_->bonusReady_ = true;
    data_->addTokens(3);
    EXPECT_EQ(data_->getLevelTokens(), 0);
    EXPECT_EQ(data_->getTokensGathered(), 0);
    EXPECT_EQ(data_->getTokensOnLevel(), 14);
    EXPECT_TRUE(stage_->hud_->tokenBar_.empty());

    stage_->hud_->bonusReady_ = false;
    data_->addTokens(1);  // 15: equal to the threshold, kept
    EXPECT_EQ(data_->getTokensOnLevel(), 15);
    data_->addTokens(1);  // above it: starts again
    // Only the count towards the bonus starts again; the level's own tokens keep both.
    EXPECT_EQ(data_->getTokensOnLevel(), 0);
    EXPECT_EQ(data_->getLevelTokens(), 2);
    EXPECT_EQ(data_->getTokensGathered(), 2);
    // The bar gets the venue's total, the stored 100 plus the tokens of this level.
    EXPECT_EQ(stage_->hud_->tokenBar_, (std::vector<int>{101, 102}));
}

// The stage reaches its save at the level end, on the way to the map and from its destructor;
// every total is stored once, read back from the database file reopened afterwards.
TEST_F(GameDataTest, ResultsAreSavedOncePerLevel) {
    SetGlobal("tokenslevel1", 50);
    SetGlobal("tokenslevel2", 100);
    KGameGlobal::setUserInt("harvest_plant3", 5);
    KGameGlobal::setUserInt("total_color_matching", 7);
    KGameGlobal::setUserInt("tokens_venue1", 100);
    KGameGlobal::setUserInt("tokens_venue", 200);
    StartLevel(4);
    stage_->colourMatches_ = 3;
    stage_->saveOnDestroy_ = true;
    data_->onHarvest(3, 4);
    data_->onHarvest(0, 2);
    data_->addTokens(12);
    data_->addScore(900, false);
    data_->getEconomy()->spend(40);

    stage_->saveGameData();  // level end
    stage_->saveGameData();  // going to the map
    // Both shares have to go before the stage's destructor can run its save, and the count of live
    // fakes confirms that it ran.
    data_.reset();
    stage_.reset();  // destructor
    EXPECT_EQ(game_test::LiveFakes(), 0);

    OpenPrefs();
    struct Case {
        const char* key;
        int expected;
    };
    // Stored value plus this level, once: 5 + 4 = 9 for plant 3, where a second save would make it
    // 13. Plant 1 was never harvested, so its key is not written and the default -1 comes back.
    // LEVEL_TOKENS1 is the rank for 112 tokens: above 50, below 50 + 100 = 150.
    const Case cases[] = {
        {"harvest_plant3", 9},        {"harvest_plant0", 2},       {"harvest_plant1", -1},
        {"total_color_matching", 10}, {"tokens_venue1", 112},      {"tokens_venue", 212},
        {"LEVEL_TOKENS1", 2},         {"TOKENS_ON_LEVEL1", 12},    {"score_level4", 900},
        {"tokens_level4", 12},        {"spend_money__level4", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(prefs_->GetInt(c.key, -1, -2), c.expected);
    }
}

TEST_F(GameDataTest, TotalsAfterTheSaveCountTheLevelOnce) {
    KGameGlobal::setUserInt("harvest_plant2", 5);
    KGameGlobal::setUserInt("tokens_venue1", 100);
    StartLevel(1);
    data_->addLevelHarvest(2, 4);
    data_->addTokens(12);
    EXPECT_EQ(data_->getTotalHarvest(2), 9);
    EXPECT_EQ(data_->getVenueTokens(), 112);
    data_->saveHarvests();
    data_->saveTokens();
    // The stored totals now contain this level. Adding the level's own counts to them again would
    // answer 13 and 124.
    EXPECT_EQ(data_->getTotalHarvest(2), 9);
    EXPECT_EQ(data_->getVenueTokens(), 112);
}

TEST_F(GameDataTest, ALevelsObjectsAreFreedWhenItEnds) {
    std::weak_ptr<KGameData> data;
    std::weak_ptr<KLevelClock> clock;
    std::weak_ptr<KEntityDisplay> text;
    std::weak_ptr<FakeStage> stage;
    {
        StartLevel(2);
        data_->setLevelDuration(60000);
        data_->setExpertTime(0);
        // Leaves as much unfinished as possible: a goal due only after 100 s, a 30 s halt and a
        // harvest, released after 320 ms. A timer callback that owned the stage or its data would
        // keep them alive.
        data_->addHarvestGoal(1, 2, 100, -1, 100, 1000);
        data_->addHarvestGoal(1, 2, 100, -1, 100000, 1000);
        data_->scheduleNextGoal();
        data_->haltClock(true, 30.0f);  // a halt timer still pending at the end
        stage_->tick(20);
        data_->onHarvest(1, 1);
        data = data_;
        clock = data_->getLevelClock();
        text = data_->getHaltText()->getEntity();
        stage = stage_;
        // Makes sure the fakes are counted at all, since the 0 expected at the end would otherwise
        // prove nothing.
        EXPECT_GT(game_test::LiveFakes(), 0);
        data_.reset();
        stage_.reset();
    }
    EXPECT_TRUE(stage.expired());
    EXPECT_TRUE(data.expired());
    EXPECT_TRUE(clock.expired());
    EXPECT_TRUE(text.expired());
    EXPECT_EQ(game_test::LiveFakes(), 0);
}

TEST_F(GameDataTest, HaltTextIsSetUpOnTheStage) {
    StartLevel(2);
    auto& text = stage_->haltText();
    EXPECT_EQ(text.getEntity()->getParent(), stage_->sharedDisplay());
    EXPECT_EQ(text.getEntity()->getDepth(), 100);
    EXPECT_EQ(text.getEntity()->getName(), VR50::str("time_halt_ui"));
    // Empty until a halt sets the seconds.
    EXPECT_EQ(text.text_, "");
    EXPECT_EQ(text.style_.size, 30);
    EXPECT_STREQ(text.style_.font.c_str(), "fonts/highlander.mvec");
}

}  // namespace
