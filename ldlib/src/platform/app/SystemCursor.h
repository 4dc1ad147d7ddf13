// The built-in cursor picture offered to the file layer as "__systemcursor__.png": a 32 by 32
// indexed-colour arrow whose palette entry 0 is fully transparent.
#pragma once

#include <cstddef>

namespace VR50 {

constexpr const char* kSystemCursorName = "__systemcursor__.png";
extern const unsigned char kSystemCursorPng[];
extern const std::size_t kSystemCursorPngSize;

}  // namespace VR50
