/*
 * Runs a real KGameData against recording fakes, so a test can drive a level and read back what
 * was asked of it. FakeStage::startLevel creates the game data and hangs it in the stage's entity
 * tree, tick passes time down that tree, and the stage's interface methods hand out the fake HUD,
 * clock and texts. Score pop-ups go the other way: the stage feeds their points back into the game
 * data. startLevel has to run before saveGameData, showScorePopUp, clock or haltText, as these use
 * gameData_ directly. The fakes share one live count, through which a test can notice objects that
 * outlive their level.
 */
#pragma once

// Small stand-ins for the level around the game data: a stage entity, its HUD, the countdown
// used as the level clock and the halt-time text. Each records what the game data asked of it;
// every fake object is counted while it lives.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/level/KGameData.h"
#include "game/level/KLevelClock.h"
#include "game/level/KLevelHud.h"
#include "game/level/KLevelStage.h"
#include "game/level/KLevelText.h"

namespace game_test {

// Being an inline function with a static local, this gives all translation units the same counter.
// It returns a reference, so a test can reset it as well as read it.
inline int& LiveFakes() {
    static int live = 0;
    return live;
}

struct Counted {
    Counted() { ++LiveFakes(); }
    // An implicit copy would skip the increment but still decrement on destruction, driving the
    // count too low. Deleting it also makes any class with a Counted member non-copyable.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --LiveFakes(); }
};

// The countdown: stopped when made, advanced by each tick it runs.
class FakeClock : public KLevelClock {
public:
    FakeClock() { getGameState()->setState(2); }
    void restart(int durationMs, std::function<void()> onDone) override {
        elapsed_ = 0;
        duration_ = durationMs;
        onDone_ = std::move(onDone);
        getGameState()->setState(0);
    }
    // A negative dt gives time back, but never beyond a full clock: with 300 ms elapsed of 1000,
    // advance(-500) leaves 0 elapsed and 1000 remaining.
    void advance(int dt) override {
        elapsed_ = std::max(0, elapsed_ + dt);
        // The end comes only once the duration is exceeded: 1000 of 1000 ms leaves 0 remaining
        // with the clock still running, and the next positive step ends it.
        if (duration_ - elapsed_ < 0) {
            elapsed_ = duration_;
            getGameState()->setState(2);
            // The callback runs last, so it already sees state 2, no time remaining and a fraction
            // of 1. The check is needed because calling an empty std::function throws.
            if (onDone_) onDone_();
        }
    }
    void onUpdate(int dt) override { advance(dt); }
    int getDuration() const override { return duration_; }
    int getRemaining() const override { return duration_ - elapsed_; }
    float getFractionDone() const override {
        const int remaining = getRemaining();
        // This also covers a clock never started (duration -1) and a zero duration, which would
        // otherwise divide by zero. With 250 of 1000 ms elapsed the result below is 0.25.
        if (remaining < 1) return 1.0f;
        return static_cast<float>(duration_ - remaining) / static_cast<float>(duration_);
    }
    // Gives the raw state number: restart sets 0, while construction and running out set 2.
    int runState() const { return getGameState()->getCurrent(); }

private:
    Counted counted_;
    int elapsed_ = 0;
    int duration_ = -1;
    std::function<void()> onDone_;
};

class FakeText : public KLevelText {
public:
    FakeText() : entity_(std::make_shared<KEntityDisplay>()) {}
    void setText(const VR50::str& text) override { text_ = text.c_str(); }
    // The same entity is returned on each call, so changes the game data makes to it stay visible
    // to the test.
    std::shared_ptr<KEntityDisplay> getEntity() override { return entity_; }
    std::string text_;
    sLevelTextStyle style_;

private:
    Counted counted_;
    std::shared_ptr<KEntityDisplay> entity_;
};

class FakeDial : public KLevelClockDial {
public:
    void windBack(float fraction) override { windBacks.push_back(fraction); }
    std::vector<float> windBacks;

private:
    Counted counted_;
};

// Goals shown, counts, completions and token bar updates are kept as histories in call order,
// while goal numbers, score, blinking and clock value hold only the latest call.
class FakeHud : public KLevelHud {
public:
    void setGoal(int goal) override { goal_ = goal; }
    void setExpertGoal(int goal) override { expertGoal_ = goal; }
    void setScore(int score, bool /*flag*/) override { score_ = score; }
    void updateTokenBar(int venueTokens) override { tokenBar_.push_back(venueTokens); }
    bool isBonusReady() override { return bonusReady_; }
    // Picks the lowest empty slot, or -1 when all four are taken.
    int findFreeGoalSlot() override {
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i]) return static_cast<int>(i);
        }
        return -1;
    }
    void addGoal(const std::shared_ptr<sGoalharvest>& goal) override {
        const int slot = findFreeGoalSlot();
        // With the slots full, the goal is still logged in shown_ but takes no slot.
        if (slot >= 0) slots_[static_cast<size_t>(slot)] = goal;
        shown_.push_back(goal);
    }
    void setGoalCount(const std::shared_ptr<sGoalharvest>& goal, int count) override {
        counts_.push_back({goal, count});
    }
    void completeGoal(const std::shared_ptr<sGoalharvest>& goal) override {
        completed_.push_back(goal);
    }
    void blinkClock(bool on, int times, bool flag, int periodMs) override {
        // These expectations don't stop the call: a mismatch fails the test, yet the blinking flag
        // is still recorded.
        EXPECT_EQ(times, 4);
        EXPECT_FALSE(flag);
        EXPECT_EQ(periodMs, 300);
        blinking_ = on;
    }
    void setClockValue(float fractionDone) override { clockValue_ = fractionDone; }
    std::shared_ptr<KLevelClockDial> getClockDial() override { return dial_; }
    // completeGoal only logs the goal and leaves its slot taken, so a test calls this to make room
    // for the next one.
    void freeSlot(const std::shared_ptr<sGoalharvest>& goal) {
        for (auto& slot : slots_) {
            if (slot == goal) slot = nullptr;
        }
    }

    std::vector<std::shared_ptr<sGoalharvest>> slots_ =
        std::vector<std::shared_ptr<sGoalharvest>>(4);
    std::vector<std::shared_ptr<sGoalharvest>> shown_;
    std::vector<std::pair<std::shared_ptr<sGoalharvest>, int>> counts_;
    std::vector<std::shared_ptr<sGoalharvest>> completed_;
    std::vector<int> tokenBar_;
    int goal_ = 0;
    int expertGoal_ = 0;
    int score_ = 0;
    bool bonusReady_ = false;
    bool blinking_ = false;
    // Lies outside the 0 to 1 range of a fraction, so a test can tell that no value has been set
    // yet.
    float clockValue_ = -1;
    std::shared_ptr<FakeDial> dial_ = std::make_shared<FakeDial>();

private:
    Counted counted_;
};

struct ScorePopUp {
    int points;
    VR50::TVec2 at;
};

// The level stage: the root of the level's tree. It makes the game data the way the real stage
// does (added as a child, then set up) and saves the level's results on request.
class FakeStage : public KEntityInput, public KLevelStage {
public:
    explicit FakeStage(int level) : level_(level) {}
    ~FakeStage() override {
        // The real stage also reaches its save from its destructor.
        if (saveOnDestroy_ && gameData_) saveGameData();
    }

    // Makes and sets up a new game data (the stage does this at each level start).
    std::shared_ptr<KGameData> startLevel() {
        // The previous game data leaves the tree first; otherwise it would go on being updated
        // beside the new one.
        if (gameData_) removeChild(gameData_);
        gameData_ = std::make_shared<KGameData>();
        addChild(gameData_, 0);
        // Setup comes after gameData_ is assigned, so stage methods called back during it reach
        // the new game data and not the old.
        gameData_->setupLevel();
        return gameData_;
    }
    void saveGameData() {
        gameData_->storeLevelScore();
        gameData_->storeSpentMoney();
        gameData_->storeLevelTokens();
        gameData_->saveHarvests();
        gameData_->addTotalColorMatching(colourMatches_);
        gameData_->saveTokens();
    }
    // Each tick is a 16 ms step, so a 1000 ms clock that receives them all ends on the 63rd, at
    // 1008 ms.
    void tick(int ticks) {
        for (int i = 0; i < ticks; ++i) update(16);
    }

    int getCurrentLevel() override { return level_; }
    // Ten levels make a venue, counted from 1: level 10 is in venue 1 and level 11 in venue 2.
    int getCurrentVenue() override { return (level_ - 1) / 10 + 1; }
    std::shared_ptr<KLevelHud> getLevelHud() override { return hud_; }
    VR50::TVec2 getPlayerPosition() override { return VR50::TVec2(200, 300); }
    void showBonusTime(float seconds) override { bonusTimes_.push_back(seconds); }
    void showScorePopUp(int points, VR50::TVec2 at, const VR50::str& text, VR50::TColorF,
                        VR50::TColorF) override {
        EXPECT_TRUE(text.IsEmpty());
        popUps_.push_back({points, at});
        // Showing the pop-up is also what adds its points to the score here, so a recorder that
        // left this out would lose them.
        gameData_->addScore(points, false);
    }
    void showNight() override { ++nightCalls_; }
    void sendTutorialEvent(const VR50::str& event) override {
        tutorialEvents_.push_back(event.c_str());
    }
    bool isTutorialActive() override { return tutorialActive_; }
    std::shared_ptr<KLevelClock> makeLevelClock() override { return std::make_shared<FakeClock>(); }
    std::shared_ptr<KLevelText> makeText(const VR50::str& text,
                                         const sLevelTextStyle& style) override {
        auto made = std::make_shared<FakeText>();
        made->setText(text);
        made->style_ = style;
        return made;
    }

    // The cast is unchecked and relies on the game data's clock having come from makeLevelClock;
    // haltText relies on makeText in the same way.
    FakeClock& clock() { return static_cast<FakeClock&>(*gameData_->getLevelClock()); }
    FakeText& haltText() { return static_cast<FakeText&>(*gameData_->getHaltText()); }

    std::shared_ptr<KGameData> gameData_;
    // Held as the fake type, so tests can read its records without a cast; the same HUD serves all
    // levels started on this stage, and its records carry over.
    std::shared_ptr<FakeHud> hud_ = std::make_shared<FakeHud>();
    std::vector<float> bonusTimes_;
    std::vector<ScorePopUp> popUps_;
    std::vector<std::string> tutorialEvents_;
    int nightCalls_ = 0;
    int colourMatches_ = 0;
    bool tutorialActive_ = false;
    bool saveOnDestroy_ = false;

private:
    Counted counted_;
    int level_;
};

}  // namespace game_test
