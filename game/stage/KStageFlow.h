// What the level stage's in-level flow (pause and sounds, night, score pop-ups and bonus stars,
// the intro dialog and the hand-over to play) needs of the game around it, and the flow's own
// per-level state, kept apart from the stage's other fields.
//
// The tutorial and the game main are other groups' objects: they implement KStageTutorial and
// KStageMain and hand them to the stage with KStage::setFlowLinks. Without them the intro and
// the tutorial start do nothing, and timers that belong on the tutorial run on the stage.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "platform/sound/Sound.h"

class KEntityDisplay;
class KEntityUpdate;
class KGameAssetSound;
class KGameSprite;
class KGameTextSprite;
template <class T>
class KInterpolator;

// The tutorial as the stage sees it.
class KStageTutorial {
public:
    virtual ~KStageTutorial() = default;
    // The tutorial entity: it keeps running while the stage is paused, so the intro's tween and
    // the timers that must outlive a pause hang from it.
    virtual std::shared_ptr<KEntityUpdate> getEntity() = 0;
    // Opens (or answers the open) pop-up of that kind; empty when the tutorial has none.
    virtual std::shared_ptr<KEntityDisplay> showPopUp(const VR50::str& kind) = 0;
    virtual void closePopUp(const VR50::str& kind) = 0;
    // The callback runs when the tutorial enters the state.
    virtual void setStateCallback(const VR50::str& state, std::function<void()> callback) = 0;
    virtual void onEvent(const VR50::str& event) = 0;
    // Starts the tutorial script of the level (levels 1 and 2 have one).
    virtual void runLevelTutorial(int level) = 0;

    // Effects over the level's end. They work on getEntity() alone (KTutorialEffects.cpp), so
    // every tutorial has them; they run on while the stage is paused.
    // A copy of the level clock at the value, the entity's child "clock_outro", placed by
    // "simclock2"; it replaces an earlier copy.
    virtual void showOutroClock(float value);
    // Moves the outro clock from its value to 1.0 in ms, then calls onDone; without an outro
    // clock onDone runs after ms all the same.
    virtual void runOutroClock(std::function<void()> onDone, int ms);
    // The bonus-ready sparkle over the score table's token, for 2500 ms.
    virtual void showBonusReady();
    // The win effect, and the win effect with the expert stars; drawn over everything the
    // entity holds for the rest of its life.
    virtual void showExpertWin();
    virtual void showExpertStars();
    // The background picture of a pop-up this tutorial opened; empty when it has none.
    virtual std::shared_ptr<KGameSprite> getPopUpSprite(const std::shared_ptr<KEntityDisplay>&) {
        return nullptr;
    }
};

// The game main as the stage's intro and tutorial start see it.
class KStageMain {
public:
    virtual ~KStageMain() = default;
    virtual void createSkipButton() = 0;
    // After delay ms, on a one-shot timer of the owner (the tutorial's when empty), the tutorial
    // enters the state.
    virtual void startTutorial(const VR50::str& state, int delay,
                               std::shared_ptr<KEntityUpdate> owner) = 0;
    // Starts the between-levels editor and shop, when there is one.
    virtual void startEditing() = 0;
    // With true: leaves the tutorial state and lets the level clock run.
    virtual void endTutorial(bool finish) = 0;
};

// The flow's per-level state of one stage.
struct KStageFlow {
    // Weak: the tutorial's entity holds the stage, and the game main holds both.
    std::weak_ptr<KStageTutorial> tutorial;
    std::weak_ptr<KStageMain> main;

    // The sound last started by playTimedSound; timed sounds stop when their time is up or the
    // stage goes.
    std::shared_ptr<KGameAssetSound> timedSound;
    // Every timed sound whose time runs, with the number of its plays still running.
    std::map<std::shared_ptr<KGameAssetSound>, int> timedPlays;
    // The venue's ambience loop: kept by the game audio (paused and resumed with the level) and
    // stopped when the stage goes.
    std::shared_ptr<KGameAssetSound> ambience;

    bool nightShown = false;
    bool goalOutroShown = false;
    bool expertOutroShown = false;
    bool haltPending = false;

    std::shared_ptr<KGameTextSprite> haltTimeText;
    std::shared_ptr<KGameTextSprite> totalHaltTimeText;
    float haltTime = 0.0f;
    float totalHaltTime = 0.0f;
    std::shared_ptr<KInterpolator<float>> haltTimeTween;
};
