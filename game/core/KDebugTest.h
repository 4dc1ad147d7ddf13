#pragma once

// Crash reports. The first level set-up makes the one KDebugTest, which names the report after
// the time, the build revision and the level, and installs the crash filter: from then on a
// crash (a fatal signal on any thread) writes the report into the user folder (mode 0600) and
// saves the input recorded so far, so the session can be replayed.
//
// A singleton held in a static shared pointer; the filter stays in force until the process ends.

#include <memory>
#include <string>

#include "core/base/str.h"

namespace dbghelp {
struct EXCEPTION_POINTERS;
}

class KDebugTest {
public:
    KDebugTest(const KDebugTest&) = delete;
    KDebugTest& operator=(const KDebugTest&) = delete;

    static std::shared_ptr<KDebugTest> getInstance();

    // A level's screen opens: made on the first call (which installs the crash filter), and
    // from then on a report is named after the level being played...
    static void levelStarted();
    // ...and after its screen closed, "level0": a crash in the menu, the map or the options
    // screen is not the last level's.
    static void levelEnded();

    // "minidump-<month>-<day>-<hour>-<minute>-<second>-revision-<n>-level<n>": the time the
    // first level started, the build and the level where the game is.
    VR50::str getName() const { return name; }
    // Where a crash writes its report: the user folder, name + ".dmp".
    const std::string& getDumpPath() const { return dumpPath_; }
    void installFilter();

    VR50::str name;

private:
    KDebugTest();
    void nameFor(int level);

    VR50::str stamp_;
    int revision_ = 0;
    std::string dumpPath_;
};

// The revision from the second line of "revision.txt"; 0 without the file.
int ReadBuildRevision();
// The local time as "%m-%d-%H-%M-%S".
VR50::str FormatDumpTimestamp();
// Writes the crash report to the path; nothing when the file cannot be created.
void WriteMiniDump(dbghelp::EXCEPTION_POINTERS* pointers, const char* path);
// The crash filter: the report, then the input record. Answers 0, so the process then ends as
// the crash would have ended it.
long GameCrashFilter(dbghelp::EXCEPTION_POINTERS* pointers);
