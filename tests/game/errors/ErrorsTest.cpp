// Game errors shown to the player (the "dialogerror" pop-up, texts passed as Lua values) and
// crash reports: the report's name, and real crashes of a child process that write the report
// (mode 0600: signal, address, backtrace, modules) and the recorded input into the user folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <lua.hpp>

#include <dirent.h>

#include <regex>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "game/core/ExeptionLevel.h"
#include "game/core/KDebugTest.h"
#include "game/core/KErrorHandler.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"
#include "game/core/TestFiles.h"
#include "platform/app/PlatformEvent.h"

namespace {

// A window script state with the command queue and a showPopUp that records its arguments.
class PopUpScript : public ::testing::Test {
protected:
    // The script must load before the state is handed over. If it fails, the ASSERT leaves SetUp,
    // the test body is skipped and TearDown still closes the state.
    void SetUp() override {
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        // ServeQueue takes the last entry and removes it before calling it, so a function that
        // queues another one while it runs gets that one served in the same loop.
        ASSERT_EQ(luaL_dostring(state_,
                                "gCommandQueue = {}\n"
                                "shown = {}\n"
                                "function showPopUp(title, text, path)\n"
                                "  shown[#shown + 1] = {title = title, text = text, path = path}\n"
                                "end\n"
                                "function ServeQueue()\n"
                                "  while #gCommandQueue > 0 do\n"
                                "    local f = gCommandQueue[#gCommandQueue]\n"
                                "    table.remove(gCommandQueue)\n"
                                "    f()\n"
                                "  end\n"
                                "end\n"),
                  0);
        game::SetGameScriptState(state_);
    }
    // The game lets go of the state first, so that it never holds a pointer to a closed one.
    void TearDown() override {
        game::SetGameScriptState(nullptr);
        lua_close(state_);
    }

    struct Shown {
        std::string title, text, path;
    };
    // Runs everything queued, copies the recorded calls out of Lua and empties the record, so each
    // call returns only the pop-ups opened since the one before. An error in the script fails the
    // test with Lua's message, and what was recorded up to then is still returned.
    std::vector<Shown> Serve() {
        EXPECT_EQ(luaL_dostring(state_, "ServeQueue()"), 0) << lua_tostring(state_, -1);
        std::vector<Shown> out;
        lua_getglobal(state_, "shown");
        const int n = int(lua_objlen(state_, -1));
        for (int i = 1; i <= n; ++i) {
            // The stack grows by one here: the shown table lies below, the entry at -1. Each field
            // read below is popped again before the next, so -1 is the entry every time round the
            // inner loop.
            lua_rawgeti(state_, -1, i);
            Shown s;
            for (auto [field, into] : {std::pair<const char*, std::string*>{"title", &s.title},
                                       {"text", &s.text},
                                       {"path", &s.path}}) {
                lua_getfield(state_, -1, field);
                size_t length = 0;
                // The length is taken along so that a zero byte inside a text does not cut it
                // short. The bytes belong to Lua and are copied before the pop; a missing field
                // gives null and is recorded as "<nil>", which differs from an empty text.
                const char* bytes = lua_tolstring(state_, -1, &length);
                *into = bytes ? std::string(bytes, length) : std::string("<nil>");
                lua_pop(state_, 1);
            }
            out.push_back(s);
            lua_pop(state_, 1);
        }
        lua_pop(state_, 1);
        EXPECT_EQ(luaL_dostring(state_, "shown = {}"), 0);
        return out;
    }

    lua_State* state_ = nullptr;
};

// Every case goes through the whole path: showError queues a function, Serve runs it, and the
// recorded call shows the title chosen for the code, the unchanged text and the dialog's script.
TEST_F(PopUpScript, ErrorCodesChooseTheTitle) {
    struct Case {
        int code;
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {0, "level 12 has no garden", "Level Error"},
        {1, "levels/level99.xml", "Level Not Found"},
        {2, "row 3", "Bad level formating"},
        {7, "unknown", ""},  // a code without a title gives an empty one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        KErrorHandler::showError(c.code, c.text);
        const std::vector<Shown> shown = Serve();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].path, "scripts/dialogerror.lua");
    }
    // Showing a code without a title is expected to leave an entry for it in the handler's table,
    // which is why the count for 7 is 1 afterwards.
    EXPECT_EQ(KErrorHandler::getInstance()->messages.count(7), 1u);
}

// The exception is thrown as the level type and caught by reference to its base, so the handler
// gets the original object with its text. The expected title is the one code 2 has in the test
// above.
TEST_F(PopUpScript, GameExceptionsReachTheHandler) {
    try {
        throw ExeptionLevel("missing <garden> in level 4");
    } catch (const ExeptionGame& error) {
        KErrorHandler::showException(KErrorHandler::kBadLevelFormat, error);
    }
    const std::vector<Shown> shown = Serve();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Bad level formating");
    EXPECT_EQ(shown[0].text, "missing <garden> in level 4");
}

// Each text would close a different form of Lua string: single quotes, double quotes, the long
// brackets ]] and ]==], and a quoted string broken by a line feed and a backslash. If a text were
// pasted into source and run, it would set the global hacked, which is otherwise nil.
TEST_F(PopUpScript, TextsStayTextAndNeverRunAsCode) {
    const std::string texts[] = {
        "'); hacked = true; --",
        "\"); hacked = true; --",
        "]]; hacked = true; --[[",
        "]==] hacked = true --",
        "line\nbreak\\' .. (function() hacked = true end)() .. '",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The same text is registered as the title of code 40, so title and text are both checked.
        // The handler is shared and keeps this entry after the test; the other tests here do not
        // use code 40.
        KErrorHandler::getInstance()->messages[40] = text.c_str();
        KErrorHandler::showError(40, text.c_str());
        const std::vector<Shown> shown = Serve();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, text);
        EXPECT_EQ(shown[0].text, text);
        lua_getglobal(state_, "hacked");
        EXPECT_TRUE(lua_isnil(state_, -1));
        lua_pop(state_, 1);
    }
}

// The order follows from ServeQueue: with the queue holding first and then second, the last entry
// is taken first. This holds only as long as showError appends at the end.
TEST_F(PopUpScript, LatestQueuedOpensFirst) {
    KErrorHandler::showError(0, "first");
    KErrorHandler::showError(1, "second");
    const std::vector<Shown> shown = Serve();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "second");
    EXPECT_EQ(shown[1].text, "first");
}

// ---- crash reports ----

class CrashReport : public ::testing::Test {
protected:
    // The path table is cleared before the folders are set, so the clear cannot undo them. The Lua
    // state gets no standard libraries, because the tests only assign numbers to gCurrentLevel in
    // it.
    void SetUp() override {
        dir_ = game_test::MakeTempDir("crash");
        assets_ = dir_ + "/assets";
        user_ = dir_ + "/user";
        ASSERT_EQ(::mkdir(assets_.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(user_.c_str(), 0700), 0);
        VR50::ClearPathTable();
        VR50::SetAssetsFolder(assets_.c_str());
        VR50::SetSpecialFolders(user_.c_str(), "", "");
        state_ = luaL_newstate();
        game::SetGameScriptState(state_);
    }
    void TearDown() override {
        game::SetGameScriptState(nullptr);
        lua_close(state_);
        VR50::ClearPathTable();
        VR50::SetAssetsFolder("assets");
        (void)std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The file layer finds assets through its table of the folder's files.
    void ScanAssets() {
        // Needed after each change to the assets folder, or the table would still describe the old
        // files. The user folder is set again because the table has just been cleared.
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(user_.c_str(), "", "");
        VR50::ScanFolder(assets_.c_str(), "");
    }

    // Runs body in a child process that has no core dump; answers its wait status.
    template <class Body>
    int InChild(Body body) {
        // Pending output would otherwise be copied into the child along with its buffers and could
        // appear twice.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit none = {0, 0};
            (void)::setrlimit(RLIMIT_CORE, &none);
            // The child works on a copy of the memory, so what body does to singletons or the Lua
            // state stays there; only files and the wait status reach the test. If body returns,
            // the child leaves at once with 0 and never goes on into the rest of the test run.
            body();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return status;
    }

    // Names come in the order the folder lists them, unsorted, and a folder that cannot be opened
    // gives an empty list.
    std::vector<std::string> UserFiles(const std::string& suffix) const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(user_.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                // The name must be longer than the suffix, which also keeps the start position
                // from going below zero: for "old.dmp" and ".dmp" the comparison starts at 7 - 4 =
                // 3.
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        return names;
    }

    std::string dir_, assets_, user_;
    lua_State* state_ = nullptr;
};

TEST_F(CrashReport, RevisionFromTheSecondLine) {
    struct Case {
        const char* file;  // null: no revision file
        int revision;
    };
    // In the last case characters 0 to 7 are 12345678, so reading from index 8 leaves 901. The row
    // with the word but no number expects 0, as does a missing file.
    const Case cases[] = {
        {nullptr, 0},
        {"build info\nrevision 42\n", 42},
        {"x\nrevision=1234\n", 1234},
        {"x\nthe revision 77 of the tree\n", 77},
        {"revision 9\n", 0},  // one line only: the first is skipped
        {"x\nrevision\n", 0},
        {"x\n12345678901\n", 901},  // no word: from index 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        const std::string path = assets_ + "/revision.txt";
        ::unlink(path.c_str());
        if (c.file) game_test::WriteFileText(path, c.file);
        // The file was just removed or rewritten, so the table is rebuilt before the revision is
        // read.
        ScanAssets();
        EXPECT_EQ(ReadBuildRevision(), c.revision);
    }
}

TEST_F(CrashReport, NameHoldsTimeRevisionAndLevel) {
    game_test::WriteFileText(assets_ + "/revision.txt", "any first line\nrevision 42\n");
    ScanAssets();
    ASSERT_EQ(luaL_dostring(state_, "gCurrentLevel = 7.9"), 0);
    // In these tests the KDebugTest instance is created only inside children, so the test process
    // itself stays without one and NoReportBeforeTheFirstLevel can rely on that. A failed
    // expectation in a child would not reach the parent, so the result travels as the exit code: 0
    // for a match, 3 for none.
    const int status = InChild([&] {
        const std::string made = KDebugTest::getInstance()->getName().c_str();
        // The whole name must match: five two-digit groups, the revision from the file, and the
        // level cut to a whole number, 7.9 becoming 7.
        const bool ok =
            std::regex_match(made, std::regex("minidump-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-"
                                              "revision-42-level7")) &&
            KDebugTest::getInstance()->getDumpPath() == user_ + "/" + made + ".dmp";
        ::_exit(ok ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A report is named after where the game is when it crashes: the level being played, a later
// level by its own number, and "level0" once the level's screen closed (the menu, the map, the
// options screen), not the first level's number for the rest of the session.
TEST_F(CrashReport, NameFollowsTheLevelAndLeavesItWithItsScreen) {
    const int status = InChild([&] {
        // The level the report's name (and its path) holds after a step.
        const auto level = [](void (*step)()) {
            step();
            const std::string name = KDebugTest::getInstance()->getName().c_str();
            const std::string path = KDebugTest::getInstance()->getDumpPath();
            const size_t at = name.rfind("-level");
            // The path has to end in the name plus ".dmp", whose length is the 4 subtracted here.
            const bool samePath =
                path.size() > name.size() &&
                path.compare(path.size() - name.size() - 4, std::string::npos, name + ".dmp") == 0;
            // The 6 skips "-level", so "-level4" gives 4. A name without that part, or a path that
            // does not fit it, gives -1, which equals none of the levels expected below.
            return samePath && at != std::string::npos ? std::atoi(name.c_str() + at + 6) : -1;
        };
        bool ok = luaL_dostring(state_, "gCurrentLevel = 1") == 0 &&
                  level(&KDebugTest::levelStarted) == 1;
        // The global already says 4, yet the ended level must give 0; the next start then reads
        // the 4 without another assignment. A failed step skips the rest and ends in exit code 3.
        ok = ok && luaL_dostring(state_, "gCurrentLevel = 4") == 0 &&
             level(&KDebugTest::levelEnded) == 0;  // the options screen, after level 1
        ok = ok && level(&KDebugTest::levelStarted) == 4;
        ::_exit(ok ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each case empties the user folder, sets the level before the fork so that the child inherits it,
// and crashes the child while a recording is still open. The parent then checks how the child died
// and reads the files it left.
TEST_F(CrashReport, ForcedCrashWritesReportAndRecord) {
    struct Case {
        const char* what;
        int signal;
        const char* name;
    };
    const Case cases[] = {{"segv", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)std::system(("rm -f '" + user_ + "'/*").c_str());
        ASSERT_EQ(luaL_dostring(state_, "gCurrentLevel = 3"), 0);
        const int status = InChild([&] {
            // Drops whatever input and logic instances the child inherited, so the recording
            // starts on a new input object.
            KGameInput::releaseInstance();
            KGameLogic::clearInstances();
            std::shared_ptr<KGameInput> input = KGameInput::getInstance();
            input->startRecording("user:record3.txt");
            VR50::TPlatformEvent down;
            down.type = VR50::kEventLeftDown;
            down.x = 40;
            down.y = 50;
            input->handlePlatformEvent(down);
            (void)KDebugTest::getInstance();
            if (c.signal == SIGSEGV) {
                // The address lies close to zero, where nothing is mapped, so the write faults;
                // the report must show the same value, padded to 16 hex digits.
                volatile std::uintptr_t address = 0x18;  // opaque to the compiler
                *reinterpret_cast<volatile int*>(address) = 1;
            } else {
                std::abort();
            }
        });
        // The handler must write its report and still let the signal kill the process; an exit
        // with a status would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << "the crash still ends the process";

        const std::vector<std::string> reports = UserFiles(".dmp");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("-level3.dmp"), std::string::npos) << reports[0];
        const std::string path = user_ + "/" + reports[0];
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const std::string report = game_test::ReadFileText(path);
        EXPECT_NE(report.find("signal: " + std::to_string(c.signal) + " " + c.name + "\n"),
                  std::string::npos)
            << report.substr(0, 400);
        // Only the bad write has a faulting address to compare; an abort has none.
        if (c.signal == SIGSEGV) {
            EXPECT_NE(report.find("address: 0x0000000000000018\n"), std::string::npos);
        }
        // Frames under the backtrace heading, the program and libc among the modules.
        const size_t trace = report.find("backtrace:\n");
        const size_t modules = report.find("modules:\n");
        const size_t maps = report.find("maps:\n");
        ASSERT_NE(trace, std::string::npos);
        ASSERT_NE(modules, std::string::npos);
        ASSERT_NE(maps, std::string::npos);
        EXPECT_LT(trace, modules);
        // The distance includes the heading "backtrace:" and its line feed, 11 characters, so more
        // than 40 means at least 30 characters of frames. Were the headings in the wrong order,
        // the unsigned difference would wrap to a huge value, and the check before this one
        // reports that.
        EXPECT_GT(modules - trace, 40u) << "no frames";
        // Cut off at the maps heading, so that a library named only among the maps does not count
        // as a listed module.
        const std::string moduleList = report.substr(modules, maps - modules);
        EXPECT_NE(moduleList.find("test_game_errors"), std::string::npos);
        EXPECT_NE(moduleList.find("libc.so"), std::string::npos);

        // The input recorded before the crash can be replayed.
        const std::string record = game_test::ReadFileText(user_ + "/record3.txt");
        EXPECT_NE(record.find("mousedown,"), std::string::npos) << record;
    }
}

TEST_F(CrashReport, NoReportBeforeTheFirstLevel) {
    // This child never asks for the KDebugTest instance, so the signal meets whatever handling the
    // process had before, and no .dmp file may appear.
    const int status = InChild([] { ::raise(SIGSEGV); });
    // Without the filter the crash ends the process the usual way (a sanitizer's own handler
    // ends it with an exit status instead of the signal).
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    EXPECT_TRUE(UserFiles(".dmp").empty());
}

TEST_F(CrashReport, AnOlderFileOfTheNameBecomesPrivate) {
    const std::string path = user_ + "/old.dmp";
    // The old content is long, so that a file overwritten from the start without being emptied
    // would still show some of it behind the new report.
    game_test::WriteFileText(path, std::string(10000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // Called directly, without a crash, the writer returns to the test; with null for the signal's
    // data the report says "signal: none".
    WriteMiniDump(nullptr, path.c_str());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string report = game_test::ReadFileText(path);
    EXPECT_EQ(report.find("xxxxxxxx"), std::string::npos) << "replaced, not appended to";
    EXPECT_NE(report.find("signal: none\n"), std::string::npos);
    // A report kept behind a link is written where the link points, as every file is; the link
    // stays, and the report there is private too.
    const std::string target = user_ + "/elsewhere";
    const std::string link = user_ + "/link.dmp";
    game_test::WriteFileText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    WriteMiniDump(nullptr, link.c_str());
    // lstat looks at the link itself, while the stat further down follows a path to the file, so
    // one shows that the link survived and the other the mode of its target.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link became a plain file";
    EXPECT_NE(game_test::ReadFileText(target).find("signal: none\n"), std::string::npos);
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
