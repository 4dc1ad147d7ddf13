// The game itself on an X server without a window manager (run under xvfb-run, as ctest's
// platform.on_x_display does): the full-screen switch both ways by Alt+Enter and by the Options
// screen's box. Nobody honours a full-screen request there, so the game must place its window
// itself, draw for the size the window really has, read the pointer through that size, and live
// through every switch. Driven from outside with XTest, as a player's keys and clicks arrive.
// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kGameW = 1024;
constexpr int kGameH = 768;

// The game's window goes when the game dies; the test's requests on it then fail and say so in
// their answers instead of ending the test program.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Shown {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows top first
    std::uint32_t At(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
};

class GameOnBareX : public ::testing::Test {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || std::strcmp(driver, "x11") != 0 || !std::getenv("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (SDL_VIDEODRIVER=x11)";
        }
        if (!fs::exists(VR50_GAME_PROGRAM)) GTEST_SKIP() << "the game is not built";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        XSetErrorHandler(IgnoreXError);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
        ASSERT_EQ(XGetSelectionOwner(display_, XInternAtom(display_, "WM_S0", False)), None)
            << "this test needs an X server without a window manager";
        screenW_ = DisplayWidth(display_, DefaultScreen(display_));
        screenH_ = DisplayHeight(display_, DefaultScreen(display_));
        home_ = fs::temp_directory_path() /
                ("vr50_bare_x_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
    }

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (display_) XCloseDisplay(display_);
        if (!home_.empty()) fs::remove_all(home_);
    }

    void Launch() {
        const std::string home = home_.string();
        const std::string log = (home_ / "game.log").string();
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
            if (std::FILE* f = std::freopen(log.c_str(), "a", stdout)) (void)f;
            const fs::path program = VR50_GAME_PROGRAM;
            ::chdir(program.parent_path().c_str());
            ::execl(VR50_GAME_PROGRAM, VR50_GAME_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The menu is up once the window is mapped and shows the sky's blue at its centre top.
        for (int i = 0; i < 300 && !window_; ++i, Sleep(100)) window_ = FindWindow();
        ASSERT_NE(window_, 0u) << Log();
        for (int i = 0; i < 300; ++i, Sleep(100)) {
            ASSERT_TRUE(Alive()) << Log();
            const Shown s = Read();
            if (s.width > 0 && IsSky(s.At(s.width / 2, s.height / 6))) return;
        }
        FAIL() << "no menu drawn";
    }

    ::Window FindWindow() {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            return 0;
        }
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        ::Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &n, &after, &data) == Success &&
                data && n == 1 && format == 32) {
                const long pid = *reinterpret_cast<long*>(data);
                XWindowAttributes a{};
                if (pid == pid_ && XGetWindowAttributes(display_, children[i], &a) &&
                    a.map_state == IsViewable) {
                    found = children[i];
                }
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }

    bool Alive() {
        int status = 0;
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

    std::string Log() const {
        std::ifstream in(home_ / "game.log");
        std::stringstream text;
        text << in.rdbuf();
        return "\n--- the game's output ---\n" + text.str();
    }

    // The window's place on the screen and its pixels as the X server shows them.
    Shown Read(int* x = nullptr, int* y = nullptr) {
        Shown s;
        XWindowAttributes a{};
        if (!window_ || !XGetWindowAttributes(display_, window_, &a)) return s;
        if (x) *x = a.x;
        if (y) *y = a.y;
        XImage* image = XGetImage(display_, window_, 0, 0, unsigned(a.width), unsigned(a.height),
                                  AllPlanes, ZPixmap);
        if (!image) return s;
        s.width = a.width;
        s.height = a.height;
        s.rgb.resize(std::size_t(a.width) * std::size_t(a.height));
        for (int row = 0; row < a.height; ++row) {
            for (int col = 0; col < a.width; ++col) {
                s.rgb[std::size_t(row) * a.width + col] =
                    std::uint32_t(XGetPixel(image, col, row) & 0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        return s;
    }

    static bool IsSky(std::uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return b > 200 && b > r + 20 && g > 150;
    }
    static bool IsBlack(std::uint32_t c) { return (c & 0xF0F0F0) == 0; }

    // Where a point of the game's 1024 x 768 picture is in a window of the given size: scaled
    // to fit, centred between black bars.
    static void GameToWindow(int w, int h, int gx, int gy, int* x, int* y) {
        const double scale = std::min(double(w) / kGameW, double(h) / kGameH);
        const int pw = int(kGameW * scale + 0.5), ph = int(kGameH * scale + 0.5);
        *x = (w - pw) / 2 + int(gx * scale);
        *y = (h - ph) / 2 + int(gy * scale);
    }

    void Key(KeySym modifier, KeySym key) {
        const KeyCode m = modifier ? XKeysymToKeycode(display_, modifier) : 0;
        const KeyCode k = XKeysymToKeycode(display_, key);
        if (m) XTestFakeKeyEvent(display_, m, True, 0);
        XTestFakeKeyEvent(display_, k, True, 0);
        XTestFakeKeyEvent(display_, k, False, 0);
        if (m) XTestFakeKeyEvent(display_, m, False, 0);
        XSync(display_, False);
    }

    // The window's close button, as a window manager sends it; answers the exit status once the
    // process has ended (-1: still running after 30 s).
    int CloseAndWait() {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window_;
        close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window_, False, NoEventMask, &close);
        XSync(display_, False);
        for (int i = 0; i < 300; ++i, Sleep(100)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                window_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }

    // A click on a point of the game's picture, placed through the window's real size.
    void ClickGame(int gx, int gy) {
        int wx = 0, wy = 0;
        const Shown s = Read(&wx, &wy);
        ASSERT_GT(s.width, 0);
        int x = 0, y = 0;
        GameToWindow(s.width, s.height, gx, gy, &x, &y);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), wx + x, wy + y, 0);
        XSync(display_, False);
        Sleep(150);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XSync(display_, False);
        Sleep(60);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }

    // Full screen covers the screen with the picture between bars above and below (the screen is
    // 5:4); a window is the picture's own size with no bar. The window's own pixels say so: a
    // picture drawn for another size than the window's shows bars where there are none, or none
    // where they belong. Answers what is wrong, or nothing.
    std::string Mismatch(const Shown& s, bool full, bool dimmed) const {
        const int wantW = full ? screenW_ : kGameW;
        const int wantH = full ? screenH_ : kGameH;
        if (s.width != wantW || s.height != wantH) {
            return "the window is " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                   ", not " + std::to_string(wantW) + " x " + std::to_string(wantH);
        }
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GameToWindow(s.width, s.height, 0, 0, &x0, &y0);
        GameToWindow(s.width, s.height, kGameW, kGameH, &x1, &y1);
        // Bars (where there are any) are black; the picture's top rows show the sky and its
        // bottom rows the garden, at each side and in the middle.
        for (int x : {x0 + 4, s.width / 4, s.width / 2, 3 * s.width / 4, x1 - 5}) {
            const std::string at = " at x " + std::to_string(x);
            if (y0 > 2 && (!IsBlack(s.At(x, y0 / 2)) || !IsBlack(s.At(x, (y1 + s.height) / 2)))) {
                return "no bar" + at;
            }
            if (dimmed ? IsBlack(s.At(x, y0 + 3)) : !IsSky(s.At(x, y0 + 3))) {
                return "no sky at the picture's top" + at;
            }
            if (IsBlack(s.At(x, y1 - 3))) return "black at the picture's bottom" + at;
        }
        return "";
    }

    // A dialog over the menu dims the picture: its sky is no longer the menu's blue.
    void ExpectShown(bool full, const std::string& step, bool dimmed = false) {
        SCOPED_TRACE(step);
        // A switch takes the window a few frames to show on a busy machine.
        Shown s;
        std::string wrong = "nothing read";
        for (int i = 0; i < 150 && !wrong.empty(); ++i) {
            if (i > 0) Sleep(100);
            ASSERT_TRUE(Alive()) << "the game died" << Log();
            s = Read();
            wrong = Mismatch(s, full, dimmed);
        }
        Snapshot(s, step);
        ASSERT_EQ(wrong, "") << (full ? "full screen" : "a window");
    }

    // A dialog over the menu dims the sky at the top of the picture.
    bool WaitDimmed(int tenths) {
        for (int i = 0; i < tenths; ++i, Sleep(100)) {
            const Shown s = Read();
            int x = 0, y = 0;
            if (s.width == 0) continue;
            GameToWindow(s.width, s.height, kGameW / 2, 8, &x, &y);
            if (!IsSky(s.At(x, y)) && !IsBlack(s.At(x, y))) return true;
        }
        return false;
    }

    // With VR50_SCREENSHOT_DIR set, what the window showed is kept there (binary PPM).
    void Snapshot(const Shown& s, const std::string& name) const {
        const char* dir = std::getenv("VR50_SCREENSHOT_DIR");
        if (!dir || s.width == 0) return;
        std::string file = name;
        for (char& c : file) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        std::ofstream out(fs::path(dir) / (file + ".ppm"), std::ios::binary);
        out << "P6\n" << s.width << " " << s.height << "\n255\n";
        for (std::uint32_t c : s.rgb) {
            const char px[3] = {char(c >> 16), char(c >> 8), char(c)};
            out.write(px, 3);
        }
    }

    Display* display_ = nullptr;
    int screenW_ = 0;
    int screenH_ = 0;
    fs::path home_;
    pid_t pid_ = -1;
    ::Window window_ = 0;
};

}  // namespace

// Alt+Enter six times from the full screen the game starts in, then the Options screen's Full
// screen box five times, clicked where the window shows it, and Done in the window: each switch
// shows the picture whole at the window's real size, every click lands on its target (the
// pointer is read through the window's real size: a click read through the size SDL asked for
// would miss the box), and the game lives through all of it.
TEST_F(GameOnBareX, FullScreenSwitchesBothWaysByAltEnterAndByTheOptionsBox) {
    // The game's own points (1024 x 768) of the menu's Options button, the box and Done.
    constexpr int kOptions[2] = {433, 621};
    constexpr int kBox[2] = {496, 380};
    constexpr int kDone[2] = {512, 541};
    Launch();
    ExpectShown(true, "started in full screen");
    for (int i = 1; i <= 6; ++i) {
        Key(XK_Alt_L, XK_Return);
        ExpectShown(i % 2 == 0, "Alt+Enter " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
    // The screen first loads its art behind a loading card (slow on a busy machine), then dims
    // the menu.
    Sleep(2000);  // the switch's last frames are shown before the click
    ClickGame(kOptions[0], kOptions[1]);
    const bool opened = WaitDimmed(300);
    if (!opened) Snapshot(Read(), "Options not opened");
    ASSERT_TRUE(opened) << "the click did not reach the Options button" << Log();
    for (int i = 1; i <= 5; ++i) {
        Sleep(2000);  // the screen's opening (or the last switch) is over before the click
        ClickGame(kBox[0], kBox[1]);
        ExpectShown(i % 2 == 0, "Full screen box clicked " + std::to_string(i), true);
        if (HasFatalFailure()) return;
    }
    Sleep(2000);
    ClickGame(kDone[0], kDone[1]);
    ExpectShown(false, "Options closed by Done in the window");
}

// The game ends with its window's close button, its process ending at once after its shutdown;
// what the player set is kept: started again, it opens in the window it was left in, and its log
// says its shutdown was done.
TEST_F(GameOnBareX, ASettingOutlivesAQuitAndTheNextStart) {
    Launch();
    ExpectShown(true, "started in full screen");
    Key(XK_Alt_L, XK_Return);
    ExpectShown(false, "Alt+Enter");
    if (HasFatalFailure()) return;
    Sleep(500);
    EXPECT_EQ(CloseAndWait(), 0) << Log();
    std::string shutdown;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / "data")) {
        if (entry.path().filename() != "logfile.txt") continue;
        std::ifstream log(entry.path());
        std::stringstream text;
        text << log.rdbuf();
        shutdown = text.str();
    }
    EXPECT_NE(shutdown.find("Shutdown: done, exit code 0"), std::string::npos) << shutdown;

    Launch();
    ExpectShown(false, "started again");
}
