/*
 * Keeps a text log on disk and turns result codes and printf-style messages into lines for it.
 * OpenLogFile sets the path and resets the write position; until it has been given a folder,
 * WriteLogLine drops what it gets. LogDxError, LogError and LogWarning each build a complete line
 * first and hand it to WriteLogLine, which takes the lock, opens the file, writes at the stored
 * position and closes the file again. Path and position are shared by all threads and touched only
 * under gLogMutex, while DxErrorText needs no lock because its text is per thread.
 */
#include "core/base/Log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/FileWriter.h"

namespace VR50 {

namespace {

constexpr char kMemoryMaxPrefix[] = "__MEMORYMAX__";
// The leading slash joins the name to the folder: "logs" becomes "logs/logfile.txt".
constexpr char kLogFileName[] = "/logfile.txt";

// The loader and sound threads log too: one lock keeps each line whole and the write position
// consistent.
std::mutex gLogMutex;
std::string gLogPath;         // empty: logging is off
uint32_t gWritePosition = 0;  // where the next line goes

// Loops because pwrite may write fewer bytes than asked: with 100 to write and 60 done, the next
// pass writes the remaining 40 at offset + 60. A false return can leave part of the data in the
// file.
bool WriteAllAt(int fd, const char* bytes, size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t done = ::pwrite(fd, bytes, count, offset);
        if (done < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            return false;
        }
        bytes += done;
        count -= size_t(done);
        offset += done;
    }
    return true;
}

// One row of the lookup table. Both texts point to string literals, so a row owns nothing and can
// be constexpr.
struct TDxCode {
    uint32_t code;
    const char* name;
    const char* description;
};

// COM, Direct3D 9 and DirectSound result codes the engine and its stand-in layers produce.
constexpr TDxCode kDxCodes[] = {
    {0x00000000u, "S_OK", "The operation succeeded"},
    {0x00000001u, "S_FALSE", "The operation succeeded with a false result"},
    {0x80004001u, "E_NOTIMPL", "Not implemented"},
    {0x80004002u, "E_NOINTERFACE", "No such interface supported"},
    {0x80004003u, "E_POINTER", "Invalid pointer"},
    {0x80004004u, "E_ABORT", "Operation aborted"},
    {0x80004005u, "E_FAIL", "Unspecified error"},
    {0x8000FFFFu, "E_UNEXPECTED", "Catastrophic failure"},
    {0x80070005u, "E_ACCESSDENIED", "General access denied error"},
    {0x80070006u, "E_HANDLE", "Invalid handle"},
    {0x8007000Eu, "E_OUTOFMEMORY", "Ran out of memory"},
    {0x80070057u, "E_INVALIDARG", "One or more arguments are invalid"},
    {0x0876086Fu, "D3DOK_NOAUTOGEN", "Mipmaps will not be generated automatically for this format"},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY", "Not enough display memory for the operation"},
    {0x8876021Cu, "D3DERR_WASSTILLDRAWING", "The device is still drawing to the surface"},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT", "The texture's pixel format is not supported"},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION", "Unsupported colour operation"},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG", "Unsupported colour argument"},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION", "Unsupported alpha operation"},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG", "Unsupported alpha argument"},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS", "Too many texture operations for the device"},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER", "These texture filters cannot be combined"},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE", "Unsupported texture factor value"},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE", "These render states cannot be combined"},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "Unsupported texture filter"},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE", "The textures use conflicting palettes"},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR", "Internal driver error"},
    {0x88760866u, "D3DERR_NOTFOUND", "The requested item was not found"},
    {0x88760867u, "D3DERR_MOREDATA", "There is more data than the buffer can hold"},
    {0x88760868u, "D3DERR_DEVICELOST", "The device is lost and cannot be reset yet"},
    {0x88760869u, "D3DERR_DEVICENOTRESET", "The device is lost and can be reset now"},
    {0x8876086Au, "D3DERR_NOTAVAILABLE", "The requested format or feature is not available"},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE", "The requested device type is not valid"},
    {0x8876086Cu, "D3DERR_INVALIDCALL", "Invalid call: a parameter or the device state is wrong"},
    {0x8876086Du, "D3DERR_DRIVERINVALIDCALL", "The driver rejected the call"},
    {0x8878000Au, "DSERR_ALLOCATED", "The sound resource is already in use"},
    {0x8878001Eu, "DSERR_CONTROLUNAVAIL", "The buffer does not have the requested control"},
    {0x88780032u, "DSERR_INVALIDCALL", "The call is not valid in the object's current state"},
    {0x88780046u, "DSERR_PRIOLEVELNEEDED", "The cooperative level is too low for this call"},
    {0x88780064u, "DSERR_BADFORMAT", "The wave format is not supported"},
    {0x88780078u, "DSERR_NODRIVER", "No sound driver is available"},
    {0x88780082u, "DSERR_ALREADYINITIALIZED", "The object is already initialised"},
    {0x88780096u, "DSERR_BUFFERLOST", "The buffer memory was lost and must be restored"},
    {0x887800A0u, "DSERR_OTHERAPPHASPRIO", "Another application has a higher priority level"},
    {0x887800AAu, "DSERR_UNINITIALIZED", "The object has not been initialised"},
    {0x887800B4u, "DSERR_BUFFERTOOSMALL", "The buffer is too small"},
    {0x887800BEu, "DSERR_DS8_REQUIRED", "The call needs a DirectSound 8 object"},
};

// Formats in two passes: the first only measures, the second writes into a buffer of exactly that
// size, so long messages are not cut off.
std::string FormatV(const char* format, va_list args) {
    // Measuring uses up the list it is given, so it runs on a copy and args is still unread for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Negative means a formatting error and 0 an empty result; both come back as an empty string.
    if (needed <= 0) return std::string();
    // One byte more than measured, for the terminator: an 8-character message needs 9. The
    // returned string leaves it out.
    std::vector<char> buffer(size_t(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), size_t(needed));
}

}  // namespace

void OpenLogFile(const char* folder) {
    // Compares 13 characters, without the terminator, so whatever follows the prefix is ignored.
    // The null test has to come first because strncmp needs a real string. Returning here leaves
    // the current path and position as they were.
    if (folder != nullptr &&
        std::strncmp(folder, kMemoryMaxPrefix, sizeof kMemoryMaxPrefix - 1) == 0)
        return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    // An empty folder would put the log at the file-system root; it switches logging off too.
    if (folder == nullptr || folder[0] == '\0') {
        gLogPath.clear();
        return;
    }
    (void)::mkdir(folder, 0700);  // one level; failing here only means lines get dropped
    gLogPath = std::string(folder) + kLogFileName;
    // The previous run's log goes; a link to it stays, and this run's is made where it points.
    (void)RemoveFile(gLogPath.c_str());
    // The position belongs to the file just removed; kept, it would make the new log begin with a
    // gap.
    gWritePosition = 0;
}

// Takes the lock because OpenLogFile may be changing gLogPath on another thread.
str GetLogFilePath() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return str(gLogPath.c_str());
}

void WriteLogLine(const str& text) {
    // Held until the file is closed. The mutex is not recursive, so nothing called from here on
    // may log or call GetLogFilePath, or the thread would block on itself.
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gLogPath.empty()) return;
    // Written in place by position (it wraps over its own lines), so not replaced line by line.
    const int fd = OpenFileInPlace(gLogPath.c_str(), false, false);
    if (fd < 0) return;

    const time_t now = std::time(nullptr);
    char stamp[64] = "";
    // Without a time the stamp is empty and the line starts with ": ".
    if (::ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
    const size_t stampLength = std::strlen(stamp);
    // ctime_r ends its text with a newline, which would put the message on a line of its own.
    if (stampLength > 0 && stamp[stampLength - 1] == '\n') stamp[stampLength - 1] = '\0';

    std::string line;
    const std::string_view body = text.View();
    // The 3 extra bytes are the ": " separator and the final newline.
    line.reserve(std::strlen(stamp) + 3 + body.size());
    line += stamp;
    line += ": ";
    line += body;
    line += '\n';

    bool ok = true;
    // Tested before writing, so a line that starts at or below the threshold may run past it, and
    // the next one wraps. The file is not shortened: after a wrap, older lines still follow the
    // newest one until they are overwritten.
    if (gWritePosition > kLogWrapThreshold) {
        gWritePosition = kLogWrapRestart;
        ok = WriteAllAt(fd, kLogWrapBanner, sizeof kLogWrapBanner - 1, off_t(gWritePosition));
        // Moves past the banner so that the line lands after it. If the banner fails, the line is
        // dropped and the position stays at the restart point.
        if (ok) gWritePosition += uint32_t(sizeof kLogWrapBanner - 1);
    }
    // The position advances only after a complete write, so the next line overwrites whatever a
    // failed one left behind.
    if (ok && WriteAllAt(fd, line.data(), line.size(), off_t(gWritePosition)))
        gWritePosition += uint32_t(line.size());
    ::close(fd);
}

const char* DxErrorText(int32_t hr) {
    // Per thread: the loader and sound threads report device errors too.
    thread_local std::string text;
    // Failure codes are negative as int32_t; the cast gives the unsigned form the table uses, so
    // that 0x8876086C can match.
    const uint32_t code = uint32_t(hr);
    for (const TDxCode& entry : kDxCodes) {
        if (entry.code == code) {
            text = std::string(entry.name) + ": " + entry.description;
            return text.c_str();
        }
    }
    // The fixed text and 8 hex digits take 44 characters, which fits with the terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Unknown: Unrecognised result code 0x%08X", code);
    text = buffer;
    return text.c_str();
}

// Copies the DxErrorText result into message at once, so a later call that overwrites the
// per-thread buffer does no harm. A null file is written as an empty name.
void LogDxError(int32_t hr, const char* file, int line) {
    char head[64];
    // No zero padding here, unlike the unknown-code text: S_FALSE appears as 0x1.
    std::snprintf(head, sizeof head, " (0x%x), File ", uint32_t(hr));
    std::string message = std::string("DX Error: ") + DxErrorText(hr) + head + (file ? file : "") +
                          ", Line " + std::to_string(line);
    WriteLogLine(str(message.c_str()));
}

// Formats the message before adding the prefix, so a '%' in the function name is never read as a
// format. A null function shows as "?".
void LogError(const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = FormatV(format, args);
    va_end(args);
    const std::string line = std::string("ERROR: ") + (function ? function : "?") + ": " + message;
    // Passes the length explicitly, so the end of the text does not depend on finding a
    // terminator.
    WriteLogLine(str(line.data(), int(line.size())));
}

// Takes the same path as LogError, but without a function name.
void LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = FormatV(format, args);
    va_end(args);
    const std::string line = "Warning: " + message;
    WriteLogLine(str(line.data(), int(line.size())));
}

}  // namespace VR50
