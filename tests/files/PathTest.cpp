// Text conversions, full paths, folder listings and the data folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FileTestUtil.h"
#include "core/files/Path.h"
#include "core/files/Settings.h"

namespace VR50::test {
namespace {

TEST(Path, Utf8ToWideAndBack) {
    struct Case {
        const char* utf8;
        std::u16string wide;
        const char* back;  // WideToUtf8 of the result
    };
    const Case cases[] = {
        {"", u"", ""},
        {"abc", u"abc", "abc"},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"x\x80y", u"x\uFFFDy", "x\xEF\xBF\xBDy"},                  // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"\xE2"
         "A",
         u"\uFFFD"
         "A",
         "\xEF\xBF\xBD"
         "A"},  // sequence cut short
        {"\xF0"
         "ABC",
         u"\uFFFD"
         "ABC",
         "\xEF\xBF\xBD"
         "ABC"},  // a lead byte that promises four bytes: still every byte converted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const TWideString wide = Utf8ToWide(str(c.utf8));
        ASSERT_NE(wide.Get(), nullptr);
        EXPECT_EQ(std::u16string(wide.Get()), c.wide);
        EXPECT_EQ(WideToUtf8(wide), str(c.back));
    }
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(WideToUtf8(lone), str("a\xEF\xBF\xBD"
                                    "b"));
    EXPECT_TRUE(WideToUtf8(nullptr).IsEmpty());
}

TEST(Path, GetFullPathFoldsDotsAndSeparators) {
    TTempDir temp;
    TWorkingFolder cwd(temp.Path());
    const std::string here = fs::current_path().string();
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a//b/./c", "/a/b/c"},
        {"/..", "/"},
        {"x/y", here + "/x/y"},
        {"x\\y\\..\\z", here + "/x/z"},
        {"dir/", here + "/dir/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(GetFullPath(c.in), str(c.out.c_str()));
        EXPECT_EQ(GetFullPath(str(c.in)), str(c.out.c_str()));
    }
    EXPECT_EQ(GetFullPath(u"/a/./b"), str("/a/b"));
}

TEST(Path, DirectoryScanListsFilesOrEverything) {
    TTempDir temp;
    WriteAll(temp.Path() / "b.txt", "b");
    WriteAll(temp.Path() / "a.txt", "a");
    fs::create_directories(temp.Path() / "zfolder");  // folders last: files-only must still end
    fs::create_directories(temp.Path() / "empty");
    // A pipe, and a link to it, are never listed: opening one for reading waits for a writer.
    ASSERT_EQ(::mkfifo((temp.Path() / "pipe.xml").c_str(), 0644), 0);
    fs::create_symlink("pipe.xml", temp.Path() / "pipelink.xml");

    auto list = [](const std::string& folder, bool withFolders, std::size_t most = SIZE_MAX) {
        std::string out;
        TDirectoryScan scan(str(folder.c_str()), most);
        str name;
        bool isFolder = false;
        while (scan.Next(name, withFolders ? &isFolder : nullptr)) {
            out += name.c_str();
            out += withFolders && isFolder ? "/ " : " ";
        }
        return out;
    };
    EXPECT_EQ(list(temp.Path().string(), false), "a.txt b.txt ");
    EXPECT_EQ(list(temp.Path().string() + "/", false), "a.txt b.txt ");
    EXPECT_EQ(list(temp.Path().string(), true), "a.txt b.txt empty/ zfolder/ ");
    EXPECT_EQ(list(temp / "empty", true), "");
    EXPECT_EQ(list(temp / "missing", true), "");
    EXPECT_EQ(list("", true), "");
    // A folder past the bound is not listed at all.
    EXPECT_EQ(list(temp.Path().string(), true, 4), "a.txt b.txt empty/ zfolder/ ");
    TDirectoryScan past(str(temp.Path().string().c_str()), 3);
    EXPECT_TRUE(past.IsPastBound());
    EXPECT_EQ(past.Count(), 0u);
    EXPECT_EQ(list(temp.Path().string(), true, 3), "");
}

// A listing comes in byte order of the names whatever order the file system keeps them in, so
// scans (and the packs and catalogues made from them) are the same on every machine.
TEST(Path, DirectoryScanListsInNameOrder) {
    TTempDir temp;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string((i * 17) % 40) + ".txt");
    for (const std::string& name : names) WriteAll(temp.Path() / name, "x");
    std::sort(names.begin(), names.end());
    std::vector<std::string> listed;
    TDirectoryScan scan(str(temp.Path().string().c_str()));
    str name;
    while (scan.Next(name, nullptr)) listed.emplace_back(name.c_str());
    EXPECT_EQ(listed, names);
}

TEST(Path, MatchPathCaseFindsWhatExists) {
    TTempDir temp;
    WriteAll(temp.Path() / "Data/Levels/One.XML", "1");
    const std::string root = temp.Path().string();
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {root + "/data/levels/one.xml", root + "/Data/Levels/One.XML"},
        {root + "/DATA\\LEVELS/one.xml", root + "/Data/Levels/One.XML"},
        {root + "/data/levels/new.xml",
         root + "/Data/Levels/new.xml"},  // a new file keeps its name
        {root + "/data/NewDir/x.xml", root + "/Data/NewDir/x.xml"},
        {root + "/Data/Levels/One.XML", root + "/Data/Levels/One.XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MatchPathCase(str(c.in.c_str())), str(c.out.c_str()));
    }
}

TEST(Path, DataFolders) {
    TTempDir temp;
    const std::string home = temp.Path().string();
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_DESKTOP_DIR", (home + "/desk").c_str(), 1);
    ::unsetenv("VR50_COMMON_DATA_HOME");
    char buffer[512];

    // Without a "publisher" setting the maker is "Ludara".
    ASSERT_EQ(GetAppDataFolder(false, "Bloom", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home + "/data/Ludara/Bloom/");
    EXPECT_TRUE(fs::is_directory(home + "/data/Ludara/Bloom"));
    ASSERT_EQ(GetAppDataFolder(true, "Bloom", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home + "/data/common/Ludara/Bloom/");

    SetSetting(str("publisher"), str(""));
    ASSERT_EQ(GetAppDataFolder(false, "Bloom", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home + "/data/Bloom/");
    SetSetting(str("publisher"), str("Acme"));
    ASSERT_EQ(GetAppDataFolder(false, "Bloom", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home + "/data/Acme/Bloom/");

    // Too small: the needed length comes back and nothing is created.
    const std::string full = home + "/data/Acme/Other/";
    EXPECT_EQ(GetAppDataFolder(false, "Other", buffer, static_cast<int>(full.size())),
              static_cast<int>(full.size()));
    EXPECT_FALSE(fs::exists(home + "/data/Acme/Other"));
    EXPECT_EQ(GetAppDataFolder(false, nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(GetAppDataFolder(false, "Bloom", nullptr, 10), -1);

    ASSERT_EQ(GetDesktopFolder(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home + "/desk/");
    EXPECT_EQ(GetDesktopFolder(buffer, 4), static_cast<int>(home.size()) + 6);
    EXPECT_EQ(GetDesktopFolder(nullptr, 4), -1);

    // The trailing separator fits a text of up to 258 bytes, as in a 260-unit path buffer.
    for (std::size_t length : {std::size_t(258), std::size_t(259)}) {
        SCOPED_TRACE(length);
        const std::string desk = home + "/" + std::string(length - home.size() - 1, 'd');
        ::setenv("XDG_DESKTOP_DIR", desk.c_str(), 1);
        ASSERT_EQ(GetDesktopFolder(buffer, sizeof buffer), 0);
        EXPECT_EQ(std::string(buffer), length == 258 ? desk + "/" : desk);
    }

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DESKTOP_DIR");
}

// Without XDG_DESKTOP_DIR in the environment (desktops do not set it) the desktop is the one the
// user's folders file names, in either of its forms, and ~/Desktop without one.
TEST(Path, TheDesktopIsTheOneTheUsersFoldersFileNames) {
    TTempDir temp;
    const std::string home = temp.Path().string();
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::unsetenv("XDG_DESKTOP_DIR");
    fs::create_directories(home + "/config");
    struct Case {
        std::string file;  // empty: no folders file
        std::string desktop;
    };
    const Case cases[] = {
        {"", home + "/Desktop/"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         home + "/Schreibtisch/"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"" + home + "/abs/desk\"\n",
         home + "/abs/desk/"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", home + "/Desktop/"},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", home + "/Desktop/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.empty() ? "no file" : c.file);
        fs::remove(home + "/config/user-dirs.dirs");
        if (!c.file.empty()) WriteAll(temp.Path() / "config/user-dirs.dirs", c.file);
        char buffer[512];
        ASSERT_EQ(GetDesktopFolder(buffer, sizeof buffer), 0);
        EXPECT_EQ(std::string(buffer), c.desktop);
    }
    ::setenv("XDG_DESKTOP_DIR", (home + "/env").c_str(), 1);
    char buffer[512];
    ASSERT_EQ(GetDesktopFolder(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home + "/env/") << "the environment overrides the file";
    ::unsetenv("XDG_DESKTOP_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace VR50::test
