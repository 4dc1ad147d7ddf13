// Packs: the writer's layout, remounting, and refusal of malformed packs
// without reading outside the mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileTestUtil.h"
#include "core/base/Log.h"
#include "core/files/Pack.h"
#include "core/files/PackWriter.h"

namespace VR50::test {
namespace {

// Builds pack images, some through the writer and broken ones byte by byte, and checks what
// mounting and reading make of them. PutInt32 and PutEntry lay out an index whose numbers need not
// be true. The MalformedPack fixture writes the bytes to a temporary folder, mounts them into a
// separate path table and reads back the log. The values in that table are what TFlatFileMap
// opens, so a test can follow a member from index to bytes or forge such a value. A mounted pack
// stays counted after its table is gone, so pack counts are compared before and after.
void PutInt32(std::string& out, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// The name's size goes into one byte, so a name may have at most 255 bytes. The offset counts from
// the start of the pack, and neither it nor the length is checked here, so a test can write
// entries that lie. "g.txt" takes 1 + 5 + 8 = 14 bytes.
void PutEntry(std::string& out, const std::string& name, std::int32_t offset, std::int32_t length) {
    out += static_cast<char>(name.size());
    out += name;
    PutInt32(out, offset);
    PutInt32(out, length);
}

TEST(PackWriter, LayoutAndMemberNames) {
    std::vector<TPackMember> members;
    ASSERT_TRUE(CollectPackMembers(str(FixturePath("packs/b/").c_str()), members));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, str("Images/X.PNG"));
    EXPECT_EQ(members[1].name, str("Sounds/Beep.ogg"));

    std::vector<std::uint8_t> image;
    ASSERT_TRUE(BuildPackImage(members, image));
    std::string expected = "LDPK";
    PutInt32(expected, 2);
    // Magic and count take 8 bytes and the two entries 21 and 24, so the data starts at 53. The
    // second member follows the first without a gap, at 59.
    const int index = 8 + (1 + 12 + 8) + (1 + 15 + 8);
    PutEntry(expected, "Images/X.PNG", index, 6);
    PutEntry(expected, "Sounds/Beep.ogg", index + 6, 5);
    expected += "from bogg b";
    EXPECT_EQ(std::string(image.begin(), image.end()), expected);

    // A size of 256 does not fit the index's one-byte name length.
    EXPECT_FALSE(BuildPackImage({{str(std::string(256, 'n').c_str()), {}}}, image));
    EXPECT_FALSE(BuildPackImage({{str(""), {}}}, image));
    EXPECT_FALSE(CollectPackMembers(str(FixturePath("packs/missing").c_str()), members));
}

class MalformedPack : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileSystem();
        OpenLogFile(temp_.Path().c_str());
    }
    void TearDown() override { OpenLogFile(nullptr); }

    // Mounts the bytes as a pack into a table of its own.
    TPathTable Mount(const std::string& bytes, const char* name = "bad.ldp") {
        WriteAll(temp_.Path() / name, bytes);
        TPathTable table;
        // The "::" prefix names the disk file directly, so the pack needs no entry in the global
        // path table.
        FlatPackOpen(str(("::" + (temp_ / name)).c_str()), table);
        return table;
    }

    std::string Log() const { return ReadAll(temp_.Path() / "logfile.txt"); }

    TTempDir temp_;
};

TEST_F(MalformedPack, CountTooLargeIsRefused) {
    std::string pack = "LDPK";
    // The pack is only 24 bytes long, far too short for a million entries. The sound first entry
    // must not be mounted either.
    PutInt32(pack, 1000000);
    PutEntry(pack, "a.txt", 8 + 14, 2);
    pack += "hi";
    const int before = GetPackCount();
    EXPECT_TRUE(Mount(pack).empty());
    EXPECT_EQ(GetPackCount(), before);
    EXPECT_NE(Log().find("entry count 1000000"), std::string::npos);
}

TEST_F(MalformedPack, NameRunningPastTheEndIsRefused) {
    std::string pack = "LDPK";
    PutInt32(pack, 2);
    // Entry 0 parses, yet the table must stay empty: a broken index refuses the whole pack, not
    // just its tail.
    PutEntry(pack, "a.txt", 0, 4);
    pack += static_cast<char>(200);  // a name of 200 bytes, but only 20 follow
    pack += std::string(20, 'n');
    EXPECT_TRUE(Mount(pack).empty());
    EXPECT_NE(Log().find("index ends inside entry 1"), std::string::npos);
}

TEST_F(MalformedPack, MembersOutsideTheFileAreDropped) {
    std::string pack = "LDPK";
    PutInt32(pack, 4);
    // The data starts at 8 + 4 * 14 = 64 and the pack ends at 68, so only the first entry fits. In
    // the last one, offset plus length is 0xFFFFFFE0, which is -32 as a signed 32-bit sum and
    // would pass a plain "end <= size" test.
    const int data = 8 + 4 * (1 + 5 + 8);
    PutEntry(pack, "g.txt", data, 4);                 // good
    PutEntry(pack, "l.txt", data + 2, 1000);          // runs past the end
    PutEntry(pack, "n.txt", -5, 2);                   // negative offset
    PutEntry(pack, "m.txt", 0x7FFFFFF0, 0x7FFFFFF0);  // would overflow 32 bits
    pack += "good";
    const TPathTable table = Mount(pack);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->first, str("g.txt"));
    // The first is told by its name, the others by their number: an index may hold 65,536.
    const std::string log = Log();
    EXPECT_NE(log.find("member l.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("3 entries dropped in all"), std::string::npos) << log;

    TFlatFileMap member;
    ASSERT_TRUE(member.Open(table.begin()->second, kFileRead));
    char buffer[8] = {};
    EXPECT_EQ(member.Read(buffer, 8), 4);
    EXPECT_STREQ(buffer, "good");
}

TEST_F(MalformedPack, ForgedMemberPathsNeverLeaveTheMapping) {
    std::string pack = "LDPK";
    PutInt32(pack, 1);
    PutEntry(pack, "g.txt", 8 + 14, 4);
    pack += "good";
    const TPathTable table = Mount(pack);
    ASSERT_EQ(table.size(), 1u);
    const std::string value(table.begin()->second.c_str());
    // A table value reads number, ":", offset, ",", length. Cutting at the colon keeps the number
    // of the mounted pack, so the forged paths below reach a real mapping.
    const std::string number = value.substr(0, value.find(':'));

    TFlatFileMap member;
    const std::string forged[] = {
        number + ":0,100000",  // longer than the pack
        number + ":-8,4",      // before its start
        number + ":24,3",      // ends past its end
        "@99999:0,1",          // no such pack
        number + ",4",         // no ":"
        number + ":0",         // no ","
    };
    for (const std::string& path : forged) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(member.Open(str(path.c_str()), kFileRead));
        EXPECT_TRUE(member.IsEof());
    }
    // 22 + 4 = 26 is exactly the pack's size, so a member may touch the end. It also shows that
    // the number itself was valid in the refusals above.
    EXPECT_TRUE(member.Open(str((number + ":22,4").c_str()), kFileRead));
}

TEST_F(MalformedPack, WrongMagicAndEmptyIndex) {
    EXPECT_TRUE(Mount("LDPX\x01\x00\x00\x00", "magic.ldp").empty());
    EXPECT_TRUE(Mount("LDP", "short.ldp").empty());

    // No members, but mounted and mapped all the same.
    const int before = GetPackCount();
    std::string none = "LDPK";
    PutInt32(none, 0);
    EXPECT_TRUE(Mount(none, "none.ldp").empty());
    std::string negative = "LDPK";
    // A negative count is taken as no members rather than as an error, so this pack is counted
    // too. The two file names differ because remounting one path would not raise the count.
    PutInt32(negative, -3);
    EXPECT_TRUE(Mount(negative, "negative.ldp").empty());
    EXPECT_EQ(GetPackCount(), before + 2);
}

TEST_F(MalformedPack, PackChangedWhileMountedGivesReadErrorsNotAFault) {
    // The body spans several 4096-byte pages, so shortening the file leaves mapped pages with
    // nothing behind them, where a plain memory read would fault.
    const std::string body(3 * 4096 + 100, 'm');
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(BuildPackImage({{str("big.bin"), Bytes(body.c_str())}}, image));
    const std::string original(image.begin(), image.end());
    struct Case {
        const char* name;
        std::string replacement;  // written over the pack in place after the member opened
    };
    const Case cases[] = {
        {"cut short", original.substr(0, 16)},
        {"emptied", std::string()},
        {"rewritten at the same size", std::string(original.size(), 'x')},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case makes it a first mount, not a remount of the pack changed
        // before.
        const std::string name = "changing" + std::to_string(index++) + ".ldp";
        const TPathTable table = Mount(original, name.c_str());
        ASSERT_EQ(table.count(str("big.bin")), 1u);
        TFlatFileMap member;
        ASSERT_TRUE(member.Open(table.at(str("big.bin")), kFileRead));
        char head[8] = {};
        ASSERT_EQ(member.Read(head, 8), 8);
        EXPECT_EQ(std::string(head, 8), "mmmmmmmm");

        WriteAll(temp_.Path() / name, c.replacement);
        std::string rest(body.size(), '\0');
        // The read must give nothing at all, not the part that is still there. In the last case
        // the size is unchanged, so comparing sizes alone would not notice the change.
        EXPECT_EQ(member.Read(rest.data(), static_cast<int>(rest.size())), 0);
        EXPECT_TRUE(member.IsEof());
        EXPECT_NE(Log().find("error reading " + std::string(table.at(str("big.bin")).c_str()) +
                             " from flat file"),
                  std::string::npos);
    }
}

TEST_F(MalformedPack, RemountingAPathKeepsItsNumber) {
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(BuildPackImage({{str("Song.OGG"), Bytes("v1")}}, image));
    const TPathTable first = Mount(std::string(image.begin(), image.end()), "again.ldp");
    const int count = GetPackCount();
    ASSERT_TRUE(BuildPackImage({{str("song.ogg"), Bytes("v2!")}}, image));
    const TPathTable second = Mount(std::string(image.begin(), image.end()), "again.ldp");
    EXPECT_EQ(GetPackCount(), count);
    ASSERT_EQ(first.count(str("song.ogg")), 1u);
    const std::string a(first.at(str("song.ogg")).c_str());
    const std::string b(second.at(str("song.ogg")).c_str());
    // Only the numbers are compared, as the rest differs: the data starts at 25 both times, but
    // the length grows from 2 to 3.
    EXPECT_EQ(a.substr(0, a.find(':')), b.substr(0, b.find(':')));

    TFlatFileMap member;
    ASSERT_TRUE(member.Open(second.at(str("song.ogg")), kFileRead));
    char buffer[4] = {};
    EXPECT_EQ(member.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "v2!");
}

}  // namespace
}  // namespace VR50::test
