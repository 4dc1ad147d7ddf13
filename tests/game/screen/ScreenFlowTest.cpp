// The screen flow without the engine: a Lua state stands in for the window script, with its
// command queue and the two library functions the flow queues (they record their argument).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/files/File.h"
#include "game/core/ScriptBinding.h"
#include "game/core/TestFiles.h"
#include "game/screen/KGameFlow.h"
#include "game/sprite/KGameAudio.h"

namespace {

constexpr const char* kFakeLibrary = R"lua(
gCommandQueue = {}
calls = {}
function DoModal(file) table.insert(calls, "DoModal " .. file) end
function SwapToModal(file) table.insert(calls, "SwapToModal " .. file) end
-- Serves the queue as the window library does: newest first.
function ServeQueue()
    while #gCommandQueue > 0 do
        local f = gCommandQueue[#gCommandQueue]
        table.remove(gCommandQueue)
        f()
    end
end
)lua";

class ScreenFlow : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        ASSERT_EQ(luaL_dostring(state_, kFakeLibrary), 0);
        game::SetGameScriptState(state_);
        KGameFlow::releaseInstance();
        KGameAudio::getInstance()->stopBackgroundMusic();
        char dir[] = "/tmp/g06b_flow_XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(dir_.c_str(), "", "");
    }
    void TearDown() override {
        KGameFlow::releaseInstance();
        KGameAudio::getInstance()->stopBackgroundMusic();
        game::SetGameScriptState(nullptr);
        lua_close(state_);
        VR50::SetSpecialFolders("", "", "");
        VR50::ClearPathTable();
        (void)std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::shared_ptr<KGameFlow> Load(const std::string& csv) {
        std::ofstream(dir_ + "/transitions.csv") << csv;
        std::shared_ptr<KGameFlow> flow = KGameFlow::getInstance();
        EXPECT_TRUE(flow->loadTransitions("user:transitions.csv"));
        return flow;
    }

    // The screen calls the queued commands make, in the order the library runs them.
    std::vector<std::string> Served() {
        EXPECT_EQ(luaL_dostring(state_, "calls = {} ServeQueue()"), 0);
        std::vector<std::string> out;
        lua_getglobal(state_, "calls");
        for (int i = 1; i <= int(lua_objlen(state_, -1)); ++i) {
            lua_rawgeti(state_, -1, i);
            out.push_back(lua_tostring(state_, -1));
            lua_pop(state_, 1);
        }
        lua_pop(state_, 1);
        return out;
    }

    static std::string Music() { return KGameAudio::getInstance()->getBackgroundMusic().c_str(); }

    lua_State* state_ = nullptr;
    std::string dir_;
};

constexpr const char* kFlow =
    "* comment\n"
    "goGame,mainmenu,game,no,music/game\n"
    "goOptions,mainmenu,options,yes,music/options\n"
    "goHelp,options,help,yes,\n"
    "goPause,game,pause,yes,music/pause\n"
    "goMain,pause,mainmenu,no,music/menu\n"
    "goMain,help,mainmenu,no,music/menu\n"
    "goComic2,game,comic,no,music/comic\n"
    "goLevel,game,level,no,,7,3,spring\n";

TEST_F(ScreenFlow, ScreensAreNumberedInOrderOfFirstMention) {
    auto flow = Load(kFlow);
    const char* names[] = {"mainmenu", "game", "options", "help", "pause", "comic", "level"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(flow->findScreen(names[i]), i);
    }
    EXPECT_EQ(flow->getScreenCount(), 7);
    flow->setStartScreen("game");
    EXPECT_EQ(flow->getCurrent(), 1);
    flow->setStartScreen("nowhere");
    EXPECT_EQ(flow->getCurrent(), 1);
    ASSERT_TRUE(flow->getScreenLevel(6));
    EXPECT_EQ(flow->getScreenLevel(6)->value1, 7);
    EXPECT_EQ(flow->getScreenLevel(6)->text, "spring");
    EXPECT_FALSE(flow->getScreenLevel(1));
    EXPECT_FALSE(flow->getScreenLevel(99));
}

TEST_F(ScreenFlow, TheLaterOfTwoRowsWins) {
    auto flow = Load("goGame,mainmenu,game,no,a\ngoGame,mainmenu,credits,yes,b\n");
    EXPECT_EQ(flow->getTransition(0, "goGame").music, "b");
    flow->go("goGame");
    EXPECT_EQ(flow->getCurrentName(), "credits");
    EXPECT_EQ(Served(), (std::vector<std::string>{"DoModal scripts/credits.lua"}));
}

// Each modal transition remembers the screen and the music beneath it; closing returns to both.
TEST_F(ScreenFlow, ClosingModalsRestoresScreensAndMusic) {
    auto flow = Load(kFlow);
    flow->go("goOptions");
    EXPECT_EQ(Music(), "music/options");
    flow->go("goHelp");
    EXPECT_EQ(Music(), "");
    EXPECT_EQ(Served(), (std::vector<std::string>{"DoModal scripts/help.lua",
                                                  "DoModal scripts/options.lua"}));
    flow->closeModal();
    EXPECT_EQ(flow->getCurrentName(), "options");
    EXPECT_EQ(Music(), "music/options");
    flow->closeModal();
    EXPECT_EQ(flow->getCurrentName(), "mainmenu");
    EXPECT_EQ(Music(), "");
    EXPECT_TRUE(flow->getModalStack().empty());
    EXPECT_TRUE(Served().empty()) << "the modal's own script closes its windows";
}

// With nothing open modally, closing only plays the sound: the screen and the music stay.
TEST_F(ScreenFlow, ClosingWithoutAModalChangesNothing) {
    auto flow = Load(kFlow);
    flow->go("goGame");
    flow->closeModal();
    flow->closeModal();
    EXPECT_EQ(flow->getCurrentName(), "game");
    EXPECT_EQ(Music(), "music/game");
    EXPECT_TRUE(flow->getModalStack().empty());
    EXPECT_TRUE(flow->getMusicStack().empty());
}

TEST_F(ScreenFlow, AReplacingTransitionEmptiesBothStacks) {
    auto flow = Load(kFlow);
    flow->go("goOptions");
    flow->go("goHelp");
    ASSERT_EQ(flow->getModalStack().size(), 2u);
    (void)Served();
    flow->go("goMain");
    EXPECT_TRUE(flow->getModalStack().empty());
    EXPECT_TRUE(flow->getMusicStack().empty());
    EXPECT_EQ(flow->getCurrentName(), "mainmenu");
    EXPECT_EQ(Served(), (std::vector<std::string>{"SwapToModal scripts/mainmenu.lua"}));
    EXPECT_EQ(Music(), "music/menu");
}

TEST_F(ScreenFlow, MusicOfEachKindOfTransition) {
    struct Case {
        const char* transition;
        const char* screen;
        const char* music;
    };
    const Case cases[] = {
        {"goComic2", "comic", ""},  // the comic silences the music whatever the row says
        {"goNowhere", "game", ""},  // unknown: the screen is shown again, the music stops
        {"goLevel", "level", ""},   // a row without music
        {"goPause", "pause", "music/pause"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transition);
        KGameFlow::releaseInstance();
        auto flow = Load(kFlow);
        flow->go("goGame");
        (void)Served();
        flow->go(c.transition);
        EXPECT_EQ(flow->getCurrentName(), c.screen);
        EXPECT_EQ(Music(), c.music);
    }
}

// Screen names reach Lua as values: a name made of Lua source stays a name.
TEST_F(ScreenFlow, ANameIsNeverRunAsLua) {
    auto flow = Load("goOdd,mainmenu,x'); hacked = true; --,yes,\n");
    flow->go("goOdd");
    EXPECT_EQ(Served(), (std::vector<std::string>{"DoModal scripts/x'); hacked = true; --.lua"}));
    lua_getglobal(state_, "hacked");
    EXPECT_TRUE(lua_isnil(state_, -1));
    lua_pop(state_, 1);
}

// currentScreen answers the flow's screen, which a transition changes at once (its screen's
// script runs later).
TEST_F(ScreenFlow, TheLuaFunctionsReachTheFlowWhileItLives) {
    auto flow = Load(kFlow);
    const auto screen = [this] {
        EXPECT_EQ(luaL_dostring(state_, "shown = currentScreen()"), 0);
        lua_getglobal(state_, "shown");
        const std::string name = lua_isstring(state_, -1) ? lua_tostring(state_, -1) : "<nil>";
        lua_pop(state_, 1);
        return name;
    };
    EXPECT_EQ(screen(), "mainmenu");
    ASSERT_EQ(luaL_dostring(state_, "doTransition('goOptions')"), 0);
    EXPECT_EQ(flow->getCurrentName(), "options");
    EXPECT_EQ(screen(), "options");
    ASSERT_EQ(luaL_dostring(state_, "closeModal()"), 0);
    EXPECT_EQ(flow->getCurrentName(), "mainmenu");
    EXPECT_EQ(screen(), "mainmenu");
    flow.reset();
    KGameFlow::releaseInstance();
    ASSERT_EQ(luaL_dostring(state_, "gone = doTransition('goOptions')"), 0);
    lua_getglobal(state_, "gone");
    EXPECT_TRUE(lua_isnil(state_, -1));
    lua_pop(state_, 1);
    EXPECT_EQ(screen(), "<nil>");
}

// Short rows read their missing columns as empty, but a row that names no target (or no source)
// screen is left out with a log line: it would make a screen without a name. A screen first met
// as a source stays a plain screen, whatever later rows that lead to it give.
TEST_F(ScreenFlow, ShortRowsAndLateLevelValues) {
    const game_test::LogCapture log;
    auto flow = Load(
        "goA,mainmenu,a\n"
        "goB,mainmenu,b,yes\n"
        "goNowhere,mainmenu\n"
        "goEmpty,mainmenu,,yes,music/x\n"
        "goBack,a,mainmenu,no,,4,5,late\n");
    EXPECT_EQ(flow->getScreenCount(), 3);
    EXPECT_EQ(flow->findScreen(""), -1);
    EXPECT_FALSE(flow->getScreenLevel(flow->findScreen("mainmenu")));
    EXPECT_TRUE(log.Contains("transition \"goNowhere\" names no target screen"));
    EXPECT_TRUE(log.Contains("transition \"goEmpty\" names no target screen"));

    flow->go("goNowhere");
    EXPECT_EQ(Served(), (std::vector<std::string>{"SwapToModal scripts/mainmenu.lua"}));
    flow->go("goB");
    EXPECT_EQ(flow->getCurrentName(), "b");
    EXPECT_EQ(Served(), (std::vector<std::string>{"DoModal scripts/b.lua"}));
}

TEST_F(ScreenFlow, AMissingFileGivesNoScreens) {
    std::shared_ptr<KGameFlow> flow = KGameFlow::getInstance();
    EXPECT_FALSE(flow->loadTransitions("user:none.csv"));
    EXPECT_EQ(flow->getScreenCount(), 0);
    flow->go("goGame");
    EXPECT_TRUE(Served().empty());
}

}  // namespace
