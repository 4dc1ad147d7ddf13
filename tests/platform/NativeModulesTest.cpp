// Native code the engine loads: plug-in handler modules only from the program's own "assets"
// folder and only by their exact suffix; the test hook only from the program folder and only
// when the setting "testhook" is on. Uses the module and hook built beside the sample program.
#include <unistd.h>

#include <string>

#include "EngineHarness.h"
#include "platform/app/GameState.h"

using namespace platform_test;

namespace {

std::string BuiltSample(const char* name) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return std::string();
    std::string dir(exe, static_cast<size_t>(n));
    dir.resize(dir.find_last_of('/'));
    const std::string path = dir + "/../samples/" + name;
    return ::access(path.c_str(), R_OK) == 0 ? path : std::string();
}

class NativeModules : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        module_ = BuiltSample("sample.ldmod");
        hook_ = BuiltSample("ldHarness.so");
        if (module_.empty() || hook_.empty()) {
            GTEST_SKIP() << "the sample module and hook are not built";
        }
    }

    size_t HandlersAtInit(const std::string& line) {
        size_t handlers = 0;
        game_.init = [&](const char*) {
            handlers = VR50::TGameState::Instance()->GetHandlerCount();
            return false;
        };
        Run(line);
        return handlers;
    }

    std::string module_;
    std::string hook_;
};

TEST_F(NativeModules, ModulesLoadFromTheProgramsAssetsByExactSuffix) {
    const std::string bytes = ReadFile(module_);
    WriteFile(program_ + "assets/good.ldmod", bytes);
    WriteFile(program_ + "assets/bad.ldmod", "not a library");
    WriteFile(program_ + "assets/copy.ldmod.txt", bytes);   // contains the suffix, ends otherwise
    WriteFile(program_ + "assets/earlylook.ldmod", bytes);  // the engine installs that one itself
    EXPECT_EQ(HandlersAtInit(""), 1u);
    const std::string log = LogText();
    EXPECT_GE(LogLineOf(log, "Loaded module good.ldmod"), 0);
    EXPECT_GE(LogLineOf(log, "bad.ldmod"), 0);  // the failure is logged, the rest still load
    EXPECT_LT(LogLineOf(log, "copy.ldmod.txt"), 0);
    EXPECT_LT(LogLineOf(log, "earlylook.ldmod"), 0);
}

TEST_F(NativeModules, ModulesInAWorkingFolderGivenOnTheCommandLineAreNotLoaded) {
    MakeDirs(root_ + "/elsewhere/assets");
    WriteFile(root_ + "/elsewhere/assets/foreign.ldmod", ReadFile(module_));
    EXPECT_EQ(HandlersAtInit("-wd=" + root_ + "/elsewhere"), 0u);
    EXPECT_LT(LogLineOf(LogText(), "Loaded module"), 0);
}

TEST_F(NativeModules, TestHookRunsOnlyWhenEnabled) {
    WriteFile(program_ + "ldHarness.so", ReadFile(hook_));
    struct Case {
        const char* name;
        bool enabled;
        std::string line;
    };
    const Case cases[] = {{"off", false, "plain"}, {"on", true, "options=hooked=1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        std::string hooked;
        beforeEntry_ = [&] {
            if (c.enabled) VR50::SetSetting("testhook", "1");
        };
        game_.init = [&](const char* line) {
            seen = line;
            hooked = VR50::GetSetting("hooked", "").c_str();
            return false;
        };
        Run("plain");
        EXPECT_EQ(seen, c.line);
        EXPECT_EQ(hooked, c.enabled ? "1" : "");
    }
}

TEST_F(NativeModules, TestHookOutsideTheProgramFolderIsIgnored) {
    // In the current folder at start-up and on the library path, but not beside the program.
    WriteFile(root_ + "/ldHarness.so", ReadFile(hook_));
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    ::setenv("LD_LIBRARY_PATH", root_.c_str(), 1);
    beforeEntry_ = [] { VR50::SetSetting("testhook", "1"); };
    std::string seen;
    game_.init = [&](const char* line) {
        seen = line;
        return false;
    };
    Run("plain");
    ::unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(seen, "plain");
}

}  // namespace
