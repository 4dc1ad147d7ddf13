// The developer Lua console on the running engine: cheat mode gating, the F4 toggle and the
// focus it borrows, typed lines run in the window script, print and DumpTable output, and which
// events it takes while shown.
#include <string>

#include "controls/ControlsTestSupport.h"
#include "core/files/Settings.h"
#include "core/text/TextLayout.h"
#include "d3d9/d3d9_test_util.h"
#include "oslayer/dxut/dxut.h"
#include "platform/controls/LuaConsole.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowScript.h"

namespace controls_test {
namespace {

constexpr int kKeyF4 = -97;

class ConsoleTest : public ControlsTest {
protected:
    static void EnterCheatMode() {
        SetSetting("encryptionkey", "console-test-key");
        SetSetting("computerid", "console-test-machine");
        SetSetting("cheatcode", CheatCodeFor("console-test-machine", "console-test-key"));
        ASSERT_TRUE(IsSettingOn("cheatmode"));
    }
    static TPlatformEvent Make(int type, int code = 0, int modifiers = 0, int x = 0, int y = 0) {
        TPlatformEvent e;
        e.type = type;
        e.code = code;
        e.x = x;
        e.y = y;
        e.modifiers = modifiers;
        return e;
    }
    // What the game's event callback does: the console first, then the window manager.
    bool Offer(TLuaConsole& console, const TPlatformEvent& e) {
        if (console.HandleEvent(e)) return true;
        manager_->HandleEvent(e);
        return false;
    }
    void Type(TLuaConsole& console, const std::string& line) {
        for (char c : line) EXPECT_FALSE(Offer(console, Make(kEventChar, c)));
        EXPECT_TRUE(Offer(console, Make(kEventChar, 13)));
    }
};

// Drawn first: a process whose last engine run drew through the GL driver trips the leak
// checker's thread tracer at exit.
class ConsoleDrawTest : public ConsoleTest {
protected:
    const char* Backend() const override { return "sdl"; }
    TLuaConsole console_;  // outlives the engine run, as the game's console does
};

// The shown console darkens what lies under it by half and writes its output in white.
TEST_F(ConsoleDrawTest, VeilHalvesTheBackgroundUnderWhiteOutput) {
    d3d9test::Pixels pixels;
    int frames = 0;
    game_.init = [&](const char*) {
        if (!SetUpGame(320, 200)) return false;
        EnterCheatMode();
        console_.Open(240, 160);
        if (!console_.HandleEvent(Make(kEventKeyDown, kKeyF4))) return false;
        Type(console_, "=6*7");
        return true;
    };
    game_.draw = [&] {
        if (++frames < 2) return;
        TRenderer* renderer = TRenderer::Instance();
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        if (frames == 2 && renderer->BeginDraw()) {
            device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFFC0C0C0u, 1.0f, 0);
            (void)console_.GetWindow()->DrawTree(0);
            renderer->GetData()->FlushDrawCache();
            pixels = d3d9test::ReadTarget(device);
            renderer->EndDraw(true);
        }
        TPlatform::Get()->PostQuit(0);
    };
    Run("");
    ASSERT_EQ(pixels.width, 320u);
    auto at = [&](int x, int y) { return pixels.argb[size_t(y) * pixels.width + size_t(x)]; };
    EXPECT_NEAR(int((at(200, 120) >> 8) & 0xff), 0x60, 2);  // under the veil
    EXPECT_EQ(at(300, 180) & 0xffffffu, 0xC0C0C0u);         // outside the console
    int white = 0;
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < 240; ++x) white += (at(x, y) & 0xff) > 0xe0 ? 1 : 0;
    }
    EXPECT_GT(white, 20);  // the output lines "test", "=6*7" and "42"
}

TEST_F(ConsoleTest, WithoutCheatModeNothingOpensAndF4DoesNothing) {
    InGame([&] {
        TLuaConsole console;
        console.Open(768, 576);
        EXPECT_EQ(console.GetWindow(), nullptr);
        EXPECT_TRUE(manager_->GetTopWindows().empty());
        EXPECT_FALSE(console.HandleEvent(Make(kEventKeyDown, kKeyF4)));
        EXPECT_FALSE(console.IsVisible());
        EXPECT_FALSE(console.HandleEvent(Make(kEventLeftDown)));
    });
}

TEST_F(ConsoleTest, F4TogglesAndHidingGivesTheFocusBack) {
    InGame([&] {
        EnterCheatMode();
        TLuaConsole console;
        console.Open(768, 576);
        TLuaConsoleWindow* window = console.GetWindow();
        ASSERT_NE(window, nullptr);
        TTextEdit* edit = console.GetEditField();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetName(), "editfield");
        EXPECT_EQ(edit->GetRect(), TRect(0, 556, 768, 576));
        EXPECT_EQ(window->GetFlags() & kWindowVisible, 0u);
        EXPECT_EQ(console.GetOutputText(), "test");
        ASSERT_EQ(manager_->GetFocusWindow(), recorder_);

        // With Alt held F4 is left to the game.
        EXPECT_FALSE(console.HandleEvent(Make(kEventKeyDown, kKeyF4, kModAlt)));
        EXPECT_FALSE(console.IsVisible());

        EXPECT_TRUE(console.HandleEvent(Make(kEventKeyDown, kKeyF4)));
        EXPECT_TRUE(console.IsVisible());
        EXPECT_NE(window->GetFlags() & kWindowVisible, 0u);
        EXPECT_EQ(manager_->GetFocusWindow(), edit);

        EXPECT_TRUE(console.HandleEvent(Make(kEventKeyDown, kKeyF4)));
        EXPECT_FALSE(console.IsVisible());
        EXPECT_EQ(window->GetFlags() & kWindowVisible, 0u);
        EXPECT_EQ(manager_->GetFocusWindow(), recorder_);

        // A remembered window destroyed while the console was shown is not brought back.
        TWindow* gone = Build("{typename='Window', name='gone', x=0, y=0, w=5, h=5}");
        Focus(gone);
        EXPECT_TRUE(console.HandleEvent(Make(kEventKeyDown, kKeyF4)));
        manager_->SafeDestroyWindow(gone);
        manager_->DestroyQueuedWindows();
        EXPECT_TRUE(console.HandleEvent(Make(kEventKeyDown, kKeyF4)));
        EXPECT_EQ(manager_->GetFocusWindow(), nullptr);
    });
}

TEST_F(ConsoleTest, ShownConsoleTakesClicksButNotKeyUps) {
    struct Case {
        const char* what;
        TPlatformEvent event;
        bool takenWhileShown;
    };
    const Case cases[] = {
        {"left down", Make(kEventLeftDown, 0, 0, 100, 100), true},
        {"left up", Make(kEventLeftUp, 0, 0, 100, 100), true},
        {"move", Make(kEventMouseMove, 0, 0, 100, 100), true},
        {"right button", Make(kEventOtherButton, kButtonRightDown, 0, 100, 100), false},
        {"key up", Make(kEventKeyUp, 'A'), false},
        {"key down", Make(kEventKeyDown, 'A'), false},
        {"character", Make(kEventChar, 'a'), false},
    };
    InGame([&] {
        EnterCheatMode();
        TLuaConsole console;
        console.Open(768, 576);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(console.HandleEvent(c.event));  // hidden: everything goes on
        }
        ASSERT_TRUE(console.HandleEvent(Make(kEventKeyDown, kKeyF4)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(console.HandleEvent(c.event), c.takenWhileShown);
        }
    });
}

TEST_F(ConsoleTest, EqualsLinePrintsTheValue) {
    InGame([&] {
        EnterCheatMode();
        TLuaConsole console;
        console.Open(768, 576);
        ASSERT_TRUE(Offer(console, Make(kEventKeyDown, kKeyF4)));
        Type(console, "=1+2");
        EXPECT_EQ(console.GetOutputText(), "test\n=1+2\n3");
        EXPECT_EQ(console.GetEditField()->GetLabel(), "");
        // Output is shown as written, never as markup.
        Type(console, "=('<b>'..'\\\\')");
        const std::string out = console.GetOutputText().c_str();
        EXPECT_NE(out.find("\n\\<b>\\\\"), std::string::npos) << out;
    });
}

TEST_F(ConsoleTest, PrintAndDumpTableReachTheOutput) {
    InGame([&] {
        EnterCheatMode();
        TLuaConsole console;
        console.Open(768, 576);
        ASSERT_TRUE(Offer(console, Make(kEventKeyDown, kKeyF4)));
        Type(console, "print('a', 1, {x = 5}, true)");
        const std::string out = console.GetOutputText().c_str();
        // The table goes through DumpTable and the hooked DebugOut first; the printed line
        // follows: a line feed, "a", a blank, "1", a blank (the table and the boolean show no
        // text of their own).
        const size_t dump = out.find("\nDump Table: ");
        const size_t entry = out.find("x -> 5");
        ASSERT_NE(dump, std::string::npos) << out;
        ASSERT_NE(entry, std::string::npos) << out;
        EXPECT_LT(dump, entry);
        EXPECT_EQ(out.substr(out.size() - 5), "\na 1 ") << out;
        // Errors of typed lines land in the output too.
        Type(console, "error('boom')");
        EXPECT_NE(std::string(console.GetOutputText().c_str()).find("boom"), std::string::npos);
        // Scrolled so that the last lines show.
        EXPECT_EQ(console.GetWindow()->GetOutput()->scroll,
                  float(console.GetWindow()->GetOutput()->GetScrollToEnd(1.0f)));
    });
}

// The print hooks stay in the script state after a console goes: they then print nowhere.
TEST_F(ConsoleTest, PrintAfterTheConsoleIsGoneDoesNothing) {
    InGame([&] {
        EnterCheatMode();
        TLuaConsoleWindow* window = nullptr;  // the window manager's, after the console goes
        {
            TLuaConsole console;
            console.Open(768, 576);
            window = console.GetWindow();
            ASSERT_NE(window, nullptr);
        }
        auto* script = manager_->GetWindowScript();
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->DoLuaString("print('late', 1, {}) p('later') DebugOut('out')"), 0);
        EXPECT_EQ(window->GetOutput()->GetText(), "test");
    });
}

}  // namespace
}  // namespace controls_test
