// Shared helpers of the image tests: a temporary folder that is the user folder, a debug log
// in it, and pixel access in the engine's blue, green, red, alpha layout.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/Log.h"
#include "core/files/File.h"

namespace VR50::test {

namespace fs = std::filesystem;

// The engine path of a fixture file (a raw file-system path).
inline std::string Fixture(const std::string& name) {
    return "::" + (fs::path(VR50_TEST_DIR) / "fixtures" / "codecs" / name).string();
}

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y) in the generated fixtures.
inline uint8_t Pattern(int x, int y, int c) {
    return static_cast<uint8_t>(x * 53 + y * 97 + c * 71 + 17);
}

struct TRgba {
    int r, g, b, a;
};

// Pixel (x, y) of a tightly packed buffer, read from its blue, green, red, alpha bytes.
inline TRgba PixelAt(const uint8_t* pixels, int width, int x, int y) {
    const uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
    return TRgba{p[2], p[1], p[0], p[3]};
}

inline std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh folder that serves as "user:" and holds the debug log.
class TImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "vr50image.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ClearPathTable();
        SetSpecialFolders(str(folder_.c_str()), str(""), str(""));
        OpenLogFile(folder_.c_str());
    }
    void TearDown() override {
        OpenLogFile(nullptr);
        ClearPathTable();
        SetSpecialFolders(str(""), str(""), str(""));
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    std::string Log() const { return ReadWholeFile(fs::path(folder_) / "logfile.txt"); }
    // The file-system path of a "user:" name.
    fs::path UserFile(const std::string& name) const { return fs::path(folder_) / name; }

    fs::path folder_;
};

}  // namespace VR50::test
