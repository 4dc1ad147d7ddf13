// Every kind of file the game and the engine write, each through its real writing function, meets
// what a player's disk can do to it: the file kept behind a symbolic link (also one whose target
// is missing), a folder in its place, a file there that cannot be read, a read-only folder, a full
// disk, and a kill between the write and the rename. Nothing held is lost, a link stays a link and
// its target gets the new file, and a failure is told once (one log line naming the file, or the
// answer to the caller where the writer has no log).
//
// Each case runs in a child process: it may drop to an ordinary user (rights do not stop root),
// mount a small file system of its own (a full disk), or be killed by the rename stand-in below.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>
#include <lua.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/anim/AnimFileWriter.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/PackWriter.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"
#include "game/core/GameXml.h"
#include "game/core/KDataParser.h"
#include "game/core/KGameEvent.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "oslayer/dbghelp/dbghelp.h"
#include "oslayer/dl/dl.h"
#include "oslayer/sysinfo/sysinfo.h"
#include "platform/hosting/MetricsLog.h"
#include "platform/online/HiscoreServerModule.h"
#include "platform/online/LdHiscoresData.h"

namespace {
std::atomic<bool> g_killAtRename{false};
}

// The C library's rename, unless a case asks for the kill between the write and the rename: then
// the writer's rename of its temporary ends the process first. Exported, so the score-server
// module calls it too.
extern "C" int rename(const char* from, const char* to) {
    using RenameFn = int (*)(const char*, const char*);
    static RenameFn real = reinterpret_cast<RenameFn>(::dlsym(RTLD_NEXT, "rename"));
    if (g_killAtRename.load() && std::strstr(from, ".new-") != nullptr) ::raise(SIGKILL);
    return real(from, to);
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "Qmxvb21SYWxs";
constexpr const char* kOld = "the contents the player had\n";
constexpr uid_t kNobody = 65534;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Where a writer tells a failure.
enum class Tells { kLog, kCaller, kNowhere };

// One kind of file, written through its real function. write answers what the function told
// its caller (true for a function that answers nothing).
struct Writer {
    const char* name;
    std::function<fs::path(const fs::path& root)> target;
    std::function<bool(const fs::path& root)> write;
    Tells tells;
    bool inPlace = false;      // appended where it is: never renamed, so no kill at a rename
    bool startsFresh = false;  // the log: each run's replaces the last one's by design
    // What the file holds before the write, when not kOld: a file only of the writer's own form
    // is written over (the volume file keeps a player's).
    std::string old = {};
};

// What the writer's file holds before each case.
std::string OldOf(const Writer& writer) {
    return writer.old.empty() ? std::string(kOld) : writer.old;
}

fs::path User(const fs::path& root) {
    return root / "user";
}

std::vector<Writer> AllWriters() {
    std::vector<Writer> w;
    w.push_back({"saved scores", [](const fs::path& r) { return User(r) / "hiscore.dat"; },
                 [](const fs::path&) {
                     VR50::TLdHiscoresData data(kKey, true);
                     data.Save();
                     return true;
                 },
                 Tells::kLog});
    w.push_back({"volume file", [](const fs::path& r) { return User(r) / "flashvolume.xml"; },
                 [](const fs::path&) {
                     KScriptInterface* si = KScriptInterface::create();
                     si->writeFlashVolume();
                     KScriptInterface::destroy();
                     return true;
                 },
                 Tells::kLog});
    w.back().old = KScriptInterface::flashVolumeRow("FLASH_volume", 40).c_str();
    w.push_back({"score table",
                 [](const fs::path& r) { return r / "xdg" / "ldservlet" / "bloom-rally.txt"; },
                 [](const fs::path&) {
                     auto module =
                         VR50::THiscoreServerModule::Load("bloom-rally", "bloom-rally", kKey);
                     if (module == nullptr) return false;
                     module->SubmitScore("bloom-rally", "classic", "Ann", "", "ann", "1.0", "",
                                         5000, kKey, "");
                     const VR50::THiscoreReply reply =
                         VR50::ReadHiscoreReply(module->GetContents().c_str());
                     return reply.hasScore && !reply.hasMessage;
                 },
                 Tells::kCaller});
    w.push_back({"layout or placement file",
                 [](const fs::path& r) { return User(r) / "layout.xml"; },
                 [](const fs::path& r) {
                     TiXmlDocument doc;
                     doc.LinkEndChild(new TiXmlElement("layout"));
                     return saveXmlFile((User(r) / "layout.xml").string().c_str(), &doc);
                 },
                 Tells::kLog});
    w.push_back({"data table", [](const fs::path& r) { return User(r) / "table.csv"; },
                 [](const fs::path&) {
                     auto rows = std::make_shared<KDataParser::Rows>();
                     rows->push_back({"a", "b"});
                     return KDataParser::save(rows, "user:table.csv");
                 },
                 Tells::kLog});
    w.push_back({"input record", [](const fs::path& r) { return User(r) / "record1.txt"; },
                 [](const fs::path&) {
                     auto input = KGameInput::getInstance();
                     input->startRecording("user:record1.txt");
                     input->handleKeyEvent(KGameEvent::kKeyDown, 'P');
                     input->saveRecord();
                     return true;
                 },
                 Tells::kLog});
    w.push_back({"metrics time file", [](const fs::path& r) { return User(r) / "time.dat"; },
                 [](const fs::path& r) {
                     VR50::TMetricsLog metrics;
                     metrics.SetUserDataDir(User(r).string().c_str());
                     metrics.SaveElapsedTime();
                     return true;
                 },
                 Tells::kLog});
    w.push_back({"metrics record", [](const fs::path& r) { return User(r) / "metrics.txt"; },
                 [](const fs::path& r) {
                     VR50::TMetricsLog metrics;
                     metrics.SetUserDataDir(User(r).string().c_str());
                     metrics.AppendRecord("level", {"1", "2"});
                     return true;
                 },
                 Tells::kLog, true});
    w.push_back({"crash report", [](const fs::path& r) { return User(r) / "crash.dmp"; },
                 [](const fs::path& r) {
                     const std::string path = (User(r) / "crash.dmp").string();
                     const dbghelp::HANDLE file = dbghelp::CreateDumpFile(path.c_str());
                     if (file == dbghelp::INVALID_HANDLE_VALUE) return false;
                     (void)dbghelp::MiniDumpWriteDump(0, dbghelp::GetCurrentProcessId(), file,
                                                      dbghelp::MiniDumpNormal, nullptr, nullptr,
                                                      nullptr);
                     return dbghelp::CloseDumpFile(file) == dbghelp::TRUE;
                 },
                 Tells::kCaller});
    w.push_back({"system diagnostics", [](const fs::path& r) { return User(r) / "dxdiag.xml"; },
                 [](const fs::path& r) {
                     return sysinfo::WriteDxDiag(User(r).string(), "dxdiag.xml", nullptr);
                 },
                 Tells::kCaller});
    w.push_back({"pack", [](const fs::path& r) { return User(r) / "made.pak"; },
                 [](const fs::path& r) {
                     return VR50::WritePackFile((r / "packed").string().c_str(),
                                                (User(r) / "made.pak").string().c_str());
                 },
                 Tells::kLog});
    w.push_back({"animation", [](const fs::path& r) { return User(r) / "walk.xml"; },
                 [](const fs::path&) {
                     VR50::TAnimFileData data;
                     data.image = VR50::str("walk.png");
                     data.frames.resize(3);
                     return VR50::TAnimFileWriter::WriteXml("user:walk.xml", data);
                 },
                 Tells::kLog});
    w.push_back({"picture", [](const fs::path& r) { return User(r) / "shot.png"; },
                 [](const fs::path&) {
                     const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
                     return VR50::SavePngImage("user:shot.png", 1.0f, 4, 4, 16, pixels.data());
                 },
                 Tells::kLog});
    w.push_back({"log", [](const fs::path& r) { return r / "ownlog" / "logfile.txt"; },
                 [](const fs::path& r) {
                     VR50::OpenLogFile((r / "ownlog").string().c_str());
                     VR50::WriteLogLine(VR50::str("a line of the log"));
                     VR50::OpenLogFile((r / "log").string().c_str());
                     return true;
                 },
                 Tells::kNowhere, true, true});
    return w;
}

enum class Shape {
    kLink,
    kDanglingLink,
    kFolderInItsPlace,
    kUnreadableFile,
    kReadOnlyFolder,
    kFullDisk,
    kKillBeforeTheRename
};

struct Case {
    const char* name;
    Shape shape;
    bool fails;  // the write cannot be made: the failure is told and the old file kept
};

const Case kCases[] = {
    {"through a symbolic link", Shape::kLink, false},
    {"through a dangling link", Shape::kDanglingLink, false},
    {"a folder in its place", Shape::kFolderInItsPlace, true},
    {"an unreadable file", Shape::kUnreadableFile, true},
    {"a read-only folder", Shape::kReadOnlyFolder, true},
    {"a full disk", Shape::kFullDisk, true},
    {"a kill between write and rename", Shape::kKillBeforeTheRename, false},
};

// Exit codes of a case's child.
constexpr int kToldSuccess = 0;
constexpr int kToldFailure = 1;
constexpr int kNoMount = 4;

class WriterTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        game::SetGameScriptState(state_);
        VR50::SetSetting("encryptionkey", "test-key");
        VR50::SetSetting("installkey", "BloomRallyTest");
        VR50::SetSetting(VR50::kSettingGameName, "bloomrally");
        VR50::SetSetting("hiscoreservice", "");
        dl::SetModuleFolder(VR50_LOCAL_SCORE_SERVER_DIR);
    }
    static void TearDownTestSuite() {
        dl::SetModuleFolder("");
        game::SetGameScriptState(nullptr);
        lua_close(state_);
        VR50::OpenLogFile(nullptr);
        VR50::SetSpecialFolders("", "", "");
    }

    void TearDown() override {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    // A fresh tree for one case, every folder open to the ordinary user the child may become.
    void MakeRoot() {
        std::string pattern = (fs::path(::testing::TempDir()) / "vr50writers.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* folder :
             {"", "user", "log", "ownlog", "elsewhere", "packed", "xdg", "xdg/ldservlet"}) {
            fs::create_directories(root_ / folder);
            ::chmod((root_ / folder).c_str(), 0777);
        }
        for (int i = 0; i < 2; ++i) WriteAll(root_ / "packed" / ("m" + std::to_string(i)), "m");
        WriteAll(root_ / "log" / "logfile.txt", "");
        ::chmod((root_ / "log" / "logfile.txt").c_str(), 0666);
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(User(root_).string().c_str(), "", "");
        VR50::OpenLogFile((root_ / "log").string().c_str());
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    }

    // The lines of the run's log naming the file.
    int LinesNaming(const fs::path& target) const {
        std::istringstream log(ReadAll(root_ / "log" / "logfile.txt"));
        int n = 0;
        for (std::string line; std::getline(log, line);) {
            n += line.find(target.filename().string()) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    static lua_State* state_;
    fs::path root_;
};

lua_State* WriterTable::state_ = nullptr;

// In the child: makes the case's shape around the target, writes, and ends with what the writer
// told (or, for a full disk, what it found on the file system it mounted, as the parent cannot
// see it: 0 when the old file is whole and no temporary is left, 2 otherwise).
[[noreturn]] void RunCase(const Writer& writer, const Case& c, const fs::path& root,
                          const fs::path& target) {
    if (c.shape == Shape::kFullDisk) {
        const fs::path folder = target.parent_path();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
            ::_exit(kNoMount);
        }
        // A whole page, so a line appended needs a new one from the full disk.
        const std::string old = OldOf(writer);
        WriteAll(target, writer.old.empty() ? old + std::string(4096 - old.size(), '.') : old);
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(1024, 'f');
        while (filler.write(block.data(), std::streamsize(block.size()))) {
        }
    }
    if (c.shape == Shape::kUnreadableFile || c.shape == Shape::kReadOnlyFolder) {
        if (::geteuid() == 0 && (::setresgid(kNobody, kNobody, kNobody) != 0 ||
                                 ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(3);
        }
    }
    if (c.shape == Shape::kKillBeforeTheRename) g_killAtRename = true;
    const bool told = writer.write(root);
    g_killAtRename = false;
    if (c.shape == Shape::kFullDisk && !writer.startsFresh) {
        bool temporaries = false;
        for (const auto& entry : fs::directory_iterator(target.parent_path())) {
            temporaries |= entry.path().filename().string().find(".new-") != std::string::npos;
        }
        const bool whole = ReadAll(target).rfind(OldOf(writer), 0) == 0;
        if (!whole || temporaries) ::_exit(2);
    }
    ::_exit(told ? kToldSuccess : kToldFailure);
}

TEST_F(WriterTable, EveryWriterKeepsWhatItHeldFollowsLinksAndTellsAFailureOnce) {
    for (const Writer& writer : AllWriters()) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            MakeRoot();
            const std::string old = OldOf(writer);
            const fs::path target = writer.target(root_);
            const fs::path elsewhere = root_ / "elsewhere" / target.filename();
            const fs::path folder = target.parent_path();
            switch (c.shape) {
                case Shape::kLink:
                    WriteAll(elsewhere, old);
                    fs::create_symlink(elsewhere, target);
                    break;
                case Shape::kDanglingLink:
                    fs::create_symlink(elsewhere, target);
                    break;
                case Shape::kFolderInItsPlace:
                    fs::create_directory(target);
                    WriteAll(target / "inside", old);
                    break;
                case Shape::kUnreadableFile:
                    WriteAll(target, old);
                    ::chmod(target.c_str(), 0);
                    break;
                case Shape::kReadOnlyFolder:
                    WriteAll(target, old);
                    ::chmod(folder.c_str(), 0555);
                    break;
                case Shape::kFullDisk:
                    break;  // made by the child on a file system of its own
                case Shape::kKillBeforeTheRename:
                    WriteAll(target, old);
                    break;
            }
            const int linesBefore = LinesNaming(target);

            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) RunCase(writer, c, root_, target);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ::chmod(folder.c_str(), 0777);
            if (fs::exists(target)) ::chmod(target.c_str(), 0644);

            if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) {
                std::printf("[ NOTE     ] %s, %s: no file system can be mounted here; not run\n",
                            writer.name, c.name);
                continue;
            }
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            const int told = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            const int lines = LinesNaming(target) - linesBefore;

            switch (c.shape) {
                case Shape::kLink:
                case Shape::kDanglingLink: {
                    EXPECT_EQ(told, kToldSuccess);
                    EXPECT_TRUE(fs::is_symlink(target)) << "the link became a plain file";
                    const std::string now = ReadAll(elsewhere);
                    EXPECT_FALSE(now.empty()) << "nothing reached the link's target";
                    if (writer.inPlace && !writer.startsFresh && c.shape == Shape::kLink) {
                        EXPECT_EQ(now.rfind(old, 0), 0u) << "appended: the old lines stay";
                        EXPECT_GT(now.size(), old.size());
                    } else if (!writer.inPlace) {
                        EXPECT_NE(now, old) << "the link's target kept the old data";
                    }
                    break;
                }
                case Shape::kFolderInItsPlace:
                case Shape::kUnreadableFile:
                case Shape::kReadOnlyFolder:
                case Shape::kFullDisk:
                    if (c.shape == Shape::kFullDisk) {
                        EXPECT_NE(told, 2) << "the full disk lost the old file or kept a temporary";
                    } else if (c.shape == Shape::kFolderInItsPlace) {
                        EXPECT_TRUE(fs::is_directory(target));
                        EXPECT_EQ(ReadAll(target / "inside"), old);
                    } else if (!writer.startsFresh) {
                        EXPECT_EQ(ReadAll(target), old) << "what the file held was lost";
                    }
                    if (writer.tells == Tells::kLog) {
                        EXPECT_EQ(lines, 1) << "the failure is told once in the log:\n"
                                            << ReadAll(root_ / "log" / "logfile.txt");
                    } else if (writer.tells == Tells::kCaller) {
                        EXPECT_EQ(told, kToldFailure) << "the caller was told of no failure";
                    }
                    break;
                case Shape::kKillBeforeTheRename:
                    if (writer.inPlace) {
                        EXPECT_EQ(told, kToldSuccess) << "written in place: no rename to kill at";
                        break;
                    }
                    EXPECT_TRUE(killed) << "the writer never reached its rename";
                    EXPECT_EQ(ReadAll(target), old) << "killed before the rename: old file whole";
                    EXPECT_TRUE(fs::is_regular_file(target));
                    break;
            }
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (c.shape == Shape::kKillBeforeTheRename && killed) continue;
                EXPECT_EQ(name.find(".new-"), std::string::npos) << "left behind: " << name;
            }
            TearDown();
        }
    }
}

}  // namespace
