/*
 * Copies the current GLX window's pixels from the X server into a vector, reaching GLX through
 * SDL's loader.
 */
#include "XWindowPixels.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform_test {

bool ReadXWindowPixels(int width, int height, std::vector<std::uint32_t>* out) {
    // A lookup that fails gives null, which ends in the false return below.
    auto display = reinterpret_cast<Display* (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
    auto drawable =
        reinterpret_cast<unsigned long (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
    Display* d = display ? display() : nullptr;
    const Window window = drawable ? Window(drawable()) : 0;
    if (!d || !window) return false;
    // The GL connection's requests (the presents) are done before the read.
    XSync(d, False);
    // The rectangle must lie inside the viewable window, else the server answers BadMatch and
    // Xlib's default error handler ends the process.
    XImage* image =
        XGetImage(d, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    // Failures return before this, leaving out untouched. With width 4, pixel (2, 1) lands at
    // index 6.
    out->assign(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            (*out)[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                0xFF000000u | std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return true;
}

}  // namespace platform_test
