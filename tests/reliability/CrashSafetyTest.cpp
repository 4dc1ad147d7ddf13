// Everything the engine writes survives being killed mid-write and a full disk: the file then
// holds the old or the new content whole, never a mix, and reads back as the program reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/anim/AnimFile.h"
#include "core/anim/AnimFileWriter.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Pack.h"
#include "core/files/PackWriter.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"

namespace VR50 {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::path(::testing::TempDir()) / "vr50crash.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Bytes that compress badly, so every write takes long enough to be interrupted.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

// Files the program writes live in its user folder; the tests set it to their own folder.
str Raw(const fs::path& path) {
    return str(("user:" + path.filename().string()).c_str());
}

// One kind of file the program writes: how to write version 0 or 1 of it, and how the program
// reads it back (true when it reads).
struct Writer {
    const char* name;
    std::function<bool(const fs::path& target, int version)> write;
    std::function<bool(const fs::path& target)> read;
};

std::vector<Writer> Writers(const fs::path& scratch) {
    std::vector<Writer> writers;
    writers.push_back({"engine file",
                       [](const fs::path& target, int version) {
                           const std::vector<uint8_t> bytes = Noise(1 << 20, 7 + version);
                           TFile file;
                           if (!file.Open(Raw(target), kFileWrite)) return false;
                           const bool wrote =
                               file.Write(bytes.data(), int(bytes.size())) == int(bytes.size());
                           return file.Close() && wrote;
                       },
                       [](const fs::path& target) { return fs::file_size(target) == 1u << 20; }});
    writers.push_back({"png image",
                       [](const fs::path& target, int version) {
                           const std::vector<uint8_t> pixels = Noise(256 * 256 * 4, 11 + version);
                           return SavePngImage(Raw(target).c_str(), 1.0f, 256, 256, 256 * 4,
                                               pixels.data());
                       },
                       [](const fs::path& target) {
                           uint8_t* pixels = nullptr;
                           int w = 0, h = 0;
                           bool alpha = false;
                           if (!LoadPngImage(Raw(target).c_str(), pixels, w, h, alpha)) {
                               return false;
                           }
                           FreePngImage(pixels);
                           return w == 256 && h == 256;
                       }});
    writers.push_back({"pack",
                       [scratch](const fs::path& target, int version) {
                           const fs::path folder = scratch / ("pack" + std::to_string(version));
                           return WritePackFile(str(folder.string().c_str()),
                                                str(target.string().c_str()));
                       },
                       [](const fs::path& target) {
                           TPathTable table;
                           FlatPackOpen(Raw(target), table);
                           return table.size() == 4;
                       }});
    writers.push_back({"animation",
                       [](const fs::path& target, int version) {
                           TAnimFileData data;
                           data.image = str("walk.png");
                           data.frames.resize(size_t(10000 + version));
                           for (size_t i = 0; i < data.frames.size(); ++i) {
                               data.frames[i].x = int32_t(i);
                               data.frames[i].width = 8;
                               data.frames[i].height = 8;
                           }
                           return TAnimFileWriter::WriteXml(Raw(target), data);
                       },
                       [](const fs::path& target) {
                           TAnimFileData data;
                           return TAnimFile::ReadXml(Raw(target), str("walk"), data) &&
                                  data.frames.size() >= 10000;
                       }});
    return writers;
}

class CrashSafety : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLogFile(nullptr);
        SetSpecialFolders(str(dir_.Path().string().c_str()), str(""), str(""));
        InitFileSystem();
        // The pack writer's two folders: four members each, version 1's larger.
        for (int version = 0; version < 2; ++version) {
            const fs::path folder = dir_.Path() / ("pack" + std::to_string(version));
            fs::create_directories(folder);
            for (int i = 0; i < 4; ++i) {
                const std::vector<uint8_t> bytes = Noise(size_t(1 + version) << 18, 100 * i);
                std::ofstream(folder / ("m" + std::to_string(i)), std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()));
            }
        }
    }

    void TearDown() override { SetSpecialFolders(str(""), str(""), str("")); }

    TempFolder dir_;
};

// A child writes versions 0 and 1 in turn for ever; it is killed at many points. Each time the
// file must equal one version byte for byte and read back.
TEST_F(CrashSafety, AKillMidWriteLeavesTheOldOrTheNewFileWhole) {
    for (const Writer& writer : Writers(dir_.Path())) {
        SCOPED_TRACE(writer.name);
        const fs::path target = dir_.Path() / "target";
        const fs::path reference = dir_.Path() / "reference";
        std::string versions[2];
        for (int version = 0; version < 2; ++version) {
            ASSERT_TRUE(writer.write(reference, version));
            versions[version] = ReadBytes(reference);
        }
        ASSERT_NE(versions[0], versions[1]);
        ASSERT_TRUE(writer.write(target, 0));

        int kills = 0;
        for (int point = 0; point < 16; ++point) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                for (int round = 0;; ++round) {
                    if (round == 1) (void)!::write(ready[1], "r", 1);
                    if (!writer.write(target, round % 2)) ::_exit(3);
                }
            }
            ::close(ready[1]);
            char byte = 0;
            const bool started = ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
            // Spread over a few writes' length; the writes take tens of milliseconds.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + point * 2311 % 20000));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(started) << "the writer failed before it was killed";
            kills += WIFSIGNALED(status) ? 1 : 0;

            const std::string now = ReadBytes(target);
            ASSERT_TRUE(now == versions[0] || now == versions[1])
                << "kill point " << point << ": a mix of " << now.size() << " bytes";
            ASSERT_TRUE(writer.read(target)) << "kill point " << point;
        }
        EXPECT_EQ(kills, 16);
    }
}

// With the file size limited as on a full disk, every write reports failure and the old file
// stays; no temporary file is left behind.
TEST_F(CrashSafety, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    for (const Writer& writer : Writers(dir_.Path())) {
        SCOPED_TRACE(writer.name);
        const fs::path target = dir_.Path() / "full";
        ASSERT_TRUE(writer.write(target, 0));
        const std::string before = ReadBytes(target);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(writer.write(target, 1) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
        EXPECT_EQ(ReadBytes(target), before);
        EXPECT_TRUE(writer.read(target));
        for (const auto& entry : fs::directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.rfind("full.", 0), 0u) << "left behind: " << name;
        }
        fs::remove(target);
    }
}

// The preferences database: a child setting values in committed transactions is killed; the
// database then opens with every profile and one of the two values.
TEST_F(CrashSafety, AKillMidCommitKeepsThePreferences) {
    // Without a key the database leaves its file alone.
    SetSetting("encryptionkey", "CrashSafetyKey");
    {
        TPrefsDB db(true);
        for (int u = 0; u < 3; ++u) db.SetValue(str("name"), str("p"), u, true);
        db.SetValue(str("blob"), str(std::string(200000, 'a').c_str()), TPrefsDB::kGlobal, true);
    }
    for (int point = 0; point < 16; ++point) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TPrefsDB db(true);
            for (int round = 0;; ++round) {
                const char fill = round % 2 ? 'b' : 'a';
                db.SetValue(str("blob"), str(std::string(200000, fill).c_str()), TPrefsDB::kGlobal,
                            true);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + point * 1777 % 20000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);

        TPrefsDB db(true);
        EXPECT_EQ(db.GetNumUsers(), 3) << "kill point " << point;
        const str blob = db.GetValue(str("blob"), str(""), TPrefsDB::kGlobal);
        EXPECT_TRUE(blob == str(std::string(200000, 'a').c_str()) ||
                    blob == str(std::string(200000, 'b').c_str()))
            << "kill point " << point << ": " << blob.ByteLength() << " bytes";
    }
}

}  // namespace
}  // namespace VR50
