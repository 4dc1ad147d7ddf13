/*
 * Keeps one level's counts in memory beside the totals stored in the profile: getters add the two
 * until a save writes the sum and sets its flag, after which they read the profile alone.
 * setupLevel has to run first, since it finds the stage, makes the clock and the currency accounts
 * and fixes the venue used in profile keys. refreshClock passes the clock's progress to the HUD,
 * while delayed messages bring on the night, end a halt and activate goals. Goals move from
 * pending to active, fill up through onHarvest and then leave the list.
 */
#include "game/level/KGameData.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/Log.h"
#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/level/KLevelClock.h"
#include "game/level/KLevelHud.h"
#include "game/level/KLevelStage.h"
#include "game/level/KLevelText.h"

namespace {

constexpr int kClockRunning = 0;
constexpr int kClockPaused = 1;

// Whole seconds taken from or given to the clock, either way held to the timers' cap: a huge
// value from the data overflowed the clock's sum.
int ClockMs(float seconds) {
    return seconds < 0.0f ? -DelayMsFromWholeSeconds(-double(seconds))
                          : DelayMsFromWholeSeconds(seconds);
}
constexpr int kBlinkTimes = 4;
constexpr int kBlinkPeriodMs = 300;
const char* const kHaltTimer = "haltclock";

// Compares pointers, not contents, so two goals with equal numbers stay distinct. An item that is
// not in the list changes nothing.
template <class T>
void eraseFirst(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

}  // namespace

KGameData::KGameData() = default;

KGameData::~KGameData() = default;

std::shared_ptr<KGameData> KGameData::sharedData() {
    return std::dynamic_pointer_cast<KGameData>(sharedDisplay());
}

// The saved flags, the score and the goal lists are not reset here, so each level needs a fresh
// object. Without a stage the clock stays empty and level and venue are 0.
void KGameData::setupLevel() {
    const std::shared_ptr<KEntityInput> parent = getInputParent();
    const std::shared_ptr<KLevelStage> stage = std::dynamic_pointer_cast<KLevelStage>(parent);
    stage_ = stage;
    if (!stage) VR50::LogWarning("KGameData::setupLevel: the game data has no stage");

    for (auto& table : scoreTables_) table = std::make_shared<sScore>();

    // A clock from an earlier call is detached first, or two clocks would stay attached as
    // children.
    if (clock_) removeChild(clock_);
    clock_ = stage ? stage->makeLevelClock() : nullptr;
    if (clock_) addChild(clock_, 0);

    std::fill(std::begin(levelHarvests_), std::end(levelHarvests_), 0);

    // Kept, so that a save reached from the stage's destructor still writes the right keys.
    level_ = stage ? stage->getCurrentLevel() : 0;
    venue_ = stage ? stage->getCurrentVenue() : 0;
    money_ = KEconomyHandler::create(KEconomyHandler::Currency::Money, level_);
    tokens_ = KEconomyHandler::create(KEconomyHandler::Currency::Tokens, level_);

    std::fill(std::begin(scoreStats_), std::end(scoreStats_), 0);
    haltSeconds_ = 0;

    if (stage) {
        sLevelTextStyle style;
        style.font = "fonts/highlander.mvec";
        style.size = 30;
        style.box[2] = 100;
        style.box[3] = 50;
        style.colour = VR50::TColorF(0, 0, 0, 1);
        style.outline = false;
        style.outlineWidth = 2;
        style.outlineColour = VR50::TColorF(1, 0, 0, 1);
        haltText_ = stage->makeText("", style);
        if (haltText_ && haltText_->getEntity()) {
            parent->addChild(haltText_->getEntity(), 100);
            haltText_->getEntity()->applySpec("time_halt_ui");
        }
    }
    // Unlike levelTokens_, this count carries on from the value stored for the venue, so it needs
    // venue_ to be set already.
    tokensOnLevel_ = KGameGlobal::getUserInt(VR50::str::Format("TOKENS_ON_LEVEL%d", venue_), 0);
}

// ---- score tables ----

void KGameData::setScoreValue(int table, int value, int index, bool flag, const VR50::str& name) {
    // The tables exist only after setupLevel; before that the call is dropped.
    if (table < 0 || table >= kScoreTables || index < 0 || !scoreTables_[table]) return;
    sScore& score = *scoreTables_[table];
    // Gaps are filled with 0: writing index 3 to an empty table makes it four long, with zeros at
    // 0 to 2. The flag and the name belong to the whole table, so the last call decides them.
    if (static_cast<int>(score.values.size()) < index + 1) score.values.resize(index + 1, 0);
    score.values[index] = value;
    score.flag = flag;
    score.name = name;
}

int KGameData::getScoreValue(int table, int index) const {
    if (table < 0 || table >= kScoreTables || !scoreTables_[table]) return 0;
    const std::vector<int>& values = scoreTables_[table]->values;
    const int n = static_cast<int>(values.size());
    // With the values 5, 10, 20: index -4 is read as index 0 and gives 5, index 2 gives 20, index
    // 3 gives 5 again and index 4 gives 0.
    if (index < 0) index = 0;
    if (index < n) return values[index];
    if (index == n && n > 0) return values[0];
    return 0;
}

std::shared_ptr<sScore> KGameData::getScoreTable(int table) const {
    if (table < 0 || table >= kScoreTables) return nullptr;
    return scoreTables_[table];
}

void KGameData::setNewObjectCount(int count, const VR50::str& name, int subtype) {
    // Checked before the map is touched, because operator[] would add an empty entry for the name.
    if (subtype < 0) return;
    std::vector<int>& counts = newObjects_[name];
    if (static_cast<int>(counts.size()) < subtype + 1) counts.resize(subtype + 1, 0);
    counts[subtype] = count;
}

// ---- harvests and colour matching ----

void KGameData::addLevelHarvest(int plantKind, int count) {
    if (plantKind < 0 || plantKind >= kPlantKinds) return;
    levelHarvests_[plantKind] += count;
}

int KGameData::getTotalHarvest(int plantKind) const {
    const int stored = KGameGlobal::getUserInt(VR50::str::Format("harvest_plant%d", plantKind), 0);
    // The range check also protects the array read below: a kind outside 0 to 19 has no counter
    // here, so only its stored value is returned.
    if (plantKind < 0 || plantKind >= kPlantKinds || harvestsSaved_) return stored;
    return stored + levelHarvests_[plantKind];
}

// Writes stored plus level harvests for each kind. With 12 stored and 5 from this level it writes
// 17, and getTotalHarvest then returns 17 rather than 22. Kinds with a total of 0 get no key.
void KGameData::saveHarvests() {
    if (harvestsSaved_) return;
    for (int kind = 0; kind < kPlantKinds; ++kind) {
        const int total = getTotalHarvest(kind);
        if (total > 0) KGameGlobal::setUserInt(VR50::str::Format("harvest_plant%d", kind), total);
    }
    // Set after the loop, since getTotalHarvest leaves out the level's harvests once the flag is
    // up and the old totals would be written back.
    harvestsSaved_ = true;
}

int KGameData::getTotalColorMatching() const {
    return KGameGlobal::getUserInt("total_color_matching", 0);
}

// Only the first call in a level counts, so count has to be the level's whole number of matches
// and not a part of it.
void KGameData::addTotalColorMatching(int count) {
    if (colourMatchingSaved_) return;
    KGameGlobal::setUserInt("total_color_matching", getTotalColorMatching() + count);
    colourMatchingSaved_ = true;
}

void KGameData::addScoreStat(int category, int points) {
    if (category < 0 || category >= kScoreStats) return;
    scoreStats_[category] += points;
}

int KGameData::getScoreStat(int category) const {
    if (category < 0 || category >= kScoreStats) return 0;
    return scoreStats_[category];
}

void KGameData::storeSpentMoney() {
    if (money_) money_->storeSpent();
}

// ---- level clock ----

void KGameData::setLevelDuration(int ms) {
    if (!clock_) return;
    // The bound true reaches onTimeUp as its argument when the countdown runs out.
    clock_->restart(ms, weakBind(sharedData(), &KGameData::onTimeUp, true));
}

void KGameData::onTimeUp(bool up) {
    timeUp_ = up;
    if (!up) return;
    if (const auto stage = getStage()) stage->sendTutorialEvent("done_time");
}

int KGameData::getTimeLeft() const {
    return clock_ ? clock_->getRemaining() : 0;
}

float KGameData::getTimeLeftFraction() const {
    return clock_ ? 1.0f - clock_->getFractionDone() : 0.0f;
}

// Asks the clock while there is one, so time given back after the end makes this false again; the
// flag from onTimeUp serves only when there is no clock.
bool KGameData::isTimeUp() const {
    return clock_ ? clock_->getFractionDone() >= 1.0f : timeUp_;
}

int KGameData::getRealTimeLeft() const {
    return clock_ ? clock_->getDuration() - clock_->getElapsed() : 0;
}

bool KGameData::isBeforeExpertTime() const {
    if (!clock_) return false;
    // expertTime_ is a percentage of the level: at 70 this holds up to and including a fraction of
    // 0.7. refreshClock tests with >=, so at the exact limit both conditions are true.
    return clock_->getFractionDone() <= static_cast<float>(expertTime_ / 100.0);
}

// Giving time means moving the clock backwards, hence the minus sign; negative seconds take time
// away.
void KGameData::addTime(float seconds) {
    // Whole seconds, as the level data counts them.
    if (clock_) clock_->advance(-ClockMs(seconds));
}

void KGameData::advanceClock(float ms) {
    if (!clock_) return;
    clock_->advance(static_cast<int>(ms));
    // Refreshed at once because onUpdate skips its refresh while clockPaused_ is set.
    refreshClock();
}

// The flag is kept apart from the clock's run state: it stops the refresh in onUpdate, whereas a
// halt changes the run state alone and the refresh goes on.
void KGameData::setClockPaused(bool paused) {
    clockPaused_ = paused;
    if (clock_) clock_->getGameState()->setState(paused ? kClockPaused : kClockRunning);
}

void KGameData::refreshClock() {
    if (!clock_) return;
    const auto stage = getStage();
    const auto hud = stage ? stage->getLevelHud() : nullptr;
    const float done = clock_->getFractionDone();
    if (hud) hud->setClockValue(done);
    // True at every refresh from the expert time on, not just at the first one. The message holds
    // the stage weakly, so a waiting message does not keep it alive.
    if (stage && done >= static_cast<float>(expertTime_ / 100.0)) {
        const std::weak_ptr<KLevelStage> weakStage = stage;
        addMessage(
            [weakStage] {
                if (const auto locked = weakStage.lock()) locked->showNight();
            },
            kNightDelayMs, 1, "");
    }
}

void KGameData::onUpdate(int /*dt*/) {
    const auto stage = getStage();
    if (!stage || !stage->getLevelHud() || clockPaused_) return;
    refreshClock();
}

// ---- halt time ----

void KGameData::haltClock(bool on, float seconds) {
    if (!on) {
        endHalt();
        return;
    }
    const auto stage = getStage();
    const auto hud = stage ? stage->getLevelHud() : nullptr;
    // The stage is told of the seconds in both modes, before the mode is chosen.
    if (stage) stage->addHaltTime(seconds);
    if (KGameGlobal::getInt("goBackTime", 0) == 0) {
        // Halt mode: the clock stands still until the halt runs out. A grant during a halt adds
        // its seconds to what is left of the running one.
        removeMessage(kHaltTimer);
        // Read before haltEndsAt_ is overwritten. Example: 4 s into a halt of 10 s, 6000 ms are
        // left; a grant of 5 s gives a new delay of 11000 ms. Outside a halt haltEndsAt_ is 0, so
        // nothing is left over. The earlier timer has to be removed above, or it would start the
        // clock too soon.
        const int left = std::max(0, haltEndsAt_ - getElapsed());
        haltSeconds_ += seconds;
        if (clock_) clock_->getGameState()->setState(kClockPaused);
        if (haltText_) {
            // Shows the sum of the seconds granted in this level, not the time left: endHalt does
            // not reset haltSeconds_, so 10 s and a later 5 s show 15.
            haltText_->setText(
                VR50::str::Format("%d", DelayMsFromWholeSeconds(haltSeconds_) / 1000));
            if (haltText_->getEntity()) haltText_->getEntity()->setVisible(true);
        }
        if (hud) hud->blinkClock(true, kBlinkTimes, false, kBlinkPeriodMs);
        // Added as double, so that two large values cannot overflow an int before DelayMs makes a
        // delay of them.
        const int delay = DelayMs(double(left) + DelayMsFromSeconds(seconds));
        haltEndsAt_ = getElapsed() + delay;
        addMessage(weakBind(sharedData(), &KGameData::resumeClock), delay, 1, kHaltTimer);
        return;
    }
    // Give-back mode: the clock is turned back by the bonus.
    if (!clock_) return;
    // Taken before the clock is turned back, as it tells whether the clock had run out. Only then
    // is it set running again; a clock paused with time left stays paused.
    const float before = clock_->getFractionDone();
    clock_->advance(-ClockMs(seconds));
    if (before == 1.0f) clock_->getGameState()->setState(kClockRunning);
    if (stage) stage->showBonusTime(seconds);
    const int duration = clock_->getDuration();
    if (hud) {
        const auto dial = hud->getClockDial();
        // The dial takes a share of the whole duration: 6 s of a 120000 ms level is 0.05, which
        // winds it back 3 of its 73 steps. The check on duration keeps the division from a zero.
        if (dial && duration > 0) dial->windBack(seconds * 1000.0f / static_cast<float>(duration));
        hud->blinkClock(true, kBlinkTimes, false, kBlinkPeriodMs);
    }
}

void KGameData::resumeClock() {
    endHalt();
}

// Reached from haltClock(false) as well as from the timer through resumeClock. Dropping the
// message keeps an early end from being followed by a second one, and the zeroed end time lets the
// next halt start with nothing left over.
void KGameData::endHalt() {
    removeMessage(kHaltTimer);
    haltEndsAt_ = 0;
    const auto stage = getStage();
    // In level 1 the clock stays as it is while the tutorial is active; the text and the blinking
    // still end.
    const bool tutorialHolds = stage && level_ == 1 && stage->isTutorialActive();
    if (clock_ && !tutorialHolds) clock_->getGameState()->setState(kClockRunning);
    if (haltText_ && haltText_->getEntity()) haltText_->getEntity()->setVisible(false);
    const auto hud = stage ? stage->getLevelHud() : nullptr;
    if (hud) hud->blinkClock(false, kBlinkTimes, false, kBlinkPeriodMs);
}

// ---- harvest goals ----

std::shared_ptr<sGoalharvest> KGameData::makeHarvestGoal() {
    return std::make_shared<sGoalharvest>();
}

void KGameData::addHarvestGoal(int plantKind, int count, int score, int reserved, int timeMs,
                               int durationMs) {
    auto goal = makeHarvestGoal();
    goal->plantKind = plantKind;
    goal->count = count;
    goal->score = score;
    goal->reserved = reserved;
    goal->time = timeMs;
    goal->duration = durationMs;
    // Both lists share one object: harvestGoals_ keeps the full record while pendingGoals_ shrinks
    // as goals become active. Nothing is timed until scheduleNextGoal is called.
    harvestGoals_.push_back(goal);
    pendingGoals_.push_back(std::move(goal));
    ++harvestGoalCount_;
}

// Only the front goal is timed, and its delay runs from this call. Goals with times 5000 and 8000
// appear 5000 and 13000 ms after the first call, or later if the first had to wait for a slot.
void KGameData::scheduleNextGoal() {
    if (pendingGoals_.empty()) return;
    const std::shared_ptr<sGoalharvest> goal = pendingGoals_.front();
    addMessage(weakBind(sharedData(), &KGameData::activateGoal, goal), goal->time, 1, "");
}

void KGameData::activateGoal(const std::shared_ptr<sGoalharvest>& goal) {
    // A goal that is no longer pending was activated by another message, so a repeated one ends
    // here and the goal is not added twice.
    if (std::find(pendingGoals_.begin(), pendingGoals_.end(), goal) == pendingGoals_.end()) return;
    const auto stage = getStage();
    const auto hud = stage ? stage->getLevelHud() : nullptr;
    if (hud && hud->findFreeGoalSlot() != -1) {
        // Has to leave the pending list before scheduleNextGoal, which would otherwise time the
        // same goal again.
        eraseFirst(pendingGoals_, goal);
        activeGoals_.push_back(goal);
        hud->addGoal(goal);
        scheduleNextGoal();
        return;
    }
    // With no HUD or no free slot the goal tries again every 60 ms, and the goals behind it wait,
    // since the next one is scheduled only after a success.
    addMessage(weakBind(sharedData(), &KGameData::activateGoal, goal), kGoalRetryMs, 1, "");
}

// Takes the goal activated first, so two goals of one kind are filled one after the other.
std::shared_ptr<sGoalharvest> KGameData::findActiveGoal(int plantKind) const {
    for (const auto& goal : activeGoals_) {
        if (goal->plantKind == plantKind) return goal;
    }
    return nullptr;
}

// Progress entries use the goal type as a counter: count is the number delivered so far, where in
// a goal it is the number needed. onHarvest keeps one entry for each kind.
std::shared_ptr<sGoalharvest> KGameData::findGoalProgress(int plantKind) const {
    for (const auto& progress : goalProgress_) {
        if (progress->plantKind == plantKind) return progress;
    }
    return nullptr;
}

std::shared_ptr<sGoalharvest> KGameData::findPlantGoal(int plantKind) const {
    // Plays the deliveries on their way forward as onHarvest will count them: each adds to the
    // first goal still open, a goal completes at its count and its surplus is dropped.
    const std::shared_ptr<sGoalharvest> progress = findGoalProgress(plantKind);
    int have = progress ? progress->count : 0;
    auto goal = activeGoals_.begin();
    const auto nextOfKind = [&] {
        while (goal != activeGoals_.end() && (*goal)->plantKind != plantKind) ++goal;
    };
    nextOfKind();
    // Example: 2 delivered, goals of 5 and 4, and 2, 3 and 1 on the way. The count goes 4, then 7,
    // which covers the first goal and drops 2; the last delivery makes 1 of 4, so the second goal
    // is returned.
    for (const auto& delivery : deliveriesOnTheWay_) {
        if (goal == activeGoals_.end()) break;
        if (delivery.first != plantKind) continue;
        have += delivery.second;
        if (have < (*goal)->count) continue;
        have = 0;
        ++goal;
        nextOfKind();
    }
    return goal == activeGoals_.end() ? nullptr : *goal;
}

void KGameData::sendDelivery(int plantKind, int count) {
    deliveriesOnTheWay_.emplace_back(plantKind, count);
}

void KGameData::addDeliveredPlant(int plantKind, int count, bool toGoal) {
    if (!toGoal) {
        addLevelHarvest(plantKind, count);
        return;
    }
    // Matched by kind and count, so the arrival must repeat the numbers given to sendDelivery.
    // Left in the list, the delivery would be counted twice by findPlantGoal, as on its way and as
    // progress.
    const auto sent = std::find(deliveriesOnTheWay_.begin(), deliveriesOnTheWay_.end(),
                                std::make_pair(plantKind, count));
    if (sent != deliveriesOnTheWay_.end()) deliveriesOnTheWay_.erase(sent);
    onHarvest(plantKind, count);
}

// The harvest is counted for the level even when no goal of the kind is active. For a goal,
// progress is shown first and the completion follows once the needed count is reached.
void KGameData::onHarvest(int plantKind, int count) {
    addLevelHarvest(plantKind, count);
    const std::shared_ptr<sGoalharvest> goal = findActiveGoal(plantKind);
    if (!goal) return;
    std::shared_ptr<sGoalharvest> progress = findGoalProgress(plantKind);
    if (!progress) {
        progress = makeHarvestGoal();
        progress->plantKind = plantKind;
        goalProgress_.push_back(progress);
    }
    progress->count += count;
    const auto stage = getStage();
    const auto hud = stage ? stage->getLevelHud() : nullptr;
    if (hud) hud->setGoalCount(goal, progress->count);
    if (progress->count < goal->count) return;
    if (stage) {
        const VR50::TVec2 at = stage->getPlayerPosition() + VR50::TVec2(65, 0);
        stage->showScorePopUp(goal->score, at, "", VR50::TColorF(0, 0, 0, 0),
                              VR50::TColorF(0, 0, 0, 0));
    }
    addScoreStat(3, goal->score);
    if (hud) hud->completeGoal(goal);
    eraseFirst(activeGoals_, goal);
    // Removing the progress together with the goal makes the next goal of this kind start from 0,
    // which drops the surplus: 7 delivered for a goal of 5 passes on nothing.
    eraseFirst(goalProgress_, progress);
}

// ---- score and goals ----

void KGameData::addScore(int points, bool flag) {
    // The score stops at 0: 30 points with a change of -50 leave 0, not -20.
    score_ = std::max(0, score_ + points);
    const auto stage = getStage();
    if (const auto hud = stage ? stage->getLevelHud() : nullptr) hud->setScore(score_, flag);
}

void KGameData::setGoal(int /*value*/) {
    // A stored difficulty of 2 gives 10002000 here and 100002000 in setExpertGoal. The difficulty
    // is read by venue_, so setupLevel has to come first.
    goal_ = 10000000 + 1000 * getVenueDifficulty();
    const auto stage = getStage();
    if (const auto hud = stage ? stage->getLevelHud() : nullptr) hud->setGoal(goal_);
}

void KGameData::setExpertGoal(int /*value*/) {
    expertGoal_ = 100000000 + 1000 * getVenueDifficulty();
    const auto stage = getStage();
    if (const auto hud = stage ? stage->getLevelHud() : nullptr) hud->setExpertGoal(expertGoal_);
}

int KGameData::getVenueDifficulty() const {
    return KGameGlobal::getUserInt(VR50::str::Format("selected_difficult_venue%d", venue_), 0);
}

void KGameData::storeLevelScore() {
    if (money_) money_->storeEarnedIfHigher(score_);
}

// ---- relax tokens ----

void KGameData::addTokens(int count) {
    const auto stage = getStage();
    const auto hud = stage ? stage->getLevelHud() : nullptr;
    // Tokens that come in while the bonus is ready are dropped from every counter.
    if (hud && hud->isBonusReady()) return;
    tokensGathered_ += count;
    levelTokens_ += count;
    // Comes after levelTokens_ is raised, because getVenueTokens adds it to the stored count.
    if (hud) hud->updateTokenBar(getVenueTokens());
    tokensOnLevel_ += count;
    // Starts over from 0 once the sum of all the steps is passed; reaching it exactly does not
    // reset. With a sum of 300, 298 plus 5 becomes 0 and not 3.
    if (tokensOnLevel_ > tokensForRank(kTokenRanks)) tokensOnLevel_ = 0;
}

int KGameData::getVenueTokens() const {
    const int stored = KGameGlobal::getUserInt(VR50::str::Format("tokens_venue%d", venue_), 0);
    return tokensSaved_ ? stored : stored + levelTokens_;
}

int KGameData::getTotalTokens() const {
    const int stored = KGameGlobal::getUserInt("tokens_venue", 0);
    return tokensSaved_ ? stored : stored + levelTokens_;
}

// The threshold is the sum of the steps up to the rank: steps of 10, 20 and 30 give 10, 30 and 60.
// Above rank 15 the result is the fifteenth step alone, not a sum.
int KGameData::tokensForRank(int rank) {
    if (rank <= 0) return 0;
    if (rank > kTokenRanks)
        return KGameGlobal::getInt(VR50::str::Format("tokenslevel%d", kTokenRanks), 0);
    int threshold = 0;
    for (int r = 1; r <= rank; ++r) {
        threshold += KGameGlobal::getInt(VR50::str::Format("tokenslevel%d", r), 0);
    }
    return threshold;
}

// Returns the first rank whose threshold is still above the venue's tokens. With steps of 10, 20
// and 30, 9 tokens are rank 1, 10 are rank 2 and 30 are rank 3; with every threshold reached the
// result is 16.
int KGameData::getTokenRank() const {
    const int tokens = getVenueTokens();
    for (int rank = 1; rank <= kTokenRanks; ++rank) {
        if (tokens < tokensForRank(rank)) return rank;
    }
    return kTokenRanks + 1;
}

void KGameData::storeLevelTokens() {
    if (tokens_) tokens_->storeEarnedIfHigher(levelTokens_);
}

void KGameData::saveTokens() {
    if (tokensSaved_) return;
    const int venue = venue_;
    // Rank and venue total are worked out before any write, since getVenueTokens goes on adding
    // levelTokens_ until the flag is set. With 40 stored and 7 gathered the total is 47; read
    // again after the write it would be 54.
    const int rank = getTokenRank();
    const int venueTokens = getVenueTokens();
    KGameGlobal::setUserInt(VR50::str::Format("tokens_venue%d", venue), venueTokens);
    KGameGlobal::setUserInt(VR50::str::Format("LEVEL_TOKENS%d", venue), rank);
    KGameGlobal::setUserInt(VR50::str::Format("TOKENS_ON_LEVEL%d", venue), tokensOnLevel_);
    KGameGlobal::setUserInt("tokens_venue", getTotalTokens());
    // Set last, because getTotalTokens above still has to add this level's tokens to the stored
    // sum.
    tokensSaved_ = true;
}
