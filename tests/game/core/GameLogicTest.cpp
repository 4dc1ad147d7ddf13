// The fixed-tick game logic: tick accounting per frame, the draw factor, pausing and the
// script global bound to the logic.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <vector>

#include "CheatMode.h"
#include "core/files/Settings.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"

namespace {

// Counts the ticks it runs in and the draw factors it is drawn with.
class TickCounter : public KEntityInput {
public:
    ~TickCounter() override = default;
    // Keeps the step length as well as the count, so a test can tell more ticks from longer ticks.
    void onUpdate(int dt) override {
        ++ticks;
        lastDt = dt;
    }
    void drawSelf(float t) override { factors.push_back(t); }
    void onPause() override { ++pauses; }
    void onResume() override { ++resumes; }
    // Returning false reports the key as not handled, which is why dispatchKeyDown is expected to
    // return false in the F5 test.
    bool onKeyDown(char key) override {
        keys.push_back(key);
        return false;
    }

    int ticks = 0;
    int lastDt = 0;
    int pauses = 0;
    int resumes = 0;
    std::vector<float> factors;
    std::vector<char> keys;
};

class GameLogicTest : public ::testing::Test {
protected:
    // Also called by hand inside TickAccounting to get a fresh logic and counter for each row.
    void SetUp() override {
        KGameLogic::clearInstances();
        logic_ = KGameLogic::getDefault();
        counter_ = std::make_shared<TickCounter>();
        logic_->addChild(counter_, 0);
    }
    // Hooks set by a test capture its local variables by reference. They are dropped first, so
    // clearing the logics cannot call into variables that no longer exist.
    void TearDown() override {
        KGameLogic::setHooks({});
        KGameLogic::clearInstances();
    }

    // Holding the old logic keeps its address in use, so comparing it with a newly made default is
    // meaningful.
    std::shared_ptr<KGameLogic> logic_;
    std::shared_ptr<TickCounter> counter_;
};

TEST_F(GameLogicTest, TickAccounting) {
    struct Case {
        const char* what;
        float speed;
        std::vector<int> frames;  // elapsed ms handed to update, in order
        int ticks;                // ticks run over all frames
        int account;              // ms left in the account afterwards
    };
    // The frame time is multiplied by the whole part of the speed, and the account is held between
    // 0 and 80 ms. With speed 2.7 and 12 ms that gives 24 ms: one tick of 16 and 8 left. Two
    // frames of 24 ms run one tick with 8 left, then two from 32.
    const Case cases[] = {
        {"no time", 1.0f, {0}, 0, 0},
        {"15 ms is not a tick yet", 1.0f, {15}, 0, 15},
        {"15 + 1 ms make one tick", 1.0f, {15, 1}, 1, 0},
        {"1000 ms run five ticks, the rest is dropped", 1.0f, {1000}, 5, 0},
        {"81 ms are capped at five ticks", 1.0f, {81}, 5, 0},
        {"79 ms: four ticks, 15 left", 1.0f, {79}, 4, 15},
        {"two frames of 24 ms", 1.0f, {24, 24}, 3, 0},
        {"speed 0 runs nothing", 0.0f, {16, 1000}, 0, 0},
        {"speed 0.9 is truncated to 0", 0.9f, {1000}, 0, 0},
        {"speed 2: 8 ms make a tick", 2.0f, {8}, 1, 0},
        {"speed 2: 1000 ms still cap at five", 2.0f, {1000}, 5, 0},
        {"speed 2.7 is truncated to 2", 2.7f, {12}, 1, 8},
        {"a negative speed leaves no debt", -1.0f, {1000}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new logic, the leftover account and logic time of one row would spill into the
        // next.
        SetUp();
        logic_->setSpeed(c.speed);
        for (int dt : c.frames) logic_->update(dt);
        EXPECT_EQ(counter_->ticks, c.ticks);
        EXPECT_EQ(logic_->getTimeAccount(), c.account);
        // Logic time advances by ticks and not by elapsed time, so time dropped by the cap never
        // shows up in it.
        EXPECT_EQ(logic_->getLogicTime(), 16 * c.ticks);
        if (c.ticks > 0) {
            EXPECT_EQ(counter_->lastDt, 16) << "every tick is 16 ms, whatever the speed";
        }
    }
}

// If the negative speed left a debt of 3000 ms, the single 16 ms frame after it could not run a
// tick.
TEST_F(GameLogicTest, SpeedRestoredAfterNegativeRunsAtOnce) {
    logic_->setSpeed(-3.0f);
    logic_->update(1000);
    logic_->setSpeed(1.0f);
    logic_->update(16);
    EXPECT_EQ(counter_->ticks, 1);
}

TEST_F(GameLogicTest, DrawFactorIsTheLeftoverAccount) {
    struct Case {
        int dt;
        float factor;
    };
    // The rows build on each other. 24 ms leave 8, so 8/16 is 0.5; 16 more again leave 8; 4 more
    // make 12, or 0.75; 4 more complete a tick and leave 0; 15 give 0.9375.
    const Case cases[] = {{24, 0.5f}, {16, 0.5f}, {4, 0.75f}, {4, 0.0f}, {15, 0.9375f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        logic_->update(c.dt);
        logic_->draw();
        ASSERT_FALSE(counter_->factors.empty());
        EXPECT_FLOAT_EQ(counter_->factors.back(), c.factor);
        EXPECT_GE(counter_->factors.back(), 0.0f);
        EXPECT_LT(counter_->factors.back(), 1.0f);
    }
}

// A name returns the same logic until the map is cleared. The clock does not belong to that map,
// so its handle stays the same across logics and clears.
TEST_F(GameLogicTest, NamedLogicsShareOneClock) {
    const VR50::TClockHandle clock = KGameLogic::getClock();
    ASSERT_TRUE(clock);
    const std::shared_ptr<KGameLogic> other = KGameLogic::getInstance("editor");
    EXPECT_NE(other, logic_);
    EXPECT_EQ(KGameLogic::getInstance("editor"), other);
    EXPECT_EQ(KGameLogic::getClock(), clock);
    KGameLogic::clearInstances();
    EXPECT_NE(KGameLogic::getDefault(), logic_) << "a cleared map makes a fresh default";
    EXPECT_EQ(KGameLogic::getClock(), clock) << "clearing the map keeps the clock";
}

TEST_F(GameLogicTest, PauseFreezesTicksAndClockKeepsAccount) {
    std::vector<int> effects;
    std::vector<int> sounds;
    KGameLogic::Hooks hooks;
    hooks.pauseEffects = [&](bool p) { effects.push_back(p ? 1 : 0); };
    hooks.pauseSounds = [&](bool p) { sounds.push_back(p ? 1 : 0); };
    KGameLogic::setHooks(hooks);

    logic_->update(20);  // one tick, 4 ms left
    logic_->pause(true);
    EXPECT_EQ(logic_->getGameState()->getCurrent(), 1);
    EXPECT_EQ(counter_->pauses, 0) << "only the root is paused; its subtree just stands still";
    EXPECT_TRUE(KGameLogic::getClock()->IsPaused());
    EXPECT_EQ(logic_->getTimeAccount(), 4) << "pausing keeps the account";
    // This time must not be saved up: the 16 ms after resuming join the 4 ms kept from before and
    // run one tick, where a filled account would run five.
    logic_->update(1000);
    EXPECT_EQ(counter_->ticks, 1) << "a paused logic runs no tick";
    EXPECT_EQ(logic_->getLogicTime(), 16);
    logic_->pause(false);
    EXPECT_EQ(logic_->getGameState()->getCurrent(), 0);
    EXPECT_FALSE(KGameLogic::getClock()->IsPaused());
    logic_->update(16);
    EXPECT_EQ(counter_->ticks, 2);
    EXPECT_EQ(logic_->getLogicTime(), 32);
    EXPECT_EQ((std::vector<int>{1, 0}), effects);
    EXPECT_EQ((std::vector<int>{1, 0}), sounds);

    // Resuming a running logic still replays the sounds.
    logic_->pause(false);
    EXPECT_EQ((std::vector<int>{1, 0, 0}), sounds);
}

TEST_F(GameLogicTest, F5ReloadsPlacementsOnlyInCheatMode) {
    int reloads = 0;
    KGameLogic::Hooks hooks;
    hooks.reloadPlacements = [&] { ++reloads; };
    KGameLogic::setHooks(hooks);
    struct Case {
        bool cheat;
        char key;
        int reloads;
    };
    // Reloading needs both the cheat setting and the exact key. F4 has the neighbouring code and
    // guards against a match on a range of keys.
    const Case cases[] = {
        {false, KGameLogic::kKeyF5, 0},
        {true, KGameLogic::kKeyF5, 1},
        {true, 'a', 0},
        {true, static_cast<char>(0x9F), 0},  // F4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cheat << " " << int(c.key));
        reloads = 0;
        game_test::SetCheatMode(c.cheat);
        ASSERT_EQ(VR50::IsSettingOn("cheatmode"), c.cheat);
        EXPECT_FALSE(logic_->dispatchKeyDown(c.key));
        EXPECT_EQ(reloads, c.reloads);
        EXPECT_EQ(counter_->keys.back(), c.key) << "the key still reaches the tree";
    }
    // The cheat setting lives outside the fixture, and TearDown does not reset it.
    game_test::SetCheatMode(false);
}

TEST_F(GameLogicTest, PauseAnimationsGlobalDoesNothingOnceTheLogicIsGone) {
    lua_State* lua = luaL_newstate();
    game::SetGameScriptState(lua);
    KGameLogic::clearInstances();
    // The default logic is made again after the script state is set. The weak pointer lets the
    // test watch it without keeping it alive; the map alone holds it.
    std::weak_ptr<KGameLogic> weak = KGameLogic::getDefault();
    ASSERT_EQ(luaL_dostring(lua, "r = PauseAnimations(true)"), 0);
    EXPECT_EQ(weak.lock()->getGameState()->getCurrent(), 1);

    KGameLogic::clearInstances();
    // Expiry shows that the Lua binding does not own the logic. A strong reference there would
    // keep it alive after the map is cleared.
    EXPECT_TRUE(weak.expired());
    // The script call must succeed and give nil rather than raise an error, since scripts may
    // still run after the logic is gone.
    ASSERT_EQ(luaL_dostring(lua, "r = PauseAnimations(false)"), 0) << lua_tostring(lua, -1);
    lua_getglobal(lua, "r");
    EXPECT_TRUE(lua_isnil(lua, -1));
    // The game lets go of the state before it is closed, so it never holds a pointer to a closed
    // state.
    game::SetGameScriptState(nullptr);
    lua_close(lua);
}

}  // namespace
