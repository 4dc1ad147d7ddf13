// Between a won level and its win dialog: the hard mode of a venue opens when its last level is
// won in normal mode, a hard player hears that the next venue's hard mode is still locked, and
// the two win transitions end play and open the win dialog. The message pop-up's script ("ok")
// ends the level through the Lua globals "transitionWin" and "transitionBlockedHard".
#include <lua.hpp>

#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/core/ScriptBinding.h"
#include "game/core/ScriptQueue.h"
#include "game/core/Venues.h"
#include "game/core/WeakBind.h"
#include "game/entity/KGameState.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;

namespace {

constexpr int kLastLevel = 50;
const char* const kUnlockGlobal = "gUnblockHandy";
const char* const kBlockedGlobal = "gUnblockGreen";

void SetScriptNumber(const char* name, double value) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return;
    lua_pushnumber(state, value);
    lua_setglobal(state, name);
}

str UnlockKey(int venue) {
    return str::Format("unlocked_handy_%d", venue);
}

}  // namespace

void KStage::checkHardModeUnlock() {
    // A message already waits for the player: its script ends the level.
    if (levelWon_ || hardModeMessageQueued_ || levelFailed_) return;
    const int difficulty = KGameGlobal::getUserInt("selected_difficulty", 0);
    const int venue = getCurrentVenue();
    const bool venueEnd = IsLastLevelOfVenue(level_);
    if (venueEnd && difficulty == 0 && KGameGlobal::getUserInt(UnlockKey(venue), 0) == 0) {
        SetScriptNumber(kUnlockGlobal, 1);
        hardModeMessageQueued_ = QueueShowPopUp(str(), getLabel("hard_unblocked"), "ok");
        KGameGlobal::setUserInt(UnlockKey(venue), 1);
        // Without a window script nobody could close the message: the level goes on at once.
        if (!hardModeMessageQueued_) {
            transitionWin();
        } else {
            holdForMessage();
        }
        return;
    }
    if (level_ != kLastLevel && venueEnd && difficulty == 1 &&
        KGameGlobal::getUserInt(UnlockKey(venue + 1), 0) == 0) {
        SetScriptNumber(kBlockedGlobal, 1);
        hardModeMessageQueued_ = QueueShowPopUp(str(), getLabel("hard_not_unblocked"), "ok");
        if (!hardModeMessageQueued_) {
            transitionBlockedHard();
        } else {
            holdForMessage();
        }
        return;
    }
    transitionWin();
}

void KStage::holdForMessage() {
    // The level is won: the time the player takes to read the message must not cost the time
    // left, so the stage's updates (and its clock) stop until the message's transition.
    getGameState()->setState(1);
}

void KStage::transitionWin() {
    // A level that did not load is never won.
    if (levelFailed_) return;
    // Halt seconds still waiting for their star count as time left, once.
    if (gameData_) gameData_->addTime(accumulatedHalt_);
    accumulatedHalt_ = 0.0f;
    if (hud_) hud_->blinkTokenBarFull(false);
    levelWon_ = true;
    levelEndTaken_ = true;
    // Paused first: the pause stops the level's sounds, and the win jingle must outlive it.
    getGameState()->setState(1);
    (void)PlaySoundAsset("audio/sfx/ui_transition_win", false);
    const std::shared_ptr<KStage> self = sharedStage();
    if (flow_.tutorial.lock()) {
        flowTimerOwner()->addMessage(weakBind(self, &KStage::showWinDialog), 0, 1, str());
    } else {
        // Without a tutorial the paused stage would hold the timer for ever.
        showWinDialog();
    }
    SetScriptNumber(kUnlockGlobal, 0);
    SetScriptNumber(kBlockedGlobal, 0);
}

void KStage::transitionBlockedHard() {
    if (levelFailed_) return;
    hardModeBlocked_ = true;
    transitionWin();
}
