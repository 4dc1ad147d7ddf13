// Module loading: names that could reach outside the program's folder are refused; a real
// shared object, compiled here from a fixture, loads by its Windows-style name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SysinfoTestUtil.h"
#include "core/base/Log.h"
#include "oslayer/dl/dl.h"
#include "oslayer/oslog/oslog.h"

// Checks the dl layer in two groups. The DlNames tests cover only how a requested name is turned
// into a file name and which folder is the default. The DlModules tests load a real shared object:
// it is compiled once for the suite, copied under chosen names into a fresh program folder for
// each test, then used through LoadLibrary, GetProcAddress and FreeLibrary. The module folder is
// state shared by all of them, so the fixture sets it before a test and clears it afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using sysinfo_test::Fixture;
using sysinfo_test::ReadAll;
using sysinfo_test::TempDir;

// Accepted names in the table have a stem and end in .dll, .so or .ldmod, and only .dll is
// rewritten: ldHarness.dll becomes ldHarness.so, while earlylook.ldmod stays as it is. The end of
// the name decides, so plugin.so.1 is refused although it contains .so. Two dots in a row are
// refused even without a separator, as in x..dll.
TEST(DlNames, MapsEngineNamesAndRefusesEverythingElse) {
    struct Case {
        const char* name;
        const char* mapped;  // "" = refused
    };
    const Case cases[] = {
        {"ldHarness.dll", "ldHarness.so"},
        {"ldlocale.dll", "ldlocale.so"},
        {"ldservlet_stub.dll", "ldservlet_stub.so"},
        {"libthing.so", "libthing.so"},
        {"earlylook.ldmod", "earlylook.ldmod"},
        {"", ""},
        {"ldHarness", ""},
        {".dll", ""},
        {"ldHarness.exe", ""},
        {"ldHarness.DLL", ""},  // the suffix is exact
        {"plugin.ldmod.bak", ""},
        {"plugin.ldmod.so.txt", ""},
        {"plugin.so.1", ""},
        {"sub/plugin.ldmod", ""},
        {"sub\\plugin.ldmod", ""},
        {"/usr/lib/libc.so", ""},
        {"../plugin.ldmod", ""},
        {"..\\ldHarness.dll", ""},
        {"x..dll", ""},
        {"C:ldHarness.dll", ""},
        {"\\\\server\\share\\x.dll", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dl::MapModuleName(c.name), c.mapped);
    }
}

TEST(DlNames, DefaultFolderIsTheExecutables) {
    // An empty folder selects the default again, so the result does not depend on a folder set
    // earlier in the process.
    dl::SetModuleFolder("");
    // /proc/self/exe links to the running binary, so the expected folder is independent of the
    // working directory.
    EXPECT_EQ(fs::path(dl::GetModuleFolder()), fs::read_symlink("/proc/self/exe").parent_path());
}

// Compiles the fixture module into a shared object; false when no compiler can be run.
bool BuildModule(const std::string& output) {
    // CXX may hold a launcher and a compiler, such as "ccache g++", so it is split at blanks into
    // separate arguments. An empty value counts as unset and gives c++.
    const char* fromEnv = std::getenv("CXX");
    std::vector<std::string> args;
    std::istringstream words(fromEnv != nullptr && fromEnv[0] != '\0' ? fromEnv : "c++");
    for (std::string word; words >> word;) args.push_back(word);
    for (const char* a : {"-shared", "-fPIC", "-o"}) args.emplace_back(a);
    args.push_back(output);
    args.push_back(Fixture("dl/module.cpp"));
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must not grow or change between this loop
    // and the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for the compiler and passes the arguments without a shell, so an output path
    // with blanks stays one argument. The error comes back as the return value, not through errno.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A compiler that was killed, exited with an error or left no output file counts as a failed
    // build.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(output);
}

// The compiled module is shared by the suite, but googletest builds a new fixture object for each
// test, so dir_ and the files placed in it are never carried over from one test to the next.
class DlModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        built_ = new TempDir();
        if (!BuildModule(built_->Path() + "/module.so")) {
            delete built_;
            // Null is the signal on which SetUp skips the tests.
            built_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete built_;
        built_ = nullptr;
    }

    void SetUp() override {
        // The skip returns from SetUp here, so program_ stays empty and the test body does not
        // run.
        if (built_ == nullptr) GTEST_SKIP() << "no C++ compiler to build the test module";
        program_ = dir_.Path() + "/program";
        fs::create_directories(program_ + "/assets");
        dl::SetModuleFolder(program_);
    }
    // Runs after a skipped SetUp too, and must not rely on program_. Without the reset, the layer
    // would keep pointing at a folder that is deleted together with dir_.
    void TearDown() override { dl::SetModuleFolder(""); }

    // Places a copy of the module at a path below the temp dir.
    void Place(const std::string& relative) const {
        fs::create_directories(fs::path(dir_.Path() + "/" + relative).parent_path());
        // Throws when the target exists, so a test can place a given path only once. A copy is a
        // file of its own to the dynamic linker, which lets tests tell two placed modules apart.
        fs::copy_file(built_->Path() + "/module.so", dir_.Path() + "/" + relative);
    }

    // Owned by the suite: created before the first fixture object exists, hence static, and
    // deleted after the last.
    static TempDir* built_;
    TempDir dir_;
    std::string program_;
};

TempDir* DlModules::built_ = nullptr;

TEST_F(DlModules, LoadsTheHookByItsWindowsNameAndCallsIt) {
    Place("program/ldHarness.so");
    dl::HMODULE module = dl::LoadLibrary("ldHarness.dll");
    ASSERT_NE(module, nullptr);
    using Hook = int (*)(const char**);
    // GetProcAddress gives a generic function pointer; the signature it is cast to has to match
    // the fixture module's export, as nothing checks it.
    Hook hook = reinterpret_cast<Hook>(dl::GetProcAddress(module, "TestHook"));
    ASSERT_NE(hook, nullptr);
    const char* commandLine = "--original";
    EXPECT_EQ(hook(&commandLine), 1);
    // Read before FreeLibrary, because the replaced pointer may refer to text inside the module.
    EXPECT_STREQ(commandLine, "--replaced-by-hook");
    EXPECT_EQ(dl::GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(dl::GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(dl::FreeLibrary(module), 1);
}

TEST_F(DlModules, PlugInModulesLoadFromTheAssetsFolderWhateverTheCaseOfTheirStem) {
    Place("program/assets/Bonus.ldmod");
    // The file is Bonus.ldmod and the request bonus.ldmod, so an exact lookup would not find it on
    // a case-sensitive file system.
    dl::HMODULE module = dl::LoadLibrary("bonus.ldmod");
    ASSERT_NE(module, nullptr);
    using Create = void* (*)();
    using Destroy = void (*)(void*);
    Create create = reinterpret_cast<Create>(dl::GetProcAddress(module, "CreateHandler"));
    Destroy destroy = reinterpret_cast<Destroy>(dl::GetProcAddress(module, "DestroyHandler"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    void* handler = create();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(*static_cast<int*>(handler), 42);
    // The object goes back to the module that made it, while that module's code is still loaded.
    destroy(handler);
    EXPECT_EQ(dl::FreeLibrary(module), 1);
}

TEST_F(DlModules, TheProgramFolderComesBeforeItsAssetsFolder) {
    Place("program/assets/ldlocale.so");
    auto loadedFrom = [](dl::HMODULE module) {
        Dl_info info{};
        dl::FARPROC proc = dl::GetProcAddress(module, "TestHook");
        void* address = nullptr;
        // Copies the bits of the function pointer into an object pointer, since a direct cast
        // between the two kinds is only conditionally supported in C++.
        std::memcpy(&address, &proc, sizeof(address));
        // dladdr names the file that contains the address. On failure the empty string matches
        // neither expected path.
        return address != nullptr && dladdr(address, &info) != 0 ? std::string(info.dli_fname)
                                                                 : std::string();
    };
    dl::HMODULE fromAssets = dl::LoadLibrary("ldlocale.dll");
    ASSERT_NE(fromAssets, nullptr);
    EXPECT_EQ(loadedFrom(fromAssets), program_ + "/assets/ldlocale.so");
    // Released before the second copy is placed, so the next request is not answered by a module
    // this test still holds.
    EXPECT_EQ(dl::FreeLibrary(fromAssets), 1);

    Place("program/ldlocale.so");
    dl::HMODULE fromProgram = dl::LoadLibrary("ldlocale.dll");
    ASSERT_NE(fromProgram, nullptr);
    EXPECT_EQ(loadedFrom(fromProgram), program_ + "/ldlocale.so");
    EXPECT_EQ(dl::FreeLibrary(fromProgram), 1);
}

TEST_F(DlModules, RefusesModulesOutsideTheFolderOrWithAnotherSuffix) {
    Place("outside/evil.so");
    Place("program/assets/extra.ldmod.bak");
    Place("program/assets/sub/deep.ldmod");
    Place("program/ldHarness.DLL");
    Place("program/assets/upper.LDMOD");
    // Most of these have a file on disk that a looser lookup would find: evil.so lies outside,
    // deep.ldmod in a subfolder, and upper.ldmod exists only as upper.LDMOD, because ignoring case
    // applies to the stem and not to the suffix.
    const char* names[] = {"../outside/evil.so", "evil.so",    "extra.ldmod.bak", "extra.ldmod",
                           "sub/deep.ldmod",     "deep.ldmod", "ldHarness.DLL",   "ldHarness.dll",
                           "upper.ldmod",        nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        EXPECT_EQ(dl::LoadLibrary(name), nullptr);
    }
    // The file exists, so a null result means the absolute path was refused, not that nothing was
    // found.
    const std::string absolute = dir_.Path() + "/outside/evil.so";
    EXPECT_EQ(dl::LoadLibrary(absolute.c_str()), nullptr);
}

TEST_F(DlModules, HandlesCountReferencesAndForeignHandlesAreRefused) {
    Place("program/ldlocale.so");
    dl::HMODULE first = dl::LoadLibrary("ldlocale.dll");
    dl::HMODULE second = dl::LoadLibrary("ldlocale.dll");
    ASSERT_NE(first, nullptr);
    // Loading the same name twice gives one handle with two references, so it takes two
    // FreeLibrary calls to unload it; the third returns 0.
    EXPECT_EQ(first, second);
    EXPECT_EQ(dl::FreeLibrary(first), 1);
    // Still loaded for the second holder.
    EXPECT_NE(dl::GetProcAddress(second, "TestHook"), nullptr);
    EXPECT_EQ(dl::FreeLibrary(second), 1);
    EXPECT_EQ(dl::FreeLibrary(second), 0);
    EXPECT_EQ(dl::GetProcAddress(second, "TestHook"), nullptr);

    // The address of a local is not null but was never returned by LoadLibrary, so it must be
    // rejected without being used as a module.
    int notAModule = 0;
    dl::HMODULE foreign = reinterpret_cast<dl::HMODULE>(&notAModule);
    EXPECT_EQ(dl::GetProcAddress(foreign, "TestHook"), nullptr);
    EXPECT_EQ(dl::FreeLibrary(foreign), 0);
    EXPECT_EQ(dl::FreeLibrary(nullptr), 0);
}

TEST_F(DlModules, AFailureIsLoggedOncePerName) {
    TempDir logDir;
    VR50::OpenLogFile(logDir.Path().c_str());
    // The engine points the layers' log at its own at start-up; this test stands in for it.
    oslog::SetSink([](const char* line) { VR50::WriteLogLine(line); });
    // Three rounds over two names make six failures but must leave two lines. One name is refused
    // outright, the other is well formed but has no file. No other test here uses them, so their
    // first failure falls into this log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dl::LoadLibrary("../once.dll"), nullptr);
        EXPECT_EQ(dl::LoadLibrary("absent-once.dll"), nullptr);
    }
    const std::string log = ReadAll(VR50::GetLogFilePath().c_str());
    // Sink and log file are detached before the expectations, so later tests do not write into a
    // folder that logDir removes.
    oslog::SetSink(nullptr);
    VR50::OpenLogFile(nullptr);
    auto count = [&log](const std::string& needle) {
        int n = 0;
        for (std::size_t at = log.find(needle); at != std::string::npos;
             at = log.find(needle, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("'../once.dll'"), 1) << log;
    EXPECT_EQ(count("'absent-once.dll'"), 1) << log;
}

}  // namespace
