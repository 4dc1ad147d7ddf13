// The X server's own view of the SDL windows, where SDL runs on X.
//
// SDL keeps the size it asked for: on an X server without a window manager a full-screen request
// is never honoured, yet SDL reports the desktop's size from then on. What is drawn, what the
// window takes in parts and where the pointer is read must follow the size the window really has,
// so these ask the server. libX11 is the one SDL loaded (opened by its soname without loading
// another copy); elsewhere every call answers false and does nothing.
//
// Thread: the thread that runs the SDL events.
#pragma once

struct SDL_Window;

namespace win32::detail {

// Xlib's default error handler prints the error and ends the process; an X error (a request the
// server refused) must never end the game. Installed after SDL opened its display, over SDL's
// own handler (which calls Xlib's default); SDL's and Mesa's short-lived handlers around their
// own requests put it back when they are done. Logs each kind of error once. A lost connection
// to the server ends the game at once with exit code 1, logged (see win32_x11.cpp).
void InstallXErrorHandler();

// The window's inner size as the X server has it now (after the requests sent so far).
bool XWindowSize(SDL_Window* window, int* width, int* height);

// The window's pixels as GL draws into them: the X server's size on X, SDL's drawable size
// elsewhere.
void WindowPixels(SDL_Window* window, int* width, int* height);

// Whether a window manager runs on the window's screen (one that honours full-screen requests).
bool XHasWindowManager(SDL_Window* window);

// Places the window directly: without a window manager the server applies the request as sent.
bool XPlaceWindow(SDL_Window* window, int x, int y, int width, int height);

}  // namespace win32::detail
