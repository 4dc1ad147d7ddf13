// Level currency accounts: balances worked out from the per-level earnings and spendings in the
// player profile, venue boundaries, and the level-3 floor that applies to money only.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ProfileFixture.h"
#include "game/core/KEconomyHandler.h"

namespace {

using Currency = KEconomyHandler::Currency;

// Adds to the profile fixture a way to fill in many profile values at once; the accounts under
// test read their earnings and spendings from those values.
class EconomyHandlerTest : public game_test::ProfileTest {
protected:
    // Only adds or overwrites the keys given. Values from an earlier call in the same test stay,
    // which the difficulty test relies on.
    void Store(const std::map<std::string, int>& values) {
        for (const auto& [key, value] : values) KGameGlobal::setUserInt(key.c_str(), value);
    }
};

TEST_F(EconomyHandlerTest, BalanceTable) {
    struct Case {
        const char* what;
        Currency currency;
        int level;
        int start;
        std::map<std::string, int> profile;
        int balance;
    };
    // The balance is the start amount plus earnings less spendings, both taken from the venue's
    // earlier levels. For level 5 that is 1000 + 1100 - 250 = 1850. At level 3 money earnings
    // below 5000 count as 5000 before spendings come off: 5000 - 750 = 4250, while 4000 + 2500
    // stays 6500. For level 13 only levels 11 and 12 count, giving 50.
    const Case cases[] = {
        {"first level of venue 1 is the start amount",
         Currency::Money,
         1,
         750,
         {{"score_level1", 900}},
         750},
        {"first level of venue 3 ignores venue 2",
         Currency::Money,
         21,
         40,
         {{"score_level20", 5000}, {"spend_money__level20", 10}},
         40},
        {"first level of venue 5", Currency::Tokens, 41, 3, {{"tokens_level40", 9}}, 3},
        {"empty profile, level 2", Currency::Money, 2, 0, {}, 0},
        {"empty profile, level 3 money floor", Currency::Money, 3, 0, {}, 5000},
        {"empty profile, level 3 tokens: no floor", Currency::Tokens, 3, 0, {}, 0},
        {"level 3 floor less the spendings of levels 1 and 2",
         Currency::Money,
         3,
         0,
         {{"spend_money__level1", 300}, {"spend_money__level2", 450}},
         4250},
        {"level 3 earnings above the floor count as they are",
         Currency::Money,
         3,
         0,
         {{"score_level1", 4000}, {"score_level2", 2500}},
         6500},
        {"level 3 tokens: earnings less spendings",
         Currency::Tokens,
         3,
         0,
         {{"tokens_level1", 12}, {"tokens_level2", 5}, {"spend_tokens__level1", 4}},
         13},
        {"level 5: start + earnings 1-4 - spendings 1-4",
         Currency::Money,
         5,
         1000,
         {{"score_level1", 300},
          {"score_level2", 0},
          {"score_level3", 700},
          {"score_level4", 100},
          {"spend_money__level1", 200},
          {"spend_money__level4", 50}},
         1850},
        {"the level's own spending counts from the next level on",
         Currency::Money,
         5,
         0,
         {{"score_level4", 100}, {"spend_money__level5", 60}},
         100},
        {"venue 2 does not see venue 1",
         Currency::Money,
         13,
         0,
         {{"score_level9", 800}, {"score_level11", 20}, {"score_level12", 30}},
         50},
        {"level 0 and below", Currency::Money, 0, 500, {{"score_level1", 1}}, 0},
        {"tokens use their own keys",
         Currency::Tokens,
         4,
         0,
         {{"score_level1", 999}, {"tokens_level1", 2}, {"tokens_level3", 5}},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run by hand, with TearDown below, so that each case starts from an empty profile.
        // Without it the 900 earned in the first case would show up in the later case for level 2,
        // which expects 0.
        SetUp();
        Store(c.profile);
        auto account = KEconomyHandler::create(c.currency, c.level);
        account->setStartAmount(c.start);
        // The start amount is set only after create, so the balance has to be worked out again to
        // include it.
        account->recompute();
        EXPECT_EQ(account->getBalance(), c.balance);
        TearDown();
    }
}

TEST_F(EconomyHandlerTest, HardDifficultyUsesTheHardKeys) {
    Store({{"selected_difficulty", 1},
           {"score_level1", 100},
           {"score_level_hard1", 7000},
           {"tokens_level_hard2", 3},
           {"spend_tokens__level_hard1", 1}});
    // The 100 under the normal key is ignored here. The token account likewise takes only hard
    // keys: 3 earned in level 2 less 1 spent in level 1 leaves 2.
    EXPECT_EQ(KEconomyHandler::create(Currency::Money, 2)->getBalance(), 7000);
    EXPECT_EQ(KEconomyHandler::create(Currency::Tokens, 3)->getBalance(), 2);
    // Only 1 selects hard for the accounts.
    Store({{"selected_difficulty", 2}});
    // The values of the first Store are still there, so the normal key's 100 is what a difficulty
    // of 2 reads.
    EXPECT_EQ(KEconomyHandler::create(Currency::Money, 2)->getBalance(), 100);
}

TEST_F(EconomyHandlerTest, SpendingAndStoring) {
    Store({{"score_level1", 500}});
    auto account = KEconomyHandler::create(Currency::Money, 2);
    ASSERT_EQ(account->getBalance(), 500);
    // Spendings add up within the account: 500 - 200 - 400 = -100. storeSpent then writes their
    // sum, 600, under the account's own level.
    account->spend(200);
    account->spend(400);
    EXPECT_EQ(account->getBalance(), -100) << "the shop checks, the account does not";
    account->storeSpent();
    EXPECT_EQ(KGameGlobal::getUserInt("spend_money__level2", 0), 600);

    struct Earn {
        int amount;
        int stored;
    };
    // The stored value is the highest amount so far: 300 after 400 changes nothing, and 600
    // replaces it.
    const Earn earnings[] = {{400, 400}, {300, 400}, {400, 400}, {600, 600}};
    for (const Earn& e : earnings) {
        SCOPED_TRACE(e.amount);
        account->storeEarnedIfHigher(e.amount);
        EXPECT_EQ(KGameGlobal::getUserInt("score_level2", 0), e.stored);
    }

    // The next level sees what this one earned and spent.
    auto next = KEconomyHandler::create(Currency::Money, 3);
    // Levels 1 and 2 earned 500 + 600 = 1100, which the floor lifts to 5000; the 600 spent in
    // level 2 then comes off, leaving 4400.
    EXPECT_EQ(next->getBalance(), 5000 - 600) << "earned 1100 is below the level-3 floor";
}

TEST_F(EconomyHandlerTest, VenueArithmetic) {
    struct Case {
        int level;
        int first;
        int start;
    };
    // A venue has ten levels, so 40 belongs to the one starting at 31. Within levels 1 to 50 both
    // functions agree. Outside they part: firstLevelOfVenue gives -1 above 50 and 1 below 1, while
    // venueStartLevel carries the arithmetic on, giving 51 for 51 and -9 for -9. Level 0 still
    // gives 1, as a division rounding toward zero does.
    const Case cases[] = {{1, 1, 1},    {10, 1, 1},   {11, 11, 11}, {20, 11, 11},
                          {21, 21, 21}, {40, 31, 31}, {41, 41, 41}, {50, 41, 41},
                          {51, -1, 51}, {0, 1, 1},    {-9, 1, -9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(KEconomyHandler::firstLevelOfVenue(c.level), c.first);
        EXPECT_EQ(KEconomyHandler::venueStartLevel(c.level), c.start);
    }
}

}  // namespace
