#pragma once

// One currency account of the level being played. Nothing keeps a stored balance: every level's
// earnings and spendings are profile values (prefix + level number), and the balance at the
// start of a level is worked out again from them. Venues are blocks of 10 levels and nothing
// carries over from one venue to the next.
//
// Main thread only; held by shared pointers (the level's game data, the upgrades handler).

#include <memory>

#include "core/base/str.h"

class KEconomyHandler {
public:
    enum class Currency { Money, Tokens };

    // The balance value that stands for "work it out at the next query".
    static constexpr int kUnknown = -1;
    // Level 3's guaranteed earnings. Money only: applied to tokens it would hand out thousands
    // of relax tokens at the third level.
    static constexpr int kLevelThreeMoneyFloor = 5000;

    // Stores the arguments, spent 0, and computes the balance at once.
    KEconomyHandler(int level, const VR50::str& earnedPrefix, const VR50::str& spentPrefix,
                    int startAmount, Currency currency);

    // The account of the currency for the level, with the prefixes of the difficulty chosen by
    // the profile integer "selected_difficulty" (1 hard, anything else normal), start amount 0.
    static std::shared_ptr<KEconomyHandler> create(Currency currency, int level);

    // Recomputes first when the balance is unknown.
    int getBalance();
    // Takes the amount off the balance without checking it (the shop checks before it spends).
    void spend(int amount);
    // The balance is not recomputed here; the caller recomputes afterwards.
    void setStartAmount(int amount) { startAmount_ = amount; }
    void recompute();
    // Writes spent to the profile under spent prefix + level, replacing what was there.
    void storeSpent();
    // Writes the amount under earned prefix + level only when it beats the stored earnings.
    void storeEarnedIfHigher(int amount);

    int earnedInLevel(int level) const;
    int spentInLevel(int level) const;
    // Earnings of the level's venue up to and including the level, plus the starting amount.
    int earnedUpTo(int level) const;
    // Spendings of the level's venue up to and including the level.
    int spentUpTo(int level) const;
    // 1, 11, 21, 31 or 41 for levels up to 50; -1 from level 51 on.
    static int firstLevelOfVenue(int level);
    // The first level of the level's venue (FirstLevelOfVenue).
    static int venueStartLevel(int level);

    int getSpent() const { return spent_; }
    int getLevel() const { return level_; }
    Currency getCurrency() const { return currency_; }

private:
    VR50::str earnedPrefix_;
    VR50::str spentPrefix_;
    int balance_ = kUnknown;
    int spent_ = 0;
    int level_;
    int startAmount_;
    Currency currency_;
};
