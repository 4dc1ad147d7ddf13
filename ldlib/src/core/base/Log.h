// The debug log: one text file per run, "logfile.txt" in the log folder, each line stamped with
// the local time. Past 102400 bytes writing wraps back to byte 51200, so the start of the run is
// always kept. Safe to call from any thread: a line is written whole or not at all.
#pragma once

#include <cstdint>

#include "core/base/TypedFormat.h"
#include "core/base/str.h"

namespace VR50 {

constexpr uint32_t kLogWrapThreshold = 102400;
constexpr uint32_t kLogWrapRestart = 51200;
constexpr const char kLogWrapBanner[] =
    "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

// Starts the log in a folder (created, one level, when missing): deletes the folder's old
// "logfile.txt" and writes from byte 0. A null folder switches logging off. A text beginning
// with "__MEMORYMAX__" is a memory-limit notice, not a folder, and changes nothing.
void OpenLogFile(const char* folder);
// The current log file's path; empty while logging is off.
str GetLogFilePath();

// Appends "<ctime>: <text>\n". The text is written as it stands ('%' included). Lines are dropped
// while logging is off or the file cannot be opened; never fails towards the caller.
void WriteLogLine(const str& text);
inline void WriteLogLine(const char* text) {
    WriteLogLine(str(text));
}
// Formats with the typed format first.
template <class A0, class... Args>
void WriteLogLine(const str& format, const A0& a0, const Args&... args) {
    WriteLogLine(TypedFormat(format, a0, args...));
}

// "NAME: Description" of a Direct3D, DirectSound or COM result code. The text lives in a
// per-thread buffer that the next call on the same thread overwrites.
const char* DxErrorText(int32_t hr);
// Writes "DX Error: <DxErrorText> (0x<hr>), File <file>, Line <line>".
void LogDxError(int32_t hr, const char* file, int line);

// "ERROR: <function>: <message>" and "Warning: <message>", printf-style.
void LogError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VR50

// Logs an error naming the current function and returns ret when cond holds.
#define VR50_FAIL_IF(cond, ret, ...)                 \
    do {                                             \
        if (cond) {                                  \
            ::VR50::LogError(__func__, __VA_ARGS__); \
            return ret;                              \
        }                                            \
    } while (0)

// Logs a failed Direct3D/DirectSound result with the source position.
#define VR50_LOG_DX_ERROR(hr) ::VR50::LogDxError((hr), __FILE__, __LINE__)
