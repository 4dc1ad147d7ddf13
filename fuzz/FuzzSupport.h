// What every fuzz target shares: a private working folder with an empty assets folder, the
// file layer set up over it once, logging off, and the input handed to the engine as a file
// it opens the way the program does.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/Log.h"
#include "core/files/File.h"

namespace VR50::fuzz {

// The working folder ("<tmp>/vr50fuzz.XXXXXX", with "assets" and "user" inside); made once.
inline const std::string& WorkFolder() {
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vr50fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        std::string assets = pattern + "/assets";
        std::string user = pattern + "/user";
        if (mkdir(assets.c_str(), 0700) != 0 || mkdir(user.c_str(), 0700) != 0) abort();
        if (chdir(pattern.c_str()) != 0) abort();
        OpenLogFile(nullptr);
        InitFileSystemLocks();
        SetAssetsFolder(str("assets"));
        SetSpecialFolders(str(user.c_str()), str(""), str(""));
        InitFileSystem();
        return pattern;
    }();
    return folder;
}

// Registers the input as a read-only file of the file layer under `name` (an engine path such
// as "fuzz.xml"); the bytes must outlive every open of the name.
inline str PutMemoryFile(const char* name, const uint8_t* data, size_t size) {
    WorkFolder();
    static const uint8_t kEmpty = 0;
    AddMemoryFile(str(name), size ? data : &kEmpty, static_cast<uint32_t>(size));
    return str(name);
}

// Writes the input as a real file in the working folder (for readers that map or reopen the
// file by path); answers its file-system path.
inline std::string PutDiskFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = WorkFolder() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) abort();
    if (size && std::fwrite(data, 1, size, file) != size) abort();
    std::fclose(file);
    return path;
}

}  // namespace VR50::fuzz
