// An interrupt (SIGINT) ends the game cleanly on an X server, whatever screen is up, also when the
// game inherited the signal ignored: a shell script starts its background jobs so, and SDL leaves
// an ignored signal alone. Run under xvfb-run with ctest's platform.on_x_display; skipped
// elsewhere. Every wait waits on what the game shows or does; its bound only catches a hang.
// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kGameW = 1024;
constexpr int kGameH = 768;
// A wait gives up only when the game shows no sign of life for this long (no new line in its
// log, no change at the top of its picture): a slow machine makes a wait longer, never a failure.
constexpr auto kStall = std::chrono::minutes(5);

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool IsSky(std::uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return b > 200 && b > r + 20 && g > 150;
}

bool IsBlack(std::uint32_t c) {
    return (c & 0xF0F0F0) == 0;
}

class InterruptOnX : public ::testing::Test {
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
        home_ = fs::temp_directory_path() / ("vr50_interrupt_x_" + std::to_string(::getpid()));
    }

    // Whether the game has shown no sign of life for kStall since the last call that saw one.
    class StallWatch {
    public:
        explicit StallWatch(InterruptOnX& test) : test_(test) {}
        bool Stalled() {
            const auto now = std::chrono::steady_clock::now();
            const std::size_t logSize = test_.GameLogFile().size();
            const std::uint32_t top = test_.TopCentre();
            if (logSize != logSize_ || top != top_) {
                logSize_ = logSize;
                top_ = top;
                since_ = now;
            }
            return now - since_ > kStall;
        }

    private:
        InterruptOnX& test_;
        std::size_t logSize_ = 0;
        std::uint32_t top_ = 0;
        std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    };

    void TearDown() override {
        Stop();
        if (display_) XCloseDisplay(display_);
        if (!home_.empty()) fs::remove_all(home_);
    }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        window_ = 0;
    }

    // Starts the game with SIGINT ignored, as a script's background job starts, and waits for
    // its menu: the window mapped and the sky's blue at the top of the picture.
    void Launch() {
        fs::remove_all(home_);
        fs::create_directories(home_);
        const std::string home = home_.string();
        const std::string log = (home_ / "game.log").string();
        // Its own runtime folder: the single-instance lock of a game started elsewhere (a
        // player's, another test's) must not turn this one away.
        const std::string run = (home_ / "run").string();
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::signal(SIGINT, SIG_IGN);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
            if (std::FILE* f = std::freopen(log.c_str(), "a", stdout)) (void)f;
            const fs::path program = VR50_GAME_PROGRAM;
            if (::chdir(program.parent_path().c_str()) != 0) ::_exit(126);
            ::execl(VR50_GAME_PROGRAM, VR50_GAME_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (StallWatch watch(*this); !window_ && !watch.Stalled(); Pause()) {
            ASSERT_TRUE(Alive()) << Log();
            window_ = FindWindow();
        }
        ASSERT_NE(window_, 0u) << "no window" << Log();
        for (StallWatch watch(*this); !watch.Stalled(); Pause()) {
            ASSERT_TRUE(Alive()) << Log();
            if (IsSky(TopCentre())) return;
        }
        FAIL() << "no menu drawn" << Log();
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
                XWindowAttributes a{};
                if (*reinterpret_cast<long*>(data) == pid_ &&
                    XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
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
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    std::string Log() const {
        std::ifstream in(home_ / "game.log");
        std::stringstream text;
        text << in.rdbuf();
        return "\n--- the game's output ---\n" + text.str();
    }

    // The game's own log file (in its data folder).
    std::string GameLogFile() const {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(home_ / "data", ec)) {
            if (entry.path().filename() != "logfile.txt") continue;
            std::ifstream log(entry.path());
            std::stringstream text;
            text << log.rdbuf();
            return text.str();
        }
        return std::string();
    }

    // Where a point of the game's 1024 x 768 picture is on the screen: the window shows it
    // scaled to fit, centred between black bars.
    bool GameToScreen(int gx, int gy, int* x, int* y) {
        XWindowAttributes a{};
        if (!window_ || !XGetWindowAttributes(display_, window_, &a) || a.width <= 0) return false;
        const double scale = std::min(double(a.width) / kGameW, double(a.height) / kGameH);
        const int pw = int(kGameW * scale + 0.5), ph = int(kGameH * scale + 0.5);
        *x = a.x + (a.width - pw) / 2 + int(gx * scale);
        *y = a.y + (a.height - ph) / 2 + int(gy * scale);
        return true;
    }

    // The colour the screen shows at the top centre of the game's picture (the menu's sky,
    // dimmed under a dialog).
    std::uint32_t TopCentre() {
        int x = 0, y = 0;
        if (!GameToScreen(kGameW / 2, 8, &x, &y)) return 0;
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        const auto c = std::uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFFu);
        XDestroyImage(image);
        return c;
    }

    void Click(int gx, int gy) {
        int x = 0, y = 0;
        if (!GameToScreen(gx, gy, &x, &y)) return;
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
        XSync(display_, False);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XSync(display_, False);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }

    // Clicks the menu's button until a dialog dims the sky behind it. A click that comes before
    // the menu takes input is lost; one more on the same place lands outside the dialog, or on
    // nothing that closes it.
    bool OpenDialog(int gx, int gy) {
        StallWatch watch(*this);
        for (int i = 0; !watch.Stalled(); ++i, Pause()) {
            if (!Alive()) return false;
            const std::uint32_t c = TopCentre();
            if (!IsSky(c) && !IsBlack(c)) return true;
            if (i % 50 == 0) Click(gx, gy);
        }
        return false;
    }

    // The exit status once the process has ended; -1 while it still runs with no sign of life.
    int WaitForExit() {
        for (StallWatch watch(*this); !watch.Stalled(); Pause()) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }

    Display* display_ = nullptr;
    fs::path home_;
    pid_t pid_ = -1;
    ::Window window_ = 0;
};

}  // namespace

TEST_F(InterruptOnX, EndsTheGameCleanlyOnAnyScreen) {
    struct Case {
        const char* what;
        int button[2];  // the menu's button that opens it (game points); none for the menu
    };
    const Case screens[] = {
        {"the menu", {-1, -1}},
        {"the Options dialog", {433, 621}},
        {"the player chooser", {512, 331}},
    };
    for (const Case& screen : screens) {
        SCOPED_TRACE(screen.what);
        Launch();
        if (HasFatalFailure()) return;
        if (screen.button[0] >= 0) {
            ASSERT_TRUE(OpenDialog(screen.button[0], screen.button[1]))
                << "the dialog did not open" << Log();
        }
        ASSERT_EQ(::kill(pid_, SIGINT), 0);
        const int status = WaitForExit();
        EXPECT_EQ(status, 0) << (status < 0 ? "still running after the interrupt" : "") << Log();
        EXPECT_NE(GameLogFile().find("Shutdown: done, exit code 0"), std::string::npos)
            << GameLogFile();
        Stop();
    }
}
