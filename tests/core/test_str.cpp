/*
 * Checks the copy-on-write UTF-8 text type: editing, searching, comparing, converting, growth up
 * to a size limit, and use from several threads. Copies share one record that holds a reference
 * count, a capacity and cached byte and code-point counts, so many tests look at the record as
 * well as at the text. Tables of cases pin the edge cases first. Later tests run random
 * operations, from fixed seeds so that a failure repeats, against a simple model over vectors of
 * code points. After edits the cached counts are compared with a fresh count, since updating them
 * step by step is where they could drift from the bytes.
 */
#include "core/base/Thread.h"
#include "core/base/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using VR50::str;
using VR50::TStringData;

namespace {

// "aé€😀": 1 + 2 + 3 + 4 bytes.
const char kMixed[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

// Checks that the cached counts agree with the bytes, recounted from scratch.
void ExpectCountsMatchBytes(const str& s) {
    // Building from the C text makes a separate record, so its counts come from the bytes up to
    // the NUL and owe nothing to the cache in s.
    const str fresh(s.c_str());
    EXPECT_EQ(s.ByteLength(), fresh.ByteLength()) << s.c_str();
    EXPECT_EQ(s.Length(), fresh.Length()) << s.c_str();
}

}  // namespace

TEST(Str, EmptyTextHasTwoForms) {
    const str none;
    const str emptyRecord("");
    const str fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetData(), nullptr);  // the default text allocates nothing
    ASSERT_NE(emptyRecord.GetData(), nullptr);
    // Asserted rather than expected, because the next line reads through this pointer.
    ASSERT_NE(fromNull.GetData(), nullptr);
    // A null pointer yields a real record with room to grow, unlike the default text, which has no
    // record.
    EXPECT_GE(fromNull.GetData()->capacity, 16u);
    // The three forms must behave alike through the public calls, and c_str must give a valid
    // empty string even where there is no record.
    for (const str* s : {&none, &emptyRecord, &fromNull}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_FALSE(s->IsNotEmpty());
        ASSERT_NE(s->c_str(), nullptr);
        EXPECT_STREQ(s->c_str(), "");
        EXPECT_EQ(s->Length(), 0);
        EXPECT_EQ(s->ByteLength(), 0);
        EXPECT_EQ(s->CharAt(0), 0u);
        EXPECT_EQ(s->Find("a"), -1);
    }
    EXPECT_TRUE(none == emptyRecord);
    // Both orders are compared, because either side may be the one without a record.
    EXPECT_EQ(none.Compare(emptyRecord), 0);
    EXPECT_EQ(emptyRecord.Compare(none), 0);
    EXPECT_FALSE(none < emptyRecord);
    EXPECT_FALSE(emptyRecord < none);
}

TEST(Str, CopySharesRecordUntilChanged) {
    const str original("hello");
    str copy = original;
    EXPECT_EQ(copy.GetData(), original.GetData());
    EXPECT_EQ(original.GetData()->references.load(), 2);

    // The append has to move copy to a record of its own before writing. It then gives up its
    // share of the old one, whose count falls back to 1.
    copy += "!";
    EXPECT_NE(copy.GetData(), original.GetData());
    EXPECT_STREQ(original.c_str(), "hello");
    EXPECT_STREQ(copy.c_str(), "hello!");
    EXPECT_EQ(original.GetData()->references.load(), 1);
}

TEST(Str, EveryEditLeavesOtherCopiesUnchanged) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // one edit per row.
        void (*edit)(str&);
        const char* expected;
    };
    const Case cases[] = {
        {"append text", [](str& s) { s += str("X"); }, "Hello WorldX"},
        {"append code point", [](str& s) { s += 0x20ACu; }, "Hello World\xE2\x82\xAC"},
        {"append bytes", [](str& s) { s.Append("XYZ", 2); }, "Hello WorldXY"},
        {"insert", [](str& s) { s.Insert(5, str(",")); }, "Hello, World"},
        {"erase", [](str& s) { s.Erase(5, 6); }, "Hello"},
        {"replace", [](str& s) { s.Replace("o", "0", str::kAll); }, "Hell0 W0rld"},
        {"to lower", [](str& s) { s.ToLower(); }, "hello world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const str original("Hello World");
        // The two texts share a record at this point, so an edit that writes before it stops
        // sharing would also change original.
        str copy = original;
        c.edit(copy);
        EXPECT_STREQ(copy.c_str(), c.expected);
        EXPECT_STREQ(original.c_str(), "Hello World");
        EXPECT_NE(copy.GetData(), original.GetData());
        ExpectCountsMatchBytes(copy);
        // The original's counts are checked too: an edit could leave the shared bytes alone and
        // still adjust the shared counts.
        ExpectCountsMatchBytes(original);
    }
}

TEST(Str, SelfAssignmentAndSelfAppend) {
    str s("ab");
    const TStringData* before = s.GetData();
    str& alias = s;  // through a reference, as self-assignment happens in real code
    // This text holds the sole reference. Releasing the old record before taking the new one would
    // free the bytes that are about to be kept.
    s = alias;
    EXPECT_EQ(s.GetData(), before);
    EXPECT_EQ(s.GetData()->references.load(), 1);
    // The source is the record being grown, so its length has to be taken before the append and
    // its bytes found again if the block moves.
    s += s;
    EXPECT_STREQ(s.c_str(), "abab");
    // The text goes into itself after its first character: a + abab + bab. Opening the gap moves
    // part of the source, which the insert has to allow for.
    s.Insert(1, s);
    EXPECT_STREQ(s.c_str(), "aababbab");
    // The search text is the very text being edited. It matches as a whole, so one replacement
    // leaves just the new text.
    s.Replace(s, "x");
    EXPECT_STREQ(s.c_str(), "x");
}

TEST(Str, GrowthFromOwnBytesTakesHalfAgainItsCapacity) {
    str s("abcdefghijklmno");  // 15 bytes, capacity 16
    ASSERT_EQ(s.GetData()->capacity, 16u);
    // 15 + 4 bytes and the NUL need 20, but half again of 16 is 24, and the larger of the two is
    // taken. The pointer passed in goes stale if the block moves.
    s.Append(s.c_str(), 4);  // the source lies in the block that has to grow
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnoabcd");
    EXPECT_EQ(s.GetData()->capacity, 24u);  // 16 and half again; 20 would do
    // Appending a code point reserves five bytes, four for the longest encoding and one for the
    // NUL: 19 + 5 = 24 just fits.
    s += 'x';                               // fits: no growth
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnoabcdx");
    EXPECT_EQ(s.GetData()->capacity, 24u);
    // Here 20 + 20 + 1 = 41 exceeds half again of 24, which is 36, so the exact need decides.
    s.Append(s.c_str(), 20);  // more than half again: exactly what is needed
    EXPECT_EQ(s.GetData()->capacity, 41u);
    ExpectCountsMatchBytes(s);

    // A copy that stops sharing gets the size it needs; only its own growth goes further.
    const str shared("abcdefghijklmnopqrstuvwxyz");
    str copy = shared;
    copy += 'x';
    // Half again of the shared capacity of 27 would be 40; leaving a shared record does not count
    // as growth.
    EXPECT_EQ(copy.GetData()->capacity, 31u);  // 26 bytes and a code point's five
    EXPECT_STREQ(shared.c_str(), "abcdefghijklmnopqrstuvwxyz");
}

// A builder that adds a little at a time (a character, an escape) must cost linear time: each
// growth takes at least half again the capacity, so 256 KiB take a few dozen record moves, not
// one per character (a 256 KiB name escaped for the layout took over a minute).
TEST(Str, BuildingATextPieceByPieceGrowsItsRecordGeometrically) {
    constexpr int kBytes = 256 * 1024;
    // Inserting before the end moves the tail every time, whatever the growth: a smaller text
    // shows its growths as well.
    constexpr int kMovingBytes = 16 * 1024;
    struct Case {
        const char* name;
        int bytes;
        void (*add)(str& s);
    };
    // The Replace row turns "$" into "$a", so the marker stays at the front to be found again.
    // Each call therefore adds one byte and moves the whole tail.
    const Case cases[] = {
        {"+= code point", kBytes, [](str& s) { s += 'a'; }},
        {"+= code point of 3 bytes", kBytes, [](str& s) { s += 0x20ACu; }},
        {"+= C text", kBytes, [](str& s) { s += "a"; }},
        {"+= text", kBytes, [](str& s) { s += str("a"); }},
        {"Append", kBytes, [](str& s) { s.Append("ab", 1); }},
        {"Insert at the end", kBytes, [](str& s) { s.Insert(s.Length(), str("a")); }},
        {"Insert at the start", kMovingBytes, [](str& s) { s.Insert(0, str("a")); }},
        {"Replace by a longer text", kMovingBytes, [](str& s) { s.Replace(str("$"), str("$a")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        str s("$");
        std::uint32_t capacity = s.GetData()->capacity;
        int growths = 0;
        int smallGrowths = 0;  // by less than half again
        while (s.ByteLength() < c.bytes) {
            c.add(s);
            if (s.GetData()->capacity != capacity) {
                // The 64-bit product avoids overflow, and the integer division rounds down: from a
                // capacity of 3, a growth to 4 still counts as half again.
                if (s.GetData()->capacity < std::uint64_t(capacity) * 3 / 2) ++smallGrowths;
                capacity = s.GetData()->capacity;
                ++growths;
            }
        }
        EXPECT_EQ(smallGrowths, 0);
        EXPECT_LE(growths, 40);  // log 1.5 of 256 Ki is about 31
        // The upper bound catches the opposite mistake, a growth that takes far more memory than
        // the text needs.
        EXPECT_LE(std::uint64_t(capacity), std::uint64_t(c.bytes) * 2);
        ExpectCountsMatchBytes(s);
    }
}

// The limit holds only if no record is made around it: the text type's source allocates in one
// function (the one that checks the size), and no other source of the engine or the game makes
// or touches a record.
TEST(Str, EveryRecordIsAllocatedThroughTheLimitCheck) {
    namespace fs = std::filesystem;
    // The macro has to name a directory two levels below the root that holds ldlib and game.
    const fs::path root = fs::path(VR50_TEST_DIR) / ".." / "..";
    // Files are read in binary so that positions and line ends are those of the raw bytes. A file
    // that cannot be opened reads as empty, which for str.cpp trips the assertion on begin.
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string source = read(root / "ldlib/src/core/base/str.cpp");
    const size_t begin = source.find("TStringData* AllocateRecord(");
    ASSERT_NE(begin, std::string::npos);
    // The function is taken to end at the first closing brace that stands alone in column 0.
    // Changing that layout, or the spelling of the signature above, breaks this test without any
    // change in behaviour.
    const size_t end = source.find("\n}\n", begin);
    ASSERT_NE(end, std::string::npos);
    // Matches calls of the C allocation functions and operator new, new followed by a parenthesis,
    // and new applied to char or to the record type.
    const std::regex allocation(
        R"(\b(malloc|calloc|realloc|aligned_alloc|memalign|operator\s+new)\s*\(|\bnew\s*(\(|char\b|TStringData\b))");
    int inside = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), allocation);
         it != std::sregex_iterator(); ++it) {
        const size_t at = size_t(it->position());
        if (at > begin && at < end) {
            ++inside;
        } else if (it->str().rfind("new (", 0) != 0 && it->str().rfind("new(", 0) != 0) {
            // The condition above lets placement new pass, since it builds in memory that was
            // already obtained. The other matches outside the function are reported with their
            // line, counted from the newlines before them.
            ADD_FAILURE() << "str.cpp allocates outside AllocateRecord: " << it->str() << " at "
                          << std::count(source.begin(), source.begin() + long(at), '\n') + 1;
        }
    }
    EXPECT_EQ(inside, 2);  // malloc for a new record, realloc for growth

    int scanned = 0;
    for (const char* tree : {"ldlib/src", "game"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            ++scanned;
            const std::string name = entry.path().filename().string();
            // The text type's own two files are recognised by file name alone, in whatever
            // directory they stand.
            if (name == "str.cpp" || name == "str.h") continue;
            // This is a plain search of the file's contents, so even a comment that mentions the
            // record type makes the test fail.
            EXPECT_EQ(read(entry.path()).find("TStringData"), std::string::npos)
                << entry.path() << " reaches into the text type's record";
        }
    }
    // Without a lower bound, a scan that met hardly any files would pass and prove nothing.
    EXPECT_GT(scanned, 100);
}

// Past str::kMaxBytes a text would pass its 32-bit counts: every way a text grows refuses with
// TStrTooLong and leaves the text as it was, and a text of exactly the limit is still made.
TEST(Str, GrowthPastTheLimitIsRefusedWhereverATextGrows) {
    // The limit is 268435455 bytes, as the message checked below says, so kHalf is 134217728 and
    // two halves come to 268435456.
    constexpr std::uint32_t kHalf = (str::kMaxBytes + 1) / 2;  // two halves pass the limit by 1
    const auto spaces = [](std::uint32_t count) { return str(std::string(count, ' ')); };
    // Counted once here, so that the cases below (copies with their counts set) count nothing.
    const str half = spaces(kHalf);
    ASSERT_EQ(std::uint32_t(half.Length()), kHalf);
    const str tail = spaces(kHalf - 1);
    ASSERT_EQ(std::uint32_t(tail.Length()), kHalf - 1);
    // half + tail is exactly the limit and has to succeed; this is the accepted side of the
    // boundary.
    const str full = half + tail;
    ASSERT_EQ(std::uint32_t(full.ByteLength()), str::kMaxBytes);

    struct Case {
        const char* name;
        bool atLimit;  // else the text is half the limit and a byte, in a record of its own
        void (*grow)(str& s, const str& half);
    };
    const Case cases[] = {
        {"+= text", false, [](str& s, const str& h) { s += h; }},
        {"+= itself", false, [](str& s, const str&) { s += s; }},
        {"Append", false, [](str& s, const str& h) { s.Append(h.c_str(), h.ByteLength()); }},
        {"+", false, [](str& s, const str& h) { s = s + h; }},
        {"Insert", false, [](str& s, const str& h) { s.Insert(0, h); }},
        {"Insert itself", false, [](str& s, const str&) { s.Insert(1, s); }},
        {"Replace", false, [](str& s, const str& h) { s.Replace(str(" "), h); }},
        {"Format", false,
         [](str& s, const str& h) { s = str::Format("%s%s", s.c_str(), h.c_str()); }},
        {"+= code point", true, [](str& s, const str&) { s += 'x'; }},
        {"+= C text", true, [](str& s, const str&) { s += "x"; }},
        {"+ code point", true, [](str& s, const str&) { s = s + 0x20ACu; }},
        {"+ C text", true, [](str& s, const str&) { s = s + "x"; }},
        {"C text +", true, [](str& s, const str&) { s = "x" + s; }},
        {"Replace by a longer text", true, [](str& s, const str&) { s.Replace(str(" "), "xy"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A text at the limit shares the record of full. The others come from a concatenation, so
        // they hold kHalf + 1 bytes in a record that nothing else uses, and adding another half
        // takes them past the limit.
        str s = c.atLimit ? full : half + str("a");
        const int before = s.ByteLength();
        EXPECT_THROW(c.grow(s, half), VR50::TStrTooLong);
        // The size has to be refused before anything is written, otherwise a failed append would
        // leave the text longer or cut.
        EXPECT_EQ(s.ByteLength(), before);
    }

    // Replacing every occurrence keeps the replacements made before the one that would pass.
    str twice(" x ");
    // The first replacement makes kHalf + 2 bytes. The second would make 2 * kHalf + 1, which is
    // past the limit, so it throws with the first one kept.
    EXPECT_THROW(twice.Replace(str(" "), half, str::TFindFlags(str::kAll)), VR50::TStrTooLong);
    EXPECT_EQ(std::uint32_t(twice.ByteLength()), kHalf + 2);
    // The x has moved from index 1 to kHalf, right behind the replacement, so the surviving text
    // is in order and not just of the right length.
    EXPECT_EQ(twice.View()[kHalf], 'x');

    // A try block is used instead of EXPECT_THROW because the message itself is checked; it has to
    // name the limit.
    try {
        str s = full;
        s += 'x';
        ADD_FAILURE() << "not refused";
    } catch (const VR50::TStrTooLong& error) {
        EXPECT_NE(std::string(error.what()).find("at most 268435455 bytes"), std::string::npos)
            << error.what();
    }
}

TEST(Str, CodePointLengthsAndIndexes) {
    const str s(kMixed);
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(s.ByteLength(), 10);
    struct Case {
        int index;
        unsigned int cp;
    };
    // A negative index counts from the end, so -1 is the fourth code point. Past the end the
    // answer is 0, but too far before the start it is the first code point, so -99 on four code
    // points gives 'a'.
    const Case cases[] = {
        {0, 'a'}, {1, 0xE9},     {2, 0x20AC}, {3, 0x1F600}, {4, 0},
        {99, 0},  {-1, 0x1F600}, {-4, 'a'},   {-99, 'a'},  // clamped at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(s.CharAt(c.index), c.cp);
    }
    EXPECT_FALSE(s.IsAscii());
    EXPECT_FALSE(str("\xC3\xA9").IsAscii());
    EXPECT_TRUE(str("plain").IsAscii());
    EXPECT_TRUE(str().IsAscii());
}

TEST(Str, MalformedBytes) {
    // A continuation byte with no lead byte still counts as one code point, so lengths and indexes
    // stay defined for broken input, but it decodes to 0.
    const str stray("\x80");
    EXPECT_EQ(stray.Length(), 1);
    EXPECT_EQ(stray.CharAt(0), 0u);

    // The literal is split because a hex escape takes as many hex digits as follow, and 'a' would
    // be read as one of them.
    const str cut(
        "\xE2"
        "a");
    EXPECT_EQ(cut.CharAt(0), 0u);  // a continuation byte without its top bit

    // Stray bytes count one each; indexes after them still land right, both directions.
    const str mixed("x\x80y\x80\x80z");
    EXPECT_EQ(mixed.Length(), 6);
    // The order jumps forwards and backwards on purpose: a lookup may continue from the position
    // of the one before, so both directions of stepping over stray bytes are exercised.
    for (int i : {5, 2, 0, 4, 1, 3, 5, 0}) {
        SCOPED_TRACE(i);
        const unsigned int expected[] = {'x', 0, 'y', 0, 0, 'z'};
        EXPECT_EQ(mixed.CharAt(i), expected[i]);
    }
    // A backward search has to count the stray bytes in front of the match as one each, or the
    // index it returns would be too low.
    EXPECT_EQ(mixed.FindChar('y', str::kBackward), 2);
    EXPECT_EQ(mixed.Find("z", str::kBackward), 5);
}

TEST(Str, CodePointsThatCannotBeEncoded) {
    // These are the byte order mark, two noncharacters, the first value past the Unicode range,
    // and 0, which would end the C text early.
    for (unsigned int cp : {0xFEFFu, 0xFFFEu, 0xFFFFu, 0x110000u, 0u}) {
        SCOPED_TRACE(cp);
        EXPECT_TRUE(str(cp).IsEmpty());
        str s("ab");
        // Asking for the length first fills the cached count, so an append that adds nothing but
        // still raises the count is caught below.
        EXPECT_EQ(s.Length(), 2);
        s += cp;
        EXPECT_STREQ(s.c_str(), "ab");
        EXPECT_EQ(s.Length(), 2);
        EXPECT_EQ(s.ByteLength(), 2);
    }
    struct Case {
        unsigned int cp;
        const char* bytes;
    };
    // 0x7FF is the last value that fits in two bytes and 0x10FFFF the last code point there is, so
    // the rows sit at the edges between encoding lengths.
    const Case encoded[] = {
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0xD800, "\xED\xA0\x80"},  // surrogates encode like other three-byte values
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : encoded) {
        SCOPED_TRACE(c.cp);
        const str s(c.cp);
        EXPECT_STREQ(s.c_str(), c.bytes);
        EXPECT_EQ(s.Length(), 1);
        EXPECT_EQ(s.CharAt(0), c.cp);
    }
}

TEST(Str, SubstrEraseInsert) {
    struct SubstrCase {
        const char* text;
        int start, count;
        const char* expected;
    };
    // A start of -3 in "abcdef" is 6 - 3 = 3. A count of -1 takes the rest, while other negative
    // counts and 0 give an empty text. A start still negative after adding the length is moved to
    // 0 without shortening the count, so (-99, 2) gives "ab".
    const SubstrCase substr[] = {
        {"abcdef", -3, -1, "def"},
        {"abcdef", 2, 100, "cdef"},
        {"abcdef", 6, 1, ""},
        {"abcdef", 1, 0, ""},
        {"abcdef", 1, -2, ""},
        {"abcdef", -99, 2, "ab"},
        {kMixed, 1, 2, "\xC3\xA9\xE2\x82\xAC"},
        {kMixed, -1, -1, "\xF0\x9F\x98\x80"},
    };
    for (const SubstrCase& c : substr) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.start));
        const str r = str(c.text).Substr(c.start, c.count);
        EXPECT_STREQ(r.c_str(), c.expected);
        // An empty result may come without a record, so the pointer is tested before the counts
        // are read.
        if (r.GetData()) {
            EXPECT_GE(r.GetData()->charCount.load(), 0);  // both counts set
            EXPECT_GE(r.GetData()->byteCount.load(), 0);
        }
        ExpectCountsMatchBytes(r);
    }

    struct EraseCase {
        const char* text;
        int start, count;
        const char* expected;
    };
    // Erasing with a count of -1 or one past the end takes the rest of the text; a start at the
    // end or a count of 0 changes nothing.
    const EraseCase erase[] = {
        {"abcdef", -2, -1, "abcd"},
        {"abcdef", 1, 2, "adef"},
        {"abcdef", 6, 1, "abcdef"},
        {"abcdef", 4, 99, "abcd"},
        {"abcdef", 0, 0, "abcdef"},
        {"abcdef", -9, 2, "cdef"},  // still negative after adding the length: clamped at 0
        {kMixed, 1, 2, "a\xF0\x9F\x98\x80"},
    };
    for (const EraseCase& c : erase) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.start));
        str s(c.text);
        // Called for its effect on the cache: with the count already known, Erase has to correct
        // it and cannot leave it to a later recount.
        s.Length();
        s.Erase(c.start, c.count);
        EXPECT_STREQ(s.c_str(), c.expected);
        ExpectCountsMatchBytes(s);
    }

    struct InsertCase {
        const char* text;
        int index;
        const char* expected;
    };
    // An index past the end appends. -1 means before the last character, so "ab" becomes "axb" and
    // not "abx". The last row inserts at code point 3, which is byte 6.
    const InsertCase insert[] = {
        {"ab", 0, "xab"},  {"ab", 2, "abx"}, {"ab", 9, "abx"},
        {"ab", -1, "axb"}, {"", 3, "x"},     {kMixed, 3, "a\xC3\xA9\xE2\x82\xACx\xF0\x9F\x98\x80"},
    };
    for (const InsertCase& c : insert) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.index));
        str s(c.text);
        s.Insert(c.index, str("x"));
        EXPECT_STREQ(s.c_str(), c.expected);
        ExpectCountsMatchBytes(s);
    }
}

TEST(Str, Find) {
    struct Case {
        const char* text;
        const char* needle;
        int flags;
        int start;
        int expected;
    };
    // The default start depends on the direction: the first code point for a forward search, the
    // last one for a backward search.
    const int kDef = str::kDefaultStart;
    // Indexes count code points, so the euro sign in kMixed is found at 2 although it begins at
    // byte 3. kAfterMatch returns the index behind the match, 3 + 1 = 4 in the second row, and
    // kAnchored tries just the start position. A start past the end fails forwards, but a backward
    // search then begins at the last character.
    const Case cases[] = {
        {"abab", "b", str::kBackward, kDef, 3},
        {"abab", "b", str::kBackward | str::kAfterMatch, kDef, 4},
        {"abab", "b", str::kBackward, 2, 1},
        {"abab", "B", str::kIgnoreCase, kDef, 1},
        {"abab", "b", str::kAnchored, 0, -1},
        {"abab", "b", str::kAnchored, 1, 1},
        {"abab", "b", 0, 2, 3},
        {"abab", "ab", str::kAfterMatch, 1, 4},
        {"abab", "b", 0, 4, -1},   // forward from the end
        {"abab", "b", 0, 99, -1},  // limited to the length
        {"abab", "a", str::kBackward, 99, 2},
        {"abab", "b", 0, -1, 3},
        {"abab", "", 0, kDef, 0},  // the empty needle matches at the first candidate
        {"abab", "abc", 0, kDef, -1},
        {"", "a", 0, kDef, -1},
        {"ABAB", "ab", str::kIgnoreCase | str::kBackward, kDef, 2},
        {kMixed, "\xE2\x82\xAC", 0, kDef, 2},
        {kMixed, "\xF0\x9F\x98\x80", str::kBackward, kDef, 3},
        {kMixed, "\xC3\xA9", str::kBackward, kDef, 1},
        {kMixed, "\xC3\xA9", str::kAfterMatch, kDef, 2},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle + " flags " + std::to_string(c.flags) +
                     " start " + std::to_string(c.start));
        EXPECT_EQ(str(c.text).Find(str(c.needle), c.flags, c.start), c.expected);
    }
}

TEST(Str, FindChar) {
    struct Case {
        const char* text;
        unsigned int cp;
        int flags;
        int start;
        int expected;
    };
    const int kDef = str::kDefaultStart;
    // Searching for a single code point follows the same start and flag rules as Find with a
    // needle of length 1, so kAfterMatch adds 1 to the index.
    const Case cases[] = {
        {"abab", 'b', 0, kDef, 1},
        {"abab", 'b', str::kBackward, kDef, 3},
        {"abab", 'b', str::kBackward | str::kAfterMatch, kDef, 4},
        {"abab", 'B', str::kIgnoreCase, kDef, 1},
        {"ABAB", 'b', str::kIgnoreCase | str::kBackward, 2, 1},
        {"abab", 'b', str::kAnchored, 0, -1},
        {"abab", 'z', 0, kDef, -1},
        {"abab", 'a', 0, 4, -1},
        {"abab", 'a', str::kBackward, 9, 2},
        {kMixed, 0x1F600, 0, kDef, 3},
        {kMixed, 0xE9, str::kBackward, kDef, 1},
        {kMixed, 'a', str::kBackward, kDef, 0},
        {"", 'a', 0, kDef, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " cp " + std::to_string(c.cp));
        EXPECT_EQ(str(c.text).FindChar(c.cp, c.flags, c.start), c.expected);
    }
}

TEST(Str, FindFirstOfAndNotOf) {
    EXPECT_EQ(str("  x").FindFirstNotOf(" ", 0), 2);
    // Nothing belongs to an empty set, so the first character not in it is the one at the start
    // index. For the same reason FindFirstOf with an empty set finds nothing.
    EXPECT_EQ(str("  x").FindFirstNotOf("", 0), 0);
    EXPECT_EQ(str("  x").FindFirstNotOf("", 1), 1);
    EXPECT_EQ(str("   ").FindFirstNotOf(" ", 0), -1);
    EXPECT_EQ(str("").FindFirstNotOf(" ", 0), -1);
    EXPECT_EQ(str("abc,def;g").FindFirstOf(";,", 0), 3);
    EXPECT_EQ(str("abc,def;g").FindFirstOf(";,", 4), 7);
    EXPECT_EQ(str("abc").FindFirstOf("", 0), -1);
    EXPECT_EQ(str("abc").FindFirstOf("x", 0), -1);
    // The set is read as code points, not bytes, and the text's order decides: the euro sign at 2
    // comes before the emoji at 3.
    EXPECT_EQ(str(kMixed).FindFirstOf("\xE2\x82\xAC\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(str(kMixed).FindFirstNotOf("a\xC3\xA9"), 2);
    EXPECT_EQ(str("abc").FindFirstOf("c", 3), -1);  // at the end
}

TEST(Str, Replace) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int flags;
        int start;
        const char* expected;
    };
    const int kDef = str::kDefaultStart;
    // Without kAll one match is replaced, the last one if the search runs backwards. A start of 2
    // skips the dot at index 1, so "a.b.c" becomes "a.b-c".
    const Case cases[] = {
        {"aXa", "a", "aa", str::kAll, kDef, "aaXaa"},  // inserted text is not searched again
        {"ab", "", "-", 0, kDef, "-ab"},
        {"ab", "", "-", str::kAll, kDef, "ab"},  // would never end: replaces nothing
        {"a.b.c", ".", "", str::kAll, kDef, "abc"},
        {"a.b.c", ".", "::", 0, kDef, "a::b.c"},
        {"a.b.c", ".", "::", str::kBackward, kDef, "a.b::c"},
        {"a.b.c", ".", "-", str::kAll | str::kBackward, kDef, "a-b-c"},
        {"a.b.c", ".", "-", str::kAll, 2, "a.b-c"},
        {"AbAb", "ab", "x", str::kAll | str::kIgnoreCase, kDef, "xx"},
        {"abc", "z", "y", str::kAll, kDef, "abc"},
        {"", "a", "b", str::kAll, kDef, ""},
        {"x\xE2\x82\xACy\xE2\x82\xAC", "\xE2\x82\xAC", "\xC3\xA9\xC3\xA9", str::kAll, kDef,
         "x\xC3\xA9\xC3\xA9y\xC3\xA9\xC3\xA9"},
        {"100%% sure %%", "%%", "%", str::kAll, kDef, "100% sure %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " : " + c.from + " -> " + c.to);
        str s(c.text);
        s.Replace(str(c.from), str(c.to), c.flags, c.start);
        EXPECT_STREQ(s.c_str(), c.expected);
        ExpectCountsMatchBytes(s);
    }
    // Percent signs are taken in pairs from the left: the first pair becomes one sign, the next
    // four become two, and the single one at the end stays.
    EXPECT_STREQ(VR50::UnescapePercent(str("a%%b%%%%c%")).c_str(), "a%b%%c%");
}

TEST(Str, Compare) {
    struct Case {
        const char* a;  // null: the default text
        const char* b;
        int flags;
        int expected;
    };
    // The result is reduced to -1, 0 or 1. Without kIgnoreCase, capitals come before small
    // letters; with it, "abC" and "ABd" are decided by c against d.
    const Case cases[] = {
        {"b", "a", 0, 1},
        {nullptr, "a", 0, -1},
        {"a", nullptr, 0, 1},
        {"abc", "abd", 0, -1},
        {"abc", "abc", 0, 0},
        {"ab", "abc", 0, -1},
        {"ABC", "abc", str::kIgnoreCase, 0},
        {"ABC", "abc", 0, -1},
        {"abC", "ABd", str::kIgnoreCase, -1},
        {"\xC3\xA9", "", 0, 1},
        {"\xC3\xA9", "", str::kIgnoreCase, 1},
        {"\xC3\xA9", "z", 0, 1},  // unsigned bytes
        {"", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so the trace shows a placeholder
        // for the default text.
        SCOPED_TRACE(std::string(c.a ? c.a : "<null>") + " vs " + (c.b ? c.b : "<null>"));
        const str a = c.a ? str(c.a) : str();
        const str b = c.b ? str(c.b) : str();
        EXPECT_EQ(a.Compare(b, c.flags), c.expected);
        // The operators take no flags and respect case, so they are compared with the expected
        // value only in rows without flags.
        if (c.flags == 0) {
            EXPECT_EQ(a < b, c.expected < 0);
            EXPECT_EQ(a == b, c.expected == 0);
            EXPECT_EQ(a != b, c.expected != 0);
            EXPECT_EQ(a == (c.b ? c.b : ""), c.expected == 0);
        }
    }
}

TEST(Str, UsableAsMapKey) {
    std::map<str, int> ordered;
    ordered[str("beta")] = 2;
    ordered[str("alpha")] = 1;
    ordered[str("gamma")] = 3;
    // The key comes from a new record with the same text, so it has to find the existing entry and
    // overwrite it; the map stays at three.
    ordered[str("alpha")] = 10;
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_STREQ(ordered.begin()->first.c_str(), "alpha");
    EXPECT_EQ(ordered.begin()->second, 10);

    std::unordered_map<str, int> hashed;
    hashed[str("key")] = 1;
    // This key was built by appending, so its record differs from the stored one. The hash has to
    // depend on the text and not on the address or capacity.
    str built("k");
    built += "ey";
    EXPECT_EQ(hashed.count(built), 1u);
}

TEST(Str, Conversions) {
    // The value is above the largest signed 32-bit number, so the conversion has to work unsigned.
    EXPECT_EQ(str("#ff00ff00").ToLong(1, 16), 0xff00ff00ul);
    EXPECT_EQ(str("x=42").ToInt(2), 42);
    // A negative start counts from the end here too: 4 - 2 = 2, the same place as the line above.
    EXPECT_EQ(str("x=42").ToInt(-2), 42);
    EXPECT_FLOAT_EQ(str("v 2.5").ToFloat(2), 2.5f);
    EXPECT_EQ(str("17").ToInt(), 17);
    // A start at the end leaves no digits, and the answer is 0, as it is for an empty text.
    EXPECT_EQ(str("17").ToInt(2), 0);  // at the end
    EXPECT_EQ(str().ToInt(), 0);
    EXPECT_EQ(str().ToLong(0, 16), 0ul);
    // The digits stand in a separate literal so that they are not read as part of the hex escape.
    EXPECT_EQ(str("\xC3\xA9"
                  "12")
                  .ToInt(1),
              12);  // index counts code points
}

TEST(Str, Format) {
    EXPECT_STREQ(str::Format("%s=%d", "a", 5).c_str(), "a=5");
    // Output this long shows that Format sizes its result to the text instead of cutting it at
    // some fixed length: 5000 and the two brackets make 5002.
    const std::string big(5000, 'z');
    const str whole = str::Format("<%s>", big.c_str());
    EXPECT_EQ(whole.ByteLength(), 5002);
    EXPECT_EQ(whole.Length(), 5002);
    EXPECT_EQ(std::string(whole.c_str()), "<" + big + ">");
    EXPECT_TRUE(str::Format("%s", "").IsEmpty());
}

TEST(Str, AppendAndConcatenateKeepCounts) {
    str s;
    s += 'a';
    s += 0xE9u;
    s += str(kMixed);
    // Ten bytes are offered, but three count, since c_str readers would stop at the NUL as well.
    s.Append("xyz\0hidden", 10);  // stops at the NUL so the counts match the bytes
    // One letter, one accented letter, the four code points of kMixed and three letters make 9.
    EXPECT_EQ(s.Length(), 9);
    EXPECT_EQ(s.ByteLength(), 1 + 2 + 10 + 3);
    ExpectCountsMatchBytes(s);
    EXPECT_GE(s.GetData()->capacity, 16u);

    const str joined = str("\xC3\xA9") + str(kMixed);
    EXPECT_EQ(joined.Length(), 5);
    // Index 4 is the last code point of the second operand, so the joined length has to be 1 + 4
    // in code points, not bytes.
    EXPECT_EQ(joined.CharAt(4), 0x1F600u);
    EXPECT_STREQ((str("a") + 0x20ACu).c_str(), "a\xE2\x82\xAC");
    EXPECT_STREQ(("x" + str("y") + "z").c_str(), "xyz");

    const str ab("ab", 2);
    // Text given with a length gets at least 16 bytes of room, although two bytes and the NUL
    // would need 3.
    EXPECT_EQ(ab.GetData()->capacity, 16u);
    const str exact("abc");
    EXPECT_EQ(exact.GetData()->capacity, 4u);  // a C string gets exactly its length plus one
}

TEST(Str, ClassificationHelpers) {
    struct Case {
        unsigned int cp;
        bool space, digit;
        unsigned int lower;
    };
    // Classification is mostly ASCII: the Arabic digit 0x0663 is no digit and the no-break space
    // 0xA0 no space, but the byte order mark counts as space. ToLowerChar answers 0 for the code
    // points beyond ASCII in this table, not the code point itself, so a caller has to handle that
    // value.
    const Case cases[] = {
        {' ', true, false, ' '},  {'\t', true, false, '\t'}, {0xFEFF, true, false, 0},
        {0xA0, false, false, 0},  {'7', false, true, '7'},   {0x0663, false, false, 0},
        {'Q', false, false, 'q'}, {0xC9, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(VR50::IsSpaceChar(c.cp), c.space);
        EXPECT_EQ(VR50::IsDigitChar(c.cp), c.digit);
        EXPECT_EQ(VR50::ToLowerChar(c.cp), c.lower);
    }
}

// Random walks by index (forward, backward, after edits) must agree with a fresh decode.
TEST(Str, CursorWalksAgreeWithDecoding) {
    // The pool holds two code points of each encoded length from one to four bytes, so byte
    // offsets and indexes soon drift apart.
    const unsigned int pool[] = {'a', 'Z', 0xE9, 0x3B1, 0x20AC, 0x4E2D, 0x1F600, 0x10348};
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<unsigned int> cps;
        str s;
        for (int i = 0; i < 60; ++i) {
            cps.push_back(pool[rng() % 8]);
            s += cps.back();
        }
        for (int step = 0; step < 200; ++step) {
            if (step % 50 == 49) {  // edit in the middle, which may invalidate the cursor
                // The insertion goes to half the erased index, which is still valid after the
                // erase. It shifts everything behind it, so a remembered position that was not
                // reset would decode the wrong bytes.
                const int at = int(rng() % cps.size());
                s.Erase(at, 1);
                cps.erase(cps.begin() + at);
                s.Insert(at / 2, str(0x20ACu));
                cps.insert(cps.begin() + at / 2, 0x20ACu);
            }
            // The range includes the length itself, where CharAt has to answer 0.
            const int i = int(rng() % (cps.size() + 1));
            SCOPED_TRACE(i);
            ASSERT_EQ(s.CharAt(i), i < int(cps.size()) ? cps[size_t(i)] : 0u);
        }
        ExpectCountsMatchBytes(s);
    }
}

// A record shared between threads is only walked by the thread that made it.
TEST(Str, CharAtOnAnotherThreadMakesPrivateCopy) {
    const int mainNumber = VR50::GetThreadNumber();
    str original("0123456789");
    str forThread = original;
    ASSERT_EQ(forThread.GetData(), original.GetData());

    // The owner thread walks its shared record in place.
    EXPECT_EQ(original.CharAt(5), unsigned('5'));
    EXPECT_EQ(forThread.GetData(), original.GetData());

    const TStringData* shared = original.GetData();
    const TStringData* seen = nullptr;
    int threadNumber = mainNumber;
    unsigned int cp = 0;
    std::thread worker([&] {
        // Ownership of a record is decided by thread number. If the worker received the main
        // thread's number, it would pass for the owner and the private copy would not happen, so
        // it draws again.
        threadNumber = VR50::AssignThreadNumber();
        if (threadNumber == mainNumber) threadNumber = VR50::AssignThreadNumber();
        // Even this read may replace the record behind forThread: looking up by index stores a
        // position in the record, which two threads must not do at once.
        cp = forThread.CharAt(5);
        seen = forThread.GetData();
    });
    // The results are read after the join, which makes the worker's writes visible to this thread.
    worker.join();
    EXPECT_EQ(cp, unsigned('5'));
    EXPECT_NE(seen, shared);
    EXPECT_EQ(seen->ownerThread, threadNumber);
    EXPECT_EQ(original.GetData(), shared);  // the other copy is untouched
    // The count was 2 before the worker left the shared record, so 1 shows that it gave up its
    // reference exactly once.
    EXPECT_EQ(shared->references.load(), 1);
    EXPECT_STREQ(original.c_str(), "0123456789");
    EXPECT_STREQ(forThread.c_str(), "0123456789");
}

TEST(Str, CopiesAcrossThreadsKeepReferenceCountsExact) {
    const str text("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&text] {
            for (int i = 0; i < 10000; ++i) {
                // Four threads make two copies in each of 10000 rounds, 80000 increments and as
                // many decrements on one record. With a count that was not atomic, some would get
                // lost and the final value would not be 1.
                str copy = text;
                str again(copy);
                (void)again.Length();
            }
        });
    }
    // The threads hold a reference to text, so they must be finished before the count is read and
    // before text goes out of scope.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(text.GetData()->references.load(), 1);
}

// Searches and edits checked against a plain model over code-point arrays, on random texts mixing
// ASCII letters of both cases with two-, three- and four-byte code points.
namespace {

using Cps = std::vector<unsigned int>;

// Builds the text one code point at a time. The model's length matches the text's because the pool
// below contains only code points that can be encoded.
str Encode(const Cps& cps) {
    str s;
    for (unsigned int c : cps) s += c;
    return s;
}

// Folds the ASCII capitals only, 'A' + 32 being 'a', which is the rule kIgnoreCase is held to;
// 0xE9 and the like pass unchanged.
unsigned int Fold(unsigned int c, bool ignoreCase) {
    return (ignoreCase && c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// States the search rules over plain code points, with no bytes, cache or cursor, so that it can
// serve as the expected answer. The start is resolved first, then candidates are tried one by one
// in the direction asked for. The result is the index of the match, or of the place behind it with
// kAfterMatch, or -1.
int ModelFind(const Cps& text, const Cps& needle, int flags, int start) {
    const int len = int(text.size());
    const int nlen = int(needle.size());
    const bool backward = flags & str::kBackward;
    const bool ignoreCase = flags & str::kIgnoreCase;
    // An empty text answers -1 even for an empty needle, which would match at the first candidate
    // in any other text.
    if (len == 0) return -1;
    if (start == str::kDefaultStart) {
        start = backward ? len - 1 : 0;
    } else {
        if (start < 0) start = std::max(start + len, 0);
        start = std::min(start, len);
    }
    // A start at or past the end has nothing ahead of it, so a forward search fails, while a
    // backward search begins at the last code point.
    if (start >= len) {
        if (!backward) return -1;
        start = len - 1;
    }
    auto matches = [&](int i) {
        // Checked before the loop reads the text, as a backward search begins at positions where
        // the needle would hang over the end.
        if (i + nlen > len) return false;
        for (int k = 0; k < nlen; ++k) {
            if (Fold(text[size_t(i + k)], ignoreCase) != Fold(needle[size_t(k)], ignoreCase))
                return false;
        }
        return true;
    };
    const int after = (flags & str::kAfterMatch) ? nlen : 0;
    const int step = backward ? -1 : 1;
    // For "ab" backwards in "abab" the loop starts at 3, where the needle does not fit, and
    // matches at 2. Forwards it stops at len - nlen, which is negative for a needle longer than
    // the text, so no candidate is tried.
    for (int i = start; backward ? i >= 0 : i <= len - nlen; i += step) {
        if (matches(i)) return i + after;
        if (flags & str::kAnchored) return -1;
    }
    return -1;
}

// The small pool makes matches frequent, and both cases of two letters give kIgnoreCase something
// to do. A length of 0 is possible and wanted.
Cps RandomCps(std::mt19937& rng, int maxLength) {
    static const unsigned int kPool[] = {'a', 'b', 'A', 'B', 0xE9, 0x20AC, 0x1F600};
    Cps cps(rng() % unsigned(maxLength + 1));
    for (unsigned int& c : cps) c = kPool[rng() % 7];
    return cps;
}

// One time in 32 this gives the default start, otherwise a value from -15 to 15. Texts here have
// at most 10 code points, so starts beyond both ends occur.
int RandomStart(std::mt19937& rng) {
    const int r = int(rng() % 32);
    return r == 0 ? str::kDefaultStart : r - 16;
}

}  // namespace

TEST(Str, SearchesAgreeWithModel) {
    std::mt19937 rng(11);
    const int flagBits[] = {str::kIgnoreCase, str::kBackward, str::kAfterMatch, str::kAnchored};
    for (int round = 0; round < 4000; ++round) {
        const Cps text = RandomCps(rng, 10);
        const Cps needle = RandomCps(rng, 3);
        int flags = 0;
        // Each flag is set half the time, so the 16 combinations all come up over the 4000 rounds.
        for (int bit : flagBits) flags |= (rng() % 2) ? bit : 0;
        const int start = RandomStart(rng);
        const str s = Encode(text);
        SCOPED_TRACE(std::string(s.c_str()) + " / " + Encode(needle).c_str() + " flags " +
                     std::to_string(flags) + " start " + std::to_string(start));
        ASSERT_EQ(s.Find(Encode(needle), flags, start), ModelFind(text, needle, flags, start));
        // FindChar is checked as a search for a needle of one code point, which an empty needle
        // cannot supply.
        if (!needle.empty()) {
            ASSERT_EQ(s.FindChar(needle[0], flags, start),
                      ModelFind(text, Cps{needle[0]}, flags, start));
        }
        // Set searches: the first index from the start whose membership is the wanted one.
        for (bool wantIn : {true, false}) {
            int expected = -1;
            const int len = int(text.size());
            int from = start == str::kDefaultStart ? 0
                       : start < 0                 ? std::max(start + len, 0)
                                                   : start;
            // A start at or past the end leaves the expected answer at -1, for both kinds of
            // search and for an empty text.
            if (len > 0 && from < len) {
                if (needle.empty()) {
                    expected = wantIn ? -1 : from;
                } else {
                    for (int i = from; i < len && expected < 0; ++i) {
                        // The needle serves as a set here, so its order and repeated code points
                        // make no difference.
                        const bool in = std::find(needle.begin(), needle.end(), text[size_t(i)]) !=
                                        needle.end();
                        if (in == wantIn) expected = i;
                    }
                }
            }
            ASSERT_EQ(wantIn ? s.FindFirstOf(Encode(needle), start)
                             : s.FindFirstNotOf(Encode(needle), start),
                      expected);
        }
    }
}

TEST(Str, ReplaceAgreesWithModel) {
    std::mt19937 rng(3);
    const int flagBits[] = {str::kIgnoreCase, str::kAll, str::kBackward, str::kAnchored};
    for (int round = 0; round < 4000; ++round) {
        Cps text = RandomCps(rng, 10);
        const Cps from = RandomCps(rng, 2);
        const Cps to = RandomCps(rng, 3);
        int flags = 0;
        for (int bit : flagBits) flags |= (rng() % 2) ? bit : 0;
        const int start = RandomStart(rng);
        str s = Encode(text);
        SCOPED_TRACE(std::string(s.c_str()) + " : " + Encode(from).c_str() + " -> " +
                     Encode(to).c_str() + " flags " + std::to_string(flags) + " start " +
                     std::to_string(start));
        s.Replace(Encode(from), Encode(to), flags, start);
        // Replacing every occurrence of an empty text is defined to change nothing. The model has
        // to skip that case, since its loop would go on matching in front of what it has just
        // inserted or walk the text again.
        if (!(from.empty() && (flags & str::kAll))) {
            // The model needs the index where a match begins in order to erase it, so kAfterMatch
            // is masked out, and kAll is handled by the loop instead of the search.
            const int searchFlags = flags & ~(str::kAll | str::kAfterMatch);
            for (int at = start;;) {
                const int m = ModelFind(text, from, searchFlags, at);
                if (m < 0) break;
                text.erase(text.begin() + m, text.begin() + m + int(from.size()));
                text.insert(text.begin() + m, to.begin(), to.end());
                if (!(flags & str::kAll)) break;
                if (flags & str::kBackward) {
                    // Without this stop the next start would be -1, which the search reads as
                    // counting from the end, and it would begin again at the last code point.
                    if (m == 0) break;
                    // Going backwards, the next candidate begins one before the last match, so a
                    // needle of two code points may reach into the replacement just inserted.
                    at = m - 1;
                } else {
                    // Continuing behind the inserted text keeps a replacement that contains the
                    // search text, such as "a" by "aa", from being replaced again.
                    at = m + int(to.size());
                }
            }
        }
        ASSERT_STREQ(s.c_str(), Encode(text).c_str());
        ExpectCountsMatchBytes(s);
    }
}

TEST(Str, EditsAgreeWithModel) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        Cps text = RandomCps(rng, 10);
        str s = Encode(text);
        const str shared = s;  // edits must leave this copy alone
        // Kept as a std::string, so the expected text does not depend on the record that s and
        // shared have in common.
        const std::string before = s.c_str();
        // The index runs from -12 to 11 and the count from -3 to 12, so both go past texts of at
        // most 10 code points, and negative counts other than -1 occur.
        const int a = int(rng() % 24) - 12;
        const int b = int(rng() % 16) - 3;
        const int len = int(text.size());
        const int start = a < 0 ? std::max(a + len, 0) : a;
        SCOPED_TRACE(before + " op " + std::to_string(round % 3) + " " + std::to_string(a) + " " +
                     std::to_string(b));
        switch (round % 3) {
            case 0: {  // Substr
                Cps expected;
                // Substr treats just -1 as the rest of the text; counts of 0, -2 and -3 give an
                // empty result.
                if (start < len && (b == -1 || b > 0)) {
                    const int n = b == -1 ? len - start : std::min(b, len - start);
                    expected.assign(text.begin() + start, text.begin() + start + n);
                }
                ASSERT_STREQ(s.Substr(a, b).c_str(), Encode(expected).c_str());
                break;
            }
            case 1: {  // Erase
                if (start < len && b != 0) {
                    // Erase differs from Substr here: any negative count removes the rest.
                    const int n = (b < 0 || b >= len - start) ? len - start : b;
                    text.erase(text.begin() + start, text.begin() + start + n);
                }
                s.Erase(a, b);
                break;
            }
            default: {  // Insert
                const Cps piece = RandomCps(rng, 3);
                // The position is limited to the length, so an index past the end appends.
                text.insert(text.begin() + std::min(start, len), piece.begin(), piece.end());
                s.Insert(a, Encode(piece));
                break;
            }
        }
        ASSERT_STREQ(s.c_str(), Encode(text).c_str());
        ASSERT_EQ(s.Length(), int(text.size()));
        ExpectCountsMatchBytes(s);
        ASSERT_STREQ(shared.c_str(), before.c_str());
        // Reading every index after the edit would show a lookup position kept from before it, or
        // bytes that decode wrongly although the text compares equal.
        for (int i = 0; i < int(text.size()); ++i) ASSERT_EQ(s.CharAt(i), text[size_t(i)]);
    }
}
