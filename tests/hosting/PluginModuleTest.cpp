// Plug-in handler modules in a running engine, with a module these tests build: it receives the
// game's state changes, takes its key, and is destroyed before its library is unloaded; modules
// outside the program's own folder, or with the switch off, never load.
#include <memory>

#include "HostingSupport.h"
#include "platform/EngineHarness.h"
#include "platform/app/GameState.h"

using hosting_test::ReadFile;
using VR50::str;
using VR50::TGameState;

namespace {

// Runs a whole engine with a small handler library copied to different places, and judges from the
// library's own log whether it was loaded, called and released. SetUp reads the built library into
// memory and sets the log path in the environment, which the module looks up for each line it
// writes. A test then chooses where the copy goes, works with the state hub inside the game's init
// callback, and checks the results once Run has returned. An empty log means that the module never
// ran.
class Modules : public platform_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        module_ = ReadFile(VR50_TEST_MODULE);
        ASSERT_FALSE(module_.empty()) << "the test module was not built: " << VR50_TEST_MODULE;
        log_ = root_ + "/module.log";
        ::setenv("VR50_TEST_MODULE_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VR50_TEST_MODULE_LOG");
        EngineTest::TearDown();
    }

    // One entry per log line, in the order written, so tests can check the sequence of events by
    // index.
    std::vector<std::string> ModuleLog() const {
        std::vector<std::string> lines;
        std::stringstream in(ReadFile(log_));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    std::string module_;
    std::string log_;
};

TEST_F(Modules, ModuleTakesItsKeyAndIsDestroyedBeforeUnloading) {
    // program_ already ends in a slash, unlike root_, so nothing is put between it and "assets".
    platform_test::WriteFile(program_ + "assets/testmodule.ldmod", module_);
    size_t handlers = 0;
    std::string answered, stored, other;
    // The hub is used only in here, while the engine is running. Results are copied into the
    // test's own strings and checked after Run.
    game_.init = [&](const char*) {
        TGameState* hub = TGameState::Instance();
        handlers = TGameState::GetHandlerCount();
        // The module returns true for this key and keeps the value itself, so the answer below
        // comes from the module's GetState.
        hub->SetState("modulekey", "from the game");
        answered = hub->GetState("modulekey").c_str();
        // The module logs this key but returns false, so the hub keeps the value, and the module
        // hands the hub's current answer back unchanged.
        hub->SetState("level", "3");
        other = hub->GetState("level").c_str();
        return false;
    };
    Run("-go");
    EXPECT_EQ(handlers, 1u);
    EXPECT_EQ(answered, "from the game");
    EXPECT_EQ(other, "3");
    // The log is read only after Run, because its last two lines are written while the engine
    // shuts down.
    const std::vector<std::string> lines = ModuleLog();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "create");
    EXPECT_EQ(lines[1], "set cmdline=-go");  // start-up keys reach the module
    // rfind with position 0 tests for a prefix; the folder itself differs from run to run.
    EXPECT_EQ(lines[2].rfind("set commondatadir=", 0), 0u);
    EXPECT_EQ(lines[3].rfind("set userdatadir=", 0), 0u);
    EXPECT_EQ(lines[4], "set modulekey=from the game");
    EXPECT_EQ(lines[5], "set level=3");
    // The order matters: the handler's destructor is code inside the library, so unloading first
    // would leave the delete calling code that is no longer mapped.
    EXPECT_EQ(lines[6], "destroy");
    EXPECT_EQ(lines[7], "unload");
}

TEST_F(Modules, ModulesOutsideTheProgramFolderOrSwitchedOffNeverLoad) {
    // Beside the test's working folder and on the library path, but not in the program folder.
    platform_test::MakeDirs(root_ + "/elsewhere/assets");
    // Copies lie both directly in the folder and in its assets folder, so a search starting from
    // the working folder would find one either way.
    platform_test::WriteFile(root_ + "/elsewhere/testmodule.ldmod", module_);
    platform_test::WriteFile(root_ + "/elsewhere/assets/testmodule.ldmod", module_);
    ::setenv("LD_LIBRARY_PATH", (root_ + "/elsewhere").c_str(), 1);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"absolute", root_ + "/elsewhere/testmodule.ldmod"},
        {"relative", "../elsewhere/testmodule.ldmod"},
        {"bare name not in the program folder", "testmodule.ldmod"},
        {"other suffix", "testmodule.ldmod.so"},
    };
    // 99 cannot be mistaken for a result: the 0 expected below proves that the callback ran and
    // counted.
    size_t handlers = 99;
    std::vector<bool> loaded;
    game_.init = [&](const char*) {
        handlers = TGameState::GetHandlerCount();
        for (const Case& c : cases) {
            VR50::TDllGameState module;
            // Load is called directly, so the refusal is tested in the loader itself and not just
            // in the engine's own search at start-up.
            loaded.push_back(module.Load(str(c.path.c_str())));
        }
        return false;
    };
    Run("-wd=" + root_ + "/elsewhere");
    ::unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(handlers, 0u);
    // The sizes must match before the loop uses the same index for both lists; this also shows
    // that every case was tried.
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (size_t i = 0; i < loaded.size(); ++i) EXPECT_FALSE(loaded[i]) << cases[i].name;
    EXPECT_EQ(ReadFile(log_), "");  // not one line of the module ever ran
}

TEST_F(Modules, TheSwitchTurnsModulesOff) {
    platform_test::WriteFile(program_ + "assets/testmodule.ldmod", module_);
    // The setting has to be in place before the engine looks for modules. The library lies exactly
    // where the first test loads it from, so the setting alone makes the difference.
    beforeEntry_ = [] { VR50::SetSetting("nomodules", "1"); };
    size_t handlers = 99;
    game_.init = [&](const char*) {
        handlers = TGameState::GetHandlerCount();
        return false;
    };
    Run("");
    EXPECT_EQ(handlers, 0u);
    EXPECT_EQ(ReadFile(log_), "");
}

}  // namespace
