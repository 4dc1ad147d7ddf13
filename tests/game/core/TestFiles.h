#pragma once

// Files for the game core tests: a private temporary folder, whole-file reads and writes, and
// the debug log written since a mark.

#include <string>

#include "core/base/Log.h"
#include "support/TempFiles.h"

namespace game_test {

using VR50::test::MakeTempDir;
using VR50::test::ReadFileText;
using VR50::test::WriteFileText;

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
