// Runs the engine entry in a test: a private temporary program folder (so the single-instance
// name is the test's own), user folders under it, a chosen window backend, and the game's five
// callbacks forwarded to std::function slots that each test fills.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_null.h"
#include "platform/app/EngineMain.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/app/PlatformEvent.h"

namespace platform_test {

struct Game {
    std::function<bool(const char*)> init;
    std::function<bool(VR50::TPlatformEvent&)> event;
    std::function<void()> draw;
    std::function<void(float)> update;
    std::function<void()> shutdown;
    std::vector<VR50::TPlatformEvent> events;
    std::vector<std::string> calls;  // "init", "draw", "update", "shutdown" in order
    bool eventResult = true;
};

// The running engine's platform object and its data.
inline VR50::TPlatform* P() {
    return VR50::TPlatform::Get();
}
inline VR50::TPlatformData* Data() {
    return P()->GetData();
}

inline Game*& CurrentGame() {
    static Game* game = nullptr;
    return game;
}

inline bool GameInit(const char* line) {
    CurrentGame()->calls.push_back("init");
    return CurrentGame()->init ? CurrentGame()->init(line) : true;
}
inline bool GameEvent(VR50::TPlatformEvent& e) {
    CurrentGame()->events.push_back(e);
    if (CurrentGame()->event) return CurrentGame()->event(e);
    return CurrentGame()->eventResult;
}
inline void GameDraw() {
    CurrentGame()->calls.push_back("draw");
    if (CurrentGame()->draw) CurrentGame()->draw();
}
inline void GameUpdate(float elapsed) {
    CurrentGame()->calls.push_back("update");
    if (CurrentGame()->update) CurrentGame()->update(elapsed);
}
inline void GameShutdown() {
    CurrentGame()->calls.push_back("shutdown");
    if (CurrentGame()->shutdown) CurrentGame()->shutdown();
}

inline void MakeDirs(const std::string& path) {
    std::string partial;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty()) continue;
        partial += "/" + part;
        ::mkdir(partial.c_str(), 0700);
    }
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int Count(const std::vector<std::string>& v, const std::string& what) {
    int n = 0;
    for (const auto& s : v) n += s == what ? 1 : 0;
    return n;
}

class EngineTest : public ::testing::Test {
protected:
    // The backend the engine runs on; "null" unless a test says otherwise.
    virtual const char* Backend() const { return "null"; }

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
        startCwd_ = cwd;
        std::string pattern = ::testing::TempDir() + "vr50_platform_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        program_ = root_ + "/prog/";
        MakeDirs(program_ + "assets");
        MakeDirs(root_ + "/desktop");
        ::setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
        // The device's record of draw states a run warms up from: each test starts without one
        // (Mesa's shader cache stays where it is).
        ::setenv("VR50_CACHE_HOME", (root_ + "/cache").c_str(), 1);
        ::setenv("VR50_COMMON_DATA_HOME", (root_ + "/common").c_str(), 1);
        ::setenv("XDG_DESKTOP_DIR", (root_ + "/desktop").c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(win32::SelectBackend(Backend()));
        win32::null::SetDesktopSize(1920, 1080);
        game_ = Game{};
        CurrentGame() = &game_;
        dxut::GetDXUTState().exitCode = 0;  // a fresh process starts with none
    }

    void TearDown() override {
        CurrentGame() = nullptr;
        win32::ShutdownBackend();
        VR50::OpenLogFile(nullptr);
        VR50::ClearSettings();
        VR50::ClearPathTable();
        ASSERT_EQ(::chdir(startCwd_.c_str()), 0);
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    // The engine's pre-initialisation, then the program paths of the test's own folder.
    void PreInit() {
        VR50::EnginePreInit();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        VR50::SetSetting("programdir", program_.c_str());
        VR50::SetSetting("exepath", (program_ + info->name()).c_str());
        ASSERT_EQ(::chdir(program_.c_str()), 0);
    }

    int Run(const std::string& commandLine, bool allowMultiple = false) {
        PreInit();
        if (beforeEntry_) beforeEntry_();
        return VR50::EngineMain(win32::GetModuleHandle(nullptr), nullptr, commandLine.c_str(),
                                win32::SW_SHOWNORMAL, GameInit, GameEvent, GameDraw, GameUpdate,
                                GameShutdown, allowMultiple);
    }

    // The user folder of the default game name and publisher.
    std::string UserFolder() const { return root_ + "/xdg/Ludara/Vireo Application"; }
    std::string LogText() const { return ReadFile(UserFolder() + "/logfile.txt"); }

    Game game_;
    std::function<void()> beforeEntry_;  // runs between the pre-initialisation and the entry
    std::string root_;
    std::string program_;
    std::string startCwd_;
};

// Index of the first line containing text in the log, or -1.
inline int LogLineOf(const std::string& log, const std::string& text) {
    std::stringstream in(log);
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) return index;
        ++index;
    }
    return -1;
}

}  // namespace platform_test
