// What the manager asks of the window script: the SetTopModalOnly global, dialogs whose texts
// reach Lua as values, running Lua with a window as the current parent, loader progress.
#include "ManagerTestSupport.h"
#include "platform/window/WindowScript.h"

using namespace manager_test;

namespace {

TEST_F(ManagerTest, ScriptIsAttachedWithTheSetTopModalOnlyGlobal) {
    WithScreen([&] {
        TWindowScript* script = Manager()->GetWindowScript();
        ASSERT_NE(script, nullptr);
        ASSERT_EQ(script->DoLuaString("SetTopModalOnly(0)"), 0);
        EXPECT_TRUE(Manager()->IsTopModalOnly()) << "every value but nil and false is true";
        ASSERT_EQ(script->DoLuaString("SetTopModalOnly(false)"), 0);
        EXPECT_FALSE(Manager()->IsTopModalOnly());
        // Nothing has been loaded here, and that reads as finished, not as zero progress.
        EXPECT_FLOAT_EQ(Manager()->GetLoadProgress(), 1.0f);
    });
}

TEST_F(ManagerTest, DialogTextsReachLuaAsValues) {
    WithScreen([&] {
        TWindowScript* script = Manager()->GetWindowScript();
        ASSERT_EQ(script->DoLuaString("function DisplayDialog(t) gScript, gBody, gTitle, gName = "
                                      "t[1], t.body, t.title, t.name end"),
                  0);
        // A text that would end a long bracket and run code if it were pasted into Lua source.
        const str body = "]=====] gHacked = true --[=====[";
        // The title mixes both kinds of quote, so neither a single- nor a double-quoted Lua
        // literal could carry it unescaped.
        Manager()->DisplayDialog("dialogs/x.lua", body, "T'i\"tle", "n");
        EXPECT_EQ(script->GetGlobalString("gScript"), "dialogs/x.lua");
        EXPECT_EQ(script->GetGlobalString("gBody"), body);
        EXPECT_EQ(script->GetGlobalString("gTitle"), "T'i\"tle");
        EXPECT_EQ(script->GetGlobalString("gName"), "n");
        // Had the body been pasted into a long bracket with five equals signs, its middle part
        // would have set this global.
        EXPECT_EQ(script->GetGlobalString("gHacked"), "");
    });
}

TEST_F(ManagerTest, LuaRunsWithTheWindowAsCurrentParent) {
    WithScreen([&] {
        TWindowScript* script = Manager()->GetWindowScript();
        TRecordingModal* level = PushLevel("level");
        auto* panel = new TProbe(&journal_, "panel", TRect(0, 0, 10, 10));
        (void)level->AddChild(panel, false);
        EXPECT_EQ(script->GetCurrentWindow(), level) << "a push resets the parent stack";
        // Taken before the run, so that the comparison below shows that the parent pushed for the
        // string was popped again.
        const int depth = script->GetParentStackSize();
        // The global gets a plain 1, not a depth: it only proves that the string ran.
        Manager()->RunStringInWindow(panel, "gDepthInside = 1");
        EXPECT_EQ(script->GetGlobalNumber("gDepthInside"), 1.0);
        EXPECT_EQ(script->GetParentStackSize(), depth);
        EXPECT_EQ(script->GetCurrentWindow(), level);
        Manager()->PopModal();
        // With the level gone the current parent falls back to the root window, not to the popped
        // level.
        EXPECT_EQ(script->GetCurrentWindow(), Manager()->GetRootWindow());
    });
}

}  // namespace

namespace {

TEST_F(ManagerTest, CloseRequestResumesTheScriptAndDispatchesNothing) {
    WithScreen([&] {
        TRecordingModal* level = PushLevel("level");
        auto* w = new TProbe(&journal_, "w", TRect(0, 0, 640, 480));
        w->handleMouse_ = true;
        (void)level->AddChild(w, false);
        // Empties the journal of what pushing the level and adding the probe wrote, so the check
        // below sees only what the close request causes.
        Take();
        win32::null::InjectSent(hwnd_, win32::WM_CLOSE, 0, 0);
        Pump();
        EXPECT_EQ(Take(), std::vector<std::string>{});
        // The request by itself pops no level.
        EXPECT_EQ(Manager()->GetTopModal(), level);
    });
}

}  // namespace
