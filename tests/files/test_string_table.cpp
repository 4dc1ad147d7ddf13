/*
 * Checks how spreadsheet documents, plain or zlib-packed, become a table of labels and texts, and
 * how percent escapes in a text are replaced by arguments or by other labels' texts. Small helpers
 * build the documents in memory or on disk and turn results into std::string, so comparisons are
 * by content. Fixture tests share one temporary folder for the debug log and their own files,
 * which lets them check a refusal by its log line as well as its result. Path folders and settings
 * outlive a table, so they are reset after use. The last tests cover a compare function wrapped in
 * a handler.
 */
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/files/XmlParse.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using VR50::str;
using VR50::TStringTable;

std::string FixturePath(const char* name) {
    return std::string(VR50_TEST_DIR) + "/fixtures/stringtable/" + name;
}

// These tests put "::" before a plain file system path to tell it from an engine path under a
// folder name, such as "user:strings_plain.xml".
std::string Engine(const std::string& fsPath) {
    return "::" + fsPath;
}

// A file that cannot be opened gives the empty string, not an error, so a caller that depends on
// the content has to check for that itself.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Binary mode and the string's own length keep zero bytes intact, which packed documents need. The
// stream closes on return, so the file can be read straight afterwards.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The process's peak resident size so far.
long PeakResidentKb() {
    // This is a high-water mark that does not fall when memory is freed. The difference between
    // two calls therefore shows only growth beyond the earlier peak, counted in kilobytes on
    // Linux.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer. On
// failure the result is empty, and callers assert on that before building paths from it.
std::string MakeTempDir() {
    std::string pattern = ::testing::TempDir() + "stringsXXXXXX";
    char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

// Label and text go in unescaped, so a caller who wants a literal angle bracket writes the entity,
// as in "&lt;%1%&gt;".
std::string Row(const std::string& label, const std::string& text) {
    return "<Row><Cell><Data ss:Type=\"String\">" + label +
           "</Data></Cell><Cell><Data ss:Type=\"String\">" + text + "</Data></Cell></Row>\n";
}

// The rows join those the table already holds. Tests that loop over cases rely on this to add one
// label at a time beside shared ones.
void AddRows(TStringTable& table, const std::string& rows) {
    const std::string doc =
        "<Workbook><Worksheet><Table>\n" + rows + "</Table></Worksheet></Workbook>";
    table.AddRows(doc.c_str(), doc.size());
}

// Arguments count from one in the text: args[0] answers %1%. With no arguments the count is 0 and
// the pointer may be null.
std::string Expand(TStringTable& table, const char* label, std::vector<str> args = {}) {
    return table.Expand(label, int(args.size()), args.data()).c_str();
}

// "ZXML", packed length, document length (little-endian), then the zlib stream.
std::string Zxml(const std::string& document, std::uint32_t packedDelta = 0,
                 std::int64_t documentDelta = 0) {
    // compressBound gives only an upper limit for the buffer. compress then overwrites
    // packedLength with the real size, so the string has to be cut to it before the header is
    // built.
    uLongf packedLength = compressBound(uLong(document.size()));
    std::string packed(packedLength, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
             reinterpret_cast<const Bytef*>(document.data()), uLong(document.size()));
    packed.resize(packedLength);
    // Lowest byte first, whatever the machine's own order: 300 is 0x012C and becomes 2C 01 00 00.
    auto le32 = [](std::uint32_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // The deltas change only what the header claims, while the stream stays whole. A packedDelta
    // of 1 promises one byte more than the file has. The document length is added up in 64 bits
    // before it is narrowed, so a delta can reach any 32-bit value.
    return std::string("ZXML") + le32(std::uint32_t(packedLength + packedDelta)) +
           le32(std::uint32_t(std::int64_t(document.size()) + documentDelta)) + packed;
}

// Captures the debug log of one test in a folder of its own.
class LoggedTest : public ::testing::Test {
protected:
    // The folder must exist before the log is opened in it. If the assertion fails, SetUp returns
    // at once and the test body does not run.
    void SetUp() override {
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        VR50::OpenLogFile(dir_.c_str());
    }
    // Runs even when an assertion ended the body early, so a setting such as "stringtest" does not
    // reach the next test.
    void TearDown() override {
        VR50::OpenLogFile(nullptr);
        VR50::ClearSettings();
    }
    // Reads the file afresh on each call while the log is still open, so a test sees the lines
    // that have reached the file so far, including those of its earlier cases.
    std::string Log() const { return ReadText(dir_ + "/logfile.txt"); }

    std::string dir_;
};

using StringTableTest = LoggedTest;

TEST_F(StringTableTest, SpreadsheetRowsGiveLabelAndText) {
    TStringTable table;
    ASSERT_TRUE(table.Load(Engine(FixturePath("strings.xml")).c_str()));
    EXPECT_EQ(Expand(table, "windowtitle"), "Bloom Rally");
    EXPECT_EQ(Expand(table, "greeting", {"Ann"}), "Hello Ann!");  // a third cell is ignored
    // Known entities are decoded, while an unknown name and a malformed number come through as
    // written instead of spoiling the text.
    EXPECT_EQ(Expand(table, "entities"),
              "Fish & Chips <3 \xC3\xA9t\xC3\xA9 \"ok\" 's &bogus; &#xZZ;");
    EXPECT_EQ(Expand(table, "unicode"),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    EXPECT_TRUE(table.HasString("onecell"));  // one cell: the empty text
    EXPECT_EQ(Expand(table, "onecell"), "");
    EXPECT_EQ(table.Size(), 8u);  // the empty row adds nothing
}

TEST_F(StringTableTest, LaterFilesReplaceLabels) {
    TStringTable table;
    ASSERT_TRUE(table.Load(Engine(FixturePath("strings.xml")).c_str()));
    // Unlike Load, this merges: a label found in both files takes the later text, and one found
    // only in the first file stays, as "windowtitle" shows.
    ASSERT_TRUE(table.LoadSpreadsheetXml(Engine(FixturePath("stringsExtra.xml")).c_str()));
    EXPECT_EQ(Expand(table, "overridden"), "from the user folder");
    EXPECT_EQ(Expand(table, "extra"), "only here");
    EXPECT_EQ(Expand(table, "windowtitle"), "Bloom Rally");

    ASSERT_TRUE(table.Load(Engine(FixturePath("stringsExtra.xml")).c_str()));
    EXPECT_FALSE(table.HasString("windowtitle"));  // Load starts from an empty table
}

TEST_F(StringTableTest, StartupLoadsStringFilesOfTheUserAndCommonFolders) {
    const std::string user = dir_ + "/user";
    const std::string common = dir_ + "/common";
    ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(common.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((user + "/sub").c_str(), 0700), 0);
    // These sheets have no Worksheet element, so rows must be found without it.
    auto sheet = [](const std::string& rows) {
        return "<Workbook><Table>" + rows + "</Table></Workbook>";
    };
    WriteBytes(user + "/stringsExtra.xml", ReadText(FixturePath("stringsExtra.xml")));
    WriteBytes(user + "/extrastrings.xml", sheet(Row("notloaded", "x")));
    WriteBytes(user + "/sub/strings2.xml", sheet(Row("deeper", "x")));
    // "extra" is also in the user's stringsExtra.xml with another text, so the value that remains
    // shows which folder was read last.
    WriteBytes(common + "/strings_common.xml", sheet(Row("extra", "from common")));
    // The path table and the special folders are shared by the whole process. They are set up here
    // before loading and emptied again afterwards, or later tests would find this test's files.
    VR50::ClearPathTable();
    VR50::SetSpecialFolders(user.c_str(), common.c_str(), user.c_str());
    VR50::ScanFolder(user.c_str(), "user:");
    VR50::ScanFolder(common.c_str(), "common:");

    TStringTable table;
    EXPECT_TRUE(VR50::LoadGameStrings(table, Engine(FixturePath("strings.xml")).c_str()));
    VR50::ClearPathTable();
    VR50::SetSpecialFolders("", "", "");

    EXPECT_EQ(Expand(table, "windowtitle"), "Bloom Rally");
    EXPECT_EQ(Expand(table, "overridden"), "from the user folder");
    EXPECT_EQ(Expand(table, "extra"), "from common");  // the common folder comes last
    EXPECT_FALSE(table.HasString("notloaded"));        // the name must begin with "string"
    EXPECT_FALSE(table.HasString("deeper"));           // only files directly in the folder
}

// The user's and the shared folders may hold files a player was handed: a strings file there is
// held to the outside budget's bytes, plain or packed; the game's own may be larger.
TEST_F(StringTableTest, StringFilesOfThePlayersFoldersAreHeldToTheOutsideBudget) {
    const std::string user = dir_ + "/user";
    ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
    // The padding inside the comment alone is as long as the budget, so the markup around it takes
    // the document past the limit. The row stands after the padding, so reading "big" proves the
    // whole document was taken in.
    const std::string big = "<Workbook><Table><!--" +
                            std::string(VR50::kOutsideXmlBudget.maxBytes, ' ') + "-->" +
                            Row("big", "read") + "</Table></Workbook>";
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // A run of spaces packs down to very little, so the second file is itself far below the limit.
    // It must be refused for the length of its unpacked document, and the log reports this with
    // the header message.
    const Case cases[] = {
        {"strings_plain.xml", big, "' refused: longer than 4194304 bytes"},
        {"strings_packed.xml", Zxml(big), "' refused: its ZXML header does not match its data"},
    };
    VR50::SetSpecialFolders(user.c_str(), user.c_str(), user.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(user + "/" + c.name, c.bytes);
        TStringTable outside;
        EXPECT_FALSE(outside.LoadSpreadsheetXml(("user:" + std::string(c.name)).c_str()));
        EXPECT_FALSE(outside.HasString("big"));
        // The log grows over both cases, so the file name in the searched line keeps one case from
        // passing on the other's message.
        EXPECT_NE(Log().find("Strings file 'user:" + std::string(c.name) + c.logged),
                  std::string::npos);
        // The same file outside the player's folders (in them, any name is held to the bound).
        WriteBytes(dir_ + "/" + c.name, c.bytes);
        TStringTable own;
        EXPECT_TRUE(own.LoadSpreadsheetXml(Engine(dir_ + "/" + c.name).c_str()));
        EXPECT_EQ(Expand(own, "big"), "read");
    }
    VR50::SetSpecialFolders("", "", "");
}

// A cell's tag closes within its row; rows without cells are passed over.
TEST_F(StringTableTest, CellsAreReadWithinTheirRow) {
    TStringTable table;
    // The first Data tag has no closing bracket of its own before the next "<Row>". A reader that
    // searched on past the row would build a cell from the good row's markup and store an extra
    // label, which the size of 1 rules out.
    AddRows(table, "<Row><Data <Row>" + std::string(1000, ' ') + "<Row>" + Row("kept", "yes"));
    EXPECT_EQ(Expand(table, "kept"), "yes");
    EXPECT_FALSE(table.HasString(""));  // no cell runs from one row into the next
    EXPECT_EQ(table.Size(), 1u);
}

TEST_F(StringTableTest, MissingFile) {
    TStringTable table;
    AddRows(table, Row("kept", "yes"));
    // A failed merge leaves the table as it was, whereas a failed Load further down still empties
    // it.
    EXPECT_FALSE(table.LoadSpreadsheetXml(Engine(FixturePath("absent.xml")).c_str()));
    EXPECT_TRUE(table.HasString("kept"));
    EXPECT_FALSE(table.Load(Engine(FixturePath("absent.xml")).c_str()));
    EXPECT_EQ(table.Size(), 0u);
}

TEST_F(StringTableTest, Expansion) {
    TStringTable table;
    // After decoding, "other" holds "<%1%>" and "percent" holds a single "%". Both contain escape
    // characters, so they reveal whether inserted text is scanned a second time.
    AddRows(table, Row("other", "&lt;%1%&gt;") + Row("percent", "%"));
    struct Case {
        const char* text;
        std::vector<str> args;
        const char* expected;
    };
    // An argument is expanded once itself: "%%" arrives as "%", and "%other%" as "<%1%>" with its
    // inner escape left alone. One piece that fails turns the whole result into "#####", so even
    // the brackets around it are lost. In "a %1" the tail is first resolved to X and then added as
    // plain text, which gives "a X1". An argument number that is zero, above the count or too
    // large for an integer is refused.
    const Case cases[] = {
        {"Hello %1%!", {"Ann"}, "Hello Ann!"},
        {"Hello %1%!", {""}, "Hello !"},
        {"%2% before %1%", {"a", "b"}, "b before a"},
        {"100%%", {}, "100%"},
        {"100%", {}, "100%"},      // unclosed, nothing after it
        {"a %1", {"X"}, "a X1"},   // unclosed: the rest is an escape, then text
        {"%other%", {}, "<%1%>"},  // stored text, not expanded again
        {"[%1%]", {"%%"}, "[%]"},
        {"[%1%]", {"%other%"}, "[<%1%>]"},
        {"[%1%]", {"%x"}, "#####"},
        {"[%1%]", {"%missing%"}, "#####"},
        {"%6%", {"1", "2", "3", "4", "5"}, "#####"},
        {"%0%", {"1"}, "#####"},
        {"%99999999999999999999%", {"1"}, "#####"},
        {"%missing%", {}, "#####"},
        {"%percent%%percent%", {}, "%%"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e %1%",
         {"\xC3\xA9"},
         "Gr\xC3\xBC\xC3\x9F"
         "e \xC3\xA9"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string label = "case" + std::to_string(index++);
        AddRows(table, Row(label, c.text));
        EXPECT_EQ(Expand(table, label.c_str(), c.args), c.expected);
    }
}

// An escape inserts a whole text: each hostile shape multiplies a long text by many escapes
// (or arguments), or hands a text that is long itself. Each is refused as "#####", with one log
// line per label, in bounded time and memory; an expansion of exactly the bound is kept.
TEST_F(StringTableTest, ExpansionsPastTheBoundAreRefused) {
    const int bound = TStringTable::kMaxExpandedBytes;
    const std::string longText(81000, 'A');
    std::string escapes;
    for (int i = 0; i < 26600; ++i) escapes += "%long%";
    TStringTable table;
    // The bound is 65536 bytes, so "exact" has 65535 and takes one more character, and "half" has
    // 32768 and fits twice. "long", at 81000, is too much on its own.
    AddRows(table, Row("long", longText) + Row("exact", std::string(size_t(bound) - 1, 'b')) +
                       Row("half", std::string(size_t(bound) / 2, 'h')));
    struct Case {
        const char* name;
        std::string text;
        std::vector<str> args;
        bool kept;
    };
    const str longArg(longText.c_str());
    // The cases sit right at the limit. "%half%%half" reaches 65536 with its unclosed escape and
    // then fails on the four letters added as text. "%exact%!" makes exactly 65536 and is kept,
    // while a further percent, doubled or unclosed, would make 65537.
    const Case cases[] = {
        {"escapes naming a long label", escapes, {}, false},
        {"one escape naming a label past the bound", "%long%", {}, false},
        {"a text past the bound", std::string(size_t(bound) + 1, 'x'), {}, false},
        {"an argument past the bound", "%1%", {longArg}, false},
        {"an argument many times", "%1%%1%%1%", {str(std::string(size_t(bound) / 2, 'a'))}, false},
        {"an argument naming a label", "%1%%1%%1%", {"%half%"}, false},
        {"an unclosed escape, then its name", "%half%%half", {}, false},
        {"text after the escapes", "%half%%half%!", {}, false},
        {"a percent past the bound", "%exact%!%%", {}, false},
        {"an unclosed percent past the bound", "%exact%!%", {}, false},
        {"exactly the bound", "%exact%!", {}, true},
        {"the bound by halves", "%half%%half%", {}, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusals are logged once per label, so each case needs a label of its own for its line
        // to be counted.
        const std::string label = "hostile" + std::to_string(index++);
        AddRows(table, Row(label, c.text));
        const auto start = std::chrono::steady_clock::now();
        const std::string expanded = Expand(table, label.c_str(), c.args);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_LT(took.count(), 1000) << "ms to expand";
        if (c.kept) {
            EXPECT_EQ(expanded.size(), size_t(bound));
        } else {
            // Comparing inside EXPECT_TRUE makes a failure print the size instead of tens of
            // thousands of characters.
            EXPECT_TRUE(expanded == "#####") << expanded.size() << " bytes";
            EXPECT_TRUE(Expand(table, label.c_str(), c.args) == "#####");  // again: one line
            const std::string line = ":  ##### : String for label '" + label +
                                     "' refused: it expands past 65536 bytes\n";
            const std::string log = Log();
            // The second search starts one past the first hit, so it finds only a repeat. If the
            // first search found nothing, npos + 1 wraps to 0 and the whole log is searched again,
            // which is harmless.
            const size_t first = log.find(line);
            EXPECT_NE(first, std::string::npos);
            EXPECT_EQ(log.find(line, first + 1), std::string::npos);
        }
    }
}

// One bound for every piece: what the expansion functions write into a result goes through
// AppendWithinBound, found from the source itself so that a new kind of escape cannot skip it.
TEST(StringTableSource, EveryPieceOfAnExpansionGoesThroughTheBound) {
    std::ifstream in(std::string(VR50_TEST_DIR) + "/../../ldlib/src/core/files/StringTable.cpp");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    // The slice runs from the first mention of InsertLabelText to the string-test check after it.
    // Renaming either marker fails the assertions, and a missing start makes the second search
    // fail too. Expansion code moved out of this stretch is no longer examined.
    const size_t begin = source.find("TStringTable::InsertLabelText(");
    const size_t end = source.find("if (IsStringTestOn())", begin);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string expansion = source.substr(begin, end - begin);
    // Without this, a slice holding none of the expansion code would pass simply because it has
    // nothing to match.
    EXPECT_NE(expansion.find("AppendWithinBound("), std::string::npos);
    // The match is on text alone, so any "+=" in the slice counts, even on a loop counter. Calls
    // to AppendWithinBound do not match, because the pattern wants a dot directly before Append
    // and a parenthesis after it.
    const std::regex growth(R"(\+=|\.Append\s*\(|\.Insert\s*\(|\.Replace\s*\()");
    for (auto it = std::sregex_iterator(expansion.begin(), expansion.end(), growth);
         it != std::sregex_iterator(); ++it) {
        // Shows up to 80 characters before the match for context. The start is held at 0 so that a
        // match near the beginning does not become a huge unsigned offset.
        ADD_FAILURE() << "an expansion grows its result past the bound's check: " << it->str()
                      << " in\n"
                      << expansion.substr(size_t(std::max<long>(0, it->position() - 80)), 160);
    }
}

// The shape that crashed every start: a strings file of 241 KB in the player's folder whose
// window title is 26,600 escapes naming a label of 81,000 characters (2.15 GB, past the text's
// counts). It loads, the title reads "#####", quickly and in little memory.
TEST_F(StringTableTest, AHandedFileWhoseTitleMultipliesALabelLoadsAndIsRefused) {
    const std::string user = dir_ + "/user";
    ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
    std::string escapes;
    // 26,600 times 81,000 is 2,154,600,000, just above 2,147,483,647, the largest signed 32-bit
    // count. The file stays small because each escape takes only six bytes.
    for (int i = 0; i < 26600; ++i) escapes += "%long%";
    const std::string file = "<Workbook><Table>" + Row("long", std::string(81000, 'A')) +
                             Row("windowtitle", escapes) + "</Table></Workbook>";
    EXPECT_GT(file.size(), 240000u);
    WriteBytes(user + "/strings_handed.xml", file);
    VR50::ClearPathTable();
    VR50::SetSpecialFolders(user.c_str(), user.c_str(), user.c_str());
    VR50::ScanFolder(user.c_str(), "user:");

    // Taken after the file's text has been built and written, so the difference covers loading and
    // expanding, not the preparation.
    const long peakBefore = PeakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    TStringTable table;
    EXPECT_TRUE(VR50::LoadGameStrings(table, Engine(FixturePath("strings.xml")).c_str()));
    // The game's own "windowtitle" was loaded first and has been replaced by the handed one, so a
    // refusal does not fall back to the earlier text.
    EXPECT_EQ(Expand(table, "windowtitle"), "#####");
    EXPECT_EQ(table.GetString("windowtitle").c_str(), std::string("#####"));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count(),
              1000)
        << "ms to load and expand";
    EXPECT_LT(PeakResidentKb() - peakBefore, 50 * 1024);
    EXPECT_EQ(Expand(table, "greeting", {"Ann"}), "Hello Ann!");  // the rest of the table stands
    VR50::ClearPathTable();
    VR50::SetSpecialFolders("", "", "");
}

TEST_F(StringTableTest, GetStringPassesFiveArguments) {
    TStringTable table;
    // GetString always supplies five arguments: those left out count as empty texts, so "five"
    // with only "a" gives "a". Number six lies beyond them and is refused.
    AddRows(table, Row("five", "%1%%2%%3%%4%%5%") + Row("six", "%6%"));
    EXPECT_STREQ(table.GetString("five", "a", "b", "c", "d", "e").c_str(), "abcde");
    EXPECT_STREQ(table.GetString("five", "a").c_str(), "a");
    EXPECT_STREQ(table.GetString("six", "a", "b", "c", "d", "e").c_str(), "#####");
}

TEST_F(StringTableTest, MissingLabelsAndUnclosedEscapesAreLogged) {
    TStringTable table;
    AddRows(table, Row("sale", "100%") + Row("broken", "%nolabel%"));
    EXPECT_EQ(Expand(table, "nowhere"), "#####");
    EXPECT_EQ(Expand(table, "sale"), "100%");
    EXPECT_EQ(Expand(table, "broken"), "#####");
    const std::string log = Log();
    EXPECT_NE(log.find(":  ##### : Missing string for label 'nowhere'\n"), std::string::npos);
    EXPECT_NE(log.find(": Non-matched percent (%) escape found in string sale, '100%'\n"),
              std::string::npos);
    // The line names the label being expanded, "broken", and not the absent "nolabel" its text
    // refers to.
    EXPECT_NE(log.find(":  ##### : Missing string for label 'broken'\n"), std::string::npos);
}

TEST_F(StringTableTest, StringTestMasksEveryCharacterButSpaces) {
    // The setting has to be in place before the first expansion, because the value read then is
    // the one that stays.
    VR50::SetSetting("stringtest", "1");
    TStringTable table;
    AddRows(table, Row("hello", "Hello World") + Row("umlaut",
                                                     "Gr\xC3\xBC\xC3\x9F"
                                                     "e %1%"));
    EXPECT_EQ(Expand(table, "hello"), "xxxxx xxxxx");
    // Masking comes after the argument is inserted, so "a b" is masked too and keeps its space.
    // The five letters of the first word take seven bytes but give five marks.
    EXPECT_EQ(Expand(table, "umlaut", {"a b"}), "xxxxx x x");  // one x per code point
    EXPECT_EQ(Expand(table, "missing"), "#####");
    VR50::SetSetting("stringtest", "0");
    EXPECT_EQ(Expand(table, "hello"), "xxxxx xxxxx");  // read once, then kept
}

TEST_F(StringTableTest, FlashLabels) {
    TStringTable table;
    // Two label forms exist: the FLASH_ prefix, and "flash" with digits, an underscore and digits.
    // One label of the first form hides those of the second, and "flashy" fits neither.
    AddRows(table, Row("flash01_02", "old") + Row("FLASH_a", "new") + Row("flashy", "no") +
                       Row("other", "no"));
    std::vector<str> labels;
    table.GetFlashLabels(labels);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_STREQ(labels[0].c_str(), "FLASH_a");

    TStringTable old;
    AddRows(old, Row("flash01_02", "old") + Row("flash3_4", "old") + Row("flashy", "no"));
    // Emptied first, so the count does not depend on whether the call appends or replaces.
    labels.clear();
    old.GetFlashLabels(labels);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_STREQ(labels[0].c_str(), "flash01_02");
    EXPECT_STREQ(labels[1].c_str(), "flash3_4");
}

TEST_F(StringTableTest, CompressedFileLoadsLikeThePlainOne) {
    const std::string plain = ReadText(FixturePath("strings.xml"));
    const std::string packedPath = dir_ + "/strings.zxml";
    WriteBytes(packedPath, Zxml(plain));

    TStringTable fromPlain;
    TStringTable fromPacked;
    ASSERT_TRUE(fromPlain.Load(Engine(FixturePath("strings.xml")).c_str()));
    ASSERT_TRUE(fromPacked.Load(Engine(packedPath).c_str()));
    ASSERT_EQ(fromPacked.Size(), fromPlain.Size());
    // Only "greeting" is known to use the argument; for the other labels the spare one must make
    // no difference.
    for (const char* label : {"greeting", "windowtitle", "entities", "onecell", "unicode"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(Expand(fromPacked, label, {"x"}), Expand(fromPlain, label, {"x"}));
    }
}

TEST_F(StringTableTest, CompressedHeaderThatLiesIsRefused) {
    const std::string plain = ReadText(FixturePath("strings.xml"));
    const std::string good = Zxml(plain);
    std::string corrupt = good;
    // XOR with a nonzero value is certain to change the byte. The header keeps its true lengths,
    // so the damage can only show when the stream is unpacked.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The absurd length adds up to exactly 0xFFFFFFFF, the most the field can hold. The short
    // header needs its explicit size of 6, since a plain C string would end before the zero byte.
    const Case cases[] = {
        {"packed length beyond the file", Zxml(plain, 1)},
        {"document length too short", Zxml(plain, 0, -1)},
        {"document length too long", Zxml(plain, 0, 1)},
        {"document length absurd", Zxml(plain, 0, 0xFFFFFFFFll - std::int64_t(plain.size()))},
        {"damaged stream", corrupt},
        {"header cut short", std::string("ZXML\x10\x00", 6)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/lie" + std::to_string(index++) + ".zxml";
        WriteBytes(path, c.bytes);
        TStringTable table;
        // A label is present beforehand so that the size of 0 shows that the refused Load emptied
        // the table.
        AddRows(table, Row("before", "x"));
        EXPECT_FALSE(table.Load(Engine(path).c_str()));
        EXPECT_EQ(table.Size(), 0u);
        EXPECT_NE(Log().find("' refused: its ZXML header does not match its data\n"),
                  std::string::npos);
    }
}

// The order is reversed so that a result from any ordinary comparison would have the wrong sign
// and be noticed.
int ReverseCompare(const char* a, const char* b) {
    return -std::strcmp(a, b);
}

TEST(CollateHandler, ComparesThroughItsFunctionAndMovesIt) {
    // The library handle is null, so only the function pointer is at work here.
    VR50::TDllCollateHandler handler(nullptr, ReverseCompare);
    EXPECT_GT(handler.Compare("a", "b"), 0);
    EXPECT_EQ(handler.Compare("a", "a"), 0);
    VR50::TDllCollateHandler moved(std::move(handler));
    EXPECT_LT(moved.Compare("b", "a"), 0);
    // With the function still in place this would be positive, so 0 shows that the move took it
    // away and that an empty handler calls everything equal.
    EXPECT_EQ(handler.Compare("a", "b"), 0);  // NOLINT: the source is left empty
}

TEST(CollateHandler, LibraryMissingOrWithoutExportGivesNone) {
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(VR50::TDllCollateHandler::CreateFromFolder(dir.c_str()), nullptr);

    // Here the file exists but the loader cannot open it, a different failure from the missing
    // file above.
    WriteBytes(dir + "/ldlocale.so", "not a shared library");
    EXPECT_EQ(VR50::TDllCollateHandler::CreateFromFolder(dir.c_str()), nullptr);

    // A real library without "ldCollate": zlib, which this program has loaded anyway.
    Dl_info info{};
    // dladdr returns 0 on failure and otherwise gives the path of the loaded object that contains
    // the address. Its bytes are then copied under the expected name, so loading succeeds and only
    // the lookup of the export fails.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    const std::string zlib = ReadText(info.dli_fname);
    ASSERT_FALSE(zlib.empty());
    WriteBytes(dir + "/ldlocale.so", zlib);
    EXPECT_EQ(VR50::TDllCollateHandler::CreateFromFolder(dir.c_str()), nullptr);
}

}  // namespace
