/*
 * Keeps a crash report path ready in a static buffer and installs the process-wide filter that
 * writes to it. The time stamp and revision are taken once, when the singleton is made; each level
 * start or end rebuilds the name from them and copies the new path into the buffer. nameFor
 * changes only the object, so installFilter must follow it, or a crash still writes to the
 * previous path.
 */
#include "game/core/KDebugTest.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "game/core/KGameInput.h"
#include "game/core/ScriptBinding.h"
#include "oslayer/dbghelp/dbghelp.h"

namespace {

std::shared_ptr<KDebugTest> g_instance;

// The report path as the filter reads it: fixed before any crash, so the filter allocates
// nothing to find it.
char g_dumpPath[4096];

// Gives 0 when there is no script state or the global is not a number. The pop removes the value
// lua_getglobal pushed, nil included, so the script's stack stays balanced.
int CurrentLevel() {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return 0;
    lua_getglobal(state, "gCurrentLevel");
    const int level = lua_isnumber(state, -1) ? int(lua_tonumber(state, -1)) : 0;
    lua_pop(state, 1);
    return level;
}

}  // namespace

KDebugTest::KDebugTest() : stamp_(FormatDumpTimestamp()), revision_(ReadBuildRevision()) {
    nameFor(CurrentLevel());
    installFilter();
}

void KDebugTest::nameFor(int level) {
    name = VR50::str::Format("minidump-%s-revision-%d-level%d", stamp_.c_str(), revision_, level);
    // Only the player's own folder: a report holds addresses and paths of this machine.
    dumpPath_ = VR50::ResolvePath(VR50::str("user:") + name + ".dmp", false).c_str();
}

void KDebugTest::levelStarted() {
    std::shared_ptr<KDebugTest> made = getInstance();
    made->nameFor(CurrentLevel());
    made->installFilter();
}

// Before any level has started there is no instance, and none is made here, so no filter is
// installed.
void KDebugTest::levelEnded() {
    if (!g_instance) return;
    g_instance->nameFor(0);
    g_instance->installFilter();
}

std::shared_ptr<KDebugTest> KDebugTest::getInstance() {
    // The constructor is private, so std::make_shared could not call it.
    if (!g_instance) g_instance.reset(new KDebugTest());
    return g_instance;
}

void KDebugTest::installFilter() {
    // The terminating zero needs a place too: a path of 4095 bytes fits, one of 4096 is refused.
    // The filter is installed even then, so a crash can still save the input record.
    if (dumpPath_.empty() || dumpPath_.size() >= sizeof(g_dumpPath)) {
        VR50::LogWarning("KDebugTest: no user folder for crash reports");
        g_dumpPath[0] = '\0';
    } else {
        std::memcpy(g_dumpPath, dumpPath_.c_str(), dumpPath_.size() + 1);
    }
    (void)dbghelp::SetUnhandledExceptionFilter(&GameCrashFilter);
}

int ReadBuildRevision() {
    VR50::TFile* file = VR50::FileOpen("revision.txt", 0);
    if (file == nullptr) return 0;
    char line[2048];
    const bool second = VR50::FileGets(file, line, sizeof(line)) != nullptr &&
                        VR50::FileGets(file, line, sizeof(line)) != nullptr;
    VR50::FileClose(file);
    if (!second) return 0;
    const std::string text(line);
    const size_t found = text.find("revision");
    // Nine places after the word: "revision" and one separator; 8 when the word is missing.
    const size_t start = found == std::string::npos ? 8 : found + 9;
    // substr throws when start lies past the end, and size() - 5 would wrap around for a shorter
    // text. For "revision 1234" start is 9, and atoi stops at the first character that is not a
    // digit.
    if (start >= text.size() || text.size() < 5) return 0;
    const std::string piece = text.substr(start, text.size() - 5);
    return std::atoi(piece.c_str());
}

VR50::str FormatDumpTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[80] = "";
    if (localtime_r(&now, &local) != nullptr)
        (void)std::strftime(buffer, sizeof(buffer), "%m-%d-%H-%M-%S", &local);
    return buffer;
}

void WriteMiniDump(dbghelp::EXCEPTION_POINTERS* pointers, const char* path) {
    const dbghelp::HANDLE file = dbghelp::CreateDumpFile(path);
    // Returning quietly lets GameCrashFilter go on to the input record.
    if (file == dbghelp::INVALID_HANDLE_VALUE) return;
    dbghelp::MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = dbghelp::GetCurrentThreadId();
    info.ExceptionPointers = pointers;
    info.ClientPointers = dbghelp::TRUE;
    (void)dbghelp::MiniDumpWriteDump(0, dbghelp::GetCurrentProcessId(), file,
                                     dbghelp::MiniDumpNormal, pointers ? &info : nullptr, nullptr,
                                     nullptr);
    (void)dbghelp::CloseDumpFile(file);
}

long GameCrashFilter(dbghelp::EXCEPTION_POINTERS* pointers) {
    WriteMiniDump(pointers, g_dumpPath);
    // After the report: saving the record goes through the file layer, which a crash inside
    // it could leave unusable.
    if (KGameInput::hasInstance()) KGameInput::getInstance()->saveRecord();
    return dbghelp::EXCEPTION_CONTINUE_SEARCH;
}
