// Device acceptance, the settings that trigger platform actions (specs, memory limit, display
// scale) and input positions in a scaled, letterboxed full screen.
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "oslayer/d3d9/d3d9.h"
#include "platform/app/MainLoop.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Renderer.h"

using namespace platform_test;

namespace {

// Runs each test's body inside the game's init callback, where the engine is up, and then ends the
// run by returning false. One test feeds altered device capabilities to the acceptance check, one
// writes settings and looks for their effects, and one injects mouse clicks and compares the
// positions the game receives. Log lines and copied values can still be checked after the run,
// because the log file stays until TearDown.
class DeviceChecks : public EngineTest {
protected:
    void InGame(const std::function<void()>& body) {
        game_.init = [&](const char*) {
            body();
            return false;
        };
        Run("");
    }

    static d3d9::D3DCAPS9 GoodCaps() {
        d3d9::D3DCAPS9 caps;
        (void)dxut::DXUTGetD3D9Object()->GetDeviceCaps(0, d3d9::D3DDEVTYPE_HAL, &caps);
        // Starting from the real adapter's capabilities, the needed ones are forced on, so that a
        // refusal comes from the row's own change and not from the machine running the test.
        caps.AlphaCmpCaps |= d3d9::D3DPCMPCAPS_GREATEREQUAL;
        caps.Caps2 |= d3d9::D3DCAPS2_DYNAMICTEXTURES;
        caps.PixelShaderVersion = d3d9::D3DPS_VERSION(2, 0);
        caps.VertexShaderVersion = d3d9::D3DVS_VERSION(2, 0);
        return caps;
    }
};

TEST_F(DeviceChecks, AcceptanceFollowsCapabilitiesAndSettings) {
    struct Case {
        const char* name;
        const char* setting;  // switched on for the case, or null
        std::function<void(d3d9::D3DCAPS9&)> change;
        dxut::D3DFORMAT backBuffer;
        bool accepted;
        const char* logged;  // a line the refusal writes, or null
    };
    // The alpha test rows differ in the setting alone, which turns the same device from refused to
    // accepted. The shader rows drop one version below the limit named in the log, 1.1 under 1.4
    // and 1.0 under 1.1. The 16-bit row has good capabilities and is refused for its back buffer
    // format.
    const Case cases[] = {
        {"capable device", nullptr, [](d3d9::D3DCAPS9&) {}, dxut::D3DFMT_X8R8G8B8, true, nullptr},
        {"no alpha test", nullptr,
         [](d3d9::D3DCAPS9& c) { c.AlphaCmpCaps &= ~d3d9::D3DPCMPCAPS_GREATEREQUAL; },
         dxut::D3DFMT_X8R8G8B8, false,
         "Device failed: No support for alpha test D3DCMP_GREATEREQUAL"},
        {"no alpha test, check disabled", "disablealphatest",
         [](d3d9::D3DCAPS9& c) { c.AlphaCmpCaps &= ~d3d9::D3DPCMPCAPS_GREATEREQUAL; },
         dxut::D3DFMT_X8R8G8B8, true, nullptr},
        {"no dynamic textures", nullptr,
         [](d3d9::D3DCAPS9& c) { c.Caps2 &= ~d3d9::D3DCAPS2_DYNAMICTEXTURES; },
         dxut::D3DFMT_X8R8G8B8, false, "Device failed: No support for dynamic textures."},
        {"old pixel shader when shaders are needed", "needshaders",
         [](d3d9::D3DCAPS9& c) { c.PixelShaderVersion = d3d9::D3DPS_VERSION(1, 1); },
         dxut::D3DFMT_X8R8G8B8, false, "Device failed: No support for pixel shader 1.4."},
        {"old vertex shader when shaders are needed", "needshaders",
         [](d3d9::D3DCAPS9& c) { c.VertexShaderVersion = d3d9::D3DVS_VERSION(1, 0); },
         dxut::D3DFMT_X8R8G8B8, false, "Device failed: No support for vertex shader 1.1."},
        {"16-bit back buffer", nullptr, [](d3d9::D3DCAPS9&) {}, dxut::D3DFMT_R5G6B5, false,
         nullptr},
    };
    InGame([&] {
        P()->SetDisplayMode(640, 480, false, false, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.setting) VR50::SetSetting(c.setting, "1");
            d3d9::D3DCAPS9 caps = GoodCaps();
            c.change(caps);
            EXPECT_EQ(
                VR50::IsDeviceAcceptable(&caps, dxut::D3DFMT_X8R8G8B8, c.backBuffer, true, nullptr),
                c.accepted);
            // Switched off again before the next row, or needshaders and disablealphatest would
            // leak into rows that name no setting.
            if (c.setting) VR50::SetSetting(c.setting, "0");
            if (c.logged) {
                // The log holds the whole run so far. Each refusal text belongs to one row, so a
                // hit can't come from an earlier one.
                EXPECT_GE(LogLineOf(LogText(), c.logged), 0);
            }
        }
    });
    // A line when the version differs from the last one logged: four devices in a row with 2.0
    // give one line, and 2.0 after the 1.1 case gives the second.
    const std::string log = LogText();
    int lines = 0;
    // Pixel shader version 2.0 is packed as 0xFFFF0200, hence the text searched for. The row with
    // 1.1 packs to ffff0101 and isn't counted.
    for (size_t at = log.find("Pixel Shader Version: ffff0200"); at != std::string::npos;
         at = log.find("Pixel Shader Version: ffff0200", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2);
}

TEST_F(DeviceChecks, SettingsTriggerPlatformActions) {
    std::string specs;
    // Both locals start at values the checks below reject, so GetTextScale has to supply them.
    float scale = 0.0f;
    bool hosted = true;
    InGame([&] {
        VR50::SetSetting("collectspecs", VR50::str(UserFolder().c_str()));
        VR50::SetSetting("getspecs", "1");
        // Read straight after the write to getspecs: the specs must be filled in by the time
        // SetSetting returns.
        specs = VR50::GetSetting("specs", "").c_str();
        VR50::SetSetting("viewportscale", "1.5");
        hosted = Data()->GetTextScale(&scale);
        VR50::SetSetting("collectdxspecs", "1");
        EXPECT_TRUE(VR50::TRendererImpl::sInstance->IsCollectingResourceStatistics());
        VR50::SetSetting("dumpdxspecs", "1");
        VR50::SetSetting("stopdxspecs", "1");
        EXPECT_FALSE(VR50::TRendererImpl::sInstance->IsCollectingResourceStatistics());
        VR50::SetSetting("memorymax", "1234");  // a notice to the log, which stays open
        EXPECT_NE(VR50::GetLogFilePath(), "");
    });
    // A backward search from position 0 can match at 0 alone, so this is a test for the prefix.
    EXPECT_EQ(specs.rfind("<specs>", 0), 0u) << specs;
    EXPECT_NE(specs.find("<MaxTextureSize>"), std::string::npos);
    EXPECT_NE(specs.find("<MachineName>"), std::string::npos);  // from the diagnostics file
    EXPECT_FLOAT_EQ(scale, 1.5f);
    EXPECT_FALSE(hosted);
    EXPECT_GE(LogLineOf(LogText(), "Resource statistics: collecting 1"), 0);
}

// Full screen on screens of every common shape, with and without the letterbox flag: a click on
// the corners and edges of the game's picture (where the device presents it) lands on the game's
// corner and edge pixels, and a click one pixel outside lands outside the game.
TEST_F(DeviceChecks, InputInAScaledFullScreenComesBackInGamePixels) {
    struct Case {
        const char* name;
        int desktopW, desktopH;
        bool letterbox;
        // Where the 1024 x 768 game shows in the window: [left, right) x [top, bottom).
        int left, top, right, bottom;
    };
    // The picture keeps its shape and is centred. At 1920 x 1080 the scale is 1080 / 768 =
    // 1.40625, the width 1024 * 1.40625 = 1440, and each bar (1920 - 1440) / 2 = 240, so it spans
    // 240 to 1680. At 1280 x 1024 the scale is 1.25, the height 960 and the bars 32. With the
    // letterbox flag these two pictures sit one pixel nearer the origin.
    const Case cases[] = {
        {"4:3", 1024, 768, false, 0, 0, 1024, 768},
        {"4:3 letterbox", 1024, 768, true, 0, 0, 1024, 768},
        {"5:4", 1280, 1024, false, 0, 32, 1280, 992},
        {"5:4 letterbox", 1280, 1024, true, 0, 31, 1280, 991},
        {"16:10", 1920, 1200, false, 160, 0, 1760, 1200},
        {"16:10 letterbox", 1920, 1200, true, 160, 0, 1760, 1200},
        {"16:9", 1920, 1080, false, 240, 0, 1680, 1080},
        {"16:9 letterbox", 1920, 1080, true, 239, 0, 1679, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set after SetUp, which puts the desktop back to 1920 x 1080, and before the engine
        // starts.
        win32::null::SetDesktopSize(c.desktopW, c.desktopH);
        InGame([&] {
            P()->SetDisplayMode(1024, 768, true, c.letterbox, 0);
            // The full-screen window covers the desktop.
            win32::HWND hwnd = Data()->GetWindow();
            win32::RECT rc{0, 0, c.desktopW, c.desktopH};
            // Grows the rectangle by the borders of the window's style, so that the client area,
            // not the outer frame, matches the desktop.
            win32::AdjustWindowRect(
                &rc, static_cast<win32::DWORD>(win32::GetWindowLongPtr(hwnd, win32::GWL_STYLE)),
                win32::FALSE);
            win32::SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                                win32::SWP_NOMOVE | win32::SWP_NOZORDER);
            auto click = [&](int x, int y) {
                // Cleared so that the count below covers this click alone.
                game_.events.clear();
                win32::null::InjectInput(hwnd, win32::WM_LBUTTONDOWN, win32::MK_LBUTTON,
                                         win32::MAKELPARAM(x, y));
                win32::MSG m;
                while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
                    win32::DispatchMessage(&m);
                }
                EXPECT_EQ(game_.events.size(), 1u);
                // Calling back() on an empty list would be undefined. The count above has already
                // recorded the failure, and the far-off point just lets the test go on.
                return game_.events.empty()
                           ? VR50::TPoint(-9999, -9999)
                           : VR50::TPoint(game_.events.back().x, game_.events.back().y);
            };
            const int midX = (c.left + c.right) / 2;
            const int midY = (c.top + c.bottom) / 2;
            EXPECT_EQ(click(c.left, c.top), VR50::TPoint(0, 0));
            // The right edge is exclusive, so right - 1 is the last picture column: at 16:9, (1679
            // - 240) / 1.40625 = 1023.3, which is game column 1023.
            EXPECT_EQ(click(c.right - 1, c.top), VR50::TPoint(1023, 0));
            EXPECT_EQ(click(c.left, c.bottom - 1), VR50::TPoint(0, 767));
            EXPECT_EQ(click(c.right - 1, c.bottom - 1), VR50::TPoint(1023, 767));
            EXPECT_EQ(click(midX, c.top).y, 0);
            EXPECT_EQ(click(midX, c.bottom - 1).y, 767);
            EXPECT_EQ(click(c.left, midY).x, 0);
            EXPECT_EQ(click(c.right - 1, midY).x, 1023);
            const VR50::TPoint centre = click(c.desktopW / 2, c.desktopH / 2);
            // One pixel of slack covers the rows whose picture is shifted by one.
            EXPECT_NEAR(centre.x, 512, 1);
            EXPECT_NEAR(centre.y, 384, 1);
            // On the bars: outside the game.
            if (c.left > 0) {
                // Positions must round down, not toward zero. At 16:9, column 239 gives (239 -
                // 240) / 1.40625 = -0.7, and cutting that to 0 would turn a click on the bar into
                // one on the game's edge.
                EXPECT_LT(click(c.left - 1, midY).x, 0);
            }
            if (c.right < c.desktopW) {
                // The first column past the picture is already outside: (1680 - 240) / 1.40625 =
                // 1024.
                EXPECT_GT(click(c.right, midY).x, 1023);
            }
            if (c.top > 0) {
                EXPECT_LT(click(midX, c.top - 1).y, 0);
            }
            if (c.bottom < c.desktopH) {
                EXPECT_GT(click(midX, c.bottom).y, 767);
            }
        });
        // Each screen shape gets a freshly started engine and an empty event list.
        TearDown();
        SetUp();
    }
}

}  // namespace
