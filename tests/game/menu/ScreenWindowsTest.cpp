// The game's screen windows without the game: the loading bar's close, queued once whatever
// probes it; the options' movie-volume row as written; the outro's moods.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "game/core/ScriptBinding.h"
#include "game/menu/KOutroTokens.h"
#include "game/menu/TLoading.h"
#include "game/menu/TOptions.h"
#include "platform/window/Window.h"

namespace {

class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        game::SetGameScriptState(state_);
        ASSERT_EQ(luaL_dostring(state_,
                                "gCommandQueue = {} closes = 0 "
                                "function CloseWindow() closes = closes + 1 end"),
                  0);
    }
    void TearDown() override {
        TLoading::setProgressSource(nullptr);
        game::SetGameScriptState(nullptr);
        lua_close(state_);
    }
    // Runs what the script's message wait would run: every queued command, then counts closes.
    int RunQueueAndCountCloses() {
        EXPECT_EQ(luaL_dostring(state_,
                                "for i = #gCommandQueue, 1, -1 do gCommandQueue[i]() end "
                                "gCommandQueue = {}"),
                  0);
        lua_getglobal(state_, "closes");
        const int closes = int(lua_tonumber(state_, -1));
        lua_pop(state_, 1);
        return closes;
    }

    lua_State* state_ = nullptr;
};

TEST_F(LoadingTest, TheCloseIsQueuedOnceWhenTheLoadEnds) {
    struct Case {
        const char* what;
        float atActivation;
        bool stays;
        std::vector<float> probes;
        int closes;
    };
    const Case cases[] = {
        {"already loaded: closed at once, hidden", 1.0f, false, {1.0f, 1.0f}, 1},
        {"nearly loaded: closed at once", 0.8f, false, {1.0f, 1.0f, 1.0f}, 1},
        {"exactly three quarters: stays until done", 0.75f, true, {0.9f, 1.0f, 1.0f, 1.0f}, 1},
        {"stuck below the end: never closes", 0.1f, true, {0.5f, 0.99f, 0.99f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float progress = c.atActivation;
        TLoading::setProgressSource([&progress] { return progress; });
        auto parent = std::make_unique<VR50::TWindow>();
        parent->SetVisible(true);
        auto* loading = static_cast<TLoading*>(TLoading::Create());
        ASSERT_TRUE(parent->AddChild(loading, false));
        EXPECT_EQ(loading->OnAttach(), c.stays);
        EXPECT_EQ((parent->GetFlags() & VR50::kWindowVisible) != 0, c.stays);
        for (float p : c.probes) {
            progress = p;
            (void)loading->GetProgress();
        }
        EXPECT_EQ(RunQueueAndCountCloses(), c.closes);
        lua_pushnumber(state_, 0);
        lua_setglobal(state_, "closes");
    }
}

TEST(OptionsWindow, TheMovieVolumeRowIsWrittenExactly) {
    EXPECT_EQ(std::string(TOptions::FlashVolumeRow("FLASH_volume", 75).c_str()),
              "<Row>\n"
              "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">FLASH_volume</Data></Cell>\n"
              "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">75</Data></Cell>\n"
              "</Row>");
}

TEST(OutroTokens, MoodOfEachShare) {
    struct Case {
        float value;
        const char* mood;
    };
    const Case cases[] = {
        {0.0f, "stressed"}, {0.01f, "sad"},   {0.2499f, "sad"},  {0.25f, "normal"},
        {0.75f, "normal"},  {0.76f, "happy"}, {0.999f, "happy"}, {1.0f, "delighted"},
        {-0.5f, ""},        {1.5f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(KOutroTokens::moodFor(c.value).c_str(), c.mood);
    }
}

}  // namespace
