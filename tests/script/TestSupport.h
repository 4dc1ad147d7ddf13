#pragma once

// Shared helpers of the script and preferences tests: a private temporary folder and a view of
// the debug log written since a mark.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/base/Log.h"

namespace VR50::test {

inline std::string MakeTempDir(const char* tag) {
    std::string pattern = ::testing::TempDir() + "vr50-" + tag + "-XXXXXX";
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

// Log lines written after construction.
class TLogCapture {
public:
    TLogCapture() {
        if (GetLogFilePath().IsEmpty()) {
            static const std::string folder = MakeTempDir("log");
            OpenLogFile(folder.c_str());
        }
        start_ = ReadFileText(GetLogFilePath().c_str()).size();
    }
    std::string Text() const {
        const std::string all = ReadFileText(GetLogFilePath().c_str());
        return all.size() >= start_ ? all.substr(start_) : all;
    }
    bool Contains(const std::string& piece) const {
        return Text().find(piece) != std::string::npos;
    }

private:
    size_t start_ = 0;
};

}  // namespace VR50::test
