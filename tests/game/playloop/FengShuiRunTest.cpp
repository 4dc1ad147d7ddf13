// Level 3 of the backyard in the running game, for a player who bought the feng-shui zone and the
// rose arch at level 2: the arch over the gate, the zone on the lawn, the upgrade goal notes of
// the tomatoes and the grapes, and the relax tokens the zone grows, picked up by clicks. The run
// is recorded by the game's input recorder; the committed record replays to the same end.
// Frames are written under VR50_SCREENSHOT_DIR to be looked at.
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/ScriptBinding.h"
#include "game/garden/KMap.h"
#include "game/garden/KTokenPlant.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/upgrade/KFengShuiHandler.h"

namespace feng_shui_run {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kRunLimitMs = 180000;
// As fast as the logic goes: five ticks a frame.
constexpr float kSpeed = 5.0f;
constexpr int kTickMs = 16;

// The tokens on the map.
std::vector<std::shared_ptr<KTokenPlant>> Tokens(const std::shared_ptr<KStage>& stage) {
    std::vector<std::shared_ptr<KTokenPlant>> tokens;
    for (const auto& child : *stage->getMap()->getChildren()) {
        if (auto token = std::dynamic_pointer_cast<KTokenPlant>(child.second)) {
            tokens.push_back(token);
        }
    }
    return tokens;
}

// Every token seen on the map so far, and how many of them have been picked up.
struct TokenLog {
    std::set<std::shared_ptr<KTokenPlant>> seen;
    int collected(const std::shared_ptr<KStage>& stage) {
        for (const auto& token : Tokens(stage)) seen.insert(token);
        int n = 0;
        for (const auto& token : seen) n += token->isCollected();
        return n;
    }
};

// The zone seen from the frames: when it started (about: the first frame of play) and when each
// token fell, on the zone handler's clock (a token's own running time says how long it has been
// out).
struct ZoneWatch {
    // Call on every frame once the stage exists.
    void see(const std::shared_ptr<KStage>& stage) {
        const auto zones = stage->getFengShuiHandler();
        const int t = zones->getElapsed();
        if (stage->isPlaying() && start < 0) {
            start = t;
            effects = zones->getEffects() ? zones->getEffects()->getChildren()->size() : 0;
            archShown = stage->getMap()->getSceneryRoot()->findChild("rosearch_loc", -1) != nullptr;
            zoneShown = zones->getOverlay() && !zones->getOverlay()->getChildren()->empty();
        }
        if (start < 0) return;
        for (const auto& token : Tokens(stage)) {
            if (log.seen.insert(token).second) drops.push_back(t - token->getElapsed() - start);
        }
    }
    // The zone lies on open lawn under the garden's upper left pot: the pot glows and drops its
    // first token 20 s after the zone starts, then one every 20 s.
    void expectThePotDropsOnTime() const {
        EXPECT_TRUE(archShown) << "the rose arch bought at level 2 stands over the gate";
        EXPECT_TRUE(zoneShown) << "the zone bought at level 2 is shown";
        EXPECT_EQ(effects, 1u);
        ASSERT_GE(drops.size(), 3u);
        // The frames see the start only roughly (a frame runs several ticks, more while the run
        // catches up), a token's fall to a tick or two; the unit tests hold the timers to the tick.
        EXPECT_NEAR(drops[0], 20000, 500);
        for (size_t i = 1; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(drops[i] - drops[i - 1], 20000, 2 * kTickMs);
        }
    }

    int start = -1;
    size_t effects = 0;
    bool archShown = false;
    bool zoneShown = false;
    std::vector<int> drops;
    TokenLog log;
};

// What the run came to.
std::string EndOf(const std::shared_ptr<KStage>& stage, int collected) {
    std::ostringstream out;
    const auto hud = stage->getHud();
    out << "collected " << collected << "\n";
    out << "tokens " << stage->getGameData()->getLevelTokens() << "\n";
    out << "on map " << Tokens(stage).size() << "\n";
    // The upgrade notes on the stage, by their plants as the stage finds them.
    for (int plant = 0; plant < KGameData::kPlantKinds; ++plant) {
        if (const auto note = hud->findUpgradeGoalByPlant(plant)) {
            EXPECT_EQ(note->paper->getParent(), stage) << "a note on the stage";
            out << "note " << note->upgrade->getImageName().c_str() << " "
                << note->countText->getText().c_str() << "\n";
        }
    }
    return out.str();
}

class FengShuiRunTest : public ReplayRun {
protected:
    // What level 2's shop sold this player.
    static void BoughtAtLevelTwo() {
        EnsurePlayer();
        KGameGlobal::setUserInt("upgrade1_fengshui", 2);
        KGameGlobal::setUserInt("upgrade1_rosearch", 2);
        lua_State* state = game::GameScriptState();
        lua_pushnumber(state, 3);
        lua_setglobal(state, "gCurrentLevel");
    }
};

// The scripted player: Play, the intro's "Start!", then a click on every token that lands, until
// three are picked up. With VR50_UPDATE_REFERENCES set the run is recorded as
// record3; it runs only then (CI replays the record instead, which reaches the same end).
TEST_F(FengShuiRunTest, TheZoneGrowsTokensBesideTheUpgradeNotes) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    if (!update) GTEST_SKIP() << "records record3 with VR50_UPDATE_REFERENCES set";
    bool started = false;
    bool shotPlaying = false;
    int clicks = 0;
    std::string end;
    std::string saved;
    ZoneWatch watch;
    ShopPass shop;
    RunGame([&](int n) {
        if (n == 10) {
            BoughtAtLevelTwo();
            StartLevelFromMenu();
        }
        const bool late = PlayedLongerThan(kRunLimitMs);
        if (n < 30 || late) return !late;
        const auto stage = RunningStage();
        if (!started) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            Shoot("fengshui_intro");
            StartFromTheIntro();
            started = true;
            return true;
        }
        if (!stage) return true;
        // The shop between the intro and play, passed with clicks.
        {
            VR50::TVec2 shopClick;
            bool due = false;
            if (shop.next(FindGameMain(), &shopClick, &due)) {
                if (due && shopClick.x >= 0) PlayerHands(int(shopClick.x), int(shopClick.y));
                return true;
            }
        }
        watch.see(stage);
        if (!stage->isPlaying()) return true;
        KGameLogic::getDefault()->setSpeed(kSpeed);
        if (!shotPlaying) {
            shotPlaying = true;
            Shoot("fengshui_playing");
        }
        // Each landed token is picked up: a click, and the gardener walks to it.
        const auto maren = Gardener(stage);
        for (const auto& token : Tokens(stage)) {
            if (!token->isLanded() || token->isClicked() || !maren) continue;
            if (maren->getActionState() != KPlayerMaren::kIdle) break;
            if (clicks == 0) Shoot("fengshui_token");
            const VR50::TVec2 p = token->getWorldPosition();
            PlayerHands(int(p.x), int(p.y));
            ++clicks;
            break;
        }
        // Ends once three tokens are picked up.
        const int collected = watch.log.collected(stage);
        if (collected < 3) return true;
        Shoot("fengshui_end");
        end = EndOf(stage, collected);
        KGameInput::getInstance()->saveRecord();
        VR50::TFile file;
        if (file.Open("user:record3.txt", 0)) {
            saved.resize(size_t(file.Length()));
            if (!saved.empty()) saved.resize(size_t(file.Read(&saved[0], file.Length())));
        }
        return false;
    });
    ASSERT_FALSE(end.empty()) << "the tokens were not all picked up; clicks: " << clicks;
    watch.expectThePotDropsOnTime();
    EXPECT_NE(end.find("note rosearch 0/4"), std::string::npos) << end;
    EXPECT_NE(end.find("note fengshui 0/3"), std::string::npos) << end;
    ASSERT_FALSE(saved.empty());
    std::ofstream(std::string(VR50_TEST_DIR) + "/record3.txt", std::ios::binary) << saved;
    std::ofstream(std::string(VR50_TEST_DIR) + "/record3_expected.txt") << end;
}

// The committed record replays the run tick for tick: Play alone leads to the same tokens picked
// up and the same notes, with the arch, the zone and its tokens on time.
TEST_F(FengShuiRunTest, TheRecordReplaysToTheSameEnd) {
    ZoneWatch watch;
    LevelReplay replay;
    replay.record = std::string(VR50_TEST_DIR) + "/record3.txt";
    replay.level = 3;
    replay.setUp = BoughtAtLevelTwo;
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        watch.see(stage);
        if (!stage->isPlaying()) return std::string();
        const int collected = watch.log.collected(stage);
        return collected < 3 ? std::string() : EndOf(stage, collected);
    };
    EXPECT_EQ(Replay(replay), ReadText(std::string(VR50_TEST_DIR) + "/record3_expected.txt"));
    watch.expectThePotDropsOnTime();
}

}  // namespace feng_shui_run
