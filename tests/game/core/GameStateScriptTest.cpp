// The game's state keys set from a window script reach the game-state hub and its handlers, in
// the engine the game runs in (the hub is made at start-up, after the window script exists).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/EngineHarness.h"
#include "platform/app/GameState.h"
#include "platform/hosting/GameStateHandler.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

// Writes each key it receives into the log as "key=value", in order of arrival. The log is not
// owned and the handler is given away to the hub, so the vector must outlive the hub's use of it.
class KeyLog : public TGameStateHandler {
public:
    explicit KeyLog(std::vector<std::string>* log) : log_(log) {}
    bool SetState(const char* key, const char* value) override {
        log_->push_back(std::string(key) + "=" + value);
        return false;
    }

private:
    std::vector<std::string>* log_;
};

class GameStateScript : public platform_test::EngineTest {};

TEST_F(GameStateScript, WindowScriptKeysReachTheHub) {
    platform_test::MakeDirs(program_ + "assets/scripts");
    // The '++' prefix asks for an increment: score starts at nothing and ends at 1, and the 99 is
    // ignored. The LatestLevel line checks that a value set earlier in the script can be read back
    // in it.
    platform_test::WriteFile(program_ + "assets/scripts/statekeys.lua",
                             "SetState(kLevel, 4)\n"
                             "SetState(kSubLevel, 2)\n"
                             "SetState(kPause, true)\n"
                             "SetState('++' .. kScore, 99)\n"
                             "SetState('LatestLevel', GetState(kLevel))\n"
                             "SetState(kMute, false)\n"
                             "muted = QueryMuteGame()\n"
                             "reached = 'end'\n");
    std::vector<std::string> log;
    bool ran = false;
    game_.init = [&](const char*) {
        // The handler has to be in place before the script runs, or the log would miss its keys.
        VR50::TGameState::AddHandler(std::make_unique<KeyLog>(&log));
        VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
        EXPECT_NE(wm, nullptr);
        if (!wm || !wm->GetWindowScript()) return false;
        wm->RunScriptInWindow(nullptr, "scripts/statekeys.lua");
        VR50::TWindowScript* script = wm->GetWindowScript();
        // The script ran to its end: no call in it was undefined.
        EXPECT_EQ(std::string(script->GetGlobalString("reached").c_str()), "end");
        VR50::TGameState* hub = VR50::TGameState::Instance();
        EXPECT_NE(hub, nullptr);
        if (hub) {
            EXPECT_EQ(std::string(hub->GetState("score").c_str()), "1");
            EXPECT_EQ(std::string(hub->GetState("pause").c_str()), "1");
            EXPECT_FALSE(hub->QueryMuteGame());
        }
        ran = true;
        return false;
    };
    Run("");
    // The flag is set only at the end of the callback, so an early return for a missing window
    // script fails here.
    EXPECT_TRUE(ran);
    // Order counts in this comparison. Booleans arrive as 1 and 0, and the increment arrives under
    // the plain key with its new value.
    EXPECT_EQ(log, (std::vector<std::string>{"level=4", "sublevel=2", "pause=1", "score=1",
                                             "LatestLevel=4", "mute=0"}));
}

}  // namespace
