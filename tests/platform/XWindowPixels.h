// The pixels an X server shows in the current GL window (read back from the server, not from
// GL), for tests that check what reached the screen. Kept apart: Xlib's macros clash with the
// engine's names.
#pragma once

#include <cstdint>
#include <vector>

namespace platform_test {

// 0xAARRGGBB rows, top first, alpha 0xFF; false without a current GLX window.
bool ReadXWindowPixels(int width, int height, std::vector<std::uint32_t>* out);

}  // namespace platform_test
