// Shadow text in the running engine (null window backend): the globals reach the window script,
// the shadow-text script builds its named windows on the top modal window, and a second call
// replaces the first call's windows. A program of its own: the engine entry leaves process-wide
// platform state that the GL fixtures of the sprite tests do not expect.
#include <string>

#include "core/files/Settings.h"
#include "game/sprite/SpriteFactory.h"
#include "oslayer/win32/win32_null.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

using namespace platform_test;
using namespace VR50;

// The game's shadow text: the text window and its four shadow copies, named as the remover
// expects.
constexpr const char* kShadowScript = R"lua(
local copies = { afroleft = { -1, 0 }, afroright = { 1, 0 }, afroup = { 0, -1 },
                 afrodown = { 0, 1 } }
for name, d in pairs(copies) do
    DoWindow{ typename = "Text", name = name, label = gShadowText, x = gShx + d[1] * gShs,
              y = gShy + d[2] * gShs, w = gShw, h = gShh }
end
DoWindow{ typename = "Text", name = "afro", label = gShadowText, x = gShx, y = gShy, w = gShw,
          h = gShh }
gShadowRuns = (gShadowRuns or 0) + 1
)lua";

constexpr const char* kMain = R"lua(
MakeDialog{ name = "screen" }
)lua";

class ShadowText : public EngineTest {
protected:
    void Asset(const std::string& name, const std::string& text) {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) MakeDirs(program_ + "assets/" + name.substr(0, slash));
        WriteFile(program_ + "assets/" + name, text);
    }

    static TWindowManager* Manager() { return TWindowManager::Instance(); }
    static TWindowScript* Script() { return Manager()->GetWindowScript(); }

    static void Pump() {
        win32::MSG m;
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
            win32::TranslateMessage(&m);
            win32::DispatchMessage(&m);
        }
        TPlatform::Get()->GetData()->DispatchEvents();
    }

    static double Number(const char* global) {
        lua_State* state = Script()->GetOwnState();
        lua_getglobal(state, global);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }
    static std::string Text(const char* global) {
        lua_State* state = Script()->GetOwnState();
        lua_getglobal(state, global);
        const char* value = lua_tostring(state, -1);
        std::string out = value ? value : "";
        lua_pop(state, 1);
        return out;
    }

    // Windows of that name among the top modal window's descendants.
    static int CountNamed(TWindow* window, const char* name) {
        int n = 0;
        for (TWindow* child : window->GetChildren()) {
            n += child->GetName() == str(name) ? 1 : 0;
            n += CountNamed(child, name);
        }
        return n;
    }
};

TEST_F(ShadowText, EachCallReplacesThePreviousWindows) {
    Asset("scripts/shadowtext.lua", kShadowScript);
    Asset("main.lua", kMain);
    Asset("scripts/holder.lua",
          "DoWindow{ typename = 'Window', name = 'holder', x = 10, y = 10, w = 400, h = 300 }");
    game_.init = [&](const char*) {
        TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        Pump();
        EXPECT_NE(Manager(), nullptr);
        if (Manager() == nullptr) return false;
        Manager()->RunStringInWindow(Manager()->GetRootWindow(),
                                     "return function() DoMainWindow('main.lua') end");
        TModalWindow* top = Manager()->GetTopModal();
        EXPECT_NE(top, nullptr);
        if (top == nullptr) return false;

        DrawShadowText("12,345", 200, 100, TColorF(1, 69, 1, 255), TColorF(245, 255, 216, 255),
                       TVec2(365, 732), 18, 2, "bscore", 2);
        EXPECT_EQ(Text("gShadowText"), "12,345");
        EXPECT_EQ(Text("gShadowName"), "bscore");
        EXPECT_EQ(Number("gBaseg"), 69.0);
        EXPECT_EQ(Number("gShr"), 245.0);
        EXPECT_EQ(Number("gShx"), 365.0);
        EXPECT_EQ(Number("gShs"), 2.0);
        EXPECT_EQ(Number("gShfs"), 18.0);
        EXPECT_EQ(Number("gShFlags"), 2.0);
        EXPECT_EQ(Number("gShadowRuns"), 1.0);
        for (const char* name : {"afro", "afroleft", "afroright", "afroup", "afrodown"}) {
            EXPECT_EQ(CountNamed(top, name), 1) << name;
        }

        DrawShadowText("7", 2000, 1000, TColorF(1, 69, 1, 255), TColorF(245, 255, 216, 255),
                       TVec2(300, 732), 18, 1, "bscore2", 0);
        EXPECT_EQ(Number("gShadowRuns"), 2.0);
        EXPECT_EQ(Number("gShw"), 2000.0);
        for (const char* name : {"afro", "afroleft", "afroright", "afroup", "afrodown"}) {
            EXPECT_EQ(CountNamed(top, name), 1) << name;
        }
        RemoveShadowTextWindows();
        EXPECT_EQ(CountNamed(top, "afro"), 0);

        // A screen's script may run the shadow text inside a holder window of its own: the
        // windows are taken out of that holder, not looked for among the top window's children.
        Manager()->RunScriptInWindow(top, str("scripts/holder.lua"));
        TWindow* holder = top->FindChildWindow(str("holder"), -1);
        EXPECT_NE(holder, nullptr);
        if (holder == nullptr) return false;
        Manager()->RunScriptInWindow(holder, str("scripts/shadowtext.lua"));
        for (const char* name : {"afro", "afroleft", "afroright", "afroup", "afrodown"}) {
            EXPECT_EQ(CountNamed(holder, name), 1) << name;
        }
        RemoveShadowTextWindows();
        for (const char* name : {"afro", "afroleft", "afroright", "afroup", "afrodown"}) {
            EXPECT_EQ(CountNamed(top, name), 0) << name << " left in the holder";
        }
        EXPECT_EQ(CountNamed(top, "holder"), 1);
        return false;
    };
    Run("");
    EXPECT_EQ(Count(game_.calls, "init"), 1);
}

}  // namespace
