// GL context of the framework layer over SDL2: an OpenGL 3.3 core context on the window the
// Windows-shaped layer made (its windows are created GL-capable).
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "oslayer/dxut/dxut_context.h"
#include "oslayer/win32/win32_backend.h"

namespace dxut::detail {
namespace {
SDL_Window* gWindow = nullptr;
SDL_GLContext gContext = nullptr;
}  // namespace

bool CreateContext(HWND hwnd, bool* headless) {
    *headless = false;
    win32::detail::WindowRec* rec = win32::detail::FindWindowRec(hwnd);
    if (!rec) {
        win32::detail::Log("dxut: no window to create the device on");
        return false;
    }
    if (!rec->native) {
        *headless = std::strcmp(win32::BackendName(), "null") == 0;
        if (!*headless) win32::detail::Log("dxut: the window has no native window");
        return *headless;
    }
    auto* win = static_cast<SDL_Window*>(rec->native);
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        std::string line = std::string("dxut: SDL_GL_CreateContext failed: ") + SDL_GetError();
        win32::detail::Log(line.c_str());
        return false;
    }
    if (SDL_GL_MakeCurrent(win, ctx) != 0) {
        std::string line = std::string("dxut: SDL_GL_MakeCurrent failed: ") + SDL_GetError();
        win32::detail::Log(line.c_str());
        SDL_GL_DeleteContext(ctx);
        return false;
    }
    gWindow = win;
    gContext = ctx;
    return true;
}

void DestroyContext() {
    if (gContext) {
        SDL_GL_MakeCurrent(gWindow, nullptr);
        SDL_GL_DeleteContext(gContext);
    }
    gContext = nullptr;
    gWindow = nullptr;
}

bool HasContext() {
    return gContext != nullptr;
}

void ApplyPresentMode(const D3DPRESENT_PARAMETERS& pp) {
    if (!gContext) return;
    // Full screen keeps the desktop's mode; the device layer scales the back buffer into it.
    Uint32 want = pp.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if ((SDL_GetWindowFlags(gWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP) != want &&
        SDL_SetWindowFullscreen(gWindow, want) != 0) {
        win32::detail::LogOnce("dxut.fullscreen",
                               "dxut: this display cannot switch to full screen");
    }
    // Without a window manager (a bare X server such as Xvfb) the switch leaves the window at its
    // old size; the desktop-sized back buffer would then show only a corner. Cover the desktop.
    SDL_DisplayMode desktop;
    if (want != 0 && SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(gWindow), &desktop) == 0) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(gWindow, &w, &h);
        if (w != desktop.w || h != desktop.h) {
            // A borderless window over the whole desktop is full screen there.
            (void)SDL_SetWindowFullscreen(gWindow, 0);
            SDL_SetWindowBordered(gWindow, SDL_FALSE);
            SDL_SetWindowPosition(gWindow, 0, 0);
            SDL_SetWindowSize(gWindow, desktop.w, desktop.h);
        }
    }
    int interval = pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    if (SDL_GL_SetSwapInterval(interval) != 0) {
        win32::detail::LogOnce("dxut.interval", "dxut: the swap interval cannot be set here");
    }
}

void SwapBuffers() {
    if (gContext) SDL_GL_SwapWindow(gWindow);
}

void DrawableSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (gContext) SDL_GL_GetDrawableSize(gWindow, width, height);
}

std::uint64_t DisplayPeriodNs(bool* vsync) {
    *vsync = false;
    if (!gContext) return 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") == 0) return 0;
    *vsync = SDL_GL_GetSwapInterval() != 0;
    SDL_DisplayMode mode{};
    int hz = 60;
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(gWindow)), &mode) == 0 &&
        mode.refresh_rate > 0) {
        hz = mode.refresh_rate;
    }
    return 1000000000u / static_cast<std::uint64_t>(hz);
}

}  // namespace dxut::detail
