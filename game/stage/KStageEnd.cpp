// The level end: the test that finds the level over, and the lose and win dialogs with the final
// score and the values the venue map and the next levels read from the player profile.
#include <algorithm>

#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameWiring.h"
#include "game/core/SceneLoader.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/app/GameState.h"
#include "platform/window/Window.h"

using VR50::str;
using VR50::TVec2;

namespace {

const char* const kShadowName = "dialogshadow";
const char* const kOverlayName = "dialogoverlay";
const char* const kScreenRecord = "win_screen_loc";
const char* const kOtherScreensMusic = "audio/music/otherscreens";
constexpr int kOverlayDepth = 200;
constexpr float kOverlayAlpha = 0.5f;
constexpr unsigned int kEndSlideMs = 500;
// Both start points have a negative x at mid-height, left of the 1024 by 768 area that the overlay
// covers, so the board comes in from the side.
const TVec2 kEndSlideFrom(-512.0f, 384.0f);
const TVec2 kWinStart(-1000.0f, 384.0f);
const TVec2 kLoseBackground(100.0f, 0.0f);
const TVec2 kWinBackground(200.0f, 0.0f);
const VR50::TRect kWinSource(0, 0, 500, 750);
constexpr int kCountDelayMs = 3300;
constexpr int kLastLevel = 50;

// Without a game state object the value is dropped, so the level end runs the same with nobody
// listening.
void WriteState(const char* key, int value) {
    if (VR50::TGameState* hub = VR50::TGameState::Instance()) hub->SetStateInt(key, value);
}

// The results' message style: dark bark on a cream outline.
std::shared_ptr<KGameTextSprite> MakeMessage(const str& key, int size) {
    return CreateTextSprite(KStage::getLabel(key), "fonts/highlander.mvec", size,
                            VR50::TRect(0, 0, 300, 150), 0,
                            VR50::TColorF(0.14902f, 0.0392157f, 0.0392157f, 1), true, 2,
                            VR50::TColorF(0.992157f, 0.976471f, 0.894118f, 1));
}

// A picture or text of the dialog, placed by its record.
void AddPlaced(const std::shared_ptr<KEntityDisplay>& popUp,
               const std::shared_ptr<KGameSprite>& sprite, const char* record) {
    // Tolerates an empty pop-up or sprite, so the dialogs can go on adding pictures when the
    // tutorial gave no pop-up. The sprite becomes a child before its record is applied.
    if (!popUp || !sprite) return;
    popUp->addChild(sprite, 0);
    sprite->applySpec(record);
}

// The pop-up itself keeps its name: only its position comes from the record.
void PlaceByRecord(const std::shared_ptr<KEntityDisplay>& entity, const char* record) {
    // Without a placement record the entity stays where it is.
    if (entity && SceneLoader::getInstance()->hasPlacement(record)) {
        entity->placeAt(GetSpecPosition(record));
    }
}

// The window tree's "pause" button stands over the result boards, and a level that has ended
// has nothing to pause: it goes while a result dialog is up (the next screen brings its own).
void HidePauseButton() {
    // Disabled as well as hidden, so the button can't take input while it is out of sight.
    if (VR50::TWindow* pause = KStage::findPauseButton()) {
        pause->SetEnabled(false);
        pause->SetVisible(false);
    }
}

// Cuts toward zero and doesn't round: 99.9 becomes 99.
int Truncated(float value) {
    return static_cast<int>(value);
}

// Builds the numbered profile keys: "win_level" with 7 gives "win_level7". Saved values are found
// by these exact names, so a changed prefix loses them.
str Keyed(const char* key, int number) {
    return str::Format("%s%d", key, number);
}

}  // namespace

// Ends the level once the test finds it over. The two flags come first, so a level whose end is
// already taken or shown doesn't run the hook again. The hook runs before endLevel, because
// endLevel may open a dialog.
void KStage::checkLevelEnd() {
    if (levelEndTaken_ || levelEndShown_ || !isLevelOver()) return;
    if (hooks_.levelEnd) {
        hooks_.levelEnd();
    } else {
        KGameWiring::missing("KStage::levelEnd");
    }
    endLevel();
}

void KStage::endLevel() {
    WriteState("GameplayTime", 0);
    WriteState("LevelTime", 0);
    if (hud_) hud_->blinkTokenBarFull(false);
    // With levelWon_ set, only the two times are cleared and the token bar stops blinking; no
    // dialog is opened from here.
    if (levelWon_) return;
    // From here the dialogs or the hard-mode message own the level: the test stops, so the lose
    // steps and the message run once.
    levelEndTaken_ = true;
    // A level without harvest goals goes on to the hard-mode check; one with goals that gets here
    // without levelWon_ is lost. Missing game data also leads to the lose dialog.
    if (gameData_ && !gameData_->hasHarvestGoals()) {
        checkHardModeUnlock();
    } else {
        showLoseDialog();
    }
}

void KStage::putDialogShadow() {
    // Removing first keeps a single shadow, however many times this is called.
    removeDialogShadow();
    if (std::shared_ptr<KGameSprite> shadow = CreateDialogShadow()) {
        addChildNamed(shadow, kShadowName, 0);
    }
}

void KStage::removeDialogShadow() {
    removeChildByName(kShadowName);
}

// Stretches the black picture to 1024 by 768 around the centre point (512, 384) at half opacity.
// Its depth of 200 sets it apart from the shadow, which is added at 0.
void KStage::putDialogOverlay() {
    if (std::shared_ptr<KGameSprite> overlay = CreateSpriteFromAsset("mapitems/black")) {
        overlay->getDrawSpec().transform.Scale(1024.0f, 768.0f);
        overlay->setAlpha(kOverlayAlpha);
        overlay->setPositionXY(512, 384);
        addChildNamed(overlay, kOverlayName, kOverlayDepth);
    }
}

void KStage::slideInDialog(const std::shared_ptr<KEntityDisplay>& popUp) {
    if (!popUp) return;
    // The target is read once and copied into the tween, so records reloaded during the slide
    // don't change its course. The pop-up is bound weakly, so the tween doesn't keep a closed
    // dialog alive.
    const TVec2 to = GetSpecPosition(kScreenRecord);
    auto slide = std::make_shared<KInterpolator<TVec2>>(
        kEndSlideMs, 0, [to](float t) { return EaseInOutQuadVec2(kEndSlideFrom, to, t); },
        weakBind(popUp, &KEntityDisplay::placeAt), nullptr);
    flowTimerOwner()->addChild(slide, 0);
}

void KStage::showLoseDialog() {
    if (hud_) hud_->blinkTokenBarFull(false);
    WriteState("GameplayTime", 0);
    WriteState("LevelTime", 0);
    WriteState("EndState", 2);
    // The flag is shared with showWinDialog: whichever dialog comes first keeps the level, and a
    // second call stops here before it stacks sprites, sounds or timers.
    if (levelEndShown_) return;
    levelEndShown_ = true;
    levelEndTaken_ = true;
    endLevelEvents();

    putDialogShadow();
    HidePauseButton();
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    const std::shared_ptr<KEntityDisplay> popUp = tutorial ? tutorial->showPopUp("LOSE") : nullptr;
    if (!popUp)
        VR50::LogWarning("The tutorial has no \"LOSE\" pop-up; level %d ends without it", level_);
    if (popUp) {
        if (std::shared_ptr<KGameSprite> background = tutorial->getPopUpSprite(popUp)) {
            background->setPosition(kLoseBackground);
        }
    }
    // After the pop-up: a dialog that holds the level stops the level's sounds as it opens, and
    // the lose jingle must not go with them.
    (void)PlaySoundAsset("audio/sfx/ui_transition_lose", false);
    AddPlaced(popUp, CreateSpriteFromAsset("backgrounds/maren/lose"), "lose_maren");
    slideInDialog(popUp);
    AddPlaced(popUp, MakeMessage("message_lose", 18), "message_lose_loc");
    AddPlaced(popUp, CreateSpriteFromAsset("misc/tryagain"), "tryagain");
    KGameAudio::getInstance()->setBackgroundMusic(kOtherScreensMusic);
    PlaceByRecord(popUp, kScreenRecord);
    putDialogOverlay();
    (void)PlaySoundAsset("audio/sfx/ui_dialog_lose", false);
    // Without a pop-up the shadow, overlay, music and sounds still mark the end; only the score
    // board and its count need one.
    if (!popUp) return;
    buildScoreScreen(popUp, "lose", false);
    // The count starts 3300 ms later, when the stage or the dialog may be gone. Weak pointers let
    // the timer find that out and do nothing.
    const std::weak_ptr<KStage> weakStage = sharedStage();
    const std::weak_ptr<KEntityDisplay> weakPopUp = popUp;
    flowTimerOwner()->addMessage(
        [weakStage, weakPopUp] {
            const std::shared_ptr<KStage> stage = weakStage.lock();
            const std::shared_ptr<KEntityDisplay> shown = weakPopUp.lock();
            if (stage && shown) stage->countRemainingTime(shown, "lose");
        },
        kCountDelayMs, 1, str());
}

// Adds the weighted bonuses to the base score. Each term is cut to a whole number before adding,
// so two terms of 7.5 give 14, not 15. Time is in milliseconds and weighted per second: 45500 ms
// at a weight of 10 adds 455.
int KStage::computeFinalScore(int level, int runTimeLeftMs, int colourMatches, int chainBonus,
                              int checkoutBonus, int customersServed, int baseScore) {
    int score =
        Truncated(float(runTimeLeftMs) * KGameGlobal::getFloat("score_remain_time", 0) / 1000.0f);
    score += Truncated(KGameGlobal::getFloat("score_color_match", 0) * float(colourMatches));
    score += Truncated(KGameGlobal::getFloat("score_chaining", 0) * float(chainBonus));
    score += Truncated(KGameGlobal::getFloat("score_checkout", 0) * float(checkoutBonus));
    score += Truncated(KGameGlobal::getFloat("score_doneRequest", 0) * float(customersServed));
    score += baseScore;
    // The first two levels are held in a fixed range: on level 1 a sum of 2500 becomes 3000 and
    // 5200 becomes 4000. From level 3 on the sum is returned as it is.
    if (level == 1) return std::min(std::max(score, 3000), 4000);
    if (level == 2) return std::min(std::max(score, 4000), 4800);
    return score;
}

int KStage::getFinalScore() const {
    // The ranges still apply without game data: level 1 then gives 3000, level 2 gives 4000 and
    // later levels 0.
    if (!gameData_) return computeFinalScore(level_, 0, 0, 0, 0, 0, 0);
    return computeFinalScore(level_, gameData_->getRealTimeLeft(), colourMatches_, chainBonus_,
                             checkoutBonus_, customersServed_, gameData_->getBaseScore());
}

// Shows the win board and writes the results to the profile. The pop-up may be missing; the score,
// progress and time left are stored all the same, so progress doesn't depend on the dialog.
void KStage::showWinDialog() {
    WriteState("GameplayTime", 0);
    WriteState("LevelTime", 0);
    if (levelEndShown_) return;
    levelEndShown_ = true;
    levelEndTaken_ = true;
    endLevelEvents();
    // The win and the level's results reach the profile file in one commit, as the dialog opens.
    const KGameGlobal::ProfileCommit together;

    putDialogShadow();
    HidePauseButton();
    // A blocked hard mode is tested first and so wins even on level 50. Otherwise level 49 gets
    // "WIN" and level 50 "WIN_LEVEL50".
    const str kind = hardModeBlocked_      ? "WIN_BLOCKED_HARD"
                     : level_ < kLastLevel ? "WIN"
                                           : "WIN_LEVEL50";
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    const std::shared_ptr<KEntityDisplay> popUp = tutorial ? tutorial->showPopUp(kind) : nullptr;
    if (!popUp) {
        VR50::LogWarning("The tutorial has no \"%s\" pop-up; level %d ends without it",
                         kind.c_str(), level_);
    } else if (std::shared_ptr<KGameSprite> background = tutorial->getPopUpSprite(popUp)) {
        background->setPosition(kWinBackground);
        VR50::TDrawSpec& spec = background->getDrawSpec();
        // The source rectangle cuts a 500 by 750 part out of the picture. The assignment below
        // replaces the flags already set and doesn't add to them.
        spec.sourceRect = kWinSource;
        spec.flags = VR50::kDrawSourceRect;
    }
    AddPlaced(popUp, CreateSpriteFromAsset("backgrounds/maren/win"), "win_maren");

    // Worked out once, so the game data and the saved score for this level hold the same number.
    const int score = getFinalScore();
    if (gameData_) gameData_->setScore(score);

    PlaceByRecord(popUp, kScreenRecord);
    // Overrides the position just taken from the record, so the board waits off to the left until
    // the slide moves it.
    if (popUp) popUp->placeAt(kWinStart);
    slideInDialog(popUp);
    AddPlaced(popUp, MakeMessage("message_win", 18), "message_win_loc");
    AddPlaced(popUp, MakeMessage("message_win2", 24), "message_win2_loc");
    if (popUp) SetChildText(popUp, "win_title", str());
    if (popUp) buildScoreScreen(popUp, "win", true);

    const int difficulty = KGameGlobal::getUserInt("selected_difficulty", 0);
    const int next = level_ + 1;
    // Level 50 has no next level: winning 49 stores 50, and winning 50 leaves this key alone.
    // Normal and hard progress are kept under separate keys.
    if (level_ < kLastLevel) {
        KGameGlobal::setUserInt(difficulty == 0 ? "last_level_played" : "last_level_played_hard",
                                next);
    }
    KGameGlobal::setUserInt("gLastPlayed", next);
    if (gameData_) {
        // Keyed by venue, not by level, so each win in a venue replaces the rank stored by the one
        // before.
        KGameGlobal::setUserInt(Keyed("stress_clock_level", getCurrentVenue()),
                                gameData_->getTokenRank());
    }

    // This one answer picks the outro, the label and the EndState value, so the three agree.
    // Without game data it is false.
    const bool expert = gameData_ && gameData_->isBeforeExpertTime();
    if (popUp) playOutro(popUp, expert);
    if (difficulty == 0) KGameGlobal::setUserInt(Keyed("win_level", level_), 1);
    if (difficulty == 1) KGameGlobal::setUserInt(Keyed("win_level_hard", level_), 1);
    AddPlaced(popUp,
              CreateSpriteFromAsset(expert ? "backgrounds/expert_label" : "backgrounds/goal_label"),
              "win_sp_loc");
    KGameAudio::getInstance()->setBackgroundMusic(kOtherScreensMusic);

    // Stored as a whole percentage: a fraction of 0.437 is saved as 43.
    const int timeLeft = gameData_ ? Truncated(gameData_->getTimeLeftFraction() * 100.0f) : 0;
    KGameGlobal::setUserInt(
        Keyed(difficulty == 0 ? "time_left_level" : "time_left_level_hard", level_), timeLeft);
    KGameGlobal::setUserInt(
        Keyed(difficulty == 0 ? "score_per_level" : "score_per_level_hard", level_), score);
    // Tells the outcomes apart: 1 for an expert win, 0 for a plain win, while showLoseDialog
    // writes 2.
    WriteState("EndState", expert ? 1 : 0);
    putDialogOverlay();
    KGameGlobal::setUserInt("last_level_full_tokenbar", hud_ && hud_->isBonusReady() ? 1 : 0);
    storeLevelResults();
}
