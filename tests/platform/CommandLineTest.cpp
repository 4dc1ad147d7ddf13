// Command-line switches through the engine entry: settings, host modes, folders, "-wd=",
// "-wnd=", and the single-instance rule with "--multiple".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "core/files/Path.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/app/SingleInstance.h"
#include "support/LeakCheck.h"

using namespace platform_test;

namespace {

// Each test fills the game's init slot, starts the engine through Run with the command line under
// test, and lets init return false so that the run goes to shutdown without drawing a frame. What
// init sees is copied into locals and compared once Run is back. Tables that must not inherit
// settings from the row before call TearDown and SetUp between rows. The two channel tests at the
// end start no engine and use the single-instance class directly.
class CommandLine : public EngineTest {
protected:
    // The named settings as the game's init callback sees them ("<unset>" when absent).
    std::map<std::string, std::string> SettingsAtInit(const std::string& line,
                                                      const std::vector<std::string>& keys) {
        std::map<std::string, std::string> seen;
        // The callback holds references to the locals here and stays in game_ after the return.
        // That works because Run finishes first, and a later Run needs a new init or a fresh SetUp
        // before it.
        game_.init = [&](const char*) {
            for (const std::string& key : keys) {
                // Asking HasSetting first keeps an absent setting apart from an empty one: "x
                // --cheat" must give "", while "options= a=1" must leave a unset.
                seen[key] = VR50::HasSetting(key.c_str())
                                ? std::string(VR50::GetSetting(key.c_str(), "").c_str())
                                : "<unset>";
            }
            return false;
        };
        Run(line);
        return seen;
    }
};

TEST_F(CommandLine, SwitchesSetTheirSettings) {
    struct Case {
        const char* line;
        std::map<std::string, std::string> want;
    };
    // The first "=" ends the key, so "k=v=w" gives k the value "v=w". A blank straight after
    // "options=" leaves nothing to read, and a part with no "=" such as "junk" sets nothing. The
    // row with the empty line pins the defaults, and the memorymax row shows that the command line
    // wins over one of them.
    const Case cases[] = {
        {"options=a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"options=a=x y&b=2", {{"a", "x y"}, {"b", "2"}}},  // a value runs to the next "&"
        {"options=a=x y", {{"a", "x"}, {"y", "<unset>"}}},  // without "&": to the blank
        {"options= a=1", {{"a", "<unset>"}}},
        {"options=a=1&junk", {{"a", "1"}, {"junk", "<unset>"}}},
        {"options=k=v=w", {{"k", "v=w"}}},
        {"--cheat abc def", {{"cheatcode", "abc"}}},
        {"x --cheat", {{"cheatcode", ""}}},
        {"-url=abc def", {{"downloadurl", "abc"}}},
        {"--stringtest", {{"stringtest", "1"}}},
        {"", {{"memorymax", "536870912"}, {"virtualvram", "54525952"}, {"activex", "<unset>"}}},
        {"options=memorymax=5", {{"memorymax", "5"}}},
        {"--axtest", {{"activex", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The keys come from the wanted map, so both maps hold the same keys and one comparison
        // covers the row. Settings outside the row go unchecked.
        std::vector<std::string> keys;
        for (const auto& kv : c.want) keys.push_back(kv.first);
        EXPECT_EQ(SettingsAtInit(c.line, keys), c.want);
        // TearDown clears the settings. Without it the a=1 of the first row would still be there
        // when "options= a=1" expects a to be unset.
        TearDown();
        SetUp();
    }
}

TEST_F(CommandLine, StartupPublishesFoldersAndState) {
    std::map<std::string, std::string> state;
    game_.init = [&](const char* line) {
        EXPECT_STREQ(line, "--stringtest");
        // The values are copied into strings while the engine runs, so the checks after Run don't
        // depend on what is left of the hub or the settings.
        VR50::TGameState* hub = VR50::TGameState::Instance();
        for (const char* key : {"cmdline", "userdatadir", "commondatadir"}) {
            state[key] = hub->GetState(key).c_str();
        }
        state["userdata"] = VR50::GetSetting("userdata", "").c_str();
        state["workingdir"] = VR50::GetSetting("workingdir", "").c_str();
        state["installkey"] = VR50::GetSetting("installkey", "").c_str();
        state["computerid"] = VR50::GetSetting("computerid", "").c_str();
        return false;
    };
    Run("--stringtest");
    EXPECT_EQ(state["cmdline"], "--stringtest");
    EXPECT_EQ(state["userdatadir"], UserFolder());
    EXPECT_EQ(state["userdata"], UserFolder());
    // SetUp points the user and common data folders at root_ through environment variables, which
    // is why both expected paths can be spelled out.
    EXPECT_EQ(state["commondatadir"], root_ + "/common/Ludara/Vireo Application");
    EXPECT_EQ(state["workingdir"], program_ + "assets/");
    EXPECT_EQ(state["installkey"], program_);
    // Just the length is pinned, not the value.
    EXPECT_EQ(state["computerid"].size(), 16u);
}

TEST_F(CommandLine, WorkingFolderSwitchMovesTheAssets) {
    struct Case {
        const char* name;
        std::string folder;
        std::string arg;
    };
    const std::string spaced = root_ + "/my game";
    const std::string plain = root_ + "/plain";
    // Quotes let the path keep its blank, so "my game" arrives whole. Without them the path ends
    // at the first blank and " more" is no part of it.
    const Case cases[] = {
        {"quoted with a blank", spaced, "-wd=\"" + spaced + "\" --multiple"},
        {"unquoted stops at a blank", plain, "-wd=" + plain + " more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDirs(c.folder + "/assets");
        // This file is written under the row's own assets folder and not under program_, so
        // finding it by bare name proves that the asset lookup moved too.
        WriteFile(c.folder + "/assets/only_here.txt", "x");
        std::string cwd;
        bool found = false;
        game_.init = [&](const char*) {
            cwd = VR50::GetFullPath(".").c_str();
            found = VR50::FileExists("only_here.txt");
            return false;
        };
        // No fresh SetUp is needed between these rows: Run changes to program_ before the entry,
        // and the log line checked below names the row's own folder.
        Run(c.arg);
        EXPECT_EQ(cwd, c.folder);
        EXPECT_TRUE(found);
        EXPECT_GE(LogLineOf(LogText(), "Switching current directory to: " + c.folder), 0);
    }
}

TEST_F(CommandLine, DeadHostWindowEndsTheProcess) {
    // The run happens in a child process, so the engine's exit doesn't end the test program. The
    // empty pattern accepts whatever the child prints.
    EXPECT_EXIT(Run("-wnd=0"), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(Run("-wnd=12345678"), ::testing::ExitedWithCode(255), "");
}

TEST_F(CommandLine, LiveHostWindowMeansHostedWithoutLogOrUserFolders) {
    win32::WNDCLASSEX wc;
    wc.lpfnWndProc = win32::DefWindowProc;
    wc.lpszClassName = "PortalHost";
    ASSERT_NE(win32::RegisterClassEx(&wc), 0);
    win32::HWND host = win32::CreateWindowEx(0, "PortalHost", "portal", 0, 0, 0, 100, 100, nullptr,
                                             nullptr, nullptr, nullptr);
    char line[64];
    // The handle goes out as bare hex digits without "0x". Even 16 digits with "-wnd=" and the
    // closing zero take 22 bytes of the 64.
    std::snprintf(line, sizeof(line), "-wnd=%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(host)));
    std::map<std::string, std::string> seen;
    game_.init = [&](const char*) {
        EXPECT_TRUE(Data()->hosted);
        EXPECT_EQ(Data()->hostWindow, host);
        seen["activex"] = VR50::GetSetting("activex", "").c_str();
        seen["userdata"] = VR50::GetSetting("userdata", "").c_str();
        seen["log"] = VR50::GetLogFilePath().c_str();
        return false;
    };
    Run(line);
    EXPECT_EQ(seen["activex"], "1");
    // A hosted run uses the program folder as its user folder, written without the closing slash:
    // ".../prog/" becomes ".../prog".
    EXPECT_EQ(seen["userdata"], program_.substr(0, program_.size() - 1));
    EXPECT_EQ(seen["log"], "");
}

TEST_F(CommandLine, HostModes) {
    struct Case {
        const char* line;
        bool tarnet;
        bool orvane;
    };
    const Case cases[] = {
        {"", false, false},
        {"-tarnet", true, false},
        {"-orvane -quillo", false, true},
        {"-pq=1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bool tarnet = false;
        bool orvane = false;
        // Starts as true, against the expected false, so the check fails if init never ran.
        bool fullScreen = true;
        game_.init = [&](const char*) {
            tarnet = VR50::IsTarnetHost();
            orvane = VR50::IsOrvaneHost();
            fullScreen = Data()->IsFullScreen();
            return false;
        };
        Run(c.line);
        EXPECT_EQ(tarnet, c.tarnet);
        EXPECT_EQ(orvane, c.orvane);
        EXPECT_FALSE(fullScreen);
        TearDown();
        SetUp();
    }
}

TEST_F(CommandLine, SecondInstanceAsksTheFirstAndExits) {
    game_.init = [&](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        win32::HWND hwnd = Data()->GetWindow();
        // The window is made inactive first, so that its coming to the front later is a visible
        // change.
        win32::null::InjectSent(hwnd, win32::WM_ACTIVATE, win32::WA_INACTIVE, 0);
        win32::MSG m;
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
            win32::DispatchMessage(&m);
        }
        EXPECT_FALSE(Data()->IsActive());
        // Another process of the same program, with a window layer of its own.
        EXPECT_EXIT(
            {
                VR50::test::SkipExitChecksInForkedChild();
                win32::ShutdownBackend();
                (void)win32::SelectBackend("null");
                new VR50::TPlatformData(nullptr, nullptr, "", 1, false);
                std::exit(7);
            },
            ::testing::ExitedWithCode(0), "");
        // The exit code tells how far the child came. Above, the constructor itself ends the
        // process with 0 and exit(7) is never reached. Here "--multiple" and the true last
        // argument let the constructor return, so the child leaves with 7.
        EXPECT_EXIT(
            {
                VR50::test::SkipExitChecksInForkedChild();
                win32::ShutdownBackend();
                (void)win32::SelectBackend("null");
                new VR50::TPlatformData(nullptr, nullptr, "--multiple", 1, true);
                std::exit(7);
            },
            ::testing::ExitedWithCode(7), "");
        // The first instance hears it on its next loop pass and comes to the front.
        Data()->PollInstanceRequests();
        // The active flag is read after the queue is drained, so that messages caused by the
        // request have reached the window.
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
            win32::DispatchMessage(&m);
        }
        EXPECT_TRUE(Data()->IsActive());
        return false;
    };
    Run("");
    EXPECT_GE(LogLineOf(LogText(), "Another instance was started"), 0);
}

TEST(SingleInstanceChannel, RequestsReachOnlyTheirListener) {
    // Names of this process's own: another run of these tests beside it listens under its own.
    const std::string pid = std::to_string(::getpid());
    const VR50::str a("vr50_test_channel_a" + pid), b("vr50_test_channel_b" + pid);
    VR50::TSingleInstance first(a);
    VR50::TSingleInstance other(b);
    ASSERT_TRUE(first.IsListening());
    EXPECT_EQ(first.TakeRequests(), 0);
    EXPECT_TRUE(VR50::TSingleInstance::RequestShow(a));
    // Two requests before one take must count as 2, not merge into one.
    EXPECT_TRUE(VR50::TSingleInstance::RequestShow(a));
    EXPECT_EQ(first.TakeRequests(), 2);
    EXPECT_EQ(other.TakeRequests(), 0);
    // With nobody listening under the name, the request reports failure.
    EXPECT_FALSE(VR50::TSingleInstance::RequestShow(VR50::str("vr50_test_channel_nobody" + pid)));
}

// The lock is the session's (a file in XDG_RUNTIME_DIR), and so is the channel: a game of another
// session holds a lock of its own, and a second start asks the game of its own session. Named
// after the mutex alone, the second session's game had no channel and its second start asked
// the first session's game.
TEST(SingleInstanceChannel, EachSessionsLockHasAChannelOfItsOwn) {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // A copy, because setenv may invalidate the text getenv returned. After this, before serves
    // just as a null test.
    const std::string kept = before ? before : "";
    const auto session = [](const char* dir) { ::setenv("XDG_RUNTIME_DIR", dir, 1); };
    // Folders of this process's own: another run of these tests beside it has channels of its own.
    const std::string pid = std::to_string(::getpid());
    const std::string folderA = "/tmp/vr50_session_a_" + pid,
                      folderB = "/tmp/vr50_session_b_" + pid;
    // The session is taken from the environment, so it must be switched before each constructor
    // and each RequestShow. TakeRequests belongs to its object and needs no switch.
    session(folderA.c_str());
    VR50::TSingleInstance first("vr50_test_channel_session");
    session(folderB.c_str());
    VR50::TSingleInstance second("vr50_test_channel_session");
    EXPECT_TRUE(first.IsListening());
    EXPECT_TRUE(second.IsListening()) << "the second session's game has no channel";
    EXPECT_TRUE(VR50::TSingleInstance::RequestShow("vr50_test_channel_session"));
    EXPECT_EQ(second.TakeRequests(), 1);
    EXPECT_EQ(first.TakeRequests(), 0);
    session(folderA.c_str());
    EXPECT_TRUE(VR50::TSingleInstance::RequestShow("vr50_test_channel_session"));
    EXPECT_EQ(first.TakeRequests(), 1);
    // The earlier take already emptied second's count, so 0 here means that the new request went
    // to the first session.
    EXPECT_EQ(second.TakeRequests(), 0);
    // Later tests share this environment. A variable that was unset is removed again rather than
    // left empty.
    if (before) {
        session(kept.c_str());
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
