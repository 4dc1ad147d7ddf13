#include "game/core/FileBytes.h"

#include "core/files/File.h"

std::optional<std::string> ReadFileBytes(const VR50::str& path) {
    VR50::TFile file;
    if (!file.Open(path, VR50::kFileRead)) return std::nullopt;
    std::string bytes;
    char chunk[16384];
    for (int got; (got = file.Read(chunk, int(sizeof(chunk)))) > 0;)
        bytes.append(chunk, size_t(got));
    (void)file.Close();
    return bytes;
}
