// The GL side of the framework layer: one context on the device window, its presentation mode
// and buffer swaps. Kept apart so the framework's callback order stays free of SDL and GL.
#pragma once

#include <cstdint>
#include <vector>

#include "oslayer/dxut/dxut.h"

namespace dxut::detail {

// Makes the context on the window. With the "null" window backend no context is made and the
// device runs headless (*headless true); with "sdl" a failure answers false.
[[nodiscard]] bool CreateContext(HWND hwnd, bool* headless);
void DestroyContext();
bool HasContext();
// Full screen or windowed, and the swap interval, as the present parameters ask.
void ApplyPresentMode(const D3DPRESENT_PARAMETERS& pp);
// Called before each present: after the window's size changed, makes the GL driver take the
// size the window has now, so that the present fills the window it shows in.
void BeforePresent();
void SwapBuffers();
// Whether the window can show parts of its buffer (the rest of it keeping what it showed), and
// does so for the rectangles given (rows counted from the bottom).
bool CanSwapParts();
void SwapParts(const std::vector<win32::RECT>& rects);
// True once after the desktop asked the window to draw itself again (uncovered, restored,
// resized): the next present must show the whole buffer.
bool TakeExposed();
void DrawableSize(int* width, int* height);
// The frame time of the display the window is on, in nanoseconds (60 Hz when the display does
// not say), and whether buffer swaps wait for its retrace; 0 without a display to follow (no
// context, or SDL's offscreen driver, which shows nothing).
std::uint64_t DisplayPeriodNs(bool* vsync);

}  // namespace dxut::detail
