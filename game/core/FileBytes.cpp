/*
 * Reads a file into memory in 16 KB chunks once its reported length has passed the size check.
 */
#include "game/core/FileBytes.h"

#include "core/base/Log.h"
#include "core/files/File.h"

std::optional<std::string> ReadFileBytes(const VR50::str& path) {
    VR50::TFile file;
    if (!file.Open(path, VR50::kFileRead)) return std::nullopt;
    const int length = file.Length();
    // A negative length is refused too, so the size_t cast below cannot turn it into a huge
    // reserve.
    if (length < 0 || length > kMaxDataFileBytes) {
        VR50::WriteLogLine(
            VR50::str::Format("%s: %d bytes, more than a data file may hold (%d); not read",
                              path.c_str(), length, kMaxDataFileBytes));
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(size_t(length));
    char chunk[16384];
    for (int got; (got = file.Read(chunk, int(sizeof(chunk)))) > 0;)
        bytes.append(chunk, size_t(got));
    (void)file.Close();
    return bytes;
}
