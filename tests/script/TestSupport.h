#pragma once

// Shared helpers of the script and preferences tests: a private temporary folder and a view of
// the debug log written since a mark.

#include <string>

#include "core/base/Log.h"
#include "support/TempFiles.h"

namespace VR50::test {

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
