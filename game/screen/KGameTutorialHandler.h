// The lessons of levels 1 and 2: what "tutorial.xml" cannot say. When play begins the level's
// script pauses the level clock, gives named states their enter actions, names the map objects
// that stay clickable while each state's pop-up is up, decorates pop-ups with hint pictures and
// numbered badges on their arrows, and sets every arrow pulsing.
//
// The handler holds its stage and tutorial weakly, and every action it hands the tutorial is bound
// weakly to the handler: once the level is gone, a stored action does nothing. A lesson that
// cannot run on its map (too few pots, a missing state) ends at once and lets the clock run.
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"

class KEntityInput;
class KGameSprite;
class KPot;
class KStage;
class KTutorial;

class KGameTutorialHandler : public std::enable_shared_from_this<KGameTutorialHandler> {
public:
    // One tutorial step of the level clock.
    static constexpr float kClockStepMs = 2850.0f;
    static constexpr int kStartDelayMs = 1000;
    static constexpr float kArrowTravel = 10.0f;
    static constexpr int kArrowLegMs = 500;
    static constexpr float kArrowDimAlpha = 0.8f;
    static constexpr int kClockBlinkPasses = 100;
    static constexpr int kClockBlinkMs = 1000;
    // From a pot's picture centre to the centre of an arrow pointing at it.
    static constexpr float kArrowStandOff = 72.0f;

    KGameTutorialHandler(std::weak_ptr<KStage> stage, std::weak_ptr<KTutorial> tutorial);

    // Level 1 or 2: its lesson; any other level: nothing.
    void runLevelTutorial();
    void level1Tutorial();
    void level2Tutorial();
    void animateArrows(const VR50::str& state);
    void hideClockHints();

    // Enter actions.
    void onStart();
    void onWaitingPrepareSoil();
    void onDragSoil();
    void onTime();
    void onTimeExpert();
    void onNight();
    void onNewOrder();
    void onContinuePlant();
    void advanceTimeAndRequests();
    void onEnd();

private:
    // The level clock moves one tutorial step.
    void advanceClock();
    // Pots A and B of the level's pot list (0-based places); false when the map has fewer.
    bool pickPots(int first, int second);
    void enter(const char* state, void (KGameTutorialHandler::*action)());
    void clickable(const char* state, const std::shared_ptr<KEntityInput>& entity);
    // Whether the lesson's steps lead from its first step (`lessonStart_`) to the state.
    bool reaches(const char* state) const;
    // The first map object of the type and subtype; any subtype when the map has none of it.
    std::shared_ptr<KEntityInput> object(int type, int subtype);
    std::shared_ptr<KEntityInput> gardener();
    // The state's picture, placed by the record; the picture, or nothing when it cannot be made.
    std::shared_ptr<KGameSprite> hint(const char* state, const char* image, const char* placement);
    void badge(const char* state, int number, const char* arrow);
    // Points the state's named arrow at the pot where the player's garden has it.
    void aim(const char* state, const char* arrow, const std::shared_ptr<KPot>& pot);
    // The lesson cannot run: no lesson, and the clock runs.
    void abandon(const char* why);

    std::weak_ptr<KStage> stage_;
    std::weak_ptr<KTutorial> tutorial_;
    std::shared_ptr<KPot> potA_;
    std::shared_ptr<KPot> potB_;
    // The step the running level script's lesson begins with.
    VR50::str lessonStart_;
};
