// The game's start-up to the first drawn frame of its main menu: the game program's own entry
// and callbacks, except that the draw callback ends the run once a frame has shown the menu.
// Timed from outside (bench/game_startup_side_by_side.sh); prints the milliseconds from process
// start to that frame as the engine's clock sees them.
//
//   build/<config>/game/game_startup (beside the game, which it reads the assets of)
#include <time.h>

#include <cstdio>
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
        if (g_firstMenuFrameMs < 0) g_firstMenuFrameMs = ProcessMs();
        VR50::TPlatform::Get()->PostQuit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double start = ProcessMs();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    VR50::EnginePreInit();
    game::setGameIdentity();
    const int code =
        VR50::EngineMain(win32::GetModuleHandle(nullptr), nullptr, commandLine.c_str(),
                         win32::SW_SHOWNORMAL, TimedInit, game::onAppEvent, DrawUntilTheMenu,
                         game::onAppUpdate, game::onAppShutdown, true);
    if (g_firstMenuFrameMs < 0) {
        std::printf("game_startup: the main menu never showed\n");
        return 1;
    }
    std::printf(
        "game_startup: first main-menu frame after %.1f ms (engine start to the game's init "
        "%.1f ms, init %.1f ms, to the first frame %.1f ms, to the menu's frame %.1f ms)\n",
        g_firstMenuFrameMs - start, g_initStartMs - start, g_initEndMs - g_initStartMs,
        g_firstFrameMs - g_initEndMs, g_firstMenuFrameMs - g_firstFrameMs);
    return code;
}
