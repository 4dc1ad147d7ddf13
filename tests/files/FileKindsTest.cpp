// Behaviour shared by the four kinds of file data (disk, "buffer:", memory
// block, pack member) and what sets each apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FileTestUtil.h"
#include "core/files/File.h"
#include "core/files/MemoryFile.h"
#include "core/files/Pack.h"
#include "core/files/PackWriter.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILE_KINDS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FILE_KINDS_TEST_ASAN 1
#endif

namespace VR50::test {
namespace {

enum class TKind { kDisk, kBuffer, kMemory, kPack };

const char* KindName(TKind kind) {
    switch (kind) {
        case TKind::kDisk:
            return "disk";
        case TKind::kBuffer:
            return "buffer";
        case TKind::kMemory:
            return "memory";
        case TKind::kPack:
            return "pack";
    }
    return "?";
}

constexpr TKind kAllKinds[] = {TKind::kDisk, TKind::kBuffer, TKind::kMemory, TKind::kPack};

// Opens a file of the given kind over the bytes, positioned at 0.
class TKindFiles {
public:
    TKindFiles() { ResetFileSystem(); }
    ~TKindFiles() { ResetFileSystem(); }
    TKindFiles(const TKindFiles&) = delete;
    TKindFiles& operator=(const TKindFiles&) = delete;

    std::unique_ptr<TFile> Open(TKind kind, const std::string& bytes) {
        auto file = std::make_unique<TFile>();
        const std::string name = "member" + std::to_string(++serial_) + ".bin";
        switch (kind) {
            case TKind::kDisk:
                WriteAll(temp_.Path() / name, bytes);
                if (!file->Open(str(("::" + (temp_ / name)).c_str()), kFileRead)) return nullptr;
                break;
            case TKind::kBuffer:
                if (!file->Open(str("buffer:"), kFileRead)) return nullptr;
                file->Write(bytes.data(), static_cast<int>(bytes.size()));
                file->Seek(0, kSeekStart);
                break;
            case TKind::kMemory:
                blocks_.push_back(std::make_unique<std::string>(bytes));
                AddMemoryFile(str(name.c_str()), blocks_.back()->data(),
                              static_cast<std::uint32_t>(bytes.size()));
                if (!file->Open(str(name.c_str()), kFileRead)) return nullptr;
                break;
            case TKind::kPack: {
                std::vector<std::uint8_t> image;
                if (!BuildPackImage(
                        {{str("pad.bin"), Bytes("xx")}, {str(name.c_str()), Bytes(bytes)}},
                        image)) {
                    return nullptr;
                }
                const std::string assets = temp_ / ("assets" + std::to_string(serial_));
                fs::create_directories(assets);
                if (!WriteFileAtomically(str((assets + "/p.ldp").c_str()), image)) return nullptr;
                SetAssetsFolder(str(assets.c_str()));
                ScanFolder(str(assets.c_str()), str(""));
                if (!file->Open(str(name.c_str()), kFileRead)) return nullptr;
                break;
            }
        }
        return file;
    }

private:
    TTempDir temp_;
    int serial_ = 0;
    std::vector<std::unique_ptr<std::string>> blocks_;
};

struct TLine {
    std::string text;
    bool atEnd;  // FileGets answers null
};

std::vector<TLine> ReadLines(TFile* file, int size) {
    std::vector<TLine> lines;
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
    for (int guard = 0; guard < 20; ++guard) {
        char* end = FileGets(file, buffer.data(), size);
        const std::string text(buffer.data());
        if (end != nullptr) {
            EXPECT_EQ(end, buffer.data() + text.size());  // the terminating zero, not the start
        }
        lines.push_back({text, end == nullptr});
        if (end == nullptr) break;
    }
    return lines;
}

TEST(FileKinds, FileGetsLineCases) {
    struct Case {
        const char* name;
        std::string bytes;
        int size;
        std::vector<TLine> lines;
        // A memory block reports its end as soon as the last byte is read;
        // the other kinds only after a read has run into it.
        std::vector<TLine> memoryLines;
    };
    const Case cases[] = {
        {"crlf", "a\r\nb", 16, {{"a\n", false}, {"b", true}}, {}},
        {"lone cr stays", "a\rb\n", 16, {{"a\rb\n", false}, {"", true}}, {{"a\rb\n", true}}},
        {"cr at end", "x\r", 16, {{"x\r", true}}, {}},
        {"size cuts",
         "abcdef\n",
         4,
         {{"abc", false}, {"def", false}, {"\n", false}, {"", true}},
         {{"abc", false}, {"def", false}, {"\n", true}}},
        {"empty lines",
         "\n\n",
         16,
         {{"\n", false}, {"\n", false}, {"", true}},
         {{"\n", false}, {"\n", true}}},
    };
    TKindFiles files;
    for (TKind kind : kAllKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
            auto file = files.Open(kind, c.bytes);
            ASSERT_NE(file, nullptr);
            const auto& expected =
                kind == TKind::kMemory && !c.memoryLines.empty() ? c.memoryLines : c.lines;
            const auto lines = ReadLines(file.get(), c.size);
            ASSERT_EQ(lines.size(), expected.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].text, expected[i].text) << "line " << i;
                EXPECT_EQ(lines[i].atEnd, expected[i].atEnd) << "line " << i;
            }
        }
    }
}

TEST(FileKinds, SeekOrigins) {
    struct Step {
        int offset;
        int origin;
        int disk;    // position afterwards on a disk file
        int memory;  // on the memory-backed kinds
    };
    const Step steps[] = {
        {3, kSeekStart, 3, 3},
        {2, kSeekCurrent, 5, 5},
        {-1, kSeekEnd, 9, 9},
        {4, 7, 4, 9},              // unknown origin: from the start on disk, no change in memory
        {20, kSeekStart, 20, 10},  // past the end: memory kinds clamp to the length
        {0, kSeekStart, 0, 0},
    };
    TKindFiles files;
    for (TKind kind : kAllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto file = files.Open(kind, "0123456789");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Length(), 10);
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << s.offset << " from " << s.origin);
            file->Seek(s.offset, s.origin);
            EXPECT_EQ(file->Tell(), kind == TKind::kDisk ? s.disk : s.memory);
        }
        // Reading and stepping back over the last byte.
        EXPECT_EQ(FileGetc(file.get()), '0');
        EXPECT_EQ(FileGetc(file.get()), '1');
        FileUngetc(file.get());
        EXPECT_EQ(FileGetc(file.get()), '1');
        if (kind != TKind::kDisk) {
            // Stepping back from 0 wraps, and the clamp lands on the length.
            file->Seek(0, kSeekStart);
            file->UngetLastChar();
            EXPECT_EQ(file->Tell(), 10);
        }
    }
}

TEST(FileKinds, EndOfFileAndGetc) {
    TKindFiles files;
    for (TKind kind : kAllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto file = files.Open(kind, "ab");
        ASSERT_NE(file, nullptr);
        char buffer[8];
        EXPECT_EQ(file->Read(buffer, 2), 2);
        // A read ending exactly at the end leaves the flag clear except on a memory block.
        EXPECT_EQ(file->IsEof(), kind == TKind::kMemory);
        EXPECT_EQ(file->Read(buffer, 1), 0);
        EXPECT_TRUE(file->IsEof());
        EXPECT_EQ(FileEof(file.get()), 1);
        EXPECT_EQ(FileGetc(file.get()), -1);
    }
}

TEST(FileKinds, OnlyDiskAndBufferFilesWrite) {
    TKindFiles files;
    for (TKind kind : {TKind::kMemory, TKind::kPack}) {
        SCOPED_TRACE(KindName(kind));
        auto file = files.Open(kind, "abc");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Write("xyz", 3), 0);
        char buffer[4] = {};
        EXPECT_EQ(file->Read(buffer, 3), 3);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(file->GetBuffer(), nullptr);
    }
}

TEST(MemoryFile, RegisteredBlocksOpenByNameInAnyCase) {
    ResetFileSystem();
    static const char kFirst[] = "first block";
    static const char kSecond[] = "second";
    AddMemoryFile(str("Cursor.PNG"), kFirst, sizeof kFirst - 1);
    std::string text;
    EXPECT_TRUE(ReadEngineFile(str("cursor.png"), text));
    EXPECT_EQ(text, kFirst);
    EXPECT_TRUE(ReadEngineFile(str("CURSOR.png"), text));
    EXPECT_EQ(text, kFirst);

    for (int mode : {kFileWrite, kFileAppend, kFileUpdate}) {
        SCOPED_TRACE(mode);
        TFile file;
        EXPECT_FALSE(file.Open(str("cursor.png"), mode));
        EXPECT_FALSE(file.IsOpen());
    }

    AddMemoryFile(str("CURSOR.png"), kSecond, sizeof kSecond - 1);
    EXPECT_TRUE(ReadEngineFile(str("cursor.png"), text));
    EXPECT_EQ(text, kSecond);

    AddMemoryFile(str("cursor.PNG"), nullptr, 0);
    EXPECT_FALSE(FileExists("cursor.png"));
    ResetFileSystem();
}

TEST(MemoryFile, PathsCarryNoAddressAndCannotBeForged) {
    ResetFileSystem();
    static const char kBlock[] = "0123456789";
    AddMemoryFile(str("block.bin"), kBlock, 10);
    const str value = ResolvePath(str("block.bin"), true);
    ASSERT_EQ(value.c_str()[0], '&');
    const std::string address = std::to_string(reinterpret_cast<std::uintptr_t>(kBlock));
    EXPECT_EQ(std::string(value.c_str()).find(address), std::string::npos);

    TMemoryFile file;
    EXPECT_FALSE(file.Open(str("&987654321,10"), kFileRead));  // no such block
    EXPECT_FALSE(file.Open(str("&0,10"), kFileRead));
    std::string forged(value.c_str());
    forged = forged.substr(0, forged.find(',')) + ",1000000";
    ASSERT_TRUE(file.Open(str(forged.c_str()), kFileRead));
    EXPECT_EQ(file.Length(), 10);  // never more than was registered
    const std::string noComma(value.c_str(), std::string(value.c_str()).find(','));
    EXPECT_FALSE(file.Open(str(noComma.c_str()), kFileRead));

    ClearPathTable();  // forgets the blocks too
    EXPECT_FALSE(file.Open(value, kFileRead));
}

// A file whose bytes are made at its first open: made once, not before, and read like any
// memory file; a maker that makes nothing leaves a name that does not open.
int g_makes = 0;
TMadeBytes MakeGreeting() {
    ++g_makes;
    static const std::string bytes = "made on open";
    return TMadeBytes{bytes.data(), std::uint32_t(bytes.size())};
}
TMadeBytes MakeNothing() {
    ++g_makes;
    return TMadeBytes{};
}

TEST(MemoryFile, MadeBytesAreMadeOnceAtTheFirstOpen) {
    ResetFileSystem();
    g_makes = 0;
    AddMemoryFileMadeOnOpen(str("Made.txt"), &MakeGreeting);
    EXPECT_TRUE(FileExists("made.txt"));
    EXPECT_EQ(g_makes, 0);  // registered, not made
    std::string text;
    EXPECT_TRUE(ReadEngineFile(str("MADE.txt"), text));
    EXPECT_EQ(text, "made on open");
    EXPECT_TRUE(ReadEngineFile(str("made.txt"), text));
    EXPECT_EQ(text, "made on open");
    EXPECT_EQ(g_makes, 1);
    TFile file;
    ASSERT_TRUE(file.Open(str("made.txt"), kFileRead));
    EXPECT_EQ(file.Length(), 12);  // the made size, not the size the path states
    file.Close();
    EXPECT_FALSE(file.Open(str("made.txt"), kFileWrite));

    AddMemoryFileMadeOnOpen(str("nothing.bin"), &MakeNothing);
    EXPECT_FALSE(file.Open(str("nothing.bin"), kFileRead));
    EXPECT_FALSE(file.Open(str("nothing.bin"), kFileRead));
    EXPECT_EQ(g_makes, 2);  // asked once

    AddMemoryFile(str("made.txt"), nullptr, 0);  // removed as any memory file
    EXPECT_FALSE(FileExists("made.txt"));
    ResetFileSystem();
}

TEST(StringFile, GrowthReadAndEndFlag) {
    TStringFileData data;
    EXPECT_TRUE(data.IsEof());  // a new object
    ASSERT_TRUE(data.Open(str(""), kFileRead));
    EXPECT_FALSE(data.IsEof());
    EXPECT_EQ(data.GetBuffer(), nullptr);

    EXPECT_EQ(data.Write("abc", 3), 3);
    EXPECT_EQ(data.GetCapacity(), 6u);
    EXPECT_EQ(data.Write("0123456789", 10), 10);
    EXPECT_EQ(data.Length(), 13);
    EXPECT_EQ(data.GetCapacity(), 32u);  // 2 * 6 is too small for 13: 12 + 2 * 10
    EXPECT_EQ(std::string(data.GetBuffer(), 13), "abc0123456789");

    data.Seek(0, kSeekStart);
    char buffer[20];
    EXPECT_EQ(data.Read(buffer, 20), 13);
    EXPECT_TRUE(data.IsEof());

    data.Seek(50, kSeekStart);  // cut to the length: the flag stays as it was
    EXPECT_EQ(data.Tell(), 13);
    EXPECT_TRUE(data.IsEof());
    data.Seek(5, kSeekStart);  // within: cleared
    EXPECT_FALSE(data.IsEof());

    // Overwriting in the middle keeps the length.
    EXPECT_EQ(data.Write("XY", 2), 2);
    EXPECT_EQ(std::string(data.GetBuffer(), 13), "abc01XY456789");

    data.Close();
    EXPECT_EQ(data.GetBuffer(), nullptr);
    EXPECT_EQ(data.Length(), 0);
    EXPECT_TRUE(data.IsEof());
}

TEST(StringFile, BufferPathWritesInEveryModeAndVanishesOnClose) {
    for (int mode : {kFileRead, kFileWrite, kFileAppend, kFileUpdate}) {
        SCOPED_TRACE(mode);
        TFile* file = FileOpen("buffer:", mode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->WriteString(str("<xml/>")), 6);
        EXPECT_EQ(file->Length(), 6);
        EXPECT_EQ(std::string(file->GetBuffer(), 6), "<xml/>");
        FileClose(file);
    }
    // Each open is a fresh, empty file.
    TFile file;
    ASSERT_TRUE(file.Open(str("buffer:"), kFileRead));
    EXPECT_EQ(file.Length(), 0);
}

TEST(StringFile, WritesEndingPast4GiBAreRefused) {
    // The positions are 32-bit: a write ending past 4 GiB has no capacity, however much there is.
    struct Case {
        std::uint32_t capacity, position;
        int count;
        std::uint64_t need;
    };
    const Case cases[] = {
        {0, 0, 3, 6},                                           // twice the write
        {6, 3, 10, 32},                                         // twice the old is too small
        {32, 13, 2, 32},                                        // fits
        {0xF0000000u, 0xF0000000u, 0x0FFFFFFF, 0xFFFFFFFFull},  // ends at the last byte
        {0x80000000u, 0x80000000u, 0x7FFFFFFF, 0xFFFFFFFFull},
        {0xF0000000u, 0xF0000000u, 0x10000000, 0},  // one byte past
        {0x80000001u, 0x80000001u, 0x7FFFFFFF, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " + " + std::to_string(c.count));
        EXPECT_EQ(TStringFileData::CapacityFor(c.capacity, c.position, c.count), c.need);
    }
}

#ifndef FILE_KINDS_TEST_ASAN
// In a process held to its address space and 256 MiB more, so the 2 GiB a write of 1 GiB asks
// for cannot be had: exits with 0 when the write is refused and the file is as it was.
[[noreturn]] void WriteWithTheAddressSpaceHeld() {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const rlimit held{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &held) != 0) std::_Exit(2);
    TStringFileData data;
    if (!data.Open(str(""), kFileWrite) || data.Write("abc", 3) != 3) std::_Exit(3);
    static const char source[8] = {};  // never read: the write is refused first
    const int written = data.Write(source, 1 << 30);
    const bool kept = written == 0 && data.Length() == 3 && data.Tell() == 3 &&
                      std::memcmp(data.GetBuffer(), "abc", 3) == 0 && data.Write("d", 1) == 1;
    std::_Exit(kept ? 0 : 1);
}
#endif

TEST(StringFile, AFailedAllocationLeavesTheFileAsItWas) {
#ifdef FILE_KINDS_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator stops the process instead of answering null";
#else
    EXPECT_EXIT(WriteWithTheAddressSpaceHeld(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(MappedFile, OnlyRegularFilesOfOneByteTo2GiBAreMapped) {
    TTempDir temp;
    struct Case {
        const char* name;
        long long size;  // -1: a folder
        bool maps;
    };
    const Case cases[] = {
        {"empty", 0, false},
        {"folder", -1, false},
        {"one byte", 1, true},
        {"2 GiB less a byte", 0x7FFFFFFFLL, true},  // sparse: nothing is written
        {"2 GiB", 0x80000000LL, false},
        {"5 GiB", 5LL << 30, false},  // past 32 bits too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / c.name;
        if (c.size < 0) {
            ASSERT_TRUE(fs::create_directory(path));
        } else {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const bool made = c.size == 0 || (c.size == 1 ? ::write(fd, "x", 1) == 1
                                                          : ::ftruncate(fd, off_t(c.size)) == 0);
            ::close(fd);
            ASSERT_TRUE(made);
        }
        TFileMapData map;
        EXPECT_EQ(map.Open(str(("::" + path).c_str())), c.maps);
        if (c.maps) {
            ASSERT_NE(map.GetView(), nullptr);
            EXPECT_EQ(map.GetSize(), std::uint32_t(c.size));
        } else {
            EXPECT_EQ(map.GetView(), nullptr);
            EXPECT_EQ(map.GetSize(), 0u);
        }
    }
}

}  // namespace
}  // namespace VR50::test
