// Shared helpers of the file-layer tests: temporary folders, copies of the
// fixture tree, and a configured file system over them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "core/files/PackWriter.h"

namespace VR50::test {

namespace fs = std::filesystem;

inline fs::path FixturePath(const std::string& relative) {
    return fs::path(VR50_TEST_DIR) / "fixtures" / relative;
}

// A fresh folder below the test temp dir, removed with the object.
class TTempDir {
public:
    TTempDir() {
        std::string pattern = (fs::path(::testing::TempDir()) / "vr50files.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Everything an engine file holds, read through the file layer.
inline bool ReadEngineFile(const str& enginePath, std::string& out) {
    TFile file;
    if (!file.Open(enginePath, kFileRead)) return false;
    out.assign(static_cast<std::size_t>(file.Length()), '\0');
    const int n = file.Read(out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return true;
}

// Runs the body with the working folder changed, restoring it afterwards.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~TWorkingFolder() { fs::current_path(previous_); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
    fs::path previous_;
};

// Forgets everything the file layer learnt from an earlier test.
inline void ResetFileSystem() {
    ClearPathTable();
    UpdateExcludedPaths(str("-*"));
    SetAssetsFolder(str("assets"));
    SetSpecialFolders(str(""), str(""), str(""));
}

}  // namespace VR50::test
