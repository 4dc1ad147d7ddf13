// The level stage: the entity one level of play hangs from. It chooses the level number from the
// script globals, creates the level's map, game data and level schedule as its children, has the
// level loader read the level, and carries the level from the editor view into timed play, with
// the low-time warning and the level-end test in its update step.
//
// A level that fails to load shows the level error and is left: the stage never starts play on
// it, never runs its end test and never records it as won; the game main's failure hook takes
// the player away from it.
//
// The Lua globals "saveGameData", "transitionWin" and "transitionBlockedHard" reach the stage of
// the level being played weakly and are cleared when that stage goes. Always held by a shared
// pointer. Main thread only.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/core/Venues.h"
#include "game/entity/KEntityInput.h"
#include "game/hud/KHudServices.h"
#include "game/level/KLevelStage.h"
#include "game/stage/KStageFlow.h"
#include "game/upgrade/KUpgradeStage.h"

namespace VR50 {
class TTexture;
}

class KGameData;
class KHud;
class KLevelSchedule;
class KLoadGame;
class KMap;
class KDisasterHandler;
class KFengShuiHandler;
class KUpgradesHandler;
struct sLevelEvent;
class KPlantHandler;
class KPlayerHandler;
class KPot;
namespace VR50 {
class TWindow;
}

class KStage : public KHudStage, public KLevelStage, public KUpgradeStage {
public:
    static constexpr int kWarningMs = 10000;
    static constexpr int kWarningDepth = 90000;
    static constexpr int kWarningTextDepth = 91000;
    // The goal queue's image lies under the papers in the goal slots (depth 20).
    static constexpr int kHudLayerDepth = 15;

    // What the stage needs of the game around it; every hook may be empty.
    struct Hooks {
        // A tutorial state other than "IDLE" runs.
        std::function<bool()> tutorialActive;
        // The level could not be loaded; the game main leaves it.
        std::function<void()> levelFailed;
        // The level-end test found the level over; the end flow runs right after.
        std::function<void()> levelEnd;
        // The gardener as the map objects see her; empty: the stage's own gardener.
        std::function<std::shared_ptr<KMapPlayer>()> player;
        // A gameplay event for the tutorial, and the name of its current state.
        std::function<void(const VR50::str&)> tutorialEvent;
        std::function<VR50::str()> tutorialState;
        // The entity leaves the input entities of a tutorial state.
        std::function<void(std::shared_ptr<KEntityInput>, const VR50::str&)> tutorialRemoveInput;
        // The tutorial as the HUD sees it (blinkers, the relax bonus's freeze); empty: the HUD's
        // stand-in.
        std::shared_ptr<KHudTutorial> hudTutorial;
    };

    KStage();
    ~KStage() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Starts the level; with checkOnly only the level choice runs. Always true.
    bool startLevel(bool checkOnly);
    // The developer's level check: chooses the level and loads it as startLevel does, with every
    // value validated, and stops there. False after the level error has been shown. The level
    // does not count as reached ("LatestLevel").
    [[nodiscard]] bool checkLevel();
    // Settles the level number from the script's globals; `reached` also raises "LatestLevel".
    void chooseLevel(bool reached = true);
    // Loads the level; false when it failed (the error has been shown).
    bool loadLevel();
    // Starts timed play after the between-levels editor; does nothing on a failed level.
    void startPlay();
    void setEditView(bool editing);
    // Every harvest goal's plant gets a seed bag on the map when it has none.
    void addMissingSeedBags();
    // Hands the device the pictures the loaded level draws later (the shop's when it opens, the
    // HUD's and the goal papers', the colour-match burst's): large ones now, the others a few per
    // update of the flow's timer owner from the next one on, as the stage itself waits for play
    // (KStagePreload.cpp).
    void queuePreloads(bool shopOpens);

    bool isLevelFailed() const { return levelFailed_; }
    bool isLevelEndShown() const override { return levelEndShown_; }
    bool isLevelWon() const { return levelWon_; }
    bool isPlaying() const { return playing_; }
    void addCustomerServed() override { ++customersServed_; }
    int getCustomersServed() const { return customersServed_; }
    void setClockStarted(bool started) { clockStarted_ = started; }
    int getStarsInFlight() const { return starsInFlight_; }
    void setStarsInFlight(int count) { starsInFlight_ = count; }
    void finishStarFlight() { --starsInFlight_; }

    // Lua globals of the level.
    void saveGameData();
    void transitionWin();
    void transitionBlockedHard();

    // ---- results and the level-exit record (KStageResults.cpp) ----
    // What the results and the developer keys need of handlers that live elsewhere; each may
    // be empty.
    struct LevelServices {
        // The tutorial's data read again (developer key R).
        std::function<void()> reloadTutorial;
    };
    void setLevelServices(LevelServices services) { services_ = std::move(services); }
    using StatePair = std::pair<VR50::str, VR50::str>;
    // The ten pairs of the level-exit record.
    static std::vector<StatePair> buildLevelExitRecord(int level, const VR50::str& computerId,
                                                       int score);
    // A won level's results (score, tokens, harvests, the garden, the shop's purchases, the
    // statistics and the level result) stored in one commit, once; the win dialog stores them
    // with the win. saveGameData stores them too (when not yet stored) and moves the script's
    // level on.
    void storeLevelResults();
    void storeLevelStatistics();
    void writeLevelExitMetrics();
    bool isGameDataSaved() const { return gameDataSaved_; }

    // ---- input record, replay and developer keys (KStageCheats.cpp) ----
    // "user:record<level>.txt".
    static VR50::str getRecordFileName(int level);
    void startRecordOrReplay();
    void showInfoBox(const VR50::str& text, const VR50::str& kind, bool show);
    void showTimeBox();
    // The time box's text: the stage's play time as mm:ss.
    void updateTimeInfo();
    static VR50::str formatPlayTime(int ms);
    std::shared_ptr<KEntityDisplay> getInfoPanel() const { return infoPanel_; }
    bool onKeyDown(char key) override;

    static int getVenueOfLevel(int level) { return VenueOfLevel(level); }
    std::shared_ptr<KMap> getMap() const override { return map_; }
    std::shared_ptr<KGameData> getGameData() const override { return gameData_; }
    std::shared_ptr<KLevelSchedule> getLevelSchedule() const override { return schedule_; }
    std::shared_ptr<KLoadGame> getLevelLoader() const { return levelLoader_; }
    std::shared_ptr<KHud> getHud() const { return hud_; }
    std::shared_ptr<KPlayerHandler> getPlayerHandler() const { return playerHandler_; }
    // The entity whose only child is the image of the queued goal papers.
    std::shared_ptr<KEntityUpdate> getHudLayer() const override { return hudLayer_; }
    void addCompletedGoal() override { ++completedGoals_; }
    int getCompletedGoals() const { return completedGoals_; }
    // Halt seconds earned at a point: after the star's flight time the level data halts (or
    // winds back) its clock for them; the level does not end while a star flies.
    void showTimeBonus(VR50::TVec2 from, float seconds) override;
    float getTimeBonus() const { return timeBonus_; }

    // ---- KLevelStage ----
    int getCurrentLevel() override { return level_; }
    int getCurrentVenue() override { return getVenueOfLevel(level_); }
    std::shared_ptr<KLevelHud> getLevelHud() override;
    // Where the gardener stands, in the stage's coordinates; (0, 0) without her.
    VR50::TVec2 getPlayerPosition() override;
    // The seconds given back, as a rising "+N" over the level clock (KStageBonus.cpp).
    void showBonusTime(float seconds) override;
    void showScorePopUp(int points, VR50::TVec2 position, const VR50::str& text,
                        VR50::TColorF colour, VR50::TColorF outline) override;
    void sendTutorialEvent(const VR50::str& event) override;
    bool isTutorialActive() override;
    std::shared_ptr<KLevelClock> makeLevelClock() override;
    std::shared_ptr<KLevelText> makeText(const VR50::str& text,
                                         const sLevelTextStyle& style) override;
    std::shared_ptr<KMapPlayer> getMapPlayer() override;
    std::shared_ptr<KPlantHandler> getPlantHandler() override { return plantHandler_; }
    std::shared_ptr<KDisasterHandler> getDisasterHandler() const { return disasterHandler_; }
    std::shared_ptr<KUpgradesHandler> getUpgradesHandler() const { return upgradesHandler_; }
    std::shared_ptr<KFengShuiHandler> getFengShuiHandler() const override {
        return fengShuiHandler_;
    }
    void scoreAction(int kind, VR50::TVec2 position, int count, int subtype, const VR50::str& text,
                     VR50::TColorF colour, std::shared_ptr<KPot> pot) override;
    VR50::str getTutorialState() override;
    void removeTutorialInputEntity(std::shared_ptr<KEntityInput> entity,
                                   const VR50::str& state) override;
    // The garden's view of the level data, the HUD goals and the tutorial (KStageGarden.cpp).
    std::shared_ptr<KEntityUpdate> getTutorialEntity() override;
    void addTokens(int count) override;
    std::shared_ptr<sGoalharvest> findPlantGoal(int plantKind) override;
    bool findGoalSlotPosition(const std::shared_ptr<sGoalharvest>& goal,
                              VR50::TVec2* position) override;
    void sendDelivery(int plantKind, int count) override;
    void addDeliveredPlant(int plantKind, int count, bool toGoal) override;
    // The HUD's upgrade goal papers (KStageUpgrades.cpp): when play starts, one for the nearest
    // upgrade goal of each seed bag's plant kind; after a delivery, the next goal of its kind.
    void showUpgradeGoals();
    void showUpgradeGoal(int plantKind);

    // ---- in-level flow ----
    // Pause and sounds (KStageSound.cpp). The run state's entry hooks: paused -> pauseStage.
    void onPause() override { pauseStage(); }
    void onResume() override;
    void pauseStage();
    // The window tree's "pause" button, null when the tree has none.
    static VR50::TWindow* findPauseButton();
    void playTimedSound(const VR50::str& name, bool loop, int ms);
    void forgetTimedSound(const std::shared_ptr<KGameAssetSound>& sound);
    void startVenueSound();
    // Stops the level's own sounds: the timed sound and the venue ambience.
    void stopLevelSound();
    static VR50::str getVenueMusic(int level);
    // Empty for venue 5, which has no ambience.
    static VR50::str getVenueAmbience(int level);
    // Night (KNightView.cpp).
    void showNight() override;
    void advanceClock();
    bool isNightShown() const { return flow_.nightShown; }
    // Score pop-ups and bonus-time stars (KStageBonus.cpp).
    void showScorePopup(int points, VR50::TVec2 position, const VR50::str& text,
                        VR50::TColorF colour, VR50::TColorF outline);
    void releaseHaltTime(VR50::TVec2 position, float extraSeconds);
    void showHaltTimeDisplay();
    void addHaltTime(float seconds) override;
    void setHaltTimeText(float seconds);
    static VR50::TVec2 clampScorePopUp(VR50::TVec2 position);
    // A playing score pop-up (KPopUpScore); the caller adds and places it.
    static std::shared_ptr<KEntityUpdate> makeScorePopUp(int points, const VR50::str& text,
                                                         VR50::TColorF colour,
                                                         VR50::TColorF outline);
    // Action scoring (KStageScore.cpp): chains, colour matches, halt collected for the clock.
    static constexpr int kNoChainAction = 13;
    static constexpr int kMaxChainLength = 15;
    static constexpr int kColourMatchDepth = 90000;
    static constexpr int kColourMatchMs = 3000;
    int getChainLength() const { return chainLength_; }
    int getPointsLost() const { return pointsLost_; }
    int getColourMatches() const { return colourMatches_; }
    int getChainBonus() const { return chainBonus_; }
    int getCheckoutBonus() const { return checkoutBonus_; }
    float getAccumulatedHalt() const { return accumulatedHalt_; }
    bool isHaltPending() const { return flow_.haltPending; }
    // The chain timer: with it on, collected halt goes to the clock delayMs after the first
    // halt of a run at the latest. startLevel sets it from "cutChain" and "timeCutChain".
    void setCutChain(bool on, int delayMs) {
        cutChain_ = on;
        cutChainDelay_ = delayMs;
    }
    // The intro dialog and the hand-over from the shop to play (KIntroDialog.cpp).
    // Both held weakly: the tutorial's entity and the game main hold the stage.
    void setFlowLinks(std::weak_ptr<KStageTutorial> tutorial, std::weak_ptr<KStageMain> main);
    void showIntroDialog();
    void onIntroDone();
    void onUpgradesDone();
    void endTutorial();
    void prepareForPlay();
    static int getIntroPicture(int level);
    // The frame map of the level's intro card picture: one of its own, so that the level's load
    // hands the device that card only (its frame: kIntroCardFrame).
    static VR50::str getIntroCardMap(int level);
    static constexpr const char* kIntroCardFrame = "card";
    static VR50::str getIntroFace(int level);
    // Empty on levels without a disaster label.
    static VR50::str getIntroLabel(int level);
    // The text of a string-table label from the game's table; the label itself in tools (no
    // platform, no strings loaded).
    static VR50::str getLabel(const VR50::str& label);
    const KStageFlow& getFlow() const { return flow_; }

    // ---- level end ----
    // The end test and the result dialogs (KStageEnd.cpp). The test runs on every update until
    // the end flow has taken the level (a dialog or a hard-mode message is under way); after
    // that the level's end steps never run again.
    void checkLevelEnd();
    void endLevel();
    void showLoseDialog();
    void showWinDialog();
    // The score a won level stores: the run time left, the colour matches, chains, checkouts and
    // customers, each weighed by its global value and truncated, plus the base score; level 1 is
    // held to 3000..4000 and level 2 to 4000..4800.
    static int computeFinalScore(int level, int runTimeLeftMs, int colourMatches, int chainBonus,
                                 int checkoutBonus, int customersServed, int baseScore);
    int getFinalScore() const;
    // At a venue's last level: unlocks its hard mode or tells it is blocked, then the win
    // transition (KStageUnlock.cpp). A message waiting for the player is queued once.
    void checkHardModeUnlock();
    bool isHardModeBlocked() const { return hardModeBlocked_; }
    // The score table of the result dialogs and its counting (KStageScoreScreen.cpp).
    void buildScoreScreen(std::shared_ptr<KEntityDisplay> parent, const VR50::str& prefix,
                          bool won);
    void countRemainingTime(std::shared_ptr<KEntityDisplay> parent, const VR50::str& mode);
    void countScoreTotals(bool won);
    void showTokenResult();
    // The goal or expert label's flight before the counting (KStageOutro.cpp).
    void playOutro(std::shared_ptr<KEntityDisplay> popup, bool expert);
    bool isGoalOutroShown() const { return flow_.goalOutroShown; }
    bool isExpertOutroShown() const { return flow_.expertOutroShown; }

    // ---- entity ----
    void onUpdate(int dt) override;
    bool onMouseDown(int, int) override { return false; }
    bool onMouseMove(int, int) override { return false; }

    // The level-end test: clock not paused, no star in flight, and no harvest goal open or the
    // clock run out with no plant on its way to a goal.
    bool isLevelOver() const;
    // The low-time warning for the remaining milliseconds.
    void updateTimeWarning(int remainingMs);

private:
    // Hands the device queued pictures for up to 2 ms of an update; one that took over 1 ms (a
    // large one: its storage faulted in, about 10 ms on two cores) ends the update's share.
    void preloadStep();
    void cancelPreloads();
    // A venue's last message waits for the player: play stops until its transition.
    void holdForMessage();
    // startLevel's halves: the map, handlers, HUD and level data, then the run's state and
    // the level-failed hook.
    void buildLevel();
    bool finishStart();
    std::shared_ptr<KStage> sharedStage();
    void registerScriptGlobals();
    // Arms the intro dialog and the tutorial's flow state (KIntroDialog.cpp).
    void armLevelOpening();
    // The tutorial entity, or the stage itself without one.
    std::shared_ptr<KEntityUpdate> flowTimerOwner();
    // The tutorial, or without one a stand-in whose effects work on flowTimerOwner().
    std::shared_ptr<KStageTutorial> effectsTutorial();
    // The level end's pieces (KStageEnd.cpp): the shadow under a result dialog (the intro's
    // too), the veil over the stage and the dialog's slide from the left.
    void putDialogShadow();
    void removeDialogShadow();
    void putDialogOverlay();
    void slideInDialog(const std::shared_ptr<KEntityDisplay>& popUp);
    // Halt seconds of a chain step: by the pot's size, or the middle size without a pot.
    static float chainingHalt(const std::shared_ptr<KPot>& pot);
    void showColourMatch(const std::shared_ptr<KPot>& pot, VR50::TColorF colour);
    void showWasted(VR50::TVec2 position);
    // The level's timed events (KStageEvents.cpp): the disaster handler made beside the plant
    // handler, the schedule handed to them when play starts, and both stopped at the level's end.
    void attachDisasterHandler();
    // The upgrades and feng-shui handlers of the level (KStageUpgrades.cpp): made before the
    // level file fills them; once it has, the active upgrades and the starting money apply.
    void attachUpgradeHandlers();
    void applyUpgradesAndMoney();
    void scheduleDisaster(const sLevelEvent& event);
    void scheduleLevelEvents();
    void endLevelEvents();

    Hooks hooks_;
    std::shared_ptr<KMap> map_;
    std::shared_ptr<KPlayerHandler> playerHandler_;
    std::shared_ptr<KGameData> gameData_;
    std::shared_ptr<KLevelSchedule> schedule_;
    std::shared_ptr<KPlantHandler> plantHandler_;
    std::shared_ptr<KDisasterHandler> disasterHandler_;
    std::shared_ptr<KUpgradesHandler> upgradesHandler_;
    std::shared_ptr<KFengShuiHandler> fengShuiHandler_;
    bool eventsScheduled_ = false;
    bool levelEndShown_ = false;
    bool levelWon_ = false;
    bool levelFailed_ = false;
    bool playing_ = false;
    std::deque<std::shared_ptr<VR50::TTexture>> preloads_;
    std::chrono::steady_clock::time_point lastPreloadStep_;
    bool clockStarted_ = false;
    bool hardModeBlocked_ = false;
    bool cutChain_ = false;
    bool gameDataSaved_ = false;
    bool levelAdvanced_ = false;  // saveGameData has moved "gCurrentLevel" on
    // The end flow has taken the level; a hard-mode message waits for the player.
    bool levelEndTaken_ = false;
    bool hardModeMessageQueued_ = false;
    int level_ = 0;
    int lastRequestSubtype_ = 0;
    int chainLength_ = 0;
    int lastActionCode_ = kNoChainAction;
    int pointsLost_ = 0;
    int colourMatches_ = 0;
    int chainBonus_ = 0;
    int checkoutBonus_ = 0;
    int customersServed_ = 0;
    int cutChainDelay_ = 0;
    int starsInFlight_ = 0;
    float accumulatedHalt_ = 0.0f;
    std::shared_ptr<KLoadGame> levelLoader_;
    std::shared_ptr<KHud> hud_;
    std::shared_ptr<KEntityUpdate> hudLayer_;
    int completedGoals_ = 0;
    float timeBonus_ = 0.0f;
    KStageFlow flow_;
    LevelServices services_;
    std::shared_ptr<KEntityDisplay> infoPanel_;

    // The score table's values that its counting changes; scoreText stays empty on a lost level.
    std::shared_ptr<KGameTextSprite> scoreText;
    std::shared_ptr<KGameTextSprite> timeLeftText;
    std::shared_ptr<KGameTextSprite> chainText;
    std::shared_ptr<KGameTextSprite> colourMatchText;
    std::shared_ptr<KGameTextSprite> tokensText;
};
