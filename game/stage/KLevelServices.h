#pragma once

// What the per-level game data needs of the level around it: the stage, its HUD, the countdown
// that serves as the level clock and the text that shows halt time. The stage, HUD and countdown
// classes implement these; the game data sees only these operations.

#include <memory>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityUpdate.h"

struct sGoalharvest;

// A countdown run as an update child: it advances with each tick's dt while it runs (run state 0)
// and calls its callback once when nothing remains.
class KLevelClock : public KEntityUpdate {
public:
    ~KLevelClock() override = default;
    virtual void restart(int durationMs, std::function<void()> onDone) = 0;
    // Adds dt to the elapsed time (not below 0); runs out when nothing remains.
    virtual void advance(int dt) = 0;
    virtual int getDuration() const = 0;
    virtual int getRemaining() const = 0;
    // (duration - remaining) / duration; 1 when nothing remains.
    virtual float getFractionDone() const = 0;
};

// The look of a text made by the stage's text factory.
struct sLevelTextStyle {
    VR50::str font;
    int size = 0;
    float box[4] = {0, 0, 0, 0};
    int flags = 0;
    VR50::TColorF colour;
    bool outline = false;
    int outlineWidth = 0;
    VR50::TColorF outlineColour;
};

// A text shown on the stage.
class KLevelText {
public:
    virtual ~KLevelText() = default;
    virtual void setText(const VR50::str& text) = 0;
    // The entity that draws the text.
    virtual std::shared_ptr<KEntityDisplay> getEntity() = 0;
};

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
};

// Implemented by the level stage, which is an entity and the game data's input parent.
class KLevelStage {
public:
    virtual ~KLevelStage() = default;
    virtual int getCurrentLevel() = 0;
    virtual int getCurrentVenue() = 0;
    // Empty while the stage has no HUD.
    virtual std::shared_ptr<KLevelHud> getLevelHud() = 0;
    // The player character's position; (0, 0) without one.
    virtual VR50::TVec2 getPlayerPosition() = 0;
    virtual void showBonusTime(float seconds) = 0;
    // Shows the pop-up and adds the points to the level score through the game data.
    virtual void showScorePopUp(int points, VR50::TVec2 position, const VR50::str& text,
                                VR50::TColorF colour, VR50::TColorF outline) = 0;
    virtual void startNight() = 0;
    // The tutorial: a named event, and whether a tutorial state other than "IDLE" runs.
    virtual void sendTutorialEvent(const VR50::str& event) = 0;
    virtual bool isTutorialActive() = 0;
    // A stopped countdown (duration -1, no callback) for the level clock.
    virtual std::shared_ptr<KLevelClock> makeLevelClock() = 0;
    virtual std::shared_ptr<KLevelText> makeText(const VR50::str& text,
                                                 const sLevelTextStyle& style) = 0;
};
