// Device life cycle, frames and the framework's own loop, on both window backends: "null"
// (headless device, no GL) and "sdl" (a real GL context on SDL's offscreen driver).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "oslayer/dxut/dxut.h"
#include "oslayer/dxut/dxut_pacer.h"
#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_null.h"

using namespace dxut;

namespace {

// Drives the framework through creation, reset, loss, frames and shutdown, and checks which
// callbacks arrive and in what order. The callbacks get a Recorder as their context: they append
// short event texts to it, and its other fields tell them to fail, re-enter the framework, quit
// after some frames, read a pixel or swallow a close. The fixture runs its tests once for each
// window backend and empties the event list between steps, so an expectation covers just the calls
// since the last one. The remaining tests stand alone: one needs a real GL context, two run the
// frame pacer on a simulated nanosecond clock.
struct Recorder {
    std::vector<std::string> events;
    // Counted down by OnMove; zero or less means the callback never asks to quit.
    int framesBeforeQuit = -1;
    HRESULT createdResult = win32::S_OK;
    bool reenter = false;
    // Both results start at 0, the value of S_OK, so a test that finds E_FAIL knows the callback
    // ran and was refused.
    HRESULT reenterWindow = 0;
    HRESULT reenterDevice = 0;
    bool readPixels = false;
    // Red, green, blue and alpha bytes of the lower-left pixel, filled by OnRender when readPixels
    // is set.
    unsigned char pixel[4] = {};
    bool consumeClose = false;
};

Recorder* gRec = nullptr;
// A global because the lost-flag setter is called with no context pointer; the fixture clears it
// before each test.
std::vector<bool> gLostSetterCalls;

// The event is noted before anything can fail, so a creation that this callback refuses still
// shows up as "created".
HRESULT OnCreated(d3d9::IDirect3DDevice9*, const D3DSURFACE_DESC* bb, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    r->events.push_back("created " + std::to_string(bb->Width) + "x" + std::to_string(bb->Height));
    if (r->reenter) {
        // Tries what a callback must not do and keeps the answers for the test to check after
        // creation has returned.
        r->reenterWindow = DXUTCreateWindow("again");
        DXUTDeviceSettings ds = DXUTGetDeviceSettings();
        r->reenterDevice = DXUTCreateDeviceFromSettings(&ds);
    }
    return r->createdResult;
}
HRESULT OnReset(d3d9::IDirect3DDevice9*, const D3DSURFACE_DESC* bb, void* ctx) {
    static_cast<Recorder*>(ctx)->events.push_back("reset " + std::to_string(bb->Width) + "x" +
                                                  std::to_string(bb->Height));
    return win32::S_OK;
}
void OnLost(void* ctx) {
    static_cast<Recorder*>(ctx)->events.push_back("lost");
}
void OnDestroyed(void* ctx) {
    static_cast<Recorder*>(ctx)->events.push_back("destroyed");
}
void OnMove(double, float, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    r->events.push_back("move");
    // With 3, the first two moves leave 2 and 1, and the third reaches 0 and posts the quit. The
    // quit is just a queued message, so that third frame is still rendered. The check for a
    // positive count keeps the default of -1 from counting at all.
    if (r->framesBeforeQuit > 0 && --r->framesBeforeQuit == 0) win32::PostQuitMessage(0);
}
void OnRender(d3d9::IDirect3DDevice9*, double, float, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    r->events.push_back("render");
    // The read happens inside the callback, straight after the clear, because the back buffer's
    // content can no longer be relied on once a frame has been presented.
    if (r->readPixels) {
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, r->pixel);
    }
}
// Changes the settings on their way to the device. The lockable back buffer is asked for without
// multisampling alone, since Direct3D 9 does not allow the two together. Returning true lets the
// change go ahead.
bool OnModify(DXUTDeviceSettings* s, void*) {
    s->d3d9.BehaviorFlags |= D3DCREATE_MULTITHREADED;
    if (s->d3d9.pp.MultiSampleType == D3DMULTISAMPLE_NONE) {
        s->d3d9.pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    }
    return true;
}
win32::LRESULT OnMsg(HWND, UINT message, WPARAM, LPARAM, bool* noFurther, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    // Setting noFurther keeps the framework from handling the close itself, so the window stays.
    if (message == win32::WM_CLOSE && r->consumeClose) *noFurther = true;
    return 0;
}
// Takes the place of the framework's own setter, so it has to pass the value on; otherwise
// DXUTIsDeviceLost would not follow the loss and recovery that the test checks.
void LostSetter(bool lost) {
    gLostSetterCalls.push_back(lost);
    DXUTSetDeviceLostFlag(lost);
}

// The test parameter is the name of the window backend to select.
class Framework : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Set before the backend is chosen, because SDL takes its video driver from the
        // environment when its video part starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(win32::SelectBackend(GetParam()));
        gRec = &rec_;
        gLostSetterCalls.clear();
        // The registrations belong to the process, while rec_ is new for each test, so they are
        // all made again here. The acceptability callback and the device hooks, which one test
        // installs, are put back to none.
        DXUTSetCallbackD3D9DeviceAcceptable(nullptr);
        DXUTSetCallbackDeviceChanging(OnModify, &rec_);
        DXUTSetCallbackD3D9DeviceCreated(OnCreated, &rec_);
        DXUTSetCallbackD3D9DeviceReset(OnReset, &rec_);
        DXUTSetCallbackD3D9DeviceLost(OnLost, &rec_);
        DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyed, &rec_);
        DXUTSetCallbackFrameMove(OnMove, &rec_);
        DXUTSetCallbackD3D9FrameRender(OnRender, &rec_);
        DXUTSetCallbackMsgProc(OnMsg, &rec_);
        DXUTSetDeviceHooks(DeviceHooks{});
        DXUTSetDeviceLostSetter(nullptr);
        ASSERT_EQ(DXUTInit(false, false, nullptr, true), win32::S_OK);
        ASSERT_EQ(DXUTCreateWindow("framework test"), win32::S_OK);
    }
    void TearDown() override {
        // The shutdown comes first, while rec_ is still there to receive the lost and destroyed
        // events; the backend that holds the window goes last.
        DXUTShutdown(0);
        DXUTSetDeviceHooks(DeviceHooks{});
        DXUTSetDeviceLostSetter(nullptr);
        gRec = nullptr;
        win32::ShutdownBackend();
    }

    // Fields not set here keep the defaults of DXUTDeviceSettings, and OnModify then adds its
    // flags. Called while a device exists, it resets that device to the new size and does not
    // create another.
    static HRESULT CreateWindowed(UINT w, UINT h) {
        DXUTDeviceSettings ds;
        ds.d3d9.pp.Windowed = 1;
        ds.d3d9.pp.BackBufferWidth = w;
        ds.d3d9.pp.BackBufferHeight = h;
        return DXUTCreateDeviceFromSettings(&ds);
    }

    // Returns the events so far and leaves the list empty for the next step.
    std::vector<std::string> Take() { return std::exchange(rec_.events, {}); }

    Recorder rec_;
};

// Follows one device from creation through a frame, a loss and the shutdown. Even a new device
// gets a reset straight after its creation, so work that depends on the size can live in the reset
// callback alone.
TEST_P(Framework, DeviceEventsArriveInLifeOrder) {
    DXUTSetDeviceLostSetter(LostSetter);
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"created 64x48", "reset 64x48"}));
    win32::RECT rc;
    win32::GetClientRect(DXUTGetHWND(), &rc);
    EXPECT_EQ(rc.right, 64);
    EXPECT_EQ(rc.bottom, 48);

    DXUTRender3DEnvironment();
    EXPECT_EQ(Take(), (std::vector<std::string>{"move", "render"}));

    DXUTSimulateDeviceLoss();
    EXPECT_TRUE(DXUTIsDeviceLost());
    // One render call is enough to recover: by its end the device has been reset, a whole frame
    // has run and the flag is clear again. The setter therefore sees true, then false.
    DXUTRender3DEnvironment();
    EXPECT_FALSE(DXUTIsDeviceLost());
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost", "reset 64x48", "move", "render"}));
    EXPECT_EQ(gLostSetterCalls, (std::vector<bool>{true, false}));

    DXUTShutdown(5);
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost", "destroyed"}));
    EXPECT_EQ(DXUTGetExitCode(), 5);
    EXPECT_EQ(DXUTGetD3D9Device(), nullptr);
}

// Both a switch of window mode at the same size and a change of size keep the device: it is lost
// and reset, with no destroyed or second created event.
TEST_P(Framework, ModeChangesGoThroughLostAndReset) {
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    Take();
    ASSERT_EQ(DXUTToggleFullScreen(), win32::S_OK);
    EXPECT_FALSE(DXUTIsWindowed());
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost", "reset 64x48"}));
    ASSERT_EQ(DXUTToggleFullScreen(), win32::S_OK);
    EXPECT_TRUE(DXUTIsWindowed());
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost", "reset 64x48"}));
    ASSERT_EQ(CreateWindowed(80, 60), win32::S_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost", "reset 80x60"}));
    // CreateWindowed sets neither flag, so finding them here shows that the stored settings are
    // the ones OnModify changed.
    DXUTDeviceSettings ds = DXUTGetDeviceSettings();
    EXPECT_TRUE(ds.d3d9.BehaviorFlags & D3DCREATE_MULTITHREADED);
    EXPECT_TRUE(ds.d3d9.pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 80u);
}

TEST_P(Framework, RefusedSettingsLeaveTheDeviceAlone) {
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    Take();
    DXUTDeviceSettings ds = DXUTGetDeviceSettings();
    // The refusal must come before the device is touched: no lost event, and the present
    // parameters still say no multisampling.
    ds.d3d9.pp.MultiSampleType = 4;
    EXPECT_EQ(DXUTCreateDeviceFromSettings(&ds), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(Take(), std::vector<std::string>{});
    EXPECT_EQ(DXUTGetD3D9PresentParameters().MultiSampleType, D3DMULTISAMPLE_NONE);

    // The acceptability question is asked when the device layer supplies capabilities.
    static int dummyCaps;
    DeviceHooks hooks;
    // The address of dummyCaps serves just as a pointer that is not null; the acceptability
    // callback ignores it and judges the back buffer format alone. A static can be used in a
    // lambda without a capture, which a conversion to a plain function pointer needs.
    hooks.caps = [](UINT, D3DDEVTYPE) { return reinterpret_cast<d3d9::D3DCAPS9*>(&dummyCaps); };
    DXUTSetDeviceHooks(hooks);
    DXUTSetCallbackD3D9DeviceAcceptable([](d3d9::D3DCAPS9*, D3DFORMAT, D3DFORMAT backBuffer, bool,
                                           void*) { return backBuffer == D3DFMT_X8R8G8B8; });
    // Multisampling goes back to none so that the format alone decides the next two calls. A
    // format turned down by the callback gives a different error from an unavailable sample type.
    ds.d3d9.pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    ds.d3d9.pp.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(DXUTCreateDeviceFromSettings(&ds), DXUTERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(Take(), std::vector<std::string>{});
    ds.d3d9.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    EXPECT_EQ(DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
}

// The inner calls are refused, yet the outer creation they were made from still succeeds.
TEST_P(Framework, CallbacksCannotCreateWindowsOrDevices) {
    rec_.reenter = true;
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    EXPECT_EQ(rec_.reenterWindow, win32::E_FAIL);
    EXPECT_EQ(rec_.reenterDevice, win32::E_FAIL);
}

TEST_P(Framework, FailedCreationReportsAndReleases) {
    rec_.createdResult = win32::E_FAIL;
    // The callback's own E_FAIL is not handed on; the caller gets the code that names the failed
    // step, and no reset event follows.
    EXPECT_EQ(CreateWindowed(64, 48), DXUTERR_DEVICEOBJECTSCREATE);
    EXPECT_EQ(Take(), (std::vector<std::string>{"created 64x48"}));  // nothing to destroy
    EXPECT_FALSE(GetDXUTState().deviceCreated);
}

TEST_P(Framework, MainLoopRendersWhenIdleUntilQuit) {
    EXPECT_EQ(DXUTMainLoop(), win32::E_FAIL);  // no device yet
    EXPECT_EQ(DXUTGetExitCode(), 1);
    // The refused loop left 1 in the shared state, so it is cleared by hand before the real run.
    GetDXUTState().exitCode = 0;
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    Take();
    rec_.framesBeforeQuit = 3;
    EXPECT_EQ(DXUTMainLoop(), win32::S_OK);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"move", "render", "move", "render", "move", "render"}));
    EXPECT_FALSE(GetDXUTState().insideMainLoop);
}

TEST_P(Framework, CloseGoesToTheMessageCallbackFirst) {
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    Take();
    HWND hwnd = DXUTGetHWND();
    rec_.consumeClose = true;
    // SendMessage returns after the window has handled the message, so the window can be checked
    // on the very next line.
    win32::SendMessage(hwnd, win32::WM_CLOSE, 0, 0);
    EXPECT_TRUE(win32::IsWindow(hwnd));
    rec_.consumeClose = false;
    win32::SendMessage(hwnd, win32::WM_CLOSE, 0, 0);
    EXPECT_FALSE(win32::IsWindow(hwnd));
    // The device goes with its window, before the window is gone.
    EXPECT_EQ(Take(), (std::vector<std::string>{"lost", "destroyed"}));
    win32::MSG m;
    // The closed window leaves a quit in the queue, which is what ends a main loop.
    ASSERT_TRUE(win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE));
    EXPECT_EQ(m.message, win32::WM_QUIT);
}

TEST_P(Framework, ElapsedTimeFollowsTheClock) {
    // The SDL backend runs on real time, which would make exact values impossible.
    if (std::string(GetParam()) != "null") GTEST_SKIP() << "needs the null backend's clock";
    ASSERT_EQ(CreateWindowed(64, 48), win32::S_OK);
    DXUTRender3DEnvironment();
    // The first frame has no earlier one to measure from, so its elapsed time is 0; advancing the
    // clock by 250 ms then gives 0.25 s.
    EXPECT_EQ(DXUTGetElapsedTime(), 0.0f);
    win32::null::AdvanceClock(250);
    DXUTRender3DEnvironment();
    EXPECT_FLOAT_EQ(DXUTGetElapsedTime(), 0.25f);
    EXPECT_DOUBLE_EQ(DXUTGetTime(), 0.25);
    // Pauses time but not rendering: the frame still runs, the 100 ms are not counted, and the
    // total stays at 0.25 s.
    DXUTPause(true, false);
    win32::null::AdvanceClock(100);
    DXUTRender3DEnvironment();
    EXPECT_EQ(DXUTGetElapsedTime(), 0.0f);
    EXPECT_DOUBLE_EQ(DXUTGetTime(), 0.25);
}

INSTANTIATE_TEST_SUITE_P(Backends, Framework, ::testing::Values("null", "sdl"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             // GoogleTest uses this as the last part of the test name, so a
                             // backend's name may hold just letters, digits and underscores.
                             return std::string(p.param);
                         });

// A real GL 3.3 core context is made headless; a cleared frame reads back.
TEST(FrameworkGl, ClearsAndReadsBackAFrame) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(win32::SelectBackend("sdl"));
    Recorder rec;
    rec.readPixels = true;
    DXUTSetCallbackD3D9DeviceCreated(OnCreated, &rec);
    DXUTSetCallbackD3D9DeviceReset(OnReset, &rec);
    DXUTSetCallbackD3D9DeviceLost(OnLost, &rec);
    DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyed, &rec);
    DXUTSetCallbackFrameMove(OnMove, &rec);
    DXUTSetCallbackD3D9FrameRender(OnRender, &rec);
    DXUTSetCallbackMsgProc(nullptr);
    ASSERT_EQ(DXUTInit(false, false, nullptr, true), win32::S_OK);
    ASSERT_EQ(DXUTCreateDevice(true, 32, 24), win32::S_OK);
    ASSERT_TRUE(DXUTHasGLContext());
    int major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 3.3 becomes 33, so 3.2 fails as 32 and 4.0 passes as 40. On failure the driver's
    // version text is printed.
    EXPECT_GE(major * 10 + minor, 33) << glGetString(GL_VERSION);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    int w = 0, h = 0;
    DXUTGetDrawableSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    DXUTRender3DEnvironment();
    struct Channel {
        const char* name;
        int got, want;
    };
    // The wanted values are the clear colour times 255: 0.25 gives 63.75, 0.5 gives 127.5 and 0.75
    // gives 191.25. Green may thus round to 127 or 128, hence the tolerance of 1.
    const Channel channels[] = {{"red", rec.pixel[0], 64},
                                {"green", rec.pixel[1], 128},
                                {"blue", rec.pixel[2], 191},
                                {"alpha", rec.pixel[3], 255}};
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got, c.want, 1);  // 8-bit rounding of the clear colour
    }
    DXUTShutdown(0);
    EXPECT_FALSE(DXUTHasGLContext());
    win32::ShutdownBackend();
}

// The frame pacer against the displays it meets: frames of a given work time are run through it
// for two simulated seconds, the wait ending on a whole millisecond as a sleep does, and the
// present blocking to the next retrace where vsync works.
TEST(FramePacing, FramesFollowTheDisplayWhateverVsyncDoes) {
    constexpr std::uint64_t kMs = 1000000;
    constexpr std::uint64_t kPeriod = 1000000000 / 60;
    struct Case {
        const char* name;
        std::uint64_t period;  // 0: no display
        bool vsyncAsked;
        bool vsyncWorks;
        std::uint64_t workNs;
        double minInterval, maxInterval;  // average time between frame starts, ms
        double maxWaitShare;              // of the run spent waiting in the pacer
    };
    // A 60 Hz period is about 16.67 ms. With vsync asked for, the pacer aims a little shorter,
    // near 15 ms, so that its own wait ends before the retrace: if the present blocks, the pacer
    // hardly waits, and if the driver ignores vsync, frames are still held back. Work of 30 ms is
    // never delayed further, and a period of 0 turns pacing off.
    const Case cases[] = {
        {"no vsync, light frames", kPeriod, false, false, 2 * kMs, 16.5, 16.8, 1.0},
        {"vsync honoured", kPeriod, true, true, 2 * kMs, 16.6, 16.8, 0.01},  // no retrace missed
        {"vsync ignored by the driver", kPeriod, true, false, 2 * kMs, 14.9, 15.1, 1.0},
        {"frames slower than the display", kPeriod, false, false, 30 * kMs, 30.0, 30.0, 0.0},
        {"no display to follow", 0, false, false, 2 * kMs, 2.0, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        std::uint64_t now = 5 * kMs;
        std::uint64_t waited = 0;
        std::uint64_t first = 0;
        int frames = 0;
        while (now < 2000 * kMs) {
            pacer.SetPeriod(c.period, c.vsyncAsked);
            // The division drops the part below a millisecond, so a frame can start up to 1 ms
            // early; the average must still come out near the period.
            const std::uint64_t waitMs = pacer.WaitNs(now) / kMs;  // a sleep of whole ms
            now += waitMs * kMs;
            waited += waitMs * kMs;
            pacer.Started(now);
            if (frames++ == 0) first = now;
            now += c.workNs;
            // Moves to the next multiple of the period, always a later one: from 7 ms that is
            // about 16.67 ms, and from a time exactly on a retrace it is the one after. The case
            // without a display has vsyncWorks false, so this never divides by 0.
            if (c.vsyncWorks) now = (now / c.period + 1) * c.period;  // the retrace
        }
        // By now the last frame's work is included, so the span from the first start holds exactly
        // as many intervals as there were frames.
        const double interval = double(now - first) / double(frames) / double(kMs);
        EXPECT_GE(interval, c.minInterval);
        EXPECT_LE(interval, c.maxInterval);
        EXPECT_LE(double(waited) / double(now), c.maxWaitShare);
    }
}

// One slow frame (a level loading, say) is not followed by a burst of fast ones.
TEST(FramePacing, ASlowFrameStartsANewSchedule) {
    constexpr std::uint64_t kMs = 1000000;
    constexpr std::uint64_t kPeriod = 1000000000 / 60;
    FramePacer pacer;
    pacer.SetPeriod(kPeriod, false);
    std::uint64_t now = 0;
    std::vector<std::uint64_t> starts;
    for (int i = 0; i < 20; ++i) {
        now += pacer.WaitNs(now);
        pacer.Started(now);
        starts.push_back(now);
        // The frame at index 5 takes 200 ms, about twelve periods. A pacer that kept its old
        // schedule would then start frames 1 ms apart until it had caught up.
        now += i == 5 ? 200 * kMs : kMs;
    }
    // Index 7 is the first gap after the late frame, which starts at once at index 6. The waits
    // are not cut to whole milliseconds here, so each gap must equal the period exactly.
    for (std::size_t i = 7; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], kPeriod) << i;
    }
}

}  // namespace
