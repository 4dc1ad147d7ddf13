// The engine's writer on its own: where links lead, what it refuses to replace, and the files it
// writes in place or moves aside.
#include "core/files/FileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace VR50 {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "vr50writer.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "a" / "b");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int Entries(const fs::path& folder) const {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder)) n += entry.exists() ? 1 : 0;
        return n;
    }
    fs::path dir_;
};

// Relative and absolute links, chains of them and a missing end all lead to one file; a loop
// leads nowhere.
TEST_F(FileWriterTest, LinksLeadToTheFileTheyName) {
    fs::create_symlink("a/b/real.txt", dir_ / "relative");
    fs::create_symlink(dir_ / "relative", dir_ / "a" / "absolute");
    fs::create_symlink("../../relative", dir_ / "a" / "b" / "up");
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
    struct Case {
        fs::path path;
        fs::path leadsTo;  // empty: nowhere
    };
    const Case cases[] = {
        {dir_ / "plain.txt", dir_ / "plain.txt"},
        {dir_ / "relative", dir_ / "a/b/real.txt"},
        {dir_ / "a" / "absolute", dir_ / "a/b/real.txt"},
        {dir_ / "a" / "b" / "up", dir_ / "a/b/real.txt"},
        {dir_ / "loop1", fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        char target[kWriterPathBytes];
        const bool found = ResolveWriteTarget(c.path.c_str(), target, sizeof target);
        EXPECT_EQ(found, !c.leadsTo.empty());
        if (!found) {
            EXPECT_EQ(errno, ELOOP);
            continue;
        }
        EXPECT_EQ(fs::path(target).lexically_normal(), c.leadsTo.lexically_normal());
        int error = -1;
        ASSERT_TRUE(ReplaceFileBytes(c.path.c_str(), "new", 3, &error)) << std::strerror(error);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ReadAll(c.leadsTo), "new");
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "relative"));
    EXPECT_FALSE(ReplaceFileBytes((dir_ / "loop1").c_str(), "x", 1));
    EXPECT_EQ(Entries(dir_ / "a" / "b"), 2) << "a temporary was left (real.txt and up only)";
}

// What is there and is no regular file, or holds what may not be read, is never replaced; a
// replaced file keeps its mode; a replacement not committed leaves the old file and no temporary.
TEST_F(FileWriterTest, WhatCannotBeReadIsNeverReplacedAndAnUncommittedWriteLeavesNoTrace) {
    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    int error = 0;
    EXPECT_FALSE(ReplaceFileBytes(folder.c_str(), "x", 1, &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path file = dir_ / "kept.txt";
    std::ofstream(file) << "old";
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileBytes(file.c_str(), "new", 3));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    {
        TFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(file.c_str()));
        ASSERT_TRUE(replacement.Write("half", 4));
    }
    EXPECT_EQ(ReadAll(file), "new");
    EXPECT_EQ(Entries(dir_), 3) << "a temporary was left";

    TFileReplacement twice;
    ASSERT_TRUE(twice.Begin(file.c_str()));
    ASSERT_TRUE(twice.Commit());
    EXPECT_FALSE(twice.Commit()) << "a second commit has nothing to commit";
    EXPECT_EQ(ReadAll(file), "");
}

// A record written in place and a file moved aside both go where the link points; the link stays.
TEST_F(FileWriterTest, InPlaceWritesAndMovesAsideKeepTheLink) {
    const fs::path real = dir_ / "a" / "log.txt";
    const fs::path link = dir_ / "log.txt";
    fs::create_symlink(real, link);
    const int fd = OpenFileInPlace(link.c_str(), true, false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "line\n", 5), 5);
    ::close(fd);
    EXPECT_EQ(ReadAll(real), "line\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_LT(OpenFileInPlace((dir_ / "a").c_str(), true, false), 0) << "a folder is no record";

    char aside[kWriterPathBytes];
    std::ofstream(real.string() + ".damaged") << "earlier";
    ASSERT_TRUE(MoveFileAside(link.c_str(), ".damaged", nullptr, aside, sizeof aside));
    EXPECT_EQ(fs::path(aside), fs::path(real.string() + ".damaged2"));
    EXPECT_EQ(ReadAll(aside), "line\n");
    EXPECT_EQ(ReadAll(real.string() + ".damaged"), "earlier");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(real)) << "the link now names a missing file, made by the next write";
}

// A read opens a regular file only: a FIFO or a folder in a file's place (a saves archive unpacked
// by tar keeps FIFOs) fails at once, never waiting for a writer, and a link to a file reads it.
TEST_F(FileWriterTest, ReadsOpenRegularFilesOnlyAndNeverWait) {
    const fs::path fifo = dir_ / "hiscore.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(OpenFileToRead(fifo.c_str()), -1);  // a blocking open would never come back
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(OpenStreamToRead(fifo.c_str()), nullptr);
    EXPECT_EQ(OpenFileToRead((dir_ / "a").c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    std::ofstream(dir_ / "real.txt") << "kept";
    fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
    std::FILE* link = OpenStreamToRead((dir_ / "link.txt").c_str());
    ASSERT_NE(link, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, link), 4u);
    EXPECT_STREQ(text, "kept");
    std::fclose(link);
}

}  // namespace
}  // namespace VR50
