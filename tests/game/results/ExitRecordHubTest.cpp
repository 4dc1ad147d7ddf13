// Inside the running engine the level-exit record goes through the game-state hub: a handler
// registered with it sees the ten pairs when the stage goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/files/Settings.h"
#include "game/results/StageTestSupport.h"
#include "game/stage/KStage.h"
#include "platform/app/GameState.h"
#include "platform/hosting/GameStateHandler.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps every status-block pair; lets every pair go on to the handlers after it.
class StatusLog : public TGameStateHandler {
public:
    // The log belongs to the test, since the handler itself is given away to the hub. It must
    // outlive every SetState call.
    explicit StatusLog(Pairs* log) : log_(log) {}
    bool SetState(const char* key, const char* value) override {
        // The key must not be null, and neither may the value of a kept key, as both become
        // std::string.
        const std::string k = key;
        if (k == "begin-status" || k == "add-value" || k == "add-timer" || k == "add-state" ||
            k == "end-status") {
            log_->emplace_back(k, value);
        }
        return false;
    }

private:
    Pairs* log_;
};

using ExitRecordHub = stage_test::EngineStageTest;

TEST_F(ExitRecordHub, TheHandlersSeeTheTenPairsWhenTheStageGoes) {
    Pairs seen;
    bool ran = false;
    game_.init = [&](const char*) {
        VR50::TGameState::AddHandler(std::make_unique<StatusLog>(&seen));
        VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
        EXPECT_NE(VR50::TGameState::Instance(), nullptr);
        // Leaving here keeps ran false, so the check after the run fails instead of passing with
        // nothing tested. The hook returns a bool, which rules out the ASSERT macros inside it.
        if (wm == nullptr || wm->GetWindowScript() == nullptr) return false;
        VR50::SetSetting("computerid", "hub-machine");
        // Ten levels make a venue, so level 23 is the third level of the third venue, "3_3" in the
        // record.
        wm->GetWindowScript()->SetGlobalNumber("gCurrentLevel", 23);
        auto stage = std::make_shared<KStage>();
        EXPECT_TRUE(stage->startLevel(true));
        EXPECT_TRUE(seen.empty()) << "nothing before the stage goes";
        // The log was empty just before, so whatever it holds afterwards comes from letting go of
        // the stage.
        stage.reset();
        ran = true;
        return false;
    };
    Run("");
    EXPECT_TRUE(ran);
    const Pairs expected = {{"begin-status", "LevelExit"}, {"add-value", "hub-machine"},
                            {"add-value", "3_3"},          {"add-timer", "LevelTime"},
                            {"add-state", "EndState"},     {"add-value", "0"},
                            {"add-state", "ChainBonus"},   {"add-state", "ColorBonus"},
                            {"add-state", "PointsLost"},   {"end-status", "LevelExit"}};
    // Comparing whole vectors also catches a wrong order and a pair sent twice.
    EXPECT_EQ(seen, expected);
}

}  // namespace
