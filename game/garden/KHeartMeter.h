// The row of hearts over a plant: its customer's patience, as hearts that drain one after the
// other. Each heart is a small vertical fill bar whose value is its drained part (0 whole, 1
// empty); only the current heart drains; when it is empty the heart to its left becomes current,
// and when the first one is empty the owner's callback runs.
//
// The owner updates the meter itself (it is a display child, not an update child) and pauses it
// through its run state. Held by shared pointer; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KProgressBar.h"

class KHearts : public KEntityUpdate {
public:
    static constexpr int kStepInterval = 160;       // ms of running time between two drain steps
    static constexpr int kBarSpacing = 13;          // px between two hearts
    static constexpr int kInitialHeartTime = 3000;  // ms, until the owner sets its own
    static constexpr int kMinHeartTime = kStepInterval;
    static constexpr int kMaxHeartTime = 1000000000;  // exact as a float
    static constexpr float kMinHearts = 0.1f;

    explicit KHearts(int count);
    ~KHearts() override;

    // Steps the current heart only; the meter's own run state is the owner's business.
    void update(int dt) override;
    void onUpdate(int dt) override;

    float getHearts() const;
    // Hearts beyond the bar count are dropped; 0 or less empties every bar and makes the first
    // one current (paused: a full bar would run backwards), so the meter reads 0.
    void setHearts(float hearts);
    // At least kMinHearts stay.
    void addHearts(float delta);
    // Ms per heart for every heart not yet empty, kept within kMinHeartTime (0 or a missing value
    // would never drain or divide by zero) and kMaxHeartTime.
    void setHeartTime(float ms);
    int getHeartTime() const { return heartTime_; }
    // Runs when the first heart has drained, that is when the last heart is gone.
    void setOnFirstFull(std::function<void()> callback);
    void setCurrent(int index);
    int getCurrent() const { return current_; }
    void showBars();
    int getBarCount() const { return int(bars_.size()); }
    std::shared_ptr<KProgressBar> getBar(int index) const;

private:
    std::vector<std::shared_ptr<KProgressBar>> bars_;
    std::shared_ptr<KEntityUpdate> barContainer_;
    int heartTime_ = kInitialHeartTime;
    int current_ = 0;
};
