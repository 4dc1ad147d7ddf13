// The game itself on an X server without a window manager (run under xvfb-run, as ctest's
// platform.on_x_display does): the full-screen switch both ways by Alt+Enter and by the Options
// screen's box, which follows a switch made with Alt+Enter; the choice kept at the next start, also
// with a player current; a click taking back the keyboard focus another program dropped; a clean
// end when the X server goes. Nobody honours a full-screen request or gives the focus there, so
// the game must place its window itself, draw for the size the window really has, read the
// pointer through that size, take the focus when clicked, and live through every switch. Driven
// from outside with XTest, as a player's keys and clicks arrive.
// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sched.h>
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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Waiting.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGameW = 1024;
constexpr int kGameH = 768;

// The game's window goes when the game dies; the test's requests on it then fail and say so in
// their answers instead of ending the test program.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

using Clock = std::chrono::steady_clock;

// How often a wait looks at the game.
constexpr auto kPoll = std::chrono::milliseconds(100);
// Bounds only a hung game reaches: nothing new in its log and nothing new in its window for this
// long (a starved machine's game still logs its start-up steps and moves its pictures; with six
// busy processes on its one core, the Options screen's loading card stood still for over two
// minutes)...
constexpr auto kStallLimit = std::chrono::minutes(5);
// ...or a single wait this long, however the game moves.
constexpr auto kWaitLimit = std::chrono::minutes(10);

long Seconds(Clock::duration d) {
    return long(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Shown {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows top first
    std::uint32_t At(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
    // The pixels of a rectangle, clipped to the picture.
    std::vector<std::uint32_t> Area(int left, int top, int w, int h) const {
        std::vector<std::uint32_t> area;
        for (int y = std::max(top, 0); y < std::min(top + h, height); ++y) {
            for (int x = std::max(left, 0); x < std::min(left + w, width); ++x) {
                area.push_back(At(x, y));
            }
        }
        return area;
    }
    std::uint64_t Hash() const {
        std::uint64_t hash = 0xcbf29ce484222325ull ^ std::uint64_t(width) << 20 ^ height;
        for (std::uint32_t c : rgb) hash = (hash ^ c) * 0x100000001b3ull;
        return hash;
    }
};

class GameOnBareX : public ::testing::Test {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || std::strcmp(driver, "x11") != 0 || !std::getenv("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (SDL_VIDEODRIVER=x11)";
        }
        if (!fs::exists(VR50_GAME_PROGRAM)) GTEST_SKIP() << "the game is not built";
        // A connection can be refused for a moment while the server resets after its last client
        // (the test before) left: it is waited for.
        ASSERT_TRUE(test_support::WaitUntil([&] { return (display_ = XOpenDisplay(nullptr)); },
                                            std::chrono::milliseconds(100)))
            << "the X server " << std::getenv("DISPLAY") << " takes no connection";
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
        for (const pid_t other : others_) {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (display_) XCloseDisplay(display_);
        if (!home_.empty()) fs::remove_all(home_);
    }

    // Starts the game with a home, data folder and runtime folder (where its single-instance lock
    // lives) of the test's own, its output going to `out`.
    pid_t Start(const fs::path& out) {
        const std::string home = home_.string();
        const std::string run = (home_ / "run").string();
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // As a script's background job starts it.
            if (interruptIgnored_) ::signal(SIGINT, SIG_IGN);
            if (cpu_ >= 0) PinTo(cpu_);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (!ownDisplay_.empty()) ::setenv("DISPLAY", ownDisplay_.c_str(), 1);
            if (std::FILE* f = std::freopen(out.c_str(), "w", stderr)) (void)f;
            if (std::FILE* f = std::freopen(out.c_str(), "a", stdout)) (void)f;
            const fs::path program = VR50_GAME_PROGRAM;
            ::chdir(program.parent_path().c_str());
            ::execl(VR50_GAME_PROGRAM, VR50_GAME_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    static void PinTo(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        (void)::sched_setaffinity(0, sizeof(one), &one);
    }

    // A busy machine for the game: `count` processes spinning on the CPU it will run on (the
    // last this test may use). They end with the test.
    void BusyLoopsOnTheGamesCpu(int count) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) cpu_ = cpu;
        }
        for (int i = 0; i < count; ++i) {
            const pid_t loop = ::fork();
            ASSERT_GE(loop, 0);
            if (loop == 0) {
                PinTo(cpu_);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            others_.push_back(loop);
        }
    }

    // Starts the game and waits for its window, its main loop and its menu.
    void Launch() {
        launched_ = Clock::now();
        ended_.clear();
        pid_ = Start(home_ / "game.out");
        ASSERT_GE(pid_, 0);
        ASSERT_TRUE(WaitFor("the game's window", [&] { return (window_ = FindWindow()) != 0; }));
        ASSERT_TRUE(WaitFor("the game's main loop",
                            [&] { return GameLog().find("Entering the main loop") != npos; }));
        // The menu is up once it shows the sky's blue at its centre top.
        ASSERT_TRUE(WaitFor("the menu drawn", [&] {
            const Shown s = Read();
            return s.width > 0 && IsSky(s.At(s.width / 2, s.height / 6));
        }));
    }

    // Waits until `done` answers true, looking at the game every tenth of a second. Fails (and
    // answers false) at once when the game has ended, and when it makes no progress (no new line
    // in its log, no new picture in its window) for kStallLimit or the wait passes kWaitLimit.
    bool WaitFor(const std::string& what, const std::function<bool()>& done) {
        const Clock::time_point start = Clock::now();
        Clock::time_point moved = start;
        std::size_t logSize = GameLog().size();
        std::uint64_t picture = Read().Hash();
        for (int i = 1;; ++i) {
            if (done()) return true;
            if (!Alive()) {
                ADD_FAILURE() << "the game ended while waiting for " << what << Report();
                return false;
            }
            const Clock::time_point now = Clock::now();
            if (i % 10 == 0) {
                const std::size_t size = GameLog().size();
                const std::uint64_t hash = Read().Hash();
                if (size != logSize || hash != picture) moved = now;
                logSize = size;
                picture = hash;
            }
            if (now - moved > kStallLimit || now - start > kWaitLimit) {
                ADD_FAILURE() << "waited " << Seconds(now - start) << " s in vain for " << what
                              << "; the game's last progress was " << Seconds(now - moved)
                              << " s ago" << Report();
                return false;
            }
            std::this_thread::sleep_for(kPoll);
        }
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

    // Whether the game runs; once it has ended, `ended_` says how.
    bool Alive() {
        int status = 0;
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        window_ = 0;
        ended_ = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status));
        return false;
    }

    // The game's own log (logfile.txt in its data folder), empty before it has one.
    std::string GameLog() const {
        std::error_code error;
        for (fs::recursive_directory_iterator it(home_ / "data", error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename() == "logfile.txt") return ReadText(it->path());
        }
        return "";
    }

    // What a failed wait shows of the game and the machine.
    std::string Report() {
        std::ostringstream text;
        text << "\n--- " << Seconds(Clock::now() - launched_) << " s since the game was started; "
             << (Alive() ? "it runs as process " + std::to_string(pid_) : "it ended: " + ended_)
             << "\n--- load average: " << ReadText("/proc/loadavg")
             << "--- single-instance locks in its runtime folder:\n"
             << LockHolders() << "--- windows on the screen:\n"
             << Windows() << "--- its log file:\n"
             << GameLog() << "--- its output:\n"
             << ReadText(home_ / "game.out");
        return text.str();
    }

    // Each lock file of the game's runtime folder with the processes that hold it open.
    std::string LockHolders() const {
        std::ostringstream text;
        std::error_code error;
        for (fs::directory_iterator it(home_ / "run", error), end; !error && it != end;
             it.increment(error)) {
            text << "  " << it->path().filename().string() << ":";
            std::error_code procError;
            for (fs::directory_iterator proc("/proc", procError), none; !procError && proc != none;
                 proc.increment(procError)) {
                const std::string pid = proc->path().filename().string();
                if (!std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
                std::error_code fdError;
                for (fs::directory_iterator fd(proc->path() / "fd", fdError), last;
                     !fdError && fd != last; fd.increment(fdError)) {
                    std::error_code linkError;
                    if (fs::read_symlink(fd->path(), linkError) != it->path()) continue;
                    std::string command = ReadText(proc->path() / "cmdline");
                    std::replace(command.begin(), command.end(), '\0', ' ');
                    text << " held by " << pid << " (" << command << ")";
                    break;
                }
            }
            text << "\n";
        }
        return text.str();
    }

    // The screen's top-level windows: their process, place, size and whether they show.
    std::string Windows() {
        std::ostringstream text;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            return "  (the window tree cannot be read)\n";
        }
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            long pid = -1;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &n, &after, &data) == Success &&
                data && n == 1 && format == 32) {
                pid = *reinterpret_cast<long*>(data);
            }
            if (data) XFree(data);
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display_, children[i], &a)) continue;
            text << "  0x" << std::hex << children[i] << std::dec << " process " << pid << " at "
                 << a.x << "," << a.y << " " << a.width << " x " << a.height
                 << (a.map_state == IsViewable ? " shown" : " not shown") << "\n";
        }
        if (children) XFree(children);
        return text.str();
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
    // process has ended (-1: it did not end).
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
        if (!WaitFor("the game's end", [&] { return !Alive(); })) return -1;
        if (ended_.rfind("exit code ", 0) != 0) return 128 + std::stoi(ended_.substr(7));
        return std::stoi(ended_.substr(10));
    }

    // Where a point of the game's picture is on the screen, through the window's real size.
    bool ScreenPoint(int gx, int gy, int* sx, int* sy) {
        int wx = 0, wy = 0;
        const Shown s = Read(&wx, &wy);
        if (s.width == 0) return false;
        GameToWindow(s.width, s.height, gx, gy, sx, sy);
        *sx += wx;
        *sy += wy;
        return true;
    }

    void MovePointer(int x, int y) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
        XSync(display_, False);
    }

    // A click on a point of the game's picture, once the game shows it is ready for it: the
    // pointer first rests away from the target until the target's surroundings stay the same,
    // then moves onto it, and the button goes down once the game has drawn the target under the
    // pointer (its rollover picture, or its cursor there).
    void ClickGame(int gx, int gy, const std::string& target) {
        SCOPED_TRACE("clicking " + target);
        int x = 0, y = 0, awayX = 0, awayY = 0;
        ASSERT_TRUE(ScreenPoint(gx, gy, &x, &y)) << "no window" << Report();
        ASSERT_TRUE(ScreenPoint(kGameW - 8, 8, &awayX, &awayY));
        MovePointer(awayX, awayY);
        const auto around = [&] {
            int wx = 0, wy = 0;
            const Shown s = Read(&wx, &wy);
            return s.Area(x - wx - 24, y - wy - 24, 48, 48);
        };
        std::vector<std::uint32_t> rest = around();
        int same = 0;
        ASSERT_TRUE(WaitFor(target + " at rest", [&] {
            const std::vector<std::uint32_t> now = around();
            same = (!now.empty() && now == rest) ? same + 1 : 0;
            rest = now;
            return same >= 3;
        }));
        MovePointer(x, y);
        ASSERT_TRUE(WaitFor(target + " drawn under the pointer", [&] { return around() != rest; }));
        XTestFakeButtonEvent(display_, 1, True, 0);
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
        const bool shown = WaitFor(step, [&] {
            s = Read();
            wrong = Mismatch(s, full, dimmed);
            return wrong.empty();
        });
        Snapshot(s, step);
        ASSERT_TRUE(shown) << (full ? "full screen" : "a window") << ": " << wrong;
    }

    // A dialog over the menu dims the sky at the top of the picture.
    bool IsDimmed() {
        const Shown s = Read();
        int x = 0, y = 0;
        if (s.width == 0) return false;
        GameToWindow(s.width, s.height, kGameW / 2, 8, &x, &y);
        return !IsSky(s.At(x, y)) && !IsBlack(s.At(x, y));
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

    // Whether the Options screen's Full screen box (game points 478-518 x 362-402) shows its green
    // tick; the empty box is cream in a wooden frame.
    bool BoxTicked() {
        const Shown s = Read();
        if (s.width == 0) return false;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GameToWindow(s.width, s.height, 478, 362, &x0, &y0);
        GameToWindow(s.width, s.height, 518, 402, &x1, &y1);
        int green = 0;
        for (std::uint32_t c : s.Area(x0, y0, x1 - x0, y1 - y0)) {
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            if (g > r + 25 && g > b + 25) ++green;
        }
        return green > 20;
    }

    // Waits until the pixels of a rectangle of the game's picture stay the same for three looks.
    bool AtRest(const std::string& what, int gx, int gy, int gw, int gh) {
        std::vector<std::uint32_t> last;
        int same = 0;
        return WaitFor(what + " at rest", [&] {
            const Shown s = Read();
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            GameToWindow(s.width, s.height, gx, gy, &x0, &y0);
            GameToWindow(s.width, s.height, gx + gw, gy + gh, &x1, &y1);
            const std::vector<std::uint32_t> now = s.Area(x0, y0, x1 - x0, y1 - y0);
            same = (!now.empty() && now == last) ? same + 1 : 0;
            last = now;
            return same >= 3;
        });
    }

    void Type(const std::string& text) {
        for (char c : text) Key(0, XStringToKeysym(std::string(1, c).c_str()));
    }

    Display* display_ = nullptr;
    int screenW_ = 0;
    int screenH_ = 0;
    fs::path home_;
    pid_t pid_ = -1;
    std::vector<pid_t> others_;      // further starts of the game, an X server of the test's
    std::string ownDisplay_;         // the game's X display, when not the tests' shared one
    std::string ended_;              // how the game ended, once it has
    bool interruptIgnored_ = false;  // the game starts with SIGINT ignored
    int cpu_ = -1;                   // the one CPU the game runs on, when not -1
    Clock::time_point launched_;
    ::Window window_ = 0;
    static constexpr std::size_t npos = std::string::npos;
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
    if (HasFatalFailure()) return;
    ExpectShown(true, "started in full screen");
    for (int i = 1; i <= 6; ++i) {
        Key(XK_Alt_L, XK_Return);
        ExpectShown(i % 2 == 0, "Alt+Enter " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
    // The screen first loads its art behind a loading card (slow on a busy machine), then dims
    // the menu.
    ClickGame(kOptions[0], kOptions[1], "the Options button");
    if (HasFatalFailure()) return;
    const bool opened = WaitFor("the Options screen", [&] { return IsDimmed(); });
    if (!opened) Snapshot(Read(), "Options not opened");
    ASSERT_TRUE(opened) << "the click did not reach the Options button";
    for (int i = 1; i <= 5; ++i) {
        ClickGame(kBox[0], kBox[1], "the Full screen box");
        if (HasFatalFailure()) return;
        ExpectShown(i % 2 == 0, "Full screen box clicked " + std::to_string(i), true);
        if (HasFatalFailure()) return;
    }
    ClickGame(kDone[0], kDone[1], "Done");
    if (HasFatalFailure()) return;
    ExpectShown(false, "Options closed by Done in the window");
}

// The first picture a start shows is the menu's backdrop whole, covering the screen between its
// bars, never a corner of it in the size the window was made with (640 x 480). Mesa's software
// driver takes a window's new size at a buffer swap, so the first frame presented after the
// window took its size landed in buffers of the old size. On an idle machine the frames after it
// covered it within milliseconds; here the game runs on one CPU beside two busy loops, as on a
// busy machine, where that frame stood for a fraction of a second.
TEST_F(GameOnBareX, TheFirstPictureIsWhole) {
    BusyLoopsOnTheGamesCpu(2);
    if (HasFatalFailure()) return;
    launched_ = Clock::now();
    pid_ = Start(home_ / "game.out");
    ASSERT_GT(pid_, 0);
    Shown first;
    ASSERT_TRUE(WaitFor("the game's first picture", [&] {
        if (!window_ && !(window_ = FindWindow())) return false;
        first = Read();
        return std::any_of(first.rgb.begin(), first.rgb.end(),
                           [](std::uint32_t c) { return !IsBlack(c); });
    }));
    Snapshot(first, "first picture");
    EXPECT_EQ(Mismatch(first, true, false), "");
}

// The game ends with its window's close button, its process ending at once after its shutdown;
// what the player set is kept: started again, it opens in the window it was left in, and its log
// says its shutdown was done.
TEST_F(GameOnBareX, ASettingOutlivesAQuitAndTheNextStart) {
    Launch();
    if (HasFatalFailure()) return;
    ExpectShown(true, "started in full screen");
    Key(XK_Alt_L, XK_Return);
    ExpectShown(false, "Alt+Enter");
    if (HasFatalFailure()) return;
    EXPECT_EQ(CloseAndWait(), 0) << Report();
    const std::string shutdown = GameLog();
    EXPECT_NE(shutdown.find("Shutdown: done, exit code 0"), std::string::npos) << shutdown;

    Launch();
    if (HasFatalFailure()) return;
    ExpectShown(false, "started again");
}

// A window chosen while a player is current is kept too: the display is the computer's choice,
// kept in the values all players share, not in the player's own.
TEST_F(GameOnBareX, AWindowChosenWithAPlayerCurrentOutlivesTheNextStart) {
    constexpr int kPlay[2] = {512, 331};
    constexpr int kAdd[2] = {433, 624};
    Launch();
    if (HasFatalFailure()) return;
    ExpectShown(true, "started in full screen");
    // A first player: named in the chooser that Play opens, and current once added.
    ClickGame(kPlay[0], kPlay[1], "Play");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("the player chooser", [&] { return IsDimmed(); }));
    Type("robin");
    // The first plate shows the new name once she is added.
    const auto plate = [&] {
        const Shown s = Read();
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GameToWindow(s.width, s.height, 362, 196, &x0, &y0);
        GameToWindow(s.width, s.height, 662, 256, &x1, &y1);
        return s.Area(x0, y0, x1 - x0, y1 - y0);
    };
    ASSERT_TRUE(AtRest("the empty plate", 362, 196, 300, 60));
    const std::vector<std::uint32_t> empty = plate();
    ClickGame(kAdd[0], kAdd[1], "Add");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("the player's plate", [&] { return plate() != empty; }));
    Key(XK_Alt_L, XK_Return);
    ExpectShown(false, "Alt+Enter with a player current", true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(CloseAndWait(), 0) << Report();

    Launch();
    if (HasFatalFailure()) return;
    ExpectShown(false, "started again");
}

// Alt+Enter with the Options screen open switches the screen, and the screen's Full screen box
// follows each switch.
TEST_F(GameOnBareX, AltEnterWithTheOptionsOpenMovesItsFullScreenBox) {
    constexpr int kOptions[2] = {433, 621};
    Launch();
    if (HasFatalFailure()) return;
    ExpectShown(true, "started in full screen");
    ClickGame(kOptions[0], kOptions[1], "the Options button");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("the Options screen", [&] { return IsDimmed(); }));
    // The pointer rests away from the box, so that it shows no rollover look.
    int awayX = 0, awayY = 0;
    ASSERT_TRUE(ScreenPoint(kGameW - 8, 8, &awayX, &awayY));
    MovePointer(awayX, awayY);
    ASSERT_TRUE(AtRest("the Full screen box", 478, 362, 40, 40));
    EXPECT_TRUE(BoxTicked()) << "full screen at the start";
    for (int i = 1; i <= 2; ++i) {
        const bool full = i % 2 == 0;
        SCOPED_TRACE(i);
        Key(XK_Alt_L, XK_Return);
        ExpectShown(full, "Alt+Enter " + std::to_string(i) + " with the Options open", true);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ScreenPoint(kGameW - 8, 8, &awayX, &awayY));
        MovePointer(awayX, awayY);
        ASSERT_TRUE(AtRest("the Full screen box", 478, 362, 40, 40));
        Snapshot(Read(), "options after Alt+Enter " + std::to_string(i));
        EXPECT_EQ(BoxTicked(), full) << (full ? "in full screen" : "in a window");
    }
}

// Another program takes the keyboard focus and drops it (to no window: nobody manages the
// focus here), which leaves the menu as it is (it has no level to pause); a click on the menu's
// Options reaches the game, opens its screen and gives the game's window the focus again.
TEST_F(GameOnBareX, AClickAfterTheFocusWentElsewhereReachesTheGameAndTakesTheFocus) {
    constexpr int kOptions[2] = {433, 621};
    Launch();
    if (HasFatalFailure()) return;
    const auto focused = [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    };
    ASSERT_TRUE(WaitFor("the game's window with the focus", focused));
    XSetInputFocus(display_, None, RevertToNone, CurrentTime);
    XSync(display_, False);
    ASSERT_FALSE(focused());
    ClickGame(kOptions[0], kOptions[1], "the Options button");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor("the Options screen opened by the click", [&] { return IsDimmed(); }));
    EXPECT_TRUE(focused()) << "the click gave the window the focus";
}

// A second start of the game while it runs says so on its error output, asks the running game to
// show itself and ends at once with exit code 0; the running game lives on and logs the request.
TEST_F(GameOnBareX, ASecondStartSaysTheGameRunsAndLeavesIt) {
    Launch();
    if (HasFatalFailure()) return;
    const fs::path out = home_ / "second.out";
    pid_t second = Start(out);
    ASSERT_GT(second, 0);
    others_.push_back(second);
    std::string secondEnded;
    ASSERT_TRUE(WaitFor("the second start's end", [&] {
        int status = 0;
        if (::waitpid(second, &status, WNOHANG) != second) return false;
        secondEnded = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status));
        others_.pop_back();
        return true;
    }));
    EXPECT_EQ(secondEnded, "exit code 0");
    const std::string said = ReadText(out);
    EXPECT_NE(said.find("is already running (another process holds its single-instance lock "),
              std::string::npos)
        << said;
    EXPECT_TRUE(WaitFor("the running game's note of the second start",
                        [&] { return GameLog().find("Another instance was started") != npos; }));
    EXPECT_TRUE(Alive()) << Report();
}

// A game started with SIGINT ignored (a script's background job) still ends cleanly on an
// interrupt, whatever screen is up: SDL turns the signal into a quit only when it has its
// default action.
TEST_F(GameOnBareX, AnInterruptEndsTheGameCleanlyOnAnyScreen) {
    struct Case {
        const char* what;
        int button[2];  // the menu's button that opens it (game points); none for the menu
    };
    const Case screens[] = {
        {"the menu", {-1, -1}},
        {"the Options dialog", {433, 621}},
        {"the player chooser", {512, 331}},
    };
    interruptIgnored_ = true;
    for (const Case& screen : screens) {
        SCOPED_TRACE(screen.what);
        Launch();
        if (HasFatalFailure()) return;
        if (screen.button[0] >= 0) {
            ClickGame(screen.button[0], screen.button[1], screen.what);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(WaitFor(screen.what, [&] { return IsDimmed(); }));
        }
        ASSERT_EQ(::kill(pid_, SIGINT), 0);
        ASSERT_TRUE(WaitFor("the game's end after the interrupt", [&] { return !Alive(); }));
        EXPECT_EQ(ended_, "exit code 0") << Report();
        EXPECT_NE(GameLog().find("Shutdown: done, exit code 0"), npos) << Report();
        fs::remove_all(home_ / "data");
    }
}

// The X server going away under the game (the server ended, the session closed) ends it at once
// with exit code 1 and says why in its log. Xlib's own handler ended it through exit(), whose
// static destructors ran under the game's live services: a use after free, then SIGABRT.
TEST_F(GameOnBareX, TheGameEndsCleanlyWhenItsXServerGoes) {
    // A server of the test's own: the one the other tests share lives on. It writes its display
    // number to the pipe once it takes connections.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);  // made before the fork: the child only execs
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(fds[0]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    others_.push_back(server);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    ownDisplay_ = ":" + number;

    launched_ = Clock::now();
    pid_ = Start(home_ / "game.out");
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitFor("the game's main loop",
                        [&] { return GameLog().find("Entering the main loop") != npos; }));
    ASSERT_EQ(::kill(server, SIGTERM), 0);
    ::waitpid(server, nullptr, 0);
    others_.pop_back();
    ASSERT_TRUE(WaitFor("the game's end without its X server", [&] { return !Alive(); }));
    EXPECT_EQ(ended_, "exit code 1") << Report();
    EXPECT_NE(GameLog().find("the connection to the X server was lost; the game ends"), npos)
        << Report();
    EXPECT_EQ(ReadText(home_ / "game.out").find("AddressSanitizer"), npos) << Report();
}
