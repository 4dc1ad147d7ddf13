#pragma once

// Files for the game core tests: a private temporary folder, whole-file reads and writes, and
// the debug log written since a mark.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/base/Log.h"

namespace game_test {

inline std::string MakeTempDir(const char* tag) {
    std::string pattern = ::testing::TempDir() + "bloom-" + tag + "-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    return pattern;
}

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Log lines written after construction: the log starts afresh, so a wrap of a long log cannot
// mix old lines in.
class LogCapture {
public:
    LogCapture() {
        static const std::string folder = MakeTempDir("log");
        VR50::OpenLogFile(folder.c_str());
    }
    std::string Text() const { return ReadFileText(VR50::GetLogFilePath().c_str()); }
    bool Contains(const std::string& piece) const {
        return Text().find(piece) != std::string::npos;
    }
};

}  // namespace game_test
