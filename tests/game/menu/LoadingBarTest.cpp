// The loading bar in the engine the game runs in: its progress is the window script's loaders'
// (Load and LoaderReset in the script), and it queues the script's CloseWindow once, when it sees
// the load done, or at once, hidden, when the load is past three quarters as it opens.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "game/core/ScriptBinding.h"
#include "game/menu/TLoading.h"
#include "platform/EngineHarness.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

class LoadingBar : public platform_test::EngineTest {};

TEST_F(LoadingBar, ItClosesOnceWhenTheScriptsLoadEnds) {
    // A loader of a list with an image that cannot load (the loader thread is stopped) stands
    // at 0, a loader of an empty list at 1; the progress is their mean. Each case has a list and
    // an image of its own, so that no loader or asset carries over.
    std::string lists = "e1 = { 'none/' } e2 = { 'none/' } e3 = { 'none/' } e4 = { 'none/' } ";
    for (int n = 2; n <= 4; ++n) {
        const std::string folder = "images" + std::to_string(n);
        lists += "filled" + std::to_string(n) + " = { '" + folder + "/' } ";
        platform_test::MakeDirs(program_ + "assets/" + folder);
        platform_test::WriteFile(program_ + "assets/" + folder + "/a.png", std::string(4000, 'x'));
    }
    platform_test::WriteFile(program_ + "assets/lists.lua", lists);
    struct Case {
        const char* what;
        const char* load;  // the script's loads as the bar opens
        bool stays;
        int closesBeforeTheEnd;  // the end queues the one close when none came before
    };
    const Case cases[] = {
        {"already loaded: closed at once, hidden", "", false, 1},
        {"four of five: closed at once, hidden",
         "Load('lists.lua', 'filled2') Load('lists.lua', 'e1') Load('lists.lua', 'e2') "
         "Load('lists.lua', 'e3') Load('lists.lua', 'e4')",
         false, 1},
        {"exactly three quarters: stays until done",
         "Load('lists.lua', 'filled3') Load('lists.lua', 'e1') Load('lists.lua', 'e2') "
         "Load('lists.lua', 'e3')",
         true, 0},
        {"half: stays until done", "Load('lists.lua', 'filled4') Load('lists.lua', 'e1')", true, 0},
    };
    bool ran = false;
    game_.init = [&](const char*) {
        VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
        VR50::TWindowScript* script = wm ? wm->GetWindowScript() : nullptr;
        EXPECT_NE(script, nullptr);
        if (!script) return false;
        VR50::SetSetting("assetloaderdelay", "0");
        VR50::TAssetManager::Instance()->FlushLoader();
        VR50::TAssetManager::Instance()->StopLoader();
        game::SetGameScriptState(script->GetState());
        const auto closes = [&] {
            EXPECT_EQ(script->DoLuaString("for i = #gCommandQueue, 1, -1 do gCommandQueue[i]() "
                                          "end gCommandQueue = {}"),
                      0);
            return int(script->GetGlobalNumber("closes"));
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(script->DoLuaString("LoaderReset() gCommandQueue = {} closes = 0 "
                                          "function CloseWindow() closes = closes + 1 end"),
                      0);
            if (*c.load) {
                EXPECT_EQ(script->DoLuaString(c.load), 0);
            }
            auto parent = std::make_unique<VR50::TWindow>();
            parent->SetVisible(true);
            auto* loading = static_cast<TLoading*>(TLoading::Create());
            EXPECT_TRUE(parent->AddChild(loading, false));
            EXPECT_EQ(loading->OnAttach(), c.stays);
            EXPECT_EQ((parent->GetFlags() & VR50::kWindowVisible) != 0, c.stays);
            (void)loading->GetProgress();
            EXPECT_EQ(closes(), c.closesBeforeTheEnd);
            // The load ends: the next probe queues the close, later ones nothing more.
            EXPECT_EQ(script->DoLuaString("LoaderReset()"), 0);
            for (int probe = 0; probe < 3; ++probe) EXPECT_EQ(loading->GetProgress(), 1.0f);
            EXPECT_EQ(closes(), 1) << "one close in all";
        }
        game::SetGameScriptState(nullptr);
        ran = true;
        return false;
    };
    Run("");
    EXPECT_TRUE(ran);
}

}  // namespace
