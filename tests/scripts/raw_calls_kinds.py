#!/usr/bin/env python3
"""tools/check-raw-calls.py refuses every way round its rules that a text scan missed, and lets
the mechanisms' own files be.

Each case is a small source compiled as if it were the file named (its object lies where the
build puts that file's), then checked with the rule set the build uses for it.

tests/scripts/raw_calls_kinds.py CXX NM
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check-raw-calls.py")

# The platform's event call as the engine declares it: the same symbol as the real one.
PLATFORM = """
namespace VR50 { class TPlatformData { public:
    void PostEvent(int type, int code, int modifiers, int x, int y, bool queue); };
TPlatformData* Data(); }
"""

CASES = [
    # (what, rule set, the file it stands for, code, refused)
    ("open flags kept in a variable", "engine", "ldlib/src/core/files/Settings.cpp", """
#include <fcntl.h>
int Save(const char* p, bool again) {
    int flags = again ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    return ::open(p, flags, 0644);
}""", True),
    ("a mode kept in a variable", "engine", "game/stage/KStageEnd.cpp", """
#include <cstdio>
std::FILE* Save(const char* p, const char* mode) { return std::fopen(p, mode); }""", True),
    ("a second write in a file allowed one (SQLite's)", "engine",
     "ldlib/src/core/files/PrefsDB.cpp", """
#include <cstdio>
#include <sqlite3.h>
int Open(const char* p, sqlite3** db) { return sqlite3_open_v2(p, db, SQLITE_OPEN_READWRITE, nullptr); }
void Copy(const char* p) { if (std::FILE* f = std::fopen(p, "wb")) std::fclose(f); }""", True),
    ("a second program start in a file allowed one", "engine",
     "ldlib/src/platform/online/XSellWindow.cpp", """
#include <spawn.h>
#include <unistd.h>
int Spawn(pid_t* pid, char* const* argv) { return posix_spawnp(pid, argv[0], nullptr, nullptr, argv, nullptr); }
int Again() { return fork(); }""", True),
    ("an output stream", "engine", "game/editor/KGameEditorUser.cpp", """
#include <fstream>
void Save(const char* p) { std::ofstream out(p); out << "x"; }""", True),
    ("a stream's buffer opened for writing", "engine", "game/stage/KLoadGame.cpp", """
#include <fstream>
void Save(const char* p) { std::filebuf b; b.open(p, std::ios::out); }""", True),
    ("a rename by the standard library", "engine", "ldlib/modules/ldservlet/LocalScoreServer.cpp", """
#include <filesystem>
void Move(const std::filesystem::path& a, const std::filesystem::path& b) { std::filesystem::rename(a, b); }""",
     True),
    ("a raw system call", "engine", "game/core/KGameGlobal.cpp", """
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
long Save(const char* p) { return syscall(SYS_openat, AT_FDCWD, p, O_WRONLY | O_CREAT, 0644); }""", True),
    ("a shell command", "engine", "game/screen/KGame.cpp", """
#include <cstdlib>
int Clean() { return std::system("rm -f hiscore.dat"); }""", True),
    ("a piped shell command", "engine", "ldlib/src/core/files/StringTable.cpp", """
#include <cstdio>
std::FILE* List() { return popen("ls", "r"); }""", True),
    ("a call through a name made at run time", "engine", "game/stage/KStage.cpp", """
#include <dlfcn.h>
#include <string>
using Open = void* (*)(const char*, const char*);
void* Read(const char* p) {
    const std::string name = std::string("fo") + "pen";
    return reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, name.c_str()))(p, "w");
}""", True),
    ("a pushed event", "routes", "tests/game/editor/ShopRunTest.cpp", """
#include <SDL.h>
void Tap() { SDL_Event e{}; e.type = SDL_MOUSEBUTTONDOWN; SDL_PushEvent(&e); }""", True),
    ("a public fixture helper", "routes", "tests/game/menu/ScreensInGameTest.cpp", PLATFORM + """
struct ScreensRun { public: static void Tap(int x, int y) { VR50::Data()->PostEvent(2, 0, 0, x, y, true); } };
void Body() { ScreensRun::Tap(5, 6); }""", True),
    ("a helper in a header that names no fixture", "routes", "tests/game/lessons/LessonRunTest.cpp",
     PLATFORM + """
inline void Escape() { VR50::Data()->PostEvent(4, 27, 0, 0, 0, true); }
void Body() { Escape(); }""", True),
    # The mechanisms' own files, and what the rules leave be.
    ("the writer's own raw calls", "engine", "ldlib/src/core/files/FileWriter.cpp", """
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
int Open(const char* p) { return ::open(p, O_WRONLY | O_CREAT, 0644); }
int Move(const char* a, const char* b) { return std::rename(a, b); }""", False),
    ("a read through the writer's read", "engine", "ldlib/src/core/files/Path.cpp", """
#include <cstdio>
#include <dirent.h>
namespace VR50 { std::FILE* OpenStreamToRead(const char* path); }
int Read(const char* p) { std::FILE* f = VR50::OpenStreamToRead(p); DIR* d = opendir(p);
    if (d) closedir(d); return f ? std::fclose(f) : -1; }""", False),
    ("the route's hands", "routes", "tests/support/RouteHands.cpp", PLATFORM + """
#include <SDL.h>
void Post(int t) { VR50::Data()->PostEvent(t, 0, 0, 0, 0, true); SDL_Event e{}; SDL_PushEvent(&e); }""",
     False),
]


def main():
    cxx, nm = sys.argv[1], sys.argv[2]
    sdl = subprocess.run(["pkg-config", "--cflags", "sdl2"], capture_output=True, text=True)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for what, rules, stands_for, code, refused in CASES:
            src = os.path.join(tmp, "case.cpp")
            with open(src, "w") as f:
                f.write(code)
            obj = os.path.join(tmp, "CMakeFiles", "case.dir", stands_for + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            built = subprocess.run([cxx, "-std=c++17", "-O2", "-c", src, "-o", obj] +
                                   sdl.stdout.split(), capture_output=True, text=True)
            if built.returncode != 0:
                print("%s: does not compile:\n%s" % (what, built.stderr))
                failures += 1
                continue
            got = subprocess.run([sys.executable, CHECK, "--set", rules, "--source-dir", ROOT,
                                  "--nm", nm, obj], capture_output=True, text=True)
            said = got.stderr.strip().splitlines()[0] if got.stderr.strip() else ""
            ok = (got.returncode != 0) == refused
            print("%-5s %-52s %s" % ("ok" if ok else "WRONG", what,
                                      said.replace("check-raw-calls: ", "")[:110] if refused
                                      else "(let be)"))
            if not ok:
                failures += 1
                print(got.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
