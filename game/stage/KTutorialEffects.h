// The effects the level's end shows over the level, made on one updated entity (the tutorial's,
// or the stage's own timer owner where there is no tutorial): the outro clock and its run, the
// bonus-ready sparkle over the score table's token, and the win effect with or without the
// expert stars. Everything hangs under that entity and moves only in its updates, so it runs on
// while the stage is paused. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityUpdate.h"
#include "game/stage/KStageFlow.h"

class KSimulatorClock;
class TFxSprite;
class TFxSpriteAnimTask;

namespace KTutorialEffects {

constexpr int kBonusReadyDepth = 90000;
constexpr int kBonusReadyMs = 2500;
constexpr int kOutroClockDepth = 90000000;
// Drawn after, so over, everything else the entity holds.
constexpr int kWinEffectDepth = 2000000000;
constexpr int kFxLayer = 10000;

// The win effect's place on the screen; the stars play where the level's globals
// "expert_stars_x" and "expert_stars_y" say.
const VR50::TVec2 kWinEffectAt(600.0f, 500.0f);

void showOutroClock(const std::shared_ptr<KEntityUpdate>& owner, float value);
void runOutroClock(const std::shared_ptr<KEntityUpdate>& owner, std::function<void()> onDone,
                   int ms);
void showBonusReady(const std::shared_ptr<KEntityUpdate>& owner);
// stars: also the expert stars (they never play without the win effect).
void showWinEffect(const std::shared_ptr<KEntityUpdate>& owner, bool stars);

// The owner's outro clock, when it has one.
std::shared_ptr<KSimulatorClock> findOutroClock(const std::shared_ptr<KEntityUpdate>& owner);

}  // namespace KTutorialEffects

// The win effect and the expert stars: particle effects stepped by the owner's updates (the
// shared effect task stops while the level is paused), made when first drawn.
class KWinEffect : public KEntityUpdate {
public:
    KWinEffect();
    ~KWinEffect() override;

    // Arms the win effect; with stars the expert stars too. Arming is never undone.
    void arm(bool stars);
    void onUpdate(int dt) override;
    void drawSelf(float t) override;

    bool isArmed() const { return armed_; }
    bool isStarsArmed() const { return starsArmed_; }
    std::shared_ptr<TFxSprite> getWinFx() const { return win_; }
    std::shared_ptr<TFxSprite> getStarsFx() const { return stars_; }

private:
    // Effects join this task, which never runs, so only onUpdate steps them.
    std::unique_ptr<TFxSpriteAnimTask> task_;
    std::shared_ptr<TFxSprite> win_;
    std::shared_ptr<TFxSprite> stars_;
    bool armed_ = false;
    bool starsArmed_ = false;
    int pendingMs_ = 0;
};

// A tutorial that is only an entity: no pop-ups, no states, its effects those of every
// tutorial. The stage uses it where no tutorial is linked (tests, tools).
class KEntityTutorial : public KStageTutorial {
public:
    explicit KEntityTutorial(std::shared_ptr<KEntityUpdate> entity) : entity_(std::move(entity)) {}

    std::shared_ptr<KEntityUpdate> getEntity() override { return entity_; }
    std::shared_ptr<KEntityDisplay> showPopUp(const VR50::str&) override { return nullptr; }
    void closePopUp(const VR50::str&) override {}
    void setStateCallback(const VR50::str&, std::function<void()>) override {}
    void onEvent(const VR50::str&) override {}
    void runLevelTutorial(int) override {}

private:
    std::shared_ptr<KEntityUpdate> entity_;
};
