// The game-state hub inside a running engine: increments, the hub's own muting, the order in which
// handlers see changes and answer questions, the script functions, and shutdown.
#include <lua.hpp>

#include <functional>
#include <memory>

#include "HostingSupport.h"
#include "platform/EngineHarness.h"
#include "platform/app/GameState.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

using hosting_test::Recorder;
using VR50::str;
using VR50::TGameState;

namespace {

class Hub : public platform_test::EngineTest {
protected:
    // Runs body inside the game's init callback, where the platform object and the hub exist.
    void WithHub(const std::function<void(TGameState&)>& body) {
        bool ran = false;
        game_.init = [&](const char*) {
            TGameState* hub = TGameState::Instance();
            EXPECT_NE(hub, nullptr);
            if (hub) {
                body(*hub);
                ran = true;
            }
            return false;
        };
        Run("");
        EXPECT_TRUE(ran);
    }

    std::vector<std::string> log_;
};

TEST_F(Hub, TwoPlusSignsIncrement) {
    struct Case {
        const char* before;  // stored under "score" first; null: never set
        const char* key;
        const char* value;
        const char* storedKey;
        const char* stored;
    };
    const Case cases[] = {
        {nullptr, "++score", "99", "score", "1"},  // the value passed is not used
        {"41", "++score", "", "score", "42"},     {"-3", "++score", "x", "score", "-2"},
        {"abc", "++score", "", "score", "1"},     // no number reads as 0
        {nullptr, "+score", "5", "+score", "5"},  // one plus sign is part of the key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" after ") + (c.before ? c.before : "nothing"));
        log_.clear();
        WithHub([&](TGameState& hub) {
            TGameState::AddHandler(std::make_unique<Recorder>(&log_, "r"));
            if (c.before) hub.SetState("score", c.before);
            log_.clear();
            hub.SetState(c.key, c.value);
            EXPECT_EQ(hub.GetState(c.storedKey), c.stored);
            ASSERT_EQ(log_.size(), 1u);
            EXPECT_EQ(log_[0], std::string("r:") + c.storedKey + "=" + c.stored);
        });
        TearDown();
        SetUp();
    }
}

TEST_F(Hub, MuteSavesAndRestoresTheVolumeOnce) {
    WithHub([&](TGameState& hub) {
        VR50::TSoundManager* sound = VR50::TSoundManager::Instance();
        ASSERT_NE(sound, nullptr);
        hub.SetState("mute", "0");  // never muted: nothing to restore
        sound->SetMasterVolume(0.8f);
        EXPECT_FALSE(hub.QueryMuteGame());

        hub.SetState("mute", "1");
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);
        hub.SetState("mute", "1");  // saving again would save the 0
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);
        EXPECT_TRUE(hub.QueryMuteGame());

        hub.SetState("mute", "0");
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.8f);
        sound->SetMasterVolume(0.5f);
        hub.SetState("mute", "0");
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.5f);

        // A handler that takes "mute" keeps the hub away from the volume.
        TGameState::AddHandler(
            std::make_unique<Recorder>(&log_, "taker", std::set<std::string>{"mute"}));
        hub.SetState("mute", "1");
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.5f);
        EXPECT_TRUE(hub.QueryMuteGame());  // the stored value still answers
    });
}

TEST_F(Hub, HandlersInListOrderAndTheFirstTrueWins) {
    WithHub([&](TGameState& hub) {
        auto first = std::make_unique<Recorder>(&log_, "a", std::set<std::string>{"taken"});
        auto second = std::make_unique<Recorder>(&log_, "b");
        Recorder* a = first.get();
        Recorder* b = second.get();
        TGameState::AddHandler(std::move(first));
        TGameState::AddHandler(std::move(second));

        hub.SetState("taken", "1");
        hub.SetState("free", "2");
        EXPECT_EQ(log_, (std::vector<std::string>{"a:taken=1", "a:free=2", "b:free=2"}));
        EXPECT_EQ(hub.GetState("taken"), "1");  // stored even though a handler took it

        hub.SetState("chain", "<");
        EXPECT_EQ(hub.GetState("chain"), "<ab");

        log_.clear();
        a->pendingJump = true;
        b->pendingJump = true;
        EXPECT_TRUE(hub.QueryJumpToMenu());  // a answers; b is not asked and keeps its request
        EXPECT_TRUE(hub.QueryJumpToMenu());  // a has nothing now; b answers
        EXPECT_FALSE(hub.QueryJumpToMenu());
        EXPECT_EQ(log_, (std::vector<std::string>{"a:jump?", "a:jump?", "b:jump?", "a:jump?",
                                                  "b:jump?"}));
        EXPECT_EQ(hub.GetState("never-set"), "");
        log_.clear();
    });
    // Shutdown flushes and deletes each handler in list order.
    EXPECT_EQ(log_, (std::vector<std::string>{"a:flush", "a:deleted", "b:flush", "b:deleted"}));
    EXPECT_EQ(TGameState::GetHandlerCount(), 0u);
}

TEST_F(Hub, ScriptFunctions) {
    WithHub([&](TGameState& hub) {
        VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
        ASSERT_NE(wm, nullptr);
        ASSERT_NE(wm->GetWindowScript(), nullptr);
        lua_State* L = wm->GetWindowScript()->GetState();
        const char* script =
            "SetState(kPause, true)\n"
            "SetState('level', 7)\n"
            "SetState('gamemode', false)\n"
            "_SetState('++sublevel', nil)\n"
            "seen = GetState(kLevel) .. '|' .. GetState(kSubLevel) .. '|' .. GetState('none')\n"
            "muted = QueryMuteGame()\n"
            "restart = QueryRestartMode()\n"
            "menu = QueryJumpToMenu()\n";
        ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
        EXPECT_EQ(hub.GetState("pause"), "1");
        EXPECT_EQ(hub.GetState("gamemode"), "0");
        lua_getglobal(L, "seen");
        EXPECT_STREQ(lua_tostring(L, -1), "7|1|");
        lua_pop(L, 1);
        for (const char* name : {"muted", "restart", "menu"}) {
            lua_getglobal(L, name);
            EXPECT_TRUE(lua_isboolean(L, -1)) << name;
            EXPECT_FALSE(lua_toboolean(L, -1)) << name;
            lua_pop(L, 1);
        }
    });
}

// A script that kept the hub's functions across the hub's end (a module's or a screen's script
// running on into shutdown) gets an empty answer and false, not the gone hub's values; setting a
// key builds a new hub whose functions answer again.
TEST_F(Hub, ScriptFunctionsKeptPastTheHubAnswerNothing) {
    WithHub([&](TGameState& hub) {
        lua_State* L = VR50::TWindowManager::Instance()->GetWindowScript()->GetState();
        auto asker = std::make_unique<Recorder>(&log_, "a");
        asker->pendingJump = true;
        TGameState::AddHandler(std::move(asker));
        hub.SetState("level", "7");
        hub.SetState("mute", "1");
        ASSERT_EQ(luaL_dostring(L,
                                "kept = { get = GetState, mute = QueryMuteGame,\n"
                                "         restart = QueryRestartMode, menu = QueryJumpToMenu }\n"
                                "before = kept.get('level')\n"),
                  0)
            << lua_tostring(L, -1);
        TGameState::Destroy();
        ASSERT_EQ(
            luaL_dostring(L,
                          "after = kept.get('level') .. '|' .. kept.get('mute')\n"
                          "muted, restart, menu = kept.mute(), kept.restart(), kept.menu()\n"),
            0)
            << lua_tostring(L, -1);
        const auto global = [&](const char* name) {
            lua_getglobal(L, name);
            const std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1)
                                     : lua_isboolean(L, -1)
                                         ? (lua_toboolean(L, -1) ? "true" : "false")
                                         : "(other)";
            lua_pop(L, 1);
            return text;
        };
        EXPECT_EQ(global("before"), "7");
        EXPECT_EQ(global("after"), "|");
        EXPECT_EQ(global("muted"), "false");
        EXPECT_EQ(global("restart"), "false");
        EXPECT_EQ(global("menu"), "false");
        // The handler went with the hub: flushed and deleted, never asked again.
        EXPECT_EQ(log_,
                  (std::vector<std::string>{"a:level=7", "a:mute=1", "a:flush", "a:deleted"}));

        ASSERT_EQ(luaL_dostring(L, "_SetState('level', 3)\nagain = GetState('level')\n"), 0)
            << lua_tostring(L, -1);
        EXPECT_EQ(global("again"), "3");
        ASSERT_NE(TGameState::Instance(), nullptr);
        EXPECT_EQ(TGameState::Instance()->GetState("level"), "3");
        EXPECT_EQ(TGameState::Instance()->GetState("mute"), "");
    });
}

TEST_F(Hub, StartUpKeysReachEveryHandlerInOrder) {
    std::vector<std::string> seen;
    beforeEntry_ = [&] {
        // Added before the platform object exists, like the portal bridge's handler.
        TGameState::AddHandler(std::make_unique<Recorder>(&seen, "early"));
    };
    game_.init = [&](const char*) { return false; };
    Run("-x");
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "early:cmdline=-x");
    EXPECT_EQ(seen[1].rfind("early:commondatadir=", 0), 0u);
    EXPECT_EQ(seen[2].rfind("early:userdatadir=", 0), 0u);
    EXPECT_EQ(seen[3], "early:flush");
}

}  // namespace
