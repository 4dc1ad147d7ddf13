// The level choice inside the running engine, where the game-state hub exists: "LatestLevel" is
// raised to the level being started through the hub (its handlers see each raise) and never
// lowered; the level globals of the window script are rewritten as the choice reads them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/results/StageTestSupport.h"
#include "game/stage/KStage.h"
#include "platform/app/GameState.h"
#include "platform/hosting/GameStateHandler.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

class LatestLevelLog : public TGameStateHandler {
public:
    explicit LatestLevelLog(std::vector<std::string>* log) : log_(log) {}
    bool SetState(const char* key, const char* value) override {
        if (std::string(key) == "LatestLevel") log_->push_back(value);
        return false;
    }

private:
    std::vector<std::string>* log_;
};

using LatestLevel = stage_test::EngineStageTest;

TEST_F(LatestLevel, RaisedThroughTheHubAndNeverLowered) {
    struct Case {
        double goRetry, levelRetry, current;
        int level;
        const char* latest;
    };
    // Starts at "LatestLevel" 12 (set by the test through the hub).
    const Case cases[] = {
        {0, 0, 5, 5, "12"},    // a lower level leaves it
        {0, 0, 13, 13, "13"},  // a higher one raises it
        {1, 7, 3, 7, "13"},    // a retry of level 7 plays 7, leaves it
        {1, 20, 3, 20, "20"},  // a retry of a higher level raises it
        {0, 0, 20, 20, "20"},  // the same level writes nothing
        {0, 0, 0, 0, "20"},    // no current level: level 0, venue 1
    };
    std::vector<std::string> raised;
    bool ran = false;
    game_.init = [&](const char*) {
        VR50::TGameState::AddHandler(std::make_unique<LatestLevelLog>(&raised));
        VR50::TGameState* hub = VR50::TGameState::Instance();
        VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
        EXPECT_NE(hub, nullptr);
        EXPECT_NE(wm, nullptr);
        if (hub == nullptr || wm == nullptr || wm->GetWindowScript() == nullptr) return false;
        VR50::TWindowScript* script = wm->GetWindowScript();
        hub->SetStateInt("LatestLevel", 12);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.level);
            script->SetGlobalNumber("gGoRetry", c.goRetry);
            script->SetGlobalNumber("gLevelRetry", c.levelRetry);
            script->SetGlobalNumber("gCurrentLevel", c.current);
            auto stage = std::make_shared<KStage>();
            EXPECT_TRUE(stage->startLevel(true));
            EXPECT_EQ(stage->getCurrentLevel(), c.level);
            EXPECT_EQ(stage->getCurrentVenue(), c.level <= 10 ? 1 : 2);
            EXPECT_STREQ(hub->GetState("LatestLevel").c_str(), c.latest);
            EXPECT_EQ(script->GetGlobalNumber("gCurrentLevel"),
                      c.goRetry == 1 ? c.levelRetry : c.current);
            EXPECT_EQ(script->GetGlobalNumber("gLevelRetry"), c.level);
            EXPECT_EQ(script->GetGlobalNumber("gGoRetry"), 0);
            EXPECT_FALSE(stage->getMap()) << "a check-only start makes nothing";
        }
        ran = true;
        return false;
    };
    Run("");
    EXPECT_TRUE(ran);
    EXPECT_EQ(raised, (std::vector<std::string>{"12", "13", "20"}));
}

}  // namespace
