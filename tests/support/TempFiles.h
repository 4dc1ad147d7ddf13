/*
 * Makes uniquely named temporary folders for tests and reads or writes whole files in binary mode,
 * so bytes pass unchanged.
 */
#pragma once

// Files for tests: a private temporary folder and whole-file reads and writes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

namespace VR50::test {

inline std::string MakeTempDir(const char* tag) {
    std::string pattern = ::testing::TempDir() + "vr50-" + tag + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern itself becomes the folder's path.
    char* made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    return pattern;
}

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened reads as an empty string.
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace VR50::test
