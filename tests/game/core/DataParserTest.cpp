/*
 * Checks the parser for comma-separated tables in two layers: parseLine and formatRow on single
 * lines, then load and save on whole files. The file tests share a fixture that points the "user:"
 * folder at a fresh temporary directory, so a name such as "user:t.csv" is a file the test can
 * write and read byte for byte. Plain and Fields convert between the parser's rows and plain
 * string rows, in which all expectations are written. The save tests lean on load: what save
 * writes must read back as the same rows, except that a row without fields disappears.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KDataParser.h"
#include "game/core/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Copies each field out through View() into a std::string, so that rows can be compared with
// literals and outlive the parser they came from.
Rows Plain(const KDataParser::Rows& rows) {
    Rows out;
    for (const auto& row : rows) {
        Row fields;
        for (const auto& field : row) fields.emplace_back(field.View());
        out.push_back(fields);
    }
    return out;
}

// The reverse of Plain, used to build the input of formatRow and save.
KDataParser::Row Fields(const Row& row) {
    KDataParser::Row out;
    for (const auto& field : row) out.emplace_back(std::string_view(field));
    return out;
}

// A user folder of its own, so that "user:" names are files of the test.
class DataParserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "kdataparser.XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside pattern itself, so dir_ may only be taken from it
        // afterwards. On failure the assertion leaves SetUp and the test body does not run.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(dir_.c_str(), "", "");
    }
    void TearDown() override {
        // The folder setting is global to the process; left alone, it would still name the removed
        // directory when the next test runs.
        VR50::SetSpecialFolders("", "", "");
        VR50::ClearPathTable();
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of TearDown.
        fs::remove_all(dir_, ec);
    }

    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before a load follows. Binary mode keeps CR and LF exactly as given.
        std::ofstream(fs::path(dir_) / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(fs::path(dir_) / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Overwrites t.csv and uses a new parser for every call, because load appends to the rows a
    // parser already has.
    Rows load(const std::string& bytes) {
        write("t.csv", bytes);
        KDataParser parser;
        EXPECT_TRUE(parser.load("user:t.csv"));
        return Plain(*parser.getRows());
    }

    std::string dir_;
};

TEST(DataParser, ParseLine) {
    struct Case {
        const char* line;
        Row fields;
    };
    // A quote opens a quoted field only as the field's first character: a"b keeps its quote as
    // plain text. Inside quotes a doubled quote stands for one. An empty line has no fields at
    // all, while a lone comma has two empty ones.
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"", {}},
        {" a , b ", {" a ", " b "}},
        {"x*y,*", {"x*y", "*"}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
        {"\"\",\"\"", {"", ""}},
        {"\"quoted at the end\"", {"quoted at the end"}},
        {"a\"b,c", {"a\"b", "c"}},
        {"gr\xC3\xBCn,\xE6\xB0\xB4", {"gr\xC3\xBCn", "\xE6\xB0\xB4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Plain takes a list of rows, so the single parsed row is wrapped in a list and taken out
        // again with front().
        EXPECT_EQ(Plain({KDataParser::parseLine(c.line)}).front(), c.fields);
    }
}

TEST(DataParser, FormatRow) {
    struct Case {
        Row fields;
        const char* line;
    };
    // Quotes are added only where reading back would otherwise differ. A leading star is quoted in
    // the first field, where it would turn the line into a comment, but not in the second. A
    // single empty field becomes a pair of quotes, since an empty line would give no row.
    const Case cases[] = {
        {{}, ""},
        {{"one"}, "one"},
        {{"a", "", "b"}, "a,,b"},
        {{"x,y", "z"}, "\"x,y\",z"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"*not a comment", "*"}, "\"*not a comment\",*"},
        {{""}, "\"\""},
        {{"two\nlines"}, "\"two\nlines\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(KDataParser::formatRow(Fields(c.fields)), c.line);
    }
}

TEST_F(DataParserFiles, Load) {
    struct Case {
        const char* what;
        std::string bytes;
        Rows rows;
    };
    const std::string longField(3000, 'x');
    // In the first case six lines give two rows: two start with a star, one is empty and one holds
    // only a CR. Stray CRs vanish outside quotes, but a CR LF inside a quoted field is kept as it
    // is.
    const Case cases[] = {
        {"comments and empty lines give no rows",
         "*comment,1\n\na,b\n\r\n*\n c \n",
         {{"a", "b"}, {" c "}}},
        {"CR LF reads as LF, and the last line needs no line end",
         "a,b\r\nc,d\r\ne",
         {{"a", "b"}, {"c", "d"}, {"e"}}},
        {"a stray CR is dropped", "a\rb,c\n", {{"ab", "c"}}},
        {"a line of any length is one row",
         longField + "\n" + longField + ",y\n",
         {{longField}, {longField, "y"}}},
        {"quoted fields may hold line ends and commas",
         "\"two\r\nlines, one field\",x\n*next\n",
         {{"two\r\nlines, one field", "x"}}},
        {"a quote-led line is data", "\"*\",1\n", {{"*", "1"}}},
        {"a lone empty quoted field is a row", "\"\"\n", {{""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.bytes), c.rows);
    }
}

TEST_F(DataParserFiles, LoadAppendsAndMissingFileAddsNothing) {
    write("t.csv", "a,1\nb,2\n");
    KDataParser parser;
    EXPECT_TRUE(parser.load("user:t.csv"));
    EXPECT_FALSE(parser.load("user:missing.csv"));
    EXPECT_TRUE(parser.load("user:t.csv"));
    EXPECT_EQ(Plain(*parser.getRows()), (Rows{{"a", "1"}, {"b", "2"}, {"a", "1"}, {"b", "2"}}));

    // The list is shared: a holder keeps it after the parser is gone.
    std::shared_ptr<KDataParser::Rows> rows;
    {
        KDataParser scoped;
        EXPECT_TRUE(scoped.load("user:t.csv"));
        rows = scoped.getRows();
    }
    EXPECT_EQ(rows->size(), 2u);
}

// A quote that is never closed used to read the rest of the file as one field: the table
// silently ended there. Now the table is refused and the log names the file and the line.
TEST_F(DataParserFiles, AnUnclosedQuoteRefusesTheTableNamingFileAndLine) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* line;
    };
    const Case cases[] = {
        {"a stray quote on line 5", "a,1\nb,2\nc,3\nd,4\n\"e,5\nf,6\ng,7\n", "line 5"},
        {"a closed field over two lines, then a stray one", "\"x\ny\",1\nz,\"2\n", "line 3"},
        {"the quote is the last byte", "a\n\"", "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("t.csv", c.bytes);
        KDataParser parser;
        const game_test::LogCapture log;
        EXPECT_FALSE(parser.load("user:t.csv"));
        // Rows read before the bad line are not kept either: in the first case the four good rows
        // are dropped with the rest.
        EXPECT_TRUE(parser.getRows()->empty());
        const std::string error = log.Text();
        EXPECT_NE(error.find("t.csv"), std::string::npos) << error;
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}

TEST_F(DataParserFiles, SaveThenLoadGivesTheSameRows) {
    // Each row is a case that needs care on the way out. A bare CR has to be quoted, or load would
    // drop it, and the row of three empty fields is written as two commas, which is not an empty
    // line.
    const Rows rows = {
        {"plain", "1", "2"},
        {"with,comma", "with \"quotes\"", ""},
        {"", "", ""},
        {""},
        {"*star", "tail*"},
        {"line\nbreak", "cr\rinside", "crlf\r\nboth"},
        {" spaced ", "\"", "\"\""},
        {std::string(5000, 'w'), "end"},
        {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"},
    };
    auto table = std::make_shared<KDataParser::Rows>();
    for (const Row& row : rows) table->push_back(Fields(row));
    ASSERT_TRUE(KDataParser::save(table, "user:round.csv"));

    KDataParser parser;
    ASSERT_TRUE(parser.load("user:round.csv"));
    EXPECT_EQ(Plain(*parser.getRows()), rows);
}

TEST_F(DataParserFiles, SaveWritesOneLfPerRowAndDropsRowsWithoutFields) {
    auto table = std::make_shared<KDataParser::Rows>();
    table->push_back(Fields({"a", "b"}));
    // A row without fields becomes a bare LF, which load skips, so three saved rows come back as
    // two.
    table->push_back({});
    table->push_back(Fields({"c"}));
    ASSERT_TRUE(KDataParser::save(table, "user:out.csv"));
    EXPECT_EQ(read("out.csv"), "a,b\n\nc\n");

    KDataParser parser;
    ASSERT_TRUE(parser.load("user:out.csv"));
    EXPECT_EQ(Plain(*parser.getRows()), (Rows{{"a", "b"}, {"c"}}));
}

TEST_F(DataParserFiles, SaveThatCannotReplaceTheTargetFails) {
    auto table = std::make_shared<KDataParser::Rows>();
    table->push_back(Fields({"a"}));
    // A directory already holding the target's name cannot be replaced by a file, which makes save
    // fail without touching any permissions.
    fs::create_directory(fs::path(dir_) / "taken.csv");
    EXPECT_FALSE(KDataParser::save(table, "user:taken.csv"));
    EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "taken.csv"));
}

}  // namespace
