// Start-up, the main loop and shutdown through the engine entry, headless on the null window
// backend: order of the steps, the frame rule, device events, close requests and exit codes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "core/anim/TaskList.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dsound/dsound_control.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/osmem/osmem.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Renderer.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/WindowManager.h"

using namespace platform_test;

namespace {

// Counts its runs; answers true so it stays in its list.
class CountingTask : public VR50::TTask {
public:
    // The counter belongs to the caller and is kept by pointer, so it must outlive the list that
    // holds the task. In the device loss test it is a local of the test body, which is still alive
    // when Run returns.
    explicit CountingTask(int* runs) : runs_(runs) {}
    bool Run() override {
        ++*runs_;
        return true;
    }

private:
    int* runs_;
};

// Adds nothing to the shared fixture but a suite name of its own; EngineOnSdl below differs by
// overriding Backend().
class EngineMainTest : public EngineTest {};

TEST_F(EngineMainTest, RunsFramesUntilQuitAndShutsDownInOrder) {
    int frames = 0;
    std::vector<int> deviceEvents;
    // The mode is set inside init because the window and the device come from it: the later tests
    // ask for Data()->GetWindow() straight after this call.
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        return true;
    };
    game_.draw = [&] {
        // The count goes up before the test, so the quit is posted from within the third draw. The
        // loop must take it before another update, which leaves frames at 3.
        if (++frames == 3) VR50::TPlatform::Get()->PostQuit(3);
    };
    game_.shutdown = [&] {
        // The events are copied here because the shutdown callback still finds the engine's
        // objects alive. Once Run has returned, TPlatform::Get() is null.
        deviceEvents = VR50::TRendererImpl::sInstance->GetDeviceEvents();
        EXPECT_NE(VR50::TWindowManager::Instance(), nullptr);
    };
    EXPECT_EQ(Run(""), 3);  // the quit message's code is the entry's result
    EXPECT_EQ(frames, 3);
    // Each frame: the game's update, then its draw.
    const std::vector<std::string> calls(game_.calls.begin(), game_.calls.begin() + 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "update", "draw", "update", "draw", "update",
                                               "draw"}));
    EXPECT_EQ(game_.calls.back(), "shutdown");
    EXPECT_EQ(deviceEvents,
              (std::vector<int>{VR50::kDeviceCreated, VR50::kDeviceReset, VR50::kDeviceReady}));
    EXPECT_EQ(VR50::TPlatform::Get(), nullptr);

    const std::string log = LogText();
    const char* order[] = {
        "Vireo Application, version", "Entering the main loop", "Shutdown: game shutdown callback",
        "Shutdown: window manager",   "Shutdown: game state",   "Shutdown: platform",
        "Shutdown: done, exit code 3"};
    int last = -1;
    for (const char* line : order) {
        SCOPED_TRACE(line);
        const int at = LogLineOf(log, line);
        // Strictly greater than the line before: this proves both that the text is there and that
        // the steps were logged in this order.
        EXPECT_GT(at, last);
        last = at;
    }
}

// Large blocks made on the way to the first frame, in that frame included, take no huge pages
// (their first touch can be dear on a virtual machine), and the sound output (its device, its
// thread, a sound server's connection) is not open yet; from the frame after it both are.
TEST_F(EngineMainTest, HugePagesAndTheSoundOutputWaitUntilTheFirstFrameIsShown) {
    // 8 << 20 is 8388608 bytes, that is 8 MiB.
    constexpr std::size_t kLarge = std::size_t(8) << 20;
    std::vector<bool> allowed;
    std::vector<bool> madeHuge;
    std::vector<bool> soundOpen;
    // Takes one sample for all three lists, so that entry 0 is from init, entry 1 from the first
    // draw and entry 2 from the second. The lists stay in step because each call adds one entry to
    // each.
    const auto look = [&] {
        dsound::IDirectSound8* device = VR50::GetDirectSound();
        // A device object may be there before its output is open, so a pointer is not enough: the
        // backend name must also be non-empty. The null test comes first because the name is asked
        // of the device.
        soundOpen.push_back(device != nullptr && *dsound::GetDeviceBackendName(device) != '\0');
        allowed.push_back(osmem::HugePagesAllowed());
        // Besides asking the flag, the block is really requested: a null answer is the expected
        // one while huge pages are held back. A block that is given goes back at once, with the
        // size it was made with.
        void* block = osmem::AllocateHuge(kLarge);
        madeHuge.push_back(block != nullptr);
        if (block != nullptr) {
            EXPECT_TRUE(osmem::FreeHuge(block, kLarge));
        }
    };
    game_.init = [&](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        look();
        return true;
    };
    game_.draw = [&] {
        look();
        // The third sample is the second draw, the first one made after a frame has been shown.
        // Quitting there gives false, false, true in all three lists.
        if (allowed.size() == 3) VR50::TPlatform::Get()->PostQuit(0);
    };
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(allowed, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(madeHuge, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(soundOpen, (std::vector<bool>{false, false, true}));
}

// A false answer from init leaves out update and draw altogether, yet the shutdown callback still
// runs and the result is 0.
TEST_F(EngineMainTest, FailedInitSkipsTheLoopButShutsDown) {
    game_.init = [](const char*) { return false; };
    bool windowManagerAlive = false;
    // Asked inside the callback, since the question is whether the window manager outlives the
    // game's own shutdown step.
    game_.shutdown = [&] { windowManagerAlive = VR50::TWindowManager::Instance() != nullptr; };
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(game_.calls, (std::vector<std::string>{"init", "shutdown"}));
    EXPECT_TRUE(windowManagerAlive);
    const std::string log = LogText();
    EXPECT_GE(LogLineOf(log, "ldInit returned FALSE: going to immediate shutdown."), 0);
    // Below zero means that the text is not in the log, so the loop was never entered.
    EXPECT_LT(LogLineOf(log, "Entering the main loop"), 0);
    EXPECT_GT(LogLineOf(log, "Shutdown: platform"), LogLineOf(log, "ldInit returned FALSE"));
}

TEST_F(EngineMainTest, CloseRequestIsQueuedAndTheGameQuits) {
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        // Sent after SetDisplayMode because it needs the window. The record is handed to the game
        // later, through the event callback, where the quit is posted.
        win32::null::InjectSent(Data()->GetWindow(), win32::WM_CLOSE, 0, 0);
        return true;
    };
    bool windowLivedOn = false;
    game_.event = [&](VR50::TPlatformEvent& e) {
        if (e.type == VR50::kEventClose) {
            // Looked up while the close record is being handled: had the message destroyed the
            // window by itself, the handle would no longer be valid here.
            windowLivedOn = win32::IsWindow(Data()->GetWindow()) != 0;
            VR50::TPlatform::Get()->PostQuit(0);
        }
        return true;
    };
    EXPECT_EQ(Run(""), 0);
    ASSERT_EQ(game_.events.size(), 1u);
    EXPECT_EQ(game_.events[0].type, VR50::kEventClose);
    EXPECT_TRUE(windowLivedOn);  // the close button only asks; the game decides
}

// The same false answer is given twice. The close of frame 1 is a queued record and the loop runs
// on to frame 3; the key of frame 3 is an input event and ends the loop before a fourth draw, with
// code 0.
TEST_F(EngineMainTest, FalseFromAnInputEventEndsTheLoopButNotFromAQueuedOne) {
    int frames = 0;
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        return true;
    };
    // This test sets no event callback, so this field supplies the answer for both events.
    game_.eventResult = false;
    game_.draw = [&] {
        ++frames;
        win32::HWND hwnd = Data()->GetWindow();
        if (frames == 1) win32::null::InjectSent(hwnd, win32::WM_CLOSE, 0, 0);
        if (frames == 3) win32::null::InjectInput(hwnd, win32::WM_KEYDOWN, 'A', 0);
        // A guard against an endless loop. Code 9 would also fail the check of the result below,
        // which wants 0.
        if (frames > 10) VR50::TPlatform::Get()->PostQuit(9);  // not reached
    };
    EXPECT_EQ(Run(""), 0);
    ASSERT_EQ(game_.events.size(), 2u);
    EXPECT_EQ(game_.events[0].type, VR50::kEventClose);
    EXPECT_EQ(game_.events[1].type, VR50::kEventKeyDown);
    EXPECT_EQ(frames, 3);
}

// What one pass over a prepared queue draws: the timer rule of the loop.
TEST_F(EngineMainTest, TwoTimerMessagesInARowDrawOneFrame) {
    // The counts follow from pairs: a timer directly after another draws a frame, and the next
    // pair starts afresh. Four timers therefore give 2 frames and not 3, while a key between two
    // timers breaks the pair and gives 0.
    struct Case {
        const char* name;
        std::vector<win32::UINT> messages;
        int frames;
    };
    const Case cases[] = {
        {"one timer", {win32::WM_TIMER}, 0},
        {"two timers", {win32::WM_TIMER, win32::WM_TIMER}, 1},
        {"key between", {win32::WM_TIMER, win32::WM_KEYUP, win32::WM_TIMER}, 0},
        {"four timers", {win32::WM_TIMER, win32::WM_TIMER, win32::WM_TIMER, win32::WM_TIMER}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int frames = 0;
        game_.init = [&](const char*) {
            VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
            win32::MSG m;  // the window's own start-up messages
            // The queue is emptied first so that the loop meets just the messages of the case. A
            // start-up message left over could stand between two timers or add one.
            while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
                win32::DispatchMessage(&m);
            }
            for (win32::UINT message : c.messages) {
                win32::PostMessage(Data()->GetWindow(), message, 0, 0);
            }
            // As in Win32, the quit is taken after the messages already posted, so the loop works
            // through the prepared ones and then ends.
            win32::PostQuitMessage(0);
            return true;
        };
        game_.draw = [&] { ++frames; };
        Run("");
        EXPECT_EQ(frames, c.frames);
        // The next case gets a fresh fixture. The framework's own SetUp comes before the first
        // case and its TearDown after the last, so the calls stay paired.
        TearDown();
        SetUp();
    }
}

// Three keys are taken in the order A, B, C, with the close sent during A. The game must see A, B,
// close, C: the close is recorded while B is taken and handed over before C.
TEST_F(EngineMainTest, QueuedCloseArrivesOnTheNextPassOfABusyQueue) {
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        win32::MSG m;
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
            win32::DispatchMessage(&m);
        }
        win32::PostMessage(Data()->GetWindow(), win32::WM_KEYUP, 'A', 0);
        // The quit is posted before B and C exist, but they still come first, because a quit waits
        // until the posted messages are used up.
        win32::PostQuitMessage(0);
        return true;
    };
    // The close button is pressed while the first key is handled: the system delivers the close
    // with the next message taken, and the loop hands the record over before the one after.
    game_.event = [](VR50::TPlatformEvent& e) {
        static bool closed = false;
        // B and C are key-up records too, so without the flag they would send another close and
        // post more keys.
        if (e.type == VR50::kEventKeyUp && !closed) {
            closed = true;
            win32::null::InjectSent(Data()->GetWindow(), win32::WM_CLOSE, 0, 0);
            win32::PostMessage(Data()->GetWindow(), win32::WM_KEYUP, 'B', 0);
            win32::PostMessage(Data()->GetWindow(), win32::WM_KEYUP, 'C', 0);
        }
        return true;
    };
    Run("");
    std::vector<int> types;
    for (const auto& e : game_.events) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int>{VR50::kEventKeyUp, VR50::kEventKeyUp, VR50::kEventClose,
                                       VR50::kEventKeyUp}));
}

// The key goes to a child window, but the switch to full screen has to happen in the window above
// it.
TEST_F(EngineMainTest, AltEnterInAChildWindowReachesTheTopLevelWindow) {
    bool fullScreenAtEnd = false;
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        win32::WNDCLASSEX wc;
        // The child has no code of its own that could change the mode, so the change seen at the
        // end must come from the engine's handling of the key.
        wc.lpfnWndProc = win32::DefWindowProc;
        wc.lpszClassName = "HostedChild";
        (void)win32::RegisterClassEx(&wc);
        win32::HWND child =
            win32::CreateWindowEx(0, "HostedChild", "", win32::WS_CHILD, 0, 0, 10, 10,
                                  Data()->GetWindow(), nullptr, nullptr, nullptr);
        // The bit in lParam says that Alt is held, which makes this Alt+Enter. The quit posted
        // after it lets the loop handle the key and then stop.
        win32::PostMessage(child, win32::WM_SYSKEYDOWN, win32::VK_RETURN, win32::KF_ALTDOWN_BIT);
        win32::PostQuitMessage(0);
        return true;
    };
    // Read in the shutdown callback, as there is no platform object left to ask after Run.
    game_.shutdown = [&] { fullScreenAtEnd = VR50::TPlatform::Get()->IsFullScreen(); };
    Run("");
    EXPECT_TRUE(fullScreenAtEnd);
}

TEST_F(EngineMainTest, DeviceLossRestoresInOrderAndRunsTheResetTasks) {
    int resetRuns = 0;
    int frames = 0;
    std::vector<int> deviceEvents;
    std::vector<bool> soundPaused;
    game_.init = [&](const char*) {
        // Added before the mode is set, so that the creation of the device already runs the task:
        // once then and once at the restore make the 2 runs expected below.
        VR50::TPlatform::Get()->AddDeviceResetTask(new CountingTask(&resetRuns));
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        return true;
    };
    game_.draw = [&] {
        ++frames;
        if (frames == 1) {
            // The loss is simulated in the middle of the first draw. The sound must be paused by
            // the next statement, and playing again by the second draw, after the restore.
            dxut::DXUTSimulateDeviceLoss();
            soundPaused.push_back(VR50::TSoundManager::Instance()->IsPaused());
        }
        if (frames == 2) {
            soundPaused.push_back(VR50::TSoundManager::Instance()->IsPaused());
            VR50::TPlatform::Get()->PostQuit(0);
        }
    };
    game_.shutdown = [&] { deviceEvents = VR50::TRendererImpl::sInstance->GetDeviceEvents(); };
    Run("");
    using namespace VR50;
    // The second half has lost, reset and ready but no second created: the restore resets the same
    // device.
    EXPECT_EQ(deviceEvents, (std::vector<int>{kDeviceCreated, kDeviceReset, kDeviceReady,
                                              kDeviceLost, kDeviceReset, kDeviceReady}));
    EXPECT_EQ(resetRuns, 2);  // creation and the restore; never by the per-frame list
    // Lost while active pauses the sound; the restore lets it play again.
    EXPECT_EQ(soundPaused, (std::vector<bool>{true, false}));
}

TEST_F(EngineMainTest, ActivationChangesAreQueuedAndPauseTheSound) {
    std::vector<bool> paused;
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        return true;
    };
    int frames = 0;
    game_.draw = [&] {
        win32::HWND hwnd = Data()->GetWindow();
        ++frames;
        // A change made in one draw is read in the next, because a sent message is delivered when
        // the loop takes messages. Frame 1 deactivates, frame 2 sees the pause and activates,
        // frame 3 sees the sound playing.
        if (frames == 1) win32::null::InjectSent(hwnd, win32::WM_ACTIVATE, win32::WA_INACTIVE, 0);
        if (frames == 2) {
            paused.push_back(VR50::TSoundManager::Instance()->IsPaused());
            // WA_CLICKACTIVE is 2 in Win32, but the record's code is expected to be 1: the game
            // learns active or not, without the way it came about.
            win32::null::InjectSent(hwnd, win32::WM_ACTIVATE, win32::WA_CLICKACTIVE, 0);
        }
        if (frames == 3) {
            paused.push_back(VR50::TSoundManager::Instance()->IsPaused());
            VR50::TPlatform::Get()->PostQuit(0);
        }
    };
    Run("");
    std::vector<int> codes;
    for (const auto& e : game_.events) {
        // Records of other types may come in between, so the activation codes are picked out
        // before the comparison.
        if (e.type == VR50::kEventActivate) codes.push_back(e.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{0, 1}));
    EXPECT_EQ(paused, (std::vector<bool>{true, false}));
}

// On SDL's offscreen driver the engine runs a real GL device: frames drawn through it read back.
class EngineOnSdl : public EngineTest {
protected:
    // The one difference from the fixture's default: the name chooses the window backend for the
    // run.
    const char* Backend() const override { return "sdl"; }
};

TEST_F(EngineOnSdl, FramesDrawThroughTheDevice) {
    std::string backend;
    std::uint32_t pixel = 0;
    int frames = 0;
    game_.init = [](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(320, 240, false, false, 0);
        return true;
    };
    game_.draw = [&] {
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        // A failed ASSERT leaves the lambda and not the test, and it compiles because the lambda
        // returns void. The values are checked after Run, through locals captured by reference.
        ASSERT_NE(device, nullptr);
        backend = d3d9::BackendName(device);
        ASSERT_TRUE(win32::SUCCEEDED(device->BeginScene()));
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF3366CCu, 1.0f, 0);
        device->EndScene();
        // The first two frames just clear and return, so the reading is done on a device that has
        // already gone through whole frames.
        if (++frames < 3) return;
        d3d9::IDirect3DSurface9* back = nullptr;
        d3d9::IDirect3DSurface9* copy = nullptr;
        ASSERT_TRUE(
            win32::SUCCEEDED(device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back)));
        // GetRenderTargetData copies into a system memory surface of the source's size, hence 320
        // by 240 as in SetDisplayMode. The copy can then be locked and read.
        ASSERT_TRUE(win32::SUCCEEDED(device->CreateOffscreenPlainSurface(
            320, 240, d3d9::D3DFMT_X8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr)));
        ASSERT_TRUE(win32::SUCCEEDED(device->GetRenderTargetData(back, copy)));
        d3d9::D3DLOCKED_RECT locked;
        ASSERT_TRUE(win32::SUCCEEDED(copy->LockRect(&locked, nullptr, 0)));
        // Pitch counts bytes and a pixel has 4, so the row offset is divided by 4. With a pitch of
        // 1280 the index is 120 * 1280 / 4 + 160 = 38560, the middle of the picture.
        pixel = static_cast<const std::uint32_t*>(locked.pBits)[120 * locked.Pitch / 4 + 160];
        copy->UnlockRect();
        // Both surfaces are references held by this code and are given back before the quit. In
        // Direct3D 9 a back buffer still held would make a device reset fail.
        copy->Release();
        back->Release();
        VR50::TPlatform::Get()->PostQuit(0);
    };
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(backend, "gl");
    // The top byte is masked off because the X8 format gives it no meaning.
    EXPECT_EQ(pixel & 0x00FFFFFFu, 0x3366CCu);
}

// Full screen with the letterbox flag clears the whole target before the game draws; a window
// keeps what the last frame left, letterbox flag or not.
TEST_F(EngineOnSdl, OnlyALetterboxedFullScreenIsClearedBeforeTheDraw) {
    struct Case {
        const char* name;
        bool fullScreen;
        // The colour found at the start of the second draw, before the game has touched the target
        // again.
        std::uint32_t seen;
    };
    // Colour channels only: the back buffer has no alpha to read.
    const Case cases[] = {{"window", false, 0x3366CCu}, {"full screen", true, 0x000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Masked, this start value is 0x345678, which matches neither case, so a run that never
        // reads the target fails.
        std::uint32_t seen = 0x12345678u;
        int frames = 0;
        game_.init = [&](const char*) {
            // The letterbox flag is on in both cases and just the full screen argument changes, so
            // a difference in the result is due to that alone.
            VR50::TPlatform::Get()->SetDisplayMode(320, 240, c.fullScreen, true, 0);
            return true;
        };
        game_.draw = [&] {
            d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
            ASSERT_NE(device, nullptr);
            // Frame 1 leaves its colour in the target and returns. Frame 2 draws nothing and looks
            // at what is still there.
            if (++frames == 1) {
                device->BeginScene();
                device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF3366CCu, 1.0f, 0);
                device->EndScene();
                return;
            }
            // What the engine left in the target before this draw.
            const VR50::TPoint offset = Data()->GetDisplayOffset();
            d3d9::IDirect3DSurface9* back = nullptr;
            d3d9::IDirect3DSurface9* copy = nullptr;
            // In full screen the back buffer may be larger than the 320 by 240 picture, so the
            // copy takes its size from the engine.
            const auto w = static_cast<win32::UINT>(Data()->GetBackBufferWidth());
            const auto h = static_cast<win32::UINT>(Data()->GetBackBufferHeight());
            ASSERT_TRUE(win32::SUCCEEDED(
                device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back)));
            ASSERT_TRUE(win32::SUCCEEDED(device->CreateOffscreenPlainSurface(
                w, h, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr)));
            ASSERT_TRUE(win32::SUCCEEDED(device->GetRenderTargetData(back, copy)));
            d3d9::D3DLOCKED_RECT locked;
            ASSERT_TRUE(win32::SUCCEEDED(copy->LockRect(&locked, nullptr, 0)));
            // Ten pixels inside the picture and not in the bars around it, which shows that the
            // clear covers the picture's own area as well.
            const int y = offset.y + 10;
            const int x = offset.x + 10;
            seen = static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x];
            copy->UnlockRect();
            copy->Release();
            back->Release();
            VR50::TPlatform::Get()->PostQuit(0);
        };
        Run("");
        EXPECT_EQ(seen & 0x00FFFFFFu, c.seen);
        TearDown();
        SetUp();
    }
}

}  // namespace
