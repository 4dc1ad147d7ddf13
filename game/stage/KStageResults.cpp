// What a won level leaves behind in the player's profile, and the level-exit record the stage
// sends to the game-state hub when it goes.
#include <lua.hpp>

#include "core/files/Settings.h"
#include "game/core/KGameGlobal.h"
#include "game/core/ScriptBinding.h"
#include "game/level/KGameData.h"
#include "game/stage/KLoadGame.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/app/GameState.h"

using VR50::str;

namespace {

void SendState(const str& key, const str& value) {
    // The hub exists once the platform does; without it there is nothing to record.
    if (VR50::TGameState* hub = VR50::TGameState::Instance()) hub->SetState(key, value);
}

}  // namespace

void KStage::saveGameData() {
    storeLevelResults();
    // The next level start plays the following level: counted once, as the won level is left.
    if (!gameDataSaved_ || levelAdvanced_) return;
    levelAdvanced_ = true;
    if (lua_State* state = game::GameScriptState()) {
        lua_getglobal(state, "gCurrentLevel");
        const int current = lua_isnumber(state, -1) ? int(lua_tonumber(state, -1)) : 0;
        lua_pop(state, 1);
        lua_pushnumber(state, current + 1);
        lua_setglobal(state, "gCurrentLevel");
    }
}

void KStage::storeLevelResults() {
    // Once per stage, and only for a won level; a level that did not load is never recorded.
    if (gameDataSaved_ || !levelWon_ || levelFailed_) return;
    gameDataSaved_ = true;
    // One commit for all of it (and for the win dialog's values when it stores them): a process
    // killed while the results show keeps the whole level or none of it.
    const KGameGlobal::ProfileCommit together;
    if (levelLoader_) levelLoader_->savePlayerMap(level_);
    if (gameData_) {
        gameData_->storeLevelScore();
        gameData_->storeSpentMoney();
        gameData_->storeLevelTokens();
        gameData_->saveHarvests();
        gameData_->addTotalColorMatching(colourMatches_);
    }
    if (upgradesHandler_) upgradesHandler_->commitPendingPurchases();
    storeLevelStatistics();

    if (gameData_) {
        const std::shared_ptr<KGameGlobal> global = KGameGlobal::getInstance();
        // The shop's decoration purchases of this level join the player's total.
        if (upgradesHandler_) {
            global->addTotalDecorationBought(
                upgradesHandler_->countPendingPurchases(KUpgrade::kDecoration));
        }
        global->storeLevelResult(gameData_->getScore(), level_, gameData_->isBeforeExpertTime(),
                                 gameData_->getTotalTokens(), gameData_->getTotalColorMatching(),
                                 global->getTotalDecorationBought());
        gameData_->saveTokens();
    }
}

void KStage::storeLevelStatistics() {
    const bool hard = KGameGlobal::getUserInt("selected_difficulty", 0) == 1;
    const str suffix = str::Format(hard ? "_hard%d" : "%d", level_);
    KGameGlobal::setUserInt(str("Customer_sec") + suffix, customersServed_);
    KGameGlobal::setUserInt(str("Chaining_sec") + suffix, chainBonus_);
    KGameGlobal::setUserInt(str("Color_sec") + suffix, colourMatches_);
}

std::vector<KStage::StatePair> KStage::buildLevelExitRecord(int level, const str& computerId,
                                                            int score) {
    return {
        {"begin-status", "LevelExit"},
        {"add-value", computerId},
        {"add-value", str::Format("%d_%d", getVenueOfLevel(level), LevelInVenue(level))},
        {"add-timer", "LevelTime"},
        {"add-state", "EndState"},
        {"add-value", str::Format("%d", score)},
        {"add-state", "ChainBonus"},
        {"add-state", "ColorBonus"},
        {"add-state", "PointsLost"},
        {"end-status", "LevelExit"},
    };
}

void KStage::writeLevelExitMetrics() {
    const int score = gameData_ ? gameData_->getScore() : 0;
    const str computerId = VR50::GetSetting(VR50::kSettingComputerId, str());
    for (const StatePair& pair : buildLevelExitRecord(level_, computerId, score)) {
        SendState(pair.first, pair.second);
    }
}
