// The file layer over a mixed-case fixture tree with mounted packs: name
// resolution, pack order, exclusions, folder listing and the prefixed folders.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "FileTestUtil.h"
#include "core/files/File.h"
#include "core/files/PackWriter.h"
#include "core/files/Settings.h"

namespace VR50::test {
namespace {

class MountedTree : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileSystem();
        fs::copy(FixturePath("tree"), temp_.Path(), fs::copy_options::recursive);
        ASSERT_TRUE(WritePackFile(str(FixturePath("packs/a").c_str()),
                                  str((temp_ / "assets/a.ldp").c_str())));
        ASSERT_TRUE(WritePackFile(str(FixturePath("packs/b").c_str()),
                                  str((temp_ / "assets/b.ldp").c_str())));
        // The name test is "contains .ldp", case-sensitive.
        ASSERT_TRUE(WritePackFile(str(FixturePath("packs/music").c_str()),
                                  str((temp_ / "assets/music.ldp.old").c_str())));
        WritePack("assets/MUSIC.LDP", "upper.txt", "not mounted");
        // Packs found outside the assets folder open from it under their bare name.
        WritePack("user/Extra.ldp", "extra.txt", "not mounted either");
        fs::create_directories(temp_.Path() / "common");
        fs::create_directories(temp_.Path() / "desktop");

        cwd_ = std::make_unique<TWorkingFolder>(temp_.Path());
        SetSpecialFolders(str((temp_ / "user").c_str()), str((temp_ / "common").c_str()),
                          str((temp_ / "desktop").c_str()));
        SetSetting(str("activex"), str("0"));
        InitFileSystem();
    }

    void TearDown() override {
        cwd_.reset();
        ResetFileSystem();
    }

    void WritePack(const std::string& where, const char* name, const char* text) {
        std::vector<std::uint8_t> image;
        ASSERT_TRUE(BuildPackImage({{str(name), Bytes(text)}}, image));
        ASSERT_TRUE(WriteFileAtomically(str((temp_ / where).c_str()), image));
    }

    static std::string Contents(const char* enginePath) {
        std::string text;
        return ReadEngineFile(str(enginePath), text) ? text : std::string("<missing>");
    }

    TTempDir temp_;
    std::unique_ptr<TWorkingFolder> cwd_;
};

TEST_F(MountedTree, NamesResolveRegardlessOfCaseAndSeparator) {
    struct Case {
        const char* path;
        const char* contents;
    };
    const Case cases[] = {
        {"images/logo.png", "loose logo"},
        {"Images/Logo.PNG", "loose logo"},
        {"IMAGES\\LOGO.png", "loose logo"},
        {"assets/images/logo.png", "loose logo"},
        {"assets\\Images/logo.png", "loose logo"},
        {"ASSETS/IMAGES/LOGO.PNG", "loose logo"},
        {"data/levels/level1.xml", "<level n=\"1\"/>"},
        {"readme.txt", "top\r\nline two\n"},
        {"assetsx/images/logo.png", "<missing>"},
        {"images/nothere.png", "<missing>"},
        {"entries", "<missing>"},  // inside .svn, never scanned
        {".svn/entries", "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Contents(c.path), c.contents);
        EXPECT_EQ(FileExists(c.path), std::string(c.contents) != "<missing>");
    }
    // The real case is kept in what is opened: the lower-case path does not exist on disk.
    EXPECT_EQ(ResolvePath(str("images/logo.png"), true), str("assets/Images/Logo.PNG"));
}

TEST_F(MountedTree, PacksMountInNameOrderAndLooseFilesWin) {
    struct Case {
        const char* path;
        const char* contents;
    };
    const Case cases[] = {
        {"images/x.png", "from b"},             // b.ldp mounts after a.ldp
        {"Images/X.png", "from b"},             // member names are lowered at mount
        {"images/shared.png", "loose shared"},  // a loose file beats every pack
        {"images/onlya.png", "only a"},
        {"sounds/beep.ogg", "ogg b"},
        {"theme.ogg", "theme"},      // music.ldp.old contains ".ldp"
        {"upper.txt", "<missing>"},  // MUSIC.LDP does not
        {"extra.txt", "<missing>"},  // user/Extra.ldp has no twin in assets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Contents(c.path), c.contents);
    }
    EXPECT_EQ(ResolvePath(str("images/x.png"), true).c_str()[0], '@');
}

TEST_F(MountedTree, ExcludedNamesAreAbsentForReadingOnly) {
    EXPECT_FALSE(FileExists("secret.txt"));
    EXPECT_FALSE(FileExists("debug/hidden.png"));  // the folder's key hides its tree
    EXPECT_EQ(Contents("Secret.TXT"), "<missing>");
    // The list keeps names out of the scan and the prefix rules; pack members
    // enter the table when their pack mounts and still resolve.
    EXPECT_EQ(Contents("images/onlya.png"), "only a");

    // Excluded user names stay hidden from reading although the file exists...
    ASSERT_TRUE(fs::exists(temp_.Path() / "user/Private.txt"));
    EXPECT_FALSE(FileExists("user:private.txt"));
    // ...while writing them still works.
    TFile file;
    ASSERT_TRUE(file.Open(str("user:private.txt"), kFileWrite));
    EXPECT_EQ(file.WriteString(str("rewritten")), 9);
    file.Close();
    EXPECT_EQ(ReadAll(temp_.Path() / "user/Private.txt"),
              "rewritten");  // the existing name, real case
}

TEST_F(MountedTree, ExclusionListResetToken) {
    UpdateExcludedPaths(str("one.txt TWO.txt\t-*\r\nthree.txt\n"));
    EXPECT_TRUE(IsPathAllowed(str("one.txt")));
    EXPECT_TRUE(IsPathAllowed(str("two.txt")));
    EXPECT_FALSE(IsPathAllowed(str("three.txt")));
    // "-*" also dropped what final.txt listed.
    EXPECT_TRUE(IsPathAllowed(str("secret.txt")));
}

TEST_F(MountedTree, LookupListsOneLevelOrAll) {
    auto list = [](const char* prefix, bool anyDepth) {
        std::set<std::string> keys;
        str cursor;
        while (LookupAssetPath(str(prefix), cursor, anyDepth)) keys.insert(cursor.c_str());
        return keys;
    };
    EXPECT_EQ(list("user:", false), (std::set<std::string>{"user:a.xml", "user:extra.ldp"}));
    EXPECT_EQ(list("USER:", true),
              (std::set<std::string>{"user:a.xml", "user:extra.ldp", "user:sub/b.xml"}));
    EXPECT_EQ(list("images/", false), (std::set<std::string>{"images/logo.png", "images/onlya.png",
                                                             "images/shared.png", "images/x.png"}));
    const std::set<std::string> top = list("", false);
    EXPECT_TRUE(top.count("readme.txt"));
    EXPECT_TRUE(top.count("theme.ogg"));
    EXPECT_FALSE(top.count("images/logo.png"));
}

TEST_F(MountedTree, HostedModeKeepsUserFilesOutOfTheTable) {
    ClearPathTable();
    SetSetting(str("activex"), str("1"));
    InitFileSystem();
    SetSetting(str("activex"), str("0"));
    str cursor;
    EXPECT_FALSE(LookupAssetPath(str("user:"), cursor, true));
    EXPECT_EQ(Contents("user:a.xml"), "user a");  // the prefix rule still finds it
}

TEST_F(MountedTree, UserFilesAddedLaterAreFoundWhenReadableAndWritable) {
    WriteAll(temp_.Path() / "user/Later.TXT", "later");
    EXPECT_EQ(Contents("user:later.txt"), "later");
    EXPECT_EQ(ResolvePath(str("user:LATER.txt"), true), str((temp_ / "user/Later.TXT").c_str()));

    WriteAll(temp_.Path() / "user/readonly.txt", "ro");
    fs::permissions(temp_.Path() / "user/readonly.txt", fs::perms::owner_read);
    if (::access((temp_ / "user/readonly.txt").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(FileExists("user:readonly.txt"));
        TFile file;  // nor replaced by a write
        EXPECT_FALSE(file.Open(str("user:readonly.txt"), kFileWrite));
        EXPECT_EQ(ReadAll(temp_.Path() / "user/readonly.txt"), "ro");
    }
    // Added to the assets folder after start-up: not found.
    WriteAll(temp_.Path() / "assets/late.png", "late");
    EXPECT_FALSE(FileExists("late.png"));
}

TEST_F(MountedTree, WritingCreatesFoldersAndKeepsTheResolvedPath) {
    TFile file;
    ASSERT_TRUE(file.Open(str("user:Saves/Slot1/game.dat"), kFileWrite));
    EXPECT_EQ(file.WriteString(str("state")), 5);
    file.Close();
    EXPECT_EQ(ReadAll(temp_.Path() / "user/saves/slot1/game.dat"), "state");

    fs::remove(temp_.Path() / "user/saves/slot1/game.dat");
    // Once resolved, a prefixed path keeps its value.
    EXPECT_TRUE(FileExists("user:saves/slot1/game.dat"));
}

TEST_F(MountedTree, RewritingReplacesTheFileOnlyWhenClosed) {
    const fs::path target = temp_.Path() / "user/A.xml";
    TFile file;
    ASSERT_TRUE(file.Open(str("user:a.xml"), kFileWrite));
    EXPECT_EQ(file.WriteString(str("new contents")), 12);
    EXPECT_EQ(ReadAll(target), "user a");  // a crash here would leave the old file whole
    file.Close();
    EXPECT_EQ(ReadAll(target), "new contents");
    // No temporary is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp_.Path() / "user")) ++entries;
    EXPECT_EQ(entries, 4);  // A.xml, Private.txt, Sub, Extra.ldp
}

TEST_F(MountedTree, CloseReportsAWriteThatCouldNotBeCommitted) {
    const fs::path target = temp_.Path() / "user/A.xml";
    TFile file;
    ASSERT_TRUE(file.Open(str("user:a.xml"), kFileWrite));
    EXPECT_EQ(file.WriteString(str("lost")), 4);
    // The target turns into a non-empty folder before the close: the rename cannot happen,
    // and a saver must hear about it instead of reporting success.
    fs::remove(target);
    WriteAll(target / "keep.txt", "kept");
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(ReadAll(target / "keep.txt"), "kept");
    EXPECT_TRUE(file.Close());  // nothing open any more
}

TEST_F(MountedTree, PrefixedPathsStayInsideTheirFolder) {
    const char* escapes[] = {
        "user:../escaped.txt",   "user:..\\escaped.txt",  "user:sub/../../escaped.txt",
        "user:/tmp/escaped.txt", "common:../escaped.txt", "desktop:a/../../escaped.txt",
        "user:\\escaped.txt",
    };
    for (const char* path : escapes) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ResolvePath(str(path), false).IsEmpty());
        TFile file;
        EXPECT_FALSE(file.Open(str(path), kFileWrite));
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_FALSE(fs::exists(temp_.Path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
    // Dots inside names are harmless.
    EXPECT_FALSE(ResolvePath(str("user:a..b/c.txt"), false).IsEmpty());

    // An unset folder resolves nothing rather than a path from the root.
    SetSpecialFolders(str((temp_ / "user").c_str()), str(""), str(""));
    EXPECT_TRUE(ResolvePath(str("common:x.txt"), false).IsEmpty());
}

TEST_F(MountedTree, RawPathsMustExistInEveryMode) {
    EXPECT_EQ(Contents("::assets/images/LOGO.png"), "loose logo");
    EXPECT_EQ(Contents((std::string("::") + (temp_ / "final.txt")).c_str()),
              "debug secret.txt user:private.txt images/onlya.png\n");
    TFile file;
    EXPECT_FALSE(file.Open(str("::new.txt"), kFileWrite));
    EXPECT_FALSE(fs::exists(temp_.Path() / "new.txt"));
    // A raw path is always a disk file, even when its name looks like a memory block or pack
    // member.
    WriteAll(temp_.Path() / "&1,4", "disk");
    WriteAll(temp_.Path() / "@0:0,4", "disk");
    EXPECT_EQ(Contents("::&1,4"), "disk");
    EXPECT_EQ(Contents("::@0:0,4"), "disk");
}

TEST_F(MountedTree, BufferIsOnlyTheExactName) {
    TFile file;
    EXPECT_TRUE(file.Open(str("buffer:"), kFileRead));
    EXPECT_FALSE(file.Open(str("Buffer:"), kFileRead));
    EXPECT_FALSE(file.Open(str("buffer:x"), kFileRead));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(MountedTree, ThreadsOpenTheirOwnHandlesWhileTablesChange) {
    static const char kBlock[] = "block";
    std::atomic<int> failures{0};
    auto reader = [&failures] {
        for (int i = 0; i < 200; ++i) {
            for (const char* path :
                 {"images/x.png", "Images/Logo.png", "user:a.xml", "theme.ogg"}) {
                std::string text;
                if (!ReadEngineFile(str(path), text) || text.empty()) ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(reader);
    for (int i = 0; i < 200; ++i) {
        const str name = str::Format("mem%d.bin", i % 7);
        AddMemoryFile(name, kBlock, sizeof kBlock - 1);
        EXPECT_FALSE(ResolvePath(str::Format("user:new%d.txt", i), false).IsEmpty());
        AddMemoryFile(name, nullptr, 0);
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// A length is an int: a file past 2 GiB read as a negative length (the record's reader then
// threw std::length_error), and a reader that sized its buffer from the length before checking
// it read a gigabyte. Files past the bound do not open; a whole read looks at the length first.
// The large files are sparse: none of their bytes is written.
TEST_F(MountedTree, LengthsPastTheirBoundAreRefusedBeforeAByteIsRead) {
    const auto sized = [&](const char* name, std::int64_t bytes) {
        const std::string path = temp_ / (std::string("user/") + name);
        std::ofstream(path, std::ios::binary) << "";
        fs::resize_file(path, std::uintmax_t(bytes));
    };
    sized("three.bin", std::int64_t(3) << 30);
    sized("edge.bin", kMaxFileBytes);
    sized("one.bin", std::int64_t(1) << 30);
    WriteAll(temp_.Path() / "user/small.txt", "twelve bytes");

    TFile file;
    EXPECT_FALSE(file.Open(str("user:three.bin"), kFileRead));
    EXPECT_FALSE(file.Open(str("user:three.bin"), kFileAppend));
    EXPECT_FALSE(file.Open(str("user:three.bin"), kFileUpdate));
    ASSERT_TRUE(file.Open(str("user:edge.bin"), kFileRead));
    EXPECT_EQ(file.Length(), kMaxFileBytes);
    file.Close();

    struct Case {
        const char* path;
        std::size_t most;
        TFileRead result;
        const char* bytes;
    };
    const Case cases[] = {
        {"user:small.txt", 12, TFileRead::kRead, "twelve bytes"},
        {"user:small.txt", 11, TFileRead::kTooLarge, ""},
        {"user:one.bin", std::size_t(4) << 20, TFileRead::kTooLarge, ""},
        {"user:three.bin", std::size_t(4) << 20, TFileRead::kTooLarge, ""},
        {"user:three.bin", std::size_t(4) << 30, TFileRead::kTooLarge, ""},
        {"user:none.txt", 12, TFileRead::kNoFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " up to " + std::to_string(c.most));
        std::string bytes = "left over";
        EXPECT_EQ(ReadFileUpTo(str(c.path), c.most, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(FileLayer, ExclusionListSizeLimit) {
    struct Case {
        std::size_t bytes;
        bool read;
    };
    const Case cases[] = {{99999, true}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ResetFileSystem();
        TTempDir temp;
        fs::create_directories(temp.Path() / "assets");
        std::string list = "limit.txt ";
        list.resize(c.bytes, ' ');
        WriteAll(temp.Path() / "final.txt", list);
        TWorkingFolder cwd(temp.Path());
        InitFileSystem();
        EXPECT_EQ(IsPathAllowed(str("limit.txt")), !c.read);
        ResetFileSystem();
    }
}

TEST(FileLayer, AssetsFolderCanBeSetAnywhere) {
    ResetFileSystem();
    TTempDir temp;
    WriteAll(temp.Path() / "Game Data/Images/Pic.PNG", "pic");
    ASSERT_TRUE(WritePackFile(str(FixturePath("packs/music").c_str()),
                              str((temp / "Game Data/m.ldp").c_str())));
    SetAssetsFolder(str((temp / "Game Data").c_str()));
    InitFileSystem();
    std::string text;
    EXPECT_TRUE(ReadEngineFile(str("images/pic.png"), text));
    EXPECT_EQ(text, "pic");
    EXPECT_TRUE(ReadEngineFile(str("theme.ogg"), text));
    EXPECT_EQ(text, "theme");
    EXPECT_TRUE(ReadEngineFile(str("::assets/images/pic.png"), text));
    ResetFileSystem();
}

TEST(FileLayer, EmptyHandles) {
    TFile file;
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Length(), 0);
    EXPECT_TRUE(file.IsEof());
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 0);
    EXPECT_EQ(file.Write(&c, 1), 0);
    EXPECT_EQ(file.GetBuffer(), nullptr);
    EXPECT_EQ(FileIsClosed(&file), 1);
    EXPECT_EQ(FileGetc(&file), -1);
    EXPECT_EQ(FileOpen("no/such/file.txt", kFileRead), nullptr);
    FileClose(nullptr);

    TDiskFileData disk;  // no stream
    EXPECT_EQ(disk.Tell(), 0);
    EXPECT_TRUE(disk.IsEof());
}

}  // namespace
}  // namespace VR50::test
