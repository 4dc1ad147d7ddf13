/*
 * Takes a level from its choice to its end. The Lua globals give the level number, buildLevel
 * makes the map, handlers, HUD and game data and then reads the level file, and finishStart clears
 * the per-level counters and binds the script functions. startPlay is a separate, later step: it
 * leaves the edit view and sets playing_, and from then on onUpdate tests for the level's end and
 * shows the time warning. A failed load does not stop the build; it is kept in levelFailed_, which
 * startPlay and onUpdate both check.
 */
#include "game/stage/KStage.h"

#include <algorithm>
#include <utility>

#include <lua.hpp>

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameWiring.h"
#include "game/core/Milliseconds.h"
#include "game/core/ScriptBinding.h"
#include "game/core/WeakBind.h"
#include "game/entity/KGameState.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlantHandler.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/sGoalharvest.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KLoadGame.h"
#include "platform/app/GameState.h"
#include "platform/render/Renderer.h"

using VR50::str;
using VR50::TVec2;

namespace {

// The destructor clears exactly these names, so a function bound in registerScriptGlobals must be
// listed here too, or its global would outlive the stage.
const char* const kScriptGlobals[] = {"saveGameData", "transitionWin", "transitionBlockedHard"};

// Textures the level's load finds unused for this long belong to the screens before it.
constexpr unsigned kIdleTexturesAtLoadMs = 1000;

// The stage whose Lua globals are registered; only that stage clears them when it goes.
const KStage* gRegisteredStage = nullptr;

// A missing state, an unset global and a non-numeric value all read as 0, so callers cannot tell
// them apart. The pop keeps the Lua stack balanced on either path.
double readGlobal(lua_State* state, const char* name) {
    if (state == nullptr) return 0.0;
    lua_getglobal(state, name);
    const double value = lua_isnumber(state, -1) ? lua_tonumber(state, -1) : 0.0;
    lua_pop(state, 1);
    return value;
}

void writeGlobal(lua_State* state, const char* name, double value) {
    if (state == nullptr) return;
    lua_pushnumber(state, value);
    lua_setglobal(state, name);
}

// The level clock: a countdown advanced by its own ticks while it runs (run state 0).
class KStageClock : public KLevelClock {
public:
    // Starts in state 2, not running, so no ticks count until restart sets state 0.
    KStageClock() { getGameState()->setState(2); }
    void restart(int durationMs, std::function<void()> onDone) override {
        elapsed_ = 0;
        duration_ = durationMs;
        onDone_ = std::move(onDone);
        getGameState()->setState(0);
    }
    // A negative dt winds the clock back, but not below zero elapsed. A negative duration never
    // expires, while a duration of 0 expires on the next call.
    void advance(int dt) override {
        elapsed_ = std::max(0, elapsed_ + dt);
        if (duration_ >= 0 && elapsed_ >= duration_) {
            // Clamped so that the remaining time ends at exactly 0: with a duration of 60000,
            // 59990 elapsed and a tick of 16, the sum 60006 becomes 60000.
            elapsed_ = duration_;
            getGameState()->setState(2);
            // The callback is taken out and the state set to 2 before it is called, because it may
            // restart this clock. Done afterwards, those steps would stop the new countdown or
            // lose its callback.
            if (std::function<void()> done = std::move(onDone_)) done();
        }
    }
    void onUpdate(int dt) override { advance(dt); }
    int getDuration() const override { return duration_; }
    // Gives -1 before the first restart, as the duration is then -1 with nothing elapsed.
    int getRemaining() const override { return duration_ - elapsed_; }
    float getFractionDone() const override {
        // An unset or zero duration counts as finished, which also keeps the division below from
        // dividing by zero. Otherwise 15000 elapsed of 60000 gives 0.25.
        if (duration_ <= 0 || getRemaining() < 1) return 1.0f;
        return float(elapsed_) / float(duration_);
    }

private:
    int elapsed_ = 0;
    int duration_ = -1;
    std::function<void()> onDone_;
};

// Lets the level data change a text through KLevelText while the stage's sprite does the drawing.
// The sprite is shared with whoever takes the entity.
class KStageText : public KLevelText {
public:
    explicit KStageText(std::shared_ptr<KGameTextSprite> sprite) : sprite_(std::move(sprite)) {}
    void setText(const str& text) override {
        if (sprite_) sprite_->setText(text);
    }
    std::shared_ptr<KEntityDisplay> getEntity() override { return sprite_; }

private:
    std::shared_ptr<KGameTextSprite> sprite_;
};

}  // namespace

KStage::KStage() = default;

KStage::~KStage() {
    cancelPreloads();
    writeLevelExitMetrics();
    // A bonus still armed when the level goes is carried into the next level.
    if (hud_ && hud_->isBonusReady() && !levelFailed_) {
        KGameGlobal::setUserInt("last_level_full_tokenbar", 1);
    }
    stopLevelSound();
    // If a newer stage has registered its own functions before this one goes, clearing here would
    // wipe the newer stage's globals, hence the test.
    if (gRegisteredStage == this) {
        if (lua_State* state = game::GameScriptState()) {
            for (const char* name : kScriptGlobals) {
                lua_pushnil(state);
                lua_setglobal(state, name);
            }
        }
        gRegisteredStage = nullptr;
    }
}

// shared_from_this works only while a shared_ptr owns the stage, so this must not be called from
// the constructor or the destructor.
std::shared_ptr<KStage> KStage::sharedStage() {
    return std::dynamic_pointer_cast<KStage>(shared_from_this());
}

// A retry replaces the current level and is used up by the read. With gGoRetry 1, gLevelRetry 7
// and gCurrentLevel 8, level 7 is chosen, both level globals become 7 and the flag returns to 0.
// Without a script state the level is 0.
void KStage::chooseLevel(bool reached) {
    lua_State* state = game::GameScriptState();
    if (readGlobal(state, "gGoRetry") == 1.0) {
        level_ = int(readGlobal(state, "gLevelRetry"));
        writeGlobal(state, "gCurrentLevel", level_);
    } else {
        level_ = int(readGlobal(state, "gCurrentLevel"));
    }
    writeGlobal(state, "gLevelRetry", level_);
    writeGlobal(state, "gGoRetry", 0);
    // The game-state hub exists once the platform does; without it there is nothing to record.
    VR50::TGameState* gameState = VR50::TGameState::Instance();
    // The record only rises: replaying level 3 when LatestLevel is 8 leaves 8.
    if (reached && gameState && gameState->GetState("LatestLevel").ToInt(0) < level_) {
        gameState->SetStateInt("LatestLevel", level_);
    }
}

// With checkOnly the level is still chosen, so the globals and LatestLevel may change, but nothing
// is built. The answer is true even if the level file fails to load; that failure is told through
// levelFailed_ and the levelFailed hook.
bool KStage::startLevel(bool checkOnly) {
    chooseLevel();
    if (checkOnly) return true;
    startRecordOrReplay();
    buildLevel();
    return finishStart();
}

// The order matters: the player handler is set up with the map, the HUD hooks bind to the plant
// handler, and the level file is read last, when the objects it fills exist.
void KStage::buildLevel() {
    const std::shared_ptr<KStage> self = sharedStage();
    map_ = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
    addChild(map_, 0);
    map_->createLoaderMapObjects();
    if (playerHandler_) removeChild(playerHandler_);
    playerHandler_ = std::make_shared<KPlayerHandler>();
    addChild(playerHandler_, 0);
    playerHandler_->setUp(self, map_);
    // The HUD comes before the level data, whose set-up already hands it the goals.
    if (hud_) removeChild(hud_);
    hud_ = std::make_shared<KHud>();
    addChild(hud_, 0);
    hud_->applySpec("loc_hud");
    if (hudLayer_) removeChild(hudLayer_);
    hudLayer_ = std::make_shared<KEntityUpdate>();
    addChildNamed(hudLayer_, "hud_layer", kHudLayerDepth);
    completedGoals_ = 0;
    timeBonus_ = 0.0f;
    // The plant handler exists before the level file fills its definitions.
    plantHandler_ = std::make_shared<KPlantHandler>();
    addChild(plantHandler_, 0);
    plantHandler_->attachToStage();
    KHud::Hooks hudHooks;
    hudHooks.addHeartsToAllPlants = weakBind(plantHandler_, &KPlantHandler::addHeartsToAllPlants);
    // The hook is read at this moment, so hooks_.hudTutorial has to be set before the level is
    // built.
    hudHooks.tutorial = hooks_.hudTutorial;
    hud_->setHooks(hudHooks);
    attachDisasterHandler();
    schedule_ = std::make_shared<KLevelSchedule>();
    gameData_ = std::make_shared<KGameData>();
    addChild(gameData_, 0);
    gameData_->setupLevel();
    attachUpgradeHandlers();
    levelFailed_ = !loadLevel();
    // Upgrades and money are applied only to a level that was read completely.
    if (!levelFailed_) applyUpgradesAndMoney();
}

// Builds the level in full to learn whether its file loads, but starts no recording or replay,
// binds no script functions and calls no failure hook. Passing false keeps LatestLevel as it was;
// the level globals are still written.
bool KStage::checkLevel() {
    chooseLevel(false);
    buildLevel();
    return !levelFailed_;
}

// Clears what the last level may have left in the counters and flags, for a failed level as well,
// so the failure hook runs on a stage already reset.
bool KStage::finishStart() {
    const std::shared_ptr<KStage> self = sharedStage();

    lastActionCode_ = kNoChainAction;
    lastRequestSubtype_ = 0;
    chainLength_ = 0;
    colourMatches_ = 0;
    chainBonus_ = 0;
    checkoutBonus_ = 0;
    armLevelOpening();
    levelEndShown_ = false;
    levelEndTaken_ = false;
    hardModeMessageQueued_ = false;
    hardModeBlocked_ = false;
    if (VR50::TGameState* gameState = VR50::TGameState::Instance()) {
        gameState->SetStateInt("ColorBonus", 0);
        gameState->SetStateInt("ChainBonus", 0);
        gameState->SetStateInt("PointsLost", 0);
        gameState->SetState("LevelTime", "restart");
    }
    pointsLost_ = 0;
    levelWon_ = false;
    customersServed_ = 0;
    accumulatedHalt_ = 0.0f;
    starsInFlight_ = 0;
    setCutChain(KGameGlobal::getInt("cutChain", 0) == 1,
                DelayMs(KGameGlobal::getInt("timeCutChain", 0)));
    gameDataSaved_ = false;
    registerScriptGlobals();
    clockStarted_ = false;
    playing_ = false;
    // Kept as a member, unlike the loader in loadLevel, which lives only for that one call.
    levelLoader_ = std::make_shared<KLoadGame>(self);

    if (levelFailed_) {
        if (hooks_.levelFailed) {
            hooks_.levelFailed();
        } else {
            KGameWiring::missing("KStage::levelFailed");
        }
    }
    return true;
}

void KStage::registerScriptGlobals() {
    const std::shared_ptr<KStage> self = sharedStage();
    game::BindGameGlobal("saveGameData", self, &KStage::saveGameData);
    game::BindGameGlobal("transitionWin", self, &KStage::transitionWin);
    game::BindGameGlobal("transitionBlockedHard", self, &KStage::transitionBlockedHard);
    gRegisteredStage = this;
}

bool KStage::loadLevel() {
    // The menus' and the map's large pictures leave the device before the level's come (after
    // the loading dialog's seconds nothing drew them): the level's start is the session's
    // memory peak.
    if (VR50::TRenderer* renderer = VR50::TRenderer::Existing()) {
        renderer->ReleaseIdleTextures(kIdleTexturesAtLoadMs);
    }
    const bool loaded = std::make_shared<KLoadGame>(sharedStage())->load(level_);
    if (!loaded) {
        VR50::LogWarning("Level %d did not load; it is left unplayed", level_);
        return false;
    }
    // Reached only after a successful load, since the goals and the map both come from the level
    // file.
    addMissingSeedBags();
    // The loaded level opens in the edit view; startPlay makes the matching call that ends it.
    setEditView(true);
    map_->rebuildScenery();
    return true;
}

// Gives the plant kind of each active or pending goal a seed bag if the map holds none, so that
// the goal can be grown. The goals are gathered in a local vector, so the game data's own lists
// stay unchanged.
void KStage::addMissingSeedBags() {
    if (!gameData_ || !map_ || !map_->getLoaderMapObjects()) return;
    std::vector<std::shared_ptr<sGoalharvest>> goals = gameData_->getActiveGoals();
    for (const auto& goal : gameData_->getPendingGoals()) goals.push_back(goal);
    int made = 0;
    for (const auto& goal : goals) {
        const int plant = goal->plantKind;
        if (!map_->getObjects(1, plant).empty()) continue;
        // The counter keeps the names apart: the first bag made in venue 2 is "bagSeeds0_2", the
        // next "bagSeeds1_2". It advances even when no bag comes back.
        const std::shared_ptr<KMapObject> bag = map_->getLoaderMapObjects()->createBagSeeds(
            TVec2(0, 0), str::Format("bagSeeds%d_%d", made, getCurrentVenue()), 0, plant);
        if (bag) bag->setAllLevels(false);
        ++made;
    }
}

// Hides the gardener and the listed tools while editing and shows them again for play. Calls must
// alternate between true and false, because the move in venue 1 is relative to the current
// position.
void KStage::setEditView(bool editing) {
    if (std::shared_ptr<KMapPlayer> player = getMapPlayer()) {
        if (auto entity = std::dynamic_pointer_cast<KEntityDisplay>(player)) {
            entity->setVisible(!editing);
        }
    }
    if (!map_) return;
    for (int type : {25, 3, 5, 6, 8, 9, 14, 15, 11}) {
        if (const std::shared_ptr<KMapObject> tool = map_->findObject(type, -1)) {
            tool->setVisible(!editing);
        }
    }
    if (getCurrentVenue() == 1) {
        if (const std::shared_ptr<KMapObject> antiPest = map_->findObject(32, -1)) {
            // The two steps cancel out: an object at (200, 100) stands at (250, 118) in the edit
            // view and returns to (200, 100) for play. Two calls with the same value would shift
            // it twice.
            const TVec2 step = editing ? TVec2(50, 18) : TVec2(-50, -18);
            antiPest->setPosition(antiPest->getPosition() + step);
        }
    }
}

// Does nothing for a level that failed to load or was never built, so playing_ stays unset and
// onUpdate cannot end it.
void KStage::startPlay() {
    if (levelFailed_ || !map_) return;
    // The editor's placement views leave their own grid behind; play walks on the level's.
    map_->rebuildObstacles();
    map_->rebuildScenery();
    setEditView(false);
    // Comes after setEditView, which in venue 1 moves an object back to its place for play.
    map_->assignStandLocations();
    if (VR50::TGameState* gameState = VR50::TGameState::Instance()) {
        gameState->SetStateInt("GameplayTime", 1);
        gameState->SetState("LevelTime", "restart");
        gameState->SetStateInt("LevelTime", 1);
    }
    playing_ = true;
    scheduleLevelEvents();
    if (hud_) hud_->createElements();
    showUpgradeGoals();
    startVenueSound();
}

std::shared_ptr<KLevelHud> KStage::getLevelHud() {
    return hud_;
}

// Adds to the level's running total, which buildLevel sets back to 0, and releases the same
// seconds from the given position.
void KStage::showTimeBonus(TVec2 from, float seconds) {
    timeBonus_ += seconds;
    releaseHaltTime(from, seconds);
}

void KStage::showScorePopUp(int points, TVec2 position, const str& text, VR50::TColorF colour,
                            VR50::TColorF outline) {
    showScorePopup(points, position, text, colour, outline);
}

// Without the hook the answer is false, after the gap is reported, so the game goes on as if no
// tutorial ran.
bool KStage::isTutorialActive() {
    if (!hooks_.tutorialActive) KGameWiring::missing("KStage::tutorialActive");
    return hooks_.tutorialActive && hooks_.tutorialActive();
}

std::shared_ptr<KLevelClock> KStage::makeLevelClock() {
    return std::make_shared<KStageClock>();
}

std::shared_ptr<KLevelText> KStage::makeText(const str& text, const sLevelTextStyle& style) {
    // The style's box values are cut to whole numbers, so 10.9 becomes 10.
    const VR50::TRect box(int(style.box[0]), int(style.box[1]), int(style.box[2]),
                          int(style.box[3]));
    auto sprite = CreateTextSprite(text, style.font, style.size, box, style.flags, style.colour,
                                   style.outline, style.outlineWidth, style.outlineColour);
    // Answers null rather than wrapping a missing sprite, so callers have to test the result.
    if (!sprite) return nullptr;
    return std::make_shared<KStageText>(std::move(sprite));
}

void KStage::sendTutorialEvent(const VR50::str& event) {
    if (hooks_.tutorialEvent) {
        hooks_.tutorialEvent(event);
    } else {
        KGameWiring::missing("KStage::tutorialEvent");
    }
}

VR50::str KStage::getTutorialState() {
    if (!hooks_.tutorialState) KGameWiring::missing("KStage::tutorialState");
    return hooks_.tutorialState ? hooks_.tutorialState() : VR50::str();
}

// Unlike the other tutorial calls, a missing hook is passed over without a report.
void KStage::removeTutorialInputEntity(std::shared_ptr<KEntityInput> entity,
                                       const VR50::str& state) {
    if (hooks_.tutorialRemoveInput) hooks_.tutorialRemoveInput(std::move(entity), state);
}

TVec2 KStage::getPlayerPosition() {
    const auto gardener = std::dynamic_pointer_cast<KEntityDisplay>(getMapPlayer());
    if (!gardener) return TVec2();
    // Subtracting the stage's world position gives a place relative to the stage: a gardener at
    // (500, 300) with the stage at (100, 0) gives (400, 300).
    return gardener->getWorldPosition() - getWorldPosition();
}

// A hook, when set, decides alone: if it answers null, the player handler is not asked.
std::shared_ptr<KMapPlayer> KStage::getMapPlayer() {
    if (hooks_.player) return hooks_.player();
    return playerHandler_ ? playerHandler_->getPlayer() : nullptr;
}

// With no harvest goals left the level ends at once, whatever time remains; otherwise it needs the
// time to be up. A paused clock or stars still in flight hold back both endings.
bool KStage::isLevelOver() const {
    if (!gameData_ || gameData_->isClockPaused() || starsInFlight_ > 0) return false;
    if (!gameData_->hasHarvestGoals()) return true;
    // A plant handed to the basket with time left counts for its customer: when the clock runs
    // out while its stars fly to the goal paper, the level waits for it, as the goal may be its.
    return gameData_->isTimeUp() && !gameData_->hasDeliveriesOnTheWay();
}

void KStage::onUpdate(int dt) {
    KEntityInput::onUpdate(dt);
    updateTimeInfo();
    // A failed level never plays; before play starts nothing ends.
    if (levelFailed_ || !playing_ || !gameData_) return;
    checkLevelEnd();
    updateTimeWarning(gameData_->getTimeLeft());
}

void KStage::updateTimeWarning(int remainingMs) {
    // On level 1 the warning waits until the tutorial is over and the clock has started. Other
    // levels have no such condition.
    const bool allowed = level_ != 1 || (!isTutorialActive() && clockStarted_);
    if (!allowed) return;
    if (remainingMs > 0 && remainingMs <= kWarningMs) {
        // This runs on each update, so the named child serves as the mark that the panel is
        // already up; without the test, panels and sounds would pile up.
        if (!findChild("backtimewarning", -1)) {
            if (std::shared_ptr<KGameSprite> back = CreateSpriteFromAsset("events/popup")) {
                addChildNamed(back, "backtimewarning", kWarningDepth);
                back->applySpec("backtimewarning");
                // Heard once as the panel appears, so a player busy in the garden notices it.
                (void)PlaySoundAsset("audio/sfx/sfx_time_warning", false);
            }
        }
        // Whole seconds, rounded down: 9999 ms shows 9, and the last 999 ms show 0.
        const str text = str::Format("Running out of time: %d Seconds Left!", remainingMs / 1000);
        if (auto shown = std::dynamic_pointer_cast<KGameTextSprite>(findChild("runningtime", -1))) {
            shown->setText(text);
        } else if (auto made = CreateTextSprite(text, "", 22, VR50::TRect(0, 0, 350, 100), 0,
                                                VR50::TColorF(1, 0, 0, 1), true, 1,
                                                VR50::TColorF(1, 1, 1, 1))) {
            addChildNamed(made, "runningtime", kWarningTextDepth);
            made->applySpec("runningtime");
        }
    } else if (remainingMs <= 0) {
        // Both children go by name once the time reaches zero.
        removeChildByName("runningtime");
        removeChildByName("backtimewarning");
    }
}
