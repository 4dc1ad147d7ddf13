// The X server's own view of the SDL windows (see win32_x11.h).
#include "oslayer/win32/win32_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "oslayer/win32/win32_backend.h"

namespace win32::detail {
namespace {

struct XApi {
    decltype(&::XSetErrorHandler) setErrorHandler;
    decltype(&::XSetIOErrorHandler) setIOErrorHandler;
    decltype(&::XGetErrorText) getErrorText;
    decltype(&::XGetWindowAttributes) getWindowAttributes;
    decltype(&::XInternAtom) internAtom;
    decltype(&::XGetSelectionOwner) getSelectionOwner;
    decltype(&::XGetWindowProperty) getWindowProperty;
    decltype(&::XFree) free;
    decltype(&::XMoveResizeWindow) moveResizeWindow;
    decltype(&::XSync) sync;
};

// The entry points of the libX11 already in the process, or null when SDL did not load one.
const XApi* X() {
    static XApi api{};
    static bool looked = false;
    static bool found = false;
    if (looked) return found ? &api : nullptr;
    looked = true;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return nullptr;
    const auto load = [lib](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        return fn != nullptr;
    };
    found = load(api.setErrorHandler, "XSetErrorHandler") &&
            load(api.setIOErrorHandler, "XSetIOErrorHandler") &&
            load(api.getErrorText, "XGetErrorText") &&
            load(api.getWindowAttributes, "XGetWindowAttributes") &&
            load(api.internAtom, "XInternAtom") &&
            load(api.getSelectionOwner, "XGetSelectionOwner") &&
            load(api.getWindowProperty, "XGetWindowProperty") && load(api.free, "XFree") &&
            load(api.moveResizeWindow, "XMoveResizeWindow") && load(api.sync, "XSync");
    return found ? &api : nullptr;
}

bool OnX() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0 && X() != nullptr;
}

bool Native(SDL_Window* window, Display** display, ::Window* xwindow) {
    if (!window || !OnX()) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return *display != nullptr && *xwindow != 0;
}

int LogXError(Display* display, XErrorEvent* e) {
    char text[128] = "";
    X()->getErrorText(display, e->error_code, text, sizeof(text));
    char key[48];
    std::snprintf(key, sizeof(key), "x11.error.%d.%d.%d", int(e->error_code), int(e->request_code),
                  int(e->minor_code));
    char line[256];
    std::snprintf(line, sizeof(line),
                  "win32: the X server refused a request (%s; request %d.%d, resource 0x%lx); "
                  "carrying on",
                  text, int(e->request_code), int(e->minor_code), e->resourceid);
    LogOnce(key, line);
    return 0;
}

// The connection to the X server is gone (the server ended, the session closed): nothing can be
// drawn or read again. Xlib's default handler ends the process with exit(), whose static
// destructors then run while the game's services and threads still live (a use after free). What
// the player keeps is committed as it changes, so the process ends here at once, as the game's
// own end does once its shutdown is through.
int EndOnLostDisplay(Display*) {
    Log("win32: the connection to the X server was lost; the game ends");
    std::fflush(nullptr);
    ::_exit(1);
}

}  // namespace

void InstallXErrorHandler() {
    if (!OnX()) return;
    X()->setErrorHandler(LogXError);
    X()->setIOErrorHandler(EndOnLostDisplay);
}

bool XWindowSize(SDL_Window* window, int* width, int* height) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!Native(window, &display, &xwindow)) return false;
    XWindowAttributes attributes{};
    if (!X()->getWindowAttributes(display, xwindow, &attributes)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

void WindowPixels(SDL_Window* window, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (!window) return;
    if (!XWindowSize(window, width, height)) SDL_GL_GetDrawableSize(window, width, height);
}

bool XHasWindowManager(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!Native(window, &display, &xwindow)) return true;  // not X: the platform places windows
    const XApi* x = X();
    XWindowAttributes attributes{};
    if (!x->getWindowAttributes(display, xwindow, &attributes)) return true;
    // An ICCCM window manager owns WM_S<screen>; an EWMH one names its check window on the root.
    const int screen = DefaultScreen(display);
    char selection[16];
    std::snprintf(selection, sizeof(selection), "WM_S%d", screen);
    if (x->getSelectionOwner(display, x->internAtom(display, selection, False)) != None) {
        return true;
    }
    const Atom check = x->internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool found = x->getWindowProperty(display, attributes.root, check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data) x->free(data);
    return found;
}

bool XPlaceWindow(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!Native(window, &display, &xwindow)) return false;
    X()->moveResizeWindow(display, xwindow, x, y, unsigned(width), unsigned(height));
    X()->sync(display, False);
    return true;
}

}  // namespace win32::detail
