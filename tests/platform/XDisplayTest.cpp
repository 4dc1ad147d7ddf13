// The engine on a real X display (the test run under xvfb-run with SDL_VIDEODRIVER=x11; ctest
// does so when xvfb-run is installed): the window toggle between full screen and window, and the
// frame cap where presents do not wait for a retrace, and presents that update the window in
// parts. Elsewhere these tests skip.
#include <SDL.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "XWindowPixels.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/texture/Texture.h"
#include "support/Waiting.h"

using namespace platform_test;

namespace {

class OnXDisplay : public EngineTest {
protected:
    const char* Backend() const override { return "sdl"; }

    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        const bool x11 = driver && std::strcmp(driver, "x11") == 0 && std::getenv("DISPLAY");
        EngineTest::SetUp();  // opens the window layer on the offscreen driver
        if (!x11) GTEST_SKIP() << "needs an X display (SDL_VIDEODRIVER=x11)";
        win32::ShutdownBackend();
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_TRUE(win32::SelectBackend("sdl"));
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    }

    void InGame(const std::function<void()>& body) {
        game_.init = [&](const char*) {
            body();
            return false;
        };
        Run("");
    }

    // Turns native events into window messages until `done` (what the X server and the layer
    // were asked for has come about); false only when it never does.
    template <class Done>
    static bool SettleUntil(Done done) {
        return test_support::WaitUntil(
            [&] {
                win32::MSG m;
                while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
                    win32::TranslateMessage(&m);
                    win32::DispatchMessage(&m);
                }
                return done();
            },
            std::chrono::milliseconds(10));
    }

    static SDL_Window* Native() { return SDL_GL_GetCurrentWindow(); }

    // Alt+Enter as the keyboard gives it: the keys arrive as native key events.
    static void AltEnter() {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(Native());
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.keysym.mod = KMOD_LALT;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // The window's outer rectangle (frame included) on the desktop.
    static SDL_Rect Outer() {
        SDL_Rect r{};
        SDL_GetWindowPosition(Native(), &r.x, &r.y);
        SDL_GetWindowSize(Native(), &r.w, &r.h);
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(Native(), &top, &left, &bottom, &right) == 0) {
            r.x -= left;
            r.y -= top;
            r.w += left + right;
            r.h += top + bottom;
        }
        return r;
    }
};

// Window -> full screen -> window with Alt+Enter: full screen covers the desktop, the window comes
// back at the game size wholly on the desktop, and keeps the keyboard focus throughout.
TEST_F(OnXDisplay, AltEnterTogglesFullScreenAndBackWithTheKeyboardFocus) {
    InGame([&] {
        VR50::TPlatform* platform = VR50::TPlatform::Get();
        platform->SetDisplayMode(1024, 768, false, false, 0);
        SDL_DisplayMode desktop{};
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
        win32::SetForegroundWindow(platform->GetData()->GetWindow());
        ASSERT_TRUE(SettleUntil([] { return SDL_GetKeyboardFocus() == Native(); }))
            << "the window never had the focus";

        for (const bool wantFull : {true, false}) {
            SCOPED_TRACE(wantFull ? "to full screen" : "to a window");
            AltEnter();
            int w = 0, h = 0;
            // Done once the window has its new size and the keyboard focus again.
            EXPECT_TRUE(SettleUntil([&] {
                SDL_GetWindowSize(Native(), &w, &h);
                return platform->IsFullScreen() == wantFull && w == (wantFull ? desktop.w : 1024) &&
                       h == (wantFull ? desktop.h : 768) && SDL_GetKeyboardFocus() == Native();
            }));
            EXPECT_EQ(platform->IsFullScreen(), wantFull);
            if (wantFull) {
                EXPECT_EQ(w, desktop.w);
                EXPECT_EQ(h, desktop.h);
            } else {
                EXPECT_EQ(w, 1024);
                EXPECT_EQ(h, 768);
                const SDL_Rect outer = Outer();
                EXPECT_GE(outer.x, 0);
                EXPECT_GE(outer.y, 0);
                EXPECT_LE(outer.x + outer.w, desktop.w);
                EXPECT_LE(outer.y + outer.h, desktop.h);
            }
            EXPECT_EQ(SDL_GetKeyboardFocus(), Native());
        }
        // Keys typed after the round trip reach the game as plain keys (no Alt left held).
        game_.events.clear();
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(Native());
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        e.key.keysym.sym = SDLK_a;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        const auto keyA = [&]() -> const VR50::TPlatformEvent* {
            for (const VR50::TPlatformEvent& ev : game_.events) {
                if (ev.type == VR50::kEventKeyDown && ev.code == 'A') return &ev;
            }
            return nullptr;
        };
        ASSERT_TRUE(SettleUntil([&] { return keyA() != nullptr; }));
        EXPECT_EQ(keyA()->modifiers & 4, 0);
    });
}

// A picture shown while the game starts, before the main loop's first frame, is what the window
// shows at once, whole, in a window and in full screen: the window has just taken its size,
// which the first swaps after it do not show yet.
TEST_F(OnXDisplay, APictureShownBeforeTheFirstFrameIsOnTheScreenWhole) {
    constexpr std::uint32_t kLeft = 0xFFE02010u, kRight = 0xFF2040C0u;
    const struct {
        bool fullScreen;
        int width, height;
    } kCases[] = {{false, 640, 480}, {true, 1024, 768}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fullScreen ? "full screen" : "window");
        InGame([&] {
            VR50::TPlatform* platform = VR50::TPlatform::Get();
            platform->SetDisplayMode(c.width, c.height, c.fullScreen, false, 0);
            const VR50::TTextureHandle picture = VR50::TTexture::Create(
                std::uint32_t(c.width), std::uint32_t(c.height), false, VR50::kTextureManaged);
            ASSERT_TRUE(picture);
            std::uint32_t* pixels = nullptr;
            std::uint32_t rowLength = 0;
            ASSERT_TRUE(picture->Lock(&pixels, &rowLength, VR50::kLockReadWrite));
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    pixels[std::uint32_t(y) * rowLength + std::uint32_t(x)] =
                        x < c.width / 2 ? kLeft : kRight;
                }
            }
            picture->Unlock();
            ASSERT_TRUE(platform->ShowPicture(picture));
            // The window's size as the X server has it: the desktop's in full screen, where the
            // picture is scaled to it, keeping its shape.
            int w = 0, h = 0;
            SDL_GetWindowSize(Native(), &w, &h);
            std::vector<std::uint32_t> shown;
            ASSERT_TRUE(ReadXWindowPixels(w, h, &shown));
            for (const int row : {h / 3, h / 2, 2 * h / 3}) {
                EXPECT_EQ(shown[std::size_t(row) * std::size_t(w) + std::size_t(w / 4)], kLeft)
                    << "row " << row;
                EXPECT_EQ(shown[std::size_t(row) * std::size_t(w) + std::size_t(3 * w / 4)], kRight)
                    << "row " << row;
            }
        });
    }
}

// A game that starts in full screen has no window position to go back to: its window opens
// centred on the desktop.
TEST_F(OnXDisplay, AGameStartedInFullScreenOpensItsWindowCentred) {
    InGame([&] {
        VR50::TPlatform* platform = VR50::TPlatform::Get();
        platform->SetDisplayMode(1024, 768, true, false, 0);
        SDL_DisplayMode desktop{};
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
        const auto shows = [&](bool full) {
            return SettleUntil([&] {
                int w = 0, h = 0;
                SDL_GetWindowSize(Native(), &w, &h);
                return platform->IsFullScreen() == full && w == (full ? desktop.w : 1024) &&
                       h == (full ? desktop.h : 768) &&
                       (full || SDL_GetKeyboardFocus() == Native());
            });
        };
        EXPECT_TRUE(shows(true));
        ASSERT_TRUE(platform->IsFullScreen());
        AltEnter();
        EXPECT_TRUE(shows(false));
        ASSERT_FALSE(platform->IsFullScreen());
        // Centred as the window layer sees the window (its frame included)...
        win32::RECT rc{};
        ASSERT_TRUE(win32::GetWindowRect(platform->GetData()->GetWindow(), &rc));
        EXPECT_NEAR(rc.left, (desktop.w - (rc.right - rc.left)) / 2, 1);
        EXPECT_NEAR(rc.top, (desktop.h - (rc.bottom - rc.top)) / 2, 1);
        // ...and wholly on the desktop as the X server has it.
        const SDL_Rect outer = Outer();
        EXPECT_GE(outer.x, 0);
        EXPECT_GE(outer.y, 0);
        EXPECT_LE(outer.x + outer.w, desktop.w);
        EXPECT_LE(outer.y + outer.h, desktop.h);
        EXPECT_EQ(SDL_GetKeyboardFocus(), Native());
    });
}

// Xvfb's software GL ignores the swap interval: the frame cap alone keeps the loop from drawing
// as fast as it can, at the display's rate, and the waiting leaves the processor idle.
TEST_F(OnXDisplay, FramesComeNoFasterThanTheDisplayShowsThem) {
    SDL_DisplayMode mode{};
    int frames = 0;
    timespec cpu0{}, cpu1{};
    Uint64 start = 0;
    double seconds = 0.0;
    game_.init = [&](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        (void)SDL_GetCurrentDisplayMode(0, &mode);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        start = SDL_GetPerformanceCounter();
        return true;
    };
    game_.draw = [&] {
        ++frames;
        seconds =
            double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());
        // A second at least, and enough frames to judge: a busy machine may draw only a few in
        // the first second, and the cap is a bound from above.
        if (seconds >= 1.0 && frames >= 10) {
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
            VR50::TPlatform::Get()->PostQuit(0);
        }
    };
    Run("");
    const double hz = mode.refresh_rate > 0 ? mode.refresh_rate : 60.0;
    EXPECT_LE(frames, int(seconds * hz * 1.1) + 2);
    // Only a loop that reached the cap waited; on a machine too busy to draw at the display's
    // rate every frame is work, and the processor share says nothing about the waiting.
    if (frames < int(seconds * hz * 0.8)) return;
    const double cpu =
        double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    EXPECT_LT(cpu / seconds, 0.5) << frames << " frames";
}

// A scene where little moves is shown in parts: the window, read back from the X server, holds
// exactly what the back buffer holds, frame after frame, and a still frame shows nothing new.
TEST_F(OnXDisplay, PartPresentsShowWhatTheBackBufferHolds) {
    constexpr int kW = 640, kH = 480;
    int frame = 0;
    int checked = 0;
    int parts0 = 0, skipped0 = 0;
    double drawnShare = 0.0;
    std::vector<std::string> mismatches;
    game_.init = [&](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(kW, kH, false, false, 0);
        parts0 = dxut::DXUTPartPresentCount();
        skipped0 = dxut::DXUTSkippedPresentCount();
        return true;
    };
    game_.draw = [&] {
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device, nullptr);
        if (frame >= 10 && frame % 5 == 0) {  // what the last present showed
            const d3d9test::Pixels back = d3d9test::ReadTarget(device);
            std::vector<std::uint32_t> shown;
            ASSERT_TRUE(ReadXWindowPixels(kW, kH, &shown));
            ASSERT_EQ(back.argb.size(), shown.size());
            int different = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                different += (back.argb[i] | 0xFF000000u) != shown[i] ? 1 : 0;
            }
            if (different) {
                mismatches.push_back(std::to_string(frame) + ": " + std::to_string(different));
            }
            ++checked;
            double area = 0.0;
            for (const win32::RECT& r : d3d9::LastDrawnRects(device))
                area += double(r.right - r.left) * double(r.bottom - r.top);
            drawnShare = std::max(drawnShare, area / (kW * kH));
        }
        device->BeginScene();
        device->SetRenderState(d3d9::D3DRS_ZENABLE, d3d9::D3DZB_FALSE);
        device->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
        device->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, d3d9::D3DTSS_COLOROP, d3d9::D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, d3d9::D3DTSS_COLORARG2, d3d9::D3DTA_DIFFUSE);
        d3d9test::DrawQuad(device, 0, 0, kW, kH, 0xFF4080C0u);
        d3d9test::DrawQuad(device, 100, 300, 540, 360, 0xFF208040u);
        // A moving square (stopping from frame 40: still frames follow) and a blinking mark.
        const float x = float(20 + 7 * std::min(frame, 40));
        d3d9test::DrawQuad(device, x, 100, x + 30, 130, 0xFFE03020u);
        if (frame < 40 && frame % 4 < 2) d3d9test::DrawQuad(device, 600, 20, 610, 30, 0xFFFFFF00u);
        device->EndScene();
        if (++frame == 60) VR50::TPlatform::Get()->PostQuit(0);
    };
    Run("");
    EXPECT_EQ(checked, 10);
    EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
    EXPECT_GT(dxut::DXUTPartPresentCount() - parts0, 20);
    EXPECT_GT(dxut::DXUTSkippedPresentCount() - skipped0, 10) << "still frames show nothing new";
    EXPECT_LT(drawnShare, 0.1);
}

}  // namespace
