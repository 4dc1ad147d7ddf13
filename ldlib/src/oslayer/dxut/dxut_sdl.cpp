// GL context of the framework layer over SDL2: an OpenGL 3.3 core context on the window the
// Windows-shaped layer made (its windows are created GL-capable).
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "oslayer/dxut/dxut_context.h"
#include "oslayer/win32/win32_backend.h"
#include "oslayer/win32/win32_x11.h"

namespace dxut::detail {
namespace {
SDL_Window* gWindow = nullptr;
SDL_GLContext gContext = nullptr;
std::atomic<bool> gExposed{true};
// The window's size may have changed since the GL driver last looked (see BeforePresent).
std::atomic<bool> gResized{true};

// GLX_MESA_copy_sub_buffer: copies a rectangle of the back buffer to the window and leaves the
// back buffer as it was. Reached through SDL's loader, so no X or GLX header is needed here.
using GetCurrentDisplayFn = void* (*)();
using GetCurrentDrawableFn = unsigned long (*)();
using CopySubBufferFn = void (*)(void*, unsigned long, int, int, int, int);
struct CopySub {
    bool looked = false;
    GetCurrentDisplayFn display = nullptr;
    GetCurrentDrawableFn drawable = nullptr;
    CopySubBufferFn copy = nullptr;
} gCopySub;

int WatchWindow(void*, SDL_Event* event) {
    if (event->type == SDL_WINDOWEVENT && gWindow &&
        event->window.windowID == SDL_GetWindowID(gWindow)) {
        switch (event->window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                gExposed = true;
                gResized = true;
                break;
            default:
                break;
        }
    }
    return 1;
}

// Only a GLX window on X with Mesa's extension can show parts; EGL (the offscreen driver,
// Wayland) shows whole buffers.
const CopySub& FindCopySub() {
    if (gCopySub.looked) return gCopySub;
    gCopySub.looked = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return gCopySub;
    auto context = reinterpret_cast<void* (*)()>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    if (!context || !context()) return gCopySub;
    gCopySub.display =
        reinterpret_cast<GetCurrentDisplayFn>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
    gCopySub.drawable =
        reinterpret_cast<GetCurrentDrawableFn>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
    auto query = reinterpret_cast<const char* (*)(void*, int)>(
        SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    void* display = gCopySub.display ? gCopySub.display() : nullptr;
    const char* extensions = query && display ? query(display, 0) : nullptr;
    if (gCopySub.drawable && extensions && std::strstr(extensions, "GLX_MESA_copy_sub_buffer")) {
        gCopySub.copy =
            reinterpret_cast<CopySubBufferFn>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    }
    return gCopySub;
}
// Full screen where nobody honours the request: without a window manager (a bare X server such as
// Xvfb) the window keeps its old size while SDL reports the desktop's, and the desktop-sized back
// buffer would show only a corner. The window then covers the desktop itself: a borderless
// window over the whole desktop is full screen there.
void CoverDesktop() {
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(gWindow), &desktop) != 0) return;
    int w = 0;
    int h = 0;
    if (win32::detail::XWindowSize(gWindow, &w, &h)) {
        // A window manager answers in its own time and sizes the window as it sees fit.
        if ((w == desktop.w && h == desktop.h) || win32::detail::XHasWindowManager(gWindow)) {
            return;
        }
        SDL_SetWindowBordered(gWindow, SDL_FALSE);
        (void)win32::detail::XPlaceWindow(gWindow, 0, 0, desktop.w, desktop.h);
        if (!win32::detail::XWindowSize(gWindow, &w, &h) || w != desktop.w || h != desktop.h) {
            win32::detail::LogOnce("dxut.cover", "dxut: the window cannot cover the desktop");
        }
        return;
    }
    SDL_GetWindowSize(gWindow, &w, &h);
    if (w != desktop.w || h != desktop.h) {
        (void)SDL_SetWindowFullscreen(gWindow, 0);
        SDL_SetWindowBordered(gWindow, SDL_FALSE);
        SDL_SetWindowPosition(gWindow, 0, 0);
        SDL_SetWindowSize(gWindow, desktop.w, desktop.h);
    }
}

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
    gCopySub = CopySub{};
    gExposed = true;
    gResized = true;
    SDL_AddEventWatch(WatchWindow, nullptr);
    return true;
}

void DestroyContext() {
    if (gContext) {
        SDL_DelEventWatch(WatchWindow, nullptr);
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
    if (want != 0) CoverDesktop();
    gResized = true;
    int interval = pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    if (SDL_GL_SetSwapInterval(interval) != 0) {
        win32::detail::LogOnce("dxut.interval", "dxut: the swap interval cannot be set here");
    }
}

// Mesa's software driver on GLX (llvmpipe) takes a window's new size at a buffer swap: the first
// frame presented after the window changed size lands in buffers of the old size. At a start on a
// busy machine the first picture so showed a 640 x 480 corner of the backdrop (the size the
// window was made with) for a fraction of a second, though the window already covered the screen.
// So before the first present after a size change, one swap is made with nothing drawn: the
// window shows no new picture from it, and the present that follows fills the window.
void BeforePresent() {
    if (gContext && gResized.exchange(false)) SDL_GL_SwapWindow(gWindow);
}

void SwapBuffers() {
    if (gContext) SDL_GL_SwapWindow(gWindow);
}

// SDL's offscreen driver draws into an EGL pbuffer, which shows nothing and keeps its pixels
// between swaps: a present there need only draw what changed into it (a frame with no change,
// nothing at all), as on a GLX window with the extension.
bool KeepsItsPixels() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") == 0;
}

bool CanSwapParts() {
    return gContext && (FindCopySub().copy != nullptr || KeepsItsPixels());
}

void SwapParts(const std::vector<win32::RECT>& rects) {
    const CopySub& sub = FindCopySub();
    if (!gContext || !sub.copy) {
        SwapBuffers();
        return;
    }
    void* display = sub.display();
    const unsigned long drawable = sub.drawable();
    // A rectangle reaching outside the drawable is an error to the X server (BadValue from its
    // image upload): each is cut to the size the window has now.
    int dw = 0;
    int dh = 0;
    win32::detail::WindowPixels(gWindow, &dw, &dh);
    for (const win32::RECT& r : rects) {
        const long left = std::max<long>(0, r.left);
        const long top = std::max<long>(0, r.top);
        const long right = std::min<long>(dw, r.right);
        const long bottom = std::min<long>(dh, r.bottom);
        if (right <= left || bottom <= top) continue;
        sub.copy(display, drawable, int(left), int(top), int(right - left), int(bottom - top));
    }
}

bool TakeExposed() {
    return gExposed.exchange(false);
}

void DrawableSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (gContext) win32::detail::WindowPixels(gWindow, width, height);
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
