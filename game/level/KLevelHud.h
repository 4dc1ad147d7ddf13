#pragma once

// What the level's game data needs of the in-level HUD and its clock dial; the HUD implements it.

#include <memory>

struct sGoalharvest;

// The HUD's clock dial.
class KLevelClockDial {
public:
    virtual ~KLevelClockDial() = default;
    // Winds the dial back by max(1, trunc(fraction x 73)) of its 73 steps.
    virtual void windBack(float fraction) = 0;
};

class KLevelHud {
public:
    virtual ~KLevelHud() = default;
    virtual void setGoal(int goal) = 0;
    virtual void setExpertGoal(int goal) = 0;
    virtual void setScore(int score, bool flag) = 0;
    virtual void updateTokenBar(int venueTokens) = 0;
    virtual bool isBonusReady() = 0;
    // -1 when every goal slot is taken.
    virtual int findFreeGoalSlot() = 0;
    virtual void addGoal(const std::shared_ptr<sGoalharvest>& goal) = 0;
    virtual void setGoalCount(const std::shared_ptr<sGoalharvest>& goal, int count) = 0;
    virtual void completeGoal(const std::shared_ptr<sGoalharvest>& goal) = 0;
    virtual void blinkClock(bool on, int times, bool flag, int periodMs) = 0;
    virtual void setClockValue(float fractionDone) = 0;
    virtual std::shared_ptr<KLevelClockDial> getClockDial() = 0;
    // The relax meter: -1 before its first update, then 0 to 5.
    virtual int getRelaxLevel() { return -1; }
    // The goal bar moves to its expert range (the score has reached the goal).
    virtual void enterExpertMode() {}
};
