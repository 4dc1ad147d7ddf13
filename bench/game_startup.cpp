// The game's start-up to the first drawn frame of its main menu: the game program's own entry
// and callbacks, except that the draw callback ends the run once a frame has shown the menu.
// Timed from outside (bench/game_startup_side_by_side.sh); prints the milliseconds from process
// start (the kernel's start time, to 10 ms) to that frame, where they went, and the process's CPU
// time (all threads) at that frame and once the game's shutdown is done; and the time to the
// first picture the window showed (the menu's backdrop, presented as soon as there is a device).
//
//   build/<config>/game/game_startup (beside the game, which it reads the assets of)
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files/Settings.h"
#include "game/app/GameEntry.h"
#include "game/screen/KGameFlow.h"
#include "oslayer/win32/win32.h"
#include "platform/app/EngineMain.h"
#include "platform/app/Platform.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

double g_firstMenuFrameMs = -1.0;
double g_initStartMs = -1.0;
double g_initEndMs = -1.0;
double g_firstFrameMs = -1.0;
double g_menuCpuMs = -1.0;

// Milliseconds from the process's start (the kernel's record, in clock ticks) to now: what the
// loader and the libraries' constructors take before main.
double SinceExecMs() {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return -1.0;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
    std::fclose(f);
    const std::string stat(buffer, n);
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1.0;
    // Field 22 (starttime); the fields after the name start with field 3.
    const char* p = stat.c_str() + paren + 2;
    unsigned long long startTicks = 0;
    for (int field = 3; field <= 22 && *p; ++field) {
        if (field == 22) startTicks = std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
    return nowMs - double(startTicks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The process's CPU time so far (user and system, every thread).
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ProcessMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

bool TimedInit(const char* commandLine) {
    g_initStartMs = ProcessMs();
    const bool started = game::ldInit(commandLine);
    g_initEndMs = ProcessMs();
    return started;
}

void DrawUntilTheMenu() {
    if (g_firstFrameMs < 0) g_firstFrameMs = ProcessMs();
    game::onAppDraw();
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TModalWindow* top = manager ? manager->GetTopModal() : nullptr;
    // The menu's windows exist once its script has run: this frame drew them.
    if (top != nullptr && top->GetName() == "mainmenu" && top->FindChildWindow("menu", -1)) {
        if (g_firstMenuFrameMs < 0) {
            g_firstMenuFrameMs = ProcessMs();
            g_menuCpuMs = CpuMs();
        }
        VR50::TPlatform::Get()->PostQuit(0);
    }
}

double g_startMs = 0.0;
double g_beforeMainMs = 0.0;

// The game's shutdown, then the figures: the process ends inside the engine's entry once the
// shutdown is done, as the game's own program does.
void ShutdownAndReport() {
    game::onAppShutdown();
    if (g_firstMenuFrameMs < 0) {
        std::printf("game_startup: the main menu never showed\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    // The steady clock is the monotonic one ProcessMs reads.
    const auto picture = game::firstPictureTime();
    const double pictureMs =
        picture ? std::chrono::duration<double, std::milli>(picture->time_since_epoch()).count() -
                      g_startMs + g_beforeMainMs
                : -1.0;
    std::printf("game_startup: first picture after %.1f ms\n", pictureMs);
    std::printf(
        "game_startup: first main-menu frame after %.1f ms (process start to main %.0f ms, to the "
        "game's init %.1f ms, init %.1f ms, to the first frame %.1f ms, to the menu's frame "
        "%.1f ms; process CPU %.0f ms to the menu's frame, %.0f ms at the game's shutdown)\n",
        g_firstMenuFrameMs - g_startMs + g_beforeMainMs, g_beforeMainMs, g_initStartMs - g_startMs,
        g_initEndMs - g_initStartMs, g_firstFrameMs - g_initEndMs,
        g_firstMenuFrameMs - g_firstFrameMs, g_menuCpuMs, CpuMs());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    g_startMs = ProcessMs();
    g_beforeMainMs = SinceExecMs();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    VR50::EnginePreInit();
    game::setGameIdentity();
    // As the game's own program: the process ends once the shutdown is done (see above).
    VR50::SetEndProcessAtShutdown(true);
    return VR50::EngineMain(win32::GetModuleHandle(nullptr), nullptr, commandLine.c_str(),
                            win32::SW_SHOWNORMAL, TimedInit, game::onAppEvent, DrawUntilTheMenu,
                            game::onAppUpdate, ShutdownAndReport, true);
}
