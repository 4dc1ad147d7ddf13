// The in-level heads-up display: the customers' goal papers (a queue drawn as one rendered image,
// four slots), the upgrade goal papers (six slots), the relax meter with its bonus button, the
// level clock with its start sign, the hidden score and goal texts and the goal bar, and the
// clock and expert hints.
//
// The stage makes one HUD per level before the level data is set up (which may already give it
// the goal), adds it as a child, and calls createElements when play begins. Most of what the HUD
// shows hangs from the stage, not from the HUD; the HUD keeps shared pointers to it. Every
// element is placed by the scene placement record of its name.
//
// Blinkers and the bonus's timer live on the tutorial overlay's entity (KHudTutorial); without a
// tutorial the stage's parent layer stands in for it. Always held by a shared pointer; main
// thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/hud/KHudServices.h"
#include "game/level/KLevelHud.h"

class KAnimSp;
class KGameAnimatedSprite;
class KGameData;
class KGameSprite;
class KGameSpriteReBuild;
class KGameTextSprite;
class KButton;
class KProgressAnim;
class KProgressBar;
class KSimulatorClock;
class KHudStage;
struct sGoalharvest;
namespace VR50 {
class TTexture;
}

// One customer goal paper.
struct sHudGoal {
    std::shared_ptr<sGoalharvest> goal;
    std::shared_ptr<KGameTextSprite> countText;
    std::shared_ptr<KEntityUpdate> paper;
    std::shared_ptr<KAnimSp> face;
};

// One upgrade goal paper.
struct sHudGoalUpgrade {
    std::shared_ptr<KGameTextSprite> countText;
    std::shared_ptr<KGameSprite> paper;
    std::shared_ptr<KHudUpgrade> upgrade;
};

class KHud : public KEntityInput, public KLevelHud {
public:
    static constexpr int kGoalSlots = 4;
    static constexpr int kUpgradeSlots = 6;
    static constexpr int kQueueSpacing = 12;
    // A customer's paper picture is this wide.
    static constexpr int kPaperWidth = 100;
    static constexpr int kQueueWidth = 1024;
    static constexpr int kQueueHeight = 120;
    static constexpr int kQueueTweenMs = 500;
    static constexpr int kSlotTweenMs = 1500;
    static constexpr int kTweenStepMs = 16;
    static constexpr int kDoneAnimMs = 800;
    static constexpr int kPaperLeavesMs = 1500;
    static constexpr int kSlotDepth = 20;
    static constexpr int kRelaxShadeMs = 4000;

    // What the HUD reaches besides the stage; every member may be empty.
    struct Hooks {
        // The tutorial overlay; empty: no blinkers, and the relax bonus has nothing to pay through.
        std::shared_ptr<KHudTutorial> tutorial;
        // Every plant not yet harvested gains hearts (the plant handler's).
        std::function<void(int hearts, bool showBonus)> addHeartsToAllPlants;
    };

    KHud();
    ~KHud() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Builds the elements once; later calls do nothing.
    void createElements();
    // Builds the goal queue's papers and draws its picture ahead of play, a step a call (the
    // stage calls it in the intro card's wait, a frame apart); true while a step is left. The
    // picture's 1,024 x 120 render target, the counts' glyphs and the papers' first draws came
    // in play's first second with the HUD before (10-15 ms of a frame on two cores).
    // createElements shows that picture when the level's goals are still the same, else builds
    // the queue anew (into the target made ahead).
    bool prepareGoalQueue();
    void onUpdate(int dt) override;
    void onNightFall() {}

    // ---- goal papers ----
    void addGoal(const std::shared_ptr<sGoalharvest>& record) override;
    void setGoalCount(const std::shared_ptr<sGoalharvest>& record, int delivered) override;
    void completeGoal(const std::shared_ptr<sGoalharvest>& record) override;
    std::shared_ptr<sHudGoal> findGoal(const std::shared_ptr<sGoalharvest>& record) const;
    // -1 when all four slots are taken.
    int findFreeGoalSlot() override;
    // -1 when the record is in no slot.
    int indexOfGoalRecord(const std::shared_ptr<sGoalharvest>& record) const;
    void showUpgradeGoal(const std::shared_ptr<KHudUpgrade>& upgrade);
    void updateUpgradeGoal(int plantKind);
    // -1 when all six slots are taken.
    int findFreeUpgradeGoalSlot() const;
    std::shared_ptr<sHudGoalUpgrade> findUpgradeGoalByPlant(int plantKind) const;
    // -1 when the record is in no slot.
    int indexOfUpgradeGoal(const std::shared_ptr<sHudGoalUpgrade>& record) const;
    void updateGoalFaces(bool carryTest);

    // ---- relax meter ----
    void updateTokenBar(int venueTokens) override;
    void checkRelaxLevelUp();
    void onTokenButtonClicked();
    void applyRelaxBonus();
    void hideHeartsClock();
    void blinkTokenBar(bool on);
    void blinkTokenBarFull(bool on);
    bool isBonusReady() override { return bonusReady; }
    int getRelaxLevel() override { return relaxLevel; }

    // ---- clock, score, hints ----
    void setScore(int score, bool flag) override;
    void setGoal(int value) override;
    void setExpertGoal(int value) override { expertGoal = value; }
    void enterExpertMode() override;
    void setClockValue(float fractionDone) override;
    std::shared_ptr<KSimulatorClock> getSimulatorClock() const { return clock; }
    // The goal bar (never drawn: the score's share of the goal is read from its frame).
    std::shared_ptr<KProgressAnim> getGoalBar() const { return goalBar; }
    std::shared_ptr<KLevelClockDial> getClockDial() override;
    void blinkClock(bool on, int repeats, bool blinkStartSign, int durationMs) override;
    void blinkExpert(bool on, const VR50::str& image);

private:
    // The plant's colour as the papers tint it: 0 blue, 1 red, 2 green, 3 yellow, else white.
    static VR50::TColorF plantColour(int colourIndex);
    std::shared_ptr<KHud> sharedHud();
    // The tutorial the HUD talks to (the stand-in when none was given).
    std::shared_ptr<KHudTutorial> getTutorial();
    std::shared_ptr<KHudStage> getStage() const;
    std::shared_ptr<KGameData> getGameData() const;
    std::shared_ptr<KEntityUpdate> tutorialEntity();
    std::shared_ptr<sHudGoal> buildGoalPaper(const std::shared_ptr<sGoalharvest>& record);
    std::list<std::shared_ptr<sHudGoal>> buildQueuePapers(
        const std::vector<std::shared_ptr<sGoalharvest>>& goals);
    void buildGoalQueue();
    std::shared_ptr<sHudGoal> takeQueuedGoal();
    // Draws the queue's picture again and shows it on the stage's HUD layer.
    void refreshQueueImage();
    void drawQueueImage(const std::list<std::shared_ptr<sHudGoal>>& queue);
    void showQueueImage();
    void layoutGoalPapers();
    void finishCompletedGoal(const std::shared_ptr<sGoalharvest>& record);
    void armBonus(bool setRelaxLevel);
    void setTokensText(int done, int size);
    int tokenStep() const;
    int tokensForRank(int rank) const;
    int extraTokens() const;
    void blink(const char* name, const std::shared_ptr<KGameSprite>& target, int duration,
               int repeats, std::function<void()> onDone);
    void removeBlinker(const char* name);

    Hooks hooks_;

    int goal = 0;
    int expertGoal = 0;
    int relaxLevel = -1;
    bool elementsCreated = false;
    bool bonusReady = false;
    std::vector<std::shared_ptr<sHudGoal>> goalSlots;
    std::vector<std::shared_ptr<sHudGoalUpgrade>> upgradeGoalSlots;
    std::list<std::shared_ptr<sHudGoal>> goalQueue;
    std::shared_ptr<KGameTextSprite> scoreText;
    std::shared_ptr<KGameTextSprite> goalText;
    std::shared_ptr<KGameTextSprite> stateText;
    std::shared_ptr<KGameTextSprite> tokensText;
    std::shared_ptr<KGameAnimatedSprite> bonusReadyAnim;
    std::shared_ptr<KGameSprite> highlightBar;
    std::shared_ptr<KGameSprite> highlightButton;
    std::shared_ptr<KButton> tokenButton;
    std::shared_ptr<KButton> tokenButtonOff;
    std::shared_ptr<KProgressAnim> goalBar;
    std::shared_ptr<KProgressBar> tokenBar;
    std::shared_ptr<KEntityUpdate> queueTweenLayer;
    std::shared_ptr<KGameSprite> startSign;
    std::shared_ptr<KSimulatorClock> clock;
    std::shared_ptr<KEntityUpdate> paperLayer;
    // The queue's picture, made once and drawn again into the same render targets at each
    // refresh (made anew, two 1,024 x 120 targets came with every customer's arrival).
    std::shared_ptr<KGameSpriteReBuild> queueImage;
    // What prepareGoalQueue built, for createElements: the goals it was built from and their
    // papers (in paperLayer, out of goalQueue until play: nothing else sees them).
    bool queuePrepared = false;
    std::shared_ptr<VR50::TTexture> queueTarget;  // made ahead, until the picture takes it
    std::vector<std::shared_ptr<sGoalharvest>> preparedGoals;
    std::list<std::shared_ptr<sHudGoal>> preparedQueue;
};
