/*
 * Works out what the player can spend in one currency at the start of a level from the per-level
 * earnings and spendings in the profile. recompute() sums the venue's earlier levels into the
 * balance; spend() then changes memory only, and the profile gets the current level's values
 * through storeSpent() and storeEarnedIfHigher().
 */
#include "game/core/KEconomyHandler.h"

#include <algorithm>

#include "game/core/KGameGlobal.h"
#include "game/core/Venues.h"

namespace {

VR50::str KeyFor(const VR50::str& prefix, int level) {
    return VR50::str::Format("%s%d", prefix.c_str(), level);
}

}  // namespace

KEconomyHandler::KEconomyHandler(int level, const VR50::str& earnedPrefix,
                                 const VR50::str& spentPrefix, int startAmount, Currency currency)
    : earnedPrefix_(earnedPrefix),
      spentPrefix_(spentPrefix),
      level_(level),
      startAmount_(startAmount),
      currency_(currency) {
    recompute();
}

std::shared_ptr<KEconomyHandler> KEconomyHandler::create(Currency currency, int level) {
    const bool hard = KGameGlobal::getUserInt("selected_difficulty", 0) == 1;
    const bool money = currency == Currency::Money;
    const char* earned = money ? (hard ? "score_level_hard" : "score_level")
                               : (hard ? "tokens_level_hard" : "tokens_level");
    const char* spent = money ? (hard ? "spend_money__level_hard" : "spend_money__level")
                              : (hard ? "spend_tokens__level_hard" : "spend_tokens__level");
    return std::make_shared<KEconomyHandler>(level, earned, spent, 0, currency);
}

int KEconomyHandler::getBalance() {
    if (balance_ == kUnknown) recompute();
    return balance_;
}

void KEconomyHandler::spend(int amount) {
    // Both move together: storeSpent() later writes spent_, while getBalance() answers from
    // balance_.
    spent_ += amount;
    balance_ -= amount;
}

void KEconomyHandler::recompute() {
    // A venue's first level starts from the start amount alone, so level 11 ignores what was left
    // after level 10.
    if (level_ >= 1 && level_ <= KGameGlobal::kLastLevel && FirstLevelOfVenue(level_) == level_) {
        balance_ = startAmount_;
        return;
    }
    if (level_ < 1) {
        balance_ = 0;
        return;
    }
    // Only earlier levels count: at level 13 the sums cover 11 and 12, not 13's own stored values.
    int earned = earnedUpTo(level_ - 1);
    // The floor applies before spendings come off: 3200 earned and 1000 spent by level 3 gives
    // 5000 - 1000 = 4000.
    if (level_ == 3 && currency_ == Currency::Money && earned < kLevelThreeMoneyFloor) {
        earned = kLevelThreeMoneyFloor;
    }
    balance_ = earned - spentUpTo(level_ - 1);
}

void KEconomyHandler::storeSpent() {
    KGameGlobal::setUserInt(KeyFor(spentPrefix_, level_), spent_);
}

void KEconomyHandler::storeEarnedIfHigher(int amount) {
    // An unplayed level reads as 0, and an equal or lower amount leaves the stored earnings alone.
    if (amount > earnedInLevel(level_))
        KGameGlobal::setUserInt(KeyFor(earnedPrefix_, level_), amount);
}

int KEconomyHandler::earnedInLevel(int level) const {
    return KGameGlobal::getUserInt(KeyFor(earnedPrefix_, level), 0);
}

int KEconomyHandler::spentInLevel(int level) const {
    return KGameGlobal::getUserInt(KeyFor(spentPrefix_, level), 0);
}

int KEconomyHandler::earnedUpTo(int level) const {
    int sum = startAmount_;
    for (int l = firstLevelOfVenue(level); l <= level; ++l) sum += earnedInLevel(l);
    return sum;
}

int KEconomyHandler::spentUpTo(int level) const {
    int sum = 0;
    for (int l = venueStartLevel(level); l <= level; ++l) sum += spentInLevel(l);
    return sum;
}

int KEconomyHandler::firstLevelOfVenue(int level) {
    // Past the last venue there is no venue to start the sum at.
    if (level > KGameGlobal::kLastLevel) return -1;
    // Level 0 or below is taken as level 1, so earnedUpTo(0) adds nothing to the start amount.
    return FirstLevelOfVenue(std::max(level, 1));
}

int KEconomyHandler::venueStartLevel(int level) {
    return FirstLevelOfVenue(level);
}
