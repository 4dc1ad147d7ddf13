#pragma once

// Everything counted, timed or looked up while one level is played: score and goals, relax
// tokens, the level clock with its expert time and halt time, harvest goals, harvests per plant
// kind, score tables, the content tables the level hands to the editor and the two currency
// accounts. Made by the stage at every level start and added to it as a child; the stage holds
// it, it holds the stage weakly, so the level's tree is freed when the stage goes.
//
// The level results are written to the player profile once per level: the stage reaches its save
// from the level end, the way to the map and its destructor, and the totals that add (harvests,
// colour matches, venue tokens) must not add twice.
//
// Main thread only.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/level/sGoalharvest.h"
#include "game/level/sScore.h"

class KEconomyHandler;
class KLevelClock;
class KLevelStage;
class KLevelText;

class KGameData : public KEntityInput {
public:
    static constexpr int kScoreTables = 13;
    static constexpr int kPlantKinds = 20;
    static constexpr int kScoreStats = 4;
    static constexpr int kTokenRanks = 15;
    static constexpr int kGoalRetryMs = 60;
    static constexpr int kNightDelayMs = 100;

    KGameData();
    ~KGameData() override;

    // Prepares the object for the stage's current level; the stage calls it once, right after
    // adding the object to itself.
    void setupLevel();

    // ---- score tables ----
    void setScoreValue(int table, int value, int index, bool flag, const VR50::str& name);
    // Negative index -> 0; index n (the table's size) -> the first value; above n -> 0.
    int getScoreValue(int table, int index) const;
    std::shared_ptr<sScore> getScoreTable(int table) const;

    // ---- level content tables ----
    void setNewObjectCount(int count, const VR50::str& name, int subtype);
    std::map<VR50::str, std::vector<int>> getNewObjects() const { return newObjects_; }
    void setNewPots(std::vector<std::vector<int>> pots) { newPots_ = std::move(pots); }
    std::vector<std::vector<int>> getNewPots() const { return newPots_; }

    // ---- harvests and colour matching ----
    void addLevelHarvest(int plantKind, int count);
    // Profile total plus this level's harvests (once they are saved, the profile holds them).
    int getTotalHarvest(int plantKind) const;
    void saveHarvests();
    int getTotalColorMatching() const;
    void addTotalColorMatching(int count);

    // ---- statistics ----
    void addScoreStat(int category, int points);
    void addDoneRequestHaltTime(float seconds) { haltTotals_[0] += seconds; }
    void addCheckOutHaltTime(float seconds) { haltTotals_[1] += seconds; }
    void addChainingHaltTime(float seconds) { haltTotals_[2] += seconds; }
    void addColorMatchHaltTime(float seconds) { haltTotals_[3] += seconds; }
    int getScoreStat(int category) const;
    // Halt seconds earned by done requests (0), check-outs (1), chains (2), colour matches (3).
    float getHaltTotal(int kind) const { return kind >= 0 && kind < 4 ? haltTotals_[kind] : 0.0f; }
    int getBaseScore() const { return baseScore_; }
    void setBaseScore(int score) { baseScore_ = score; }
    std::shared_ptr<KEconomyHandler> getEconomy() const { return money_; }
    void storeSpentMoney();

    // ---- level clock ----
    void setLevelDuration(int ms);
    void onTimeUp(bool up);
    int getTimeLeft() const;
    float getTimeLeftFraction() const;
    bool isTimeUp() const;
    int getRealTimeLeft() const;
    void setExpertTime(int percent) { expertTime_ = percent; }
    double getExpertTimePercent() const { return expertTime_; }
    bool isBeforeExpertTime() const;
    void addTime(float seconds);
    void advanceClock(float ms);
    void setClockPaused(bool paused);
    bool isClockPaused() const { return clockPaused_; }
    bool getTimeUpFlag() const { return timeUp_; }
    float getHaltSeconds() const { return haltSeconds_; }
    std::shared_ptr<KLevelClock> getLevelClock() const { return clock_; }
    std::shared_ptr<KLevelText> getHaltText() const { return haltText_; }

    // ---- halt time ----
    void haltClock(bool on, float seconds);
    void resumeClock();

    void onUpdate(int dt) override;

    // ---- harvest goals ----
    void addHarvestGoal(int plantKind, int count, int score, int reserved, int timeMs,
                        int durationMs);
    static std::shared_ptr<sGoalharvest> makeHarvestGoal();
    void scheduleNextGoal();
    void activateGoal(const std::shared_ptr<sGoalharvest>& goal);
    void onHarvest(int plantKind, int count);
    std::shared_ptr<sGoalharvest> findActiveGoal(int plantKind) const;
    std::shared_ptr<sGoalharvest> findGoalProgress(int plantKind) const;
    // The active goal of the kind that a delivery made now would count against: the first that
    // still needs plants once the deliveries already on their way to goals are counted. Empty
    // when every goal of the kind is covered (or there is none).
    std::shared_ptr<sGoalharvest> findPlantGoal(int plantKind) const;
    // A delivery found its goal with findPlantGoal and is on its way there; addDeliveredPlant
    // counts it when it arrives.
    void sendDelivery(int plantKind, int count);
    // A delivery arrives: counted in the level's harvests, and against its goal when it was sent
    // to one. One sent to no goal never counts against a goal that came after it.
    void addDeliveredPlant(int plantKind, int count, bool toGoal);
    // A plant handed to the basket for a goal has not reached it yet.
    bool hasDeliveriesOnTheWay() const { return !deliveriesOnTheWay_.empty(); }
    bool hasHarvestGoals() const { return !activeGoals_.empty() || !pendingGoals_.empty(); }
    std::vector<std::shared_ptr<sGoalharvest>> getPendingGoals() const { return pendingGoals_; }
    std::vector<std::shared_ptr<sGoalharvest>> getActiveGoals() const { return activeGoals_; }
    int getHarvestGoalCount() const { return harvestGoalCount_; }
    // Every harvest goal of the level, in the order of the level file.
    std::vector<std::shared_ptr<sGoalharvest>> getHarvestGoals() const { return harvestGoals_; }

    // ---- score and goals ----
    int getScore() const { return score_; }
    void setScore(int score) { score_ = score; }
    void addScore(int points, bool flag);
    // The level file's value is not used: the goals follow the venue's chosen difficulty.
    void setGoal(int value);
    void setExpertGoal(int value);
    int getGoal() const { return goal_; }
    int getExpertGoal() const { return expertGoal_; }
    int getVenueDifficulty() const;
    void storeLevelScore();

    // ---- relax tokens ----
    void addTokens(int count);
    int getLevelTokens() const { return levelTokens_; }
    int getTokensGathered() const { return tokensGathered_; }
    int getVenueTokens() const;
    int getTotalTokens() const;
    static int tokensForRank(int rank);
    int getTokenRank() const;
    int getTokensOnLevel() const { return tokensOnLevel_; }
    void setTokensOnLevel(int count) { tokensOnLevel_ = count; }
    // The tokens counted past the relax meter's fifteenth step.
    int getExtraTokens() const { return tokensOnLevel_; }
    void setExtraTokens(int count) { tokensOnLevel_ = count; }
    void storeLevelTokens();
    void saveTokens();

private:
    std::shared_ptr<KLevelStage> getStage() const { return stage_.lock(); }
    std::shared_ptr<KGameData> sharedData();
    // The HUD clock and the night-fall check of the update.
    void refreshClock();
    void endHalt();

    int goal_ = 0;
    int score_ = 0;
    int levelTokens_ = 0;
    int tokensGathered_ = 0;
    int expertGoal_ = 0;
    int expertTime_ = 0;
    float haltTotals_[4] = {0, 0, 0, 0};
    int harvestGoalCount_ = 0;
    int baseScore_ = 0;
    bool timeUp_ = false;
    bool clockPaused_ = false;
    float haltSeconds_ = 0;
    // When the running halt ends, on this object's own running time (ms).
    int haltEndsAt_ = 0;
    std::map<VR50::str, std::vector<int>> newObjects_;
    std::shared_ptr<sScore> scoreTables_[kScoreTables];
    std::vector<std::vector<int>> newPots_;
    int levelHarvests_[kPlantKinds] = {};
    int scoreStats_[kScoreStats] = {};
    std::vector<std::shared_ptr<sGoalharvest>> activeGoals_;
    std::vector<std::shared_ptr<sGoalharvest>> pendingGoals_;
    std::vector<std::shared_ptr<sGoalharvest>> goalProgress_;
    std::vector<std::shared_ptr<sGoalharvest>> harvestGoals_;
    // Deliveries sent to goals and not counted yet (plant kind, count), in the order sent: they
    // arrive in that order, each against the first active goal of its kind.
    std::vector<std::pair<int, int>> deliveriesOnTheWay_;
    std::shared_ptr<KEconomyHandler> money_;
    std::shared_ptr<KEconomyHandler> tokens_;
    std::shared_ptr<KLevelText> haltText_;
    std::weak_ptr<KLevelStage> stage_;
    std::shared_ptr<KLevelClock> clock_;
    int tokensOnLevel_ = 0;
    int level_ = 0;
    int venue_ = 0;
    // Totals already written to the profile in this level.
    bool harvestsSaved_ = false;
    bool colourMatchingSaved_ = false;
    bool tokensSaved_ = false;
};
