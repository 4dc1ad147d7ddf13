#include "core/text/VectorFont.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "MvecTestFont.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "support/HeapInUse.h"

namespace VR50 {
namespace {

using test::BuildMvec;
using test::PolygonOutline;
using test::TTestGlyph;

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "vecfontXXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The converter is built beside the tests: <build>/tools/, the tests in <build>/tests/.
std::string ConverterPath() {
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string dir(exe, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/tools/mvecconvert";
}

TEST(VectorFontTest, ConvertedFontReadsBackWithTheSameOutlinesAndMetrics) {
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string tool = ConverterPath();
    if (access(ttf.c_str(), R_OK) != 0 || access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "needs " << ttf << " and " << tool;
    TempDir temp;
    const std::string mvec = temp.Path() + "/f.mvec", dump = temp.Path() + "/f.txt";
    const std::string cmd = "'" + tool + "' '" + ttf + "' '" + mvec +
                            "' --ranges 20-7e,c5,e9,2014 --em 100 --dump '" + dump + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const std::string bytes = ReadText(mvec);
    TVecFont font(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(font.GetGlyphCount(), 95 + 3);

    std::istringstream lines(ReadText(dump));
    std::string kind;
    int glyph = -1, contours = 0;
    TOutlineReader reader(nullptr, 0);
    TOutlineCommand got;
    auto expectCommand = [&](uint8_t op, std::initializer_list<int> values) {
        ASSERT_TRUE(reader.Next(got)) << "glyph U+" << std::hex << font.GetCodePoint(glyph);
        EXPECT_EQ(got.op, op);
        int i = 0;
        for (int v : values) {
            if (op == kOutlineFillA) {
                EXPECT_EQ(got.c[0], v);
            } else {
                EXPECT_EQ(got.v[i], v)
                    << "operand " << i << " of U+" << std::hex << font.GetCodePoint(glyph);
            }
            ++i;
        }
    };
    while (lines >> kind) {
        if (kind == "G") {
            uint32_t code;
            int l, r, t, b, adv;
            lines >> code >> l >> r >> t >> b >> adv;
            ++glyph;
            ASSERT_EQ(font.GetCodePoint(glyph), code);
            EXPECT_EQ(font.FindGlyph(code), glyph);
            EXPECT_EQ(font.GetLeft(glyph) * 128, l);
            EXPECT_EQ(font.GetRight(glyph) * 128, r);
            EXPECT_EQ(font.GetTop(glyph) * 128, t);
            EXPECT_EQ(font.GetBottom(glyph) * 128, b);
            EXPECT_EQ(font.GetAdvance(glyph) * 128, adv);
            reader = TOutlineReader(font.GetOutline(glyph), font.GetOutlineSize(glyph));
        } else if (kind == "M" || kind == "L") {
            int x, y;
            lines >> x >> y;
            expectCommand(kind == "M" ? kOutlineMove : kOutlineLine, {x, y});
            if (kind == "M" && font.GetCodePoint(glyph) == 'o') ++contours;
        } else if (kind == "Q") {
            int a, b, c, d;
            lines >> a >> b >> c >> d;
            expectCommand(kOutlineQuad, {a, b, c, d});
        } else if (kind == "F") {
            int c;
            lines >> c;
            expectCommand(kOutlineFillA, {c});
        } else if (kind == "E") {
            EXPECT_FALSE(reader.Next(got));
            EXPECT_TRUE(reader.EndedCleanly());
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(glyph + 1, font.GetGlyphCount());
    EXPECT_EQ(contours, 3);  // "o": the leading move, then its outer and inner contour

    // The format's own reading of an em of 100 units: capitals about 73 units tall.
    EXPECT_NEAR(font.GetAscent(), 72.9f, 1.0f);
    EXPECT_GT(font.GetDescent(), 15.0f);
    EXPECT_LT(font.GetGlyphScale(font.FindGlyph(0xC5)), 1.0f);  // the ring lifts above the box
    EXPECT_EQ(font.GetGlyphScale(font.FindGlyph('a')), 1.0f);
    EXPECT_EQ(font.GetOutline(font.FindGlyph(' '))[0], kOutlineEnd);
}

TEST(VectorFontTest, BuiltinFontCoversPrintableAscii) {
    TVecFont font(
        std::vector<uint8_t>(GetBuiltinFontData(), GetBuiltinFontData() + GetBuiltinFontSize()));
    for (uint32_t c = 0x20; c < 0x7F; ++c) EXPECT_GE(font.FindGlyph(c), 0) << c;
    EXPECT_GE(font.FindGlyph(0xAD), 0);  // soft hyphen
    EXPECT_GT(font.GetAscent(), 0.0f);
    EXPECT_GT(font.GetDescent(), 0.0f);
}

TEST(VectorFontTest, DerivedMetricsAndLookups) {
    const std::vector<TTestGlyph> glyphs = {
        {0x41, 0, 6, -8, 0, 7, {}},    // A
        {0x57, 0, 9, -10, 0, 10, {}},  // W sets the ascent
        {0x5F, 0, 6, 2, 6, 6, {}},     // _ is left out of the descent
        {0x67, 0, 5, -6, 3, 6, {}},    // g sets the descent
        {0xC5, 0, 6, -14, 0, 7, {}},   // ring above the line box
        {0x300, 0, 2, -2, 20, 0, {}},  // deep, but above 127
    };
    TVecFont font(BuildMvec(glyphs));
    ASSERT_EQ(font.GetGlyphCount(), 6);
    EXPECT_FLOAT_EQ(font.GetAscent(), 10.0f);
    EXPECT_FLOAT_EQ(font.GetDescent(), 3.0f);
    EXPECT_FLOAT_EQ(font.GetMargin(true), 13.0f * 0.15f / 0.8f);
    EXPECT_FLOAT_EQ(font.GetMargin(false), 13.0f * 0.05f / 0.8f);
    EXPECT_FLOAT_EQ(TVecFont::GetBodyFraction(), 0.8f);
    EXPECT_FLOAT_EQ(font.GetGlyphScale(0), 1.0f);
    EXPECT_FLOAT_EQ(font.GetGlyphScale(3), 1.0f);
    EXPECT_FLOAT_EQ(font.GetGlyphScale(4), (10.0f + font.GetMargin(true)) / 14.0f);
    EXPECT_LT(font.GetGlyphScale(5), 1.0f);
    EXPECT_FLOAT_EQ(font.GetGlyphScale(6), 1.0f);

    EXPECT_EQ(font.FindGlyph(0x40), -1);
    EXPECT_EQ(font.FindGlyph(0x301), -1);
    EXPECT_EQ(font.FindGlyph(0x68), -1);
    EXPECT_EQ(font.FindGlyph(0x67), 3);
    // Both sides of the Latin-1 table's edge.
    EXPECT_EQ(font.FindGlyph(0xC5), 4);
    EXPECT_EQ(font.FindGlyph(0x300), 5);
    EXPECT_EQ(font.FindGlyph(0), -1);
    EXPECT_EQ(font.FindGlyph(0xFF), -1);
    EXPECT_EQ(font.FindGlyph(0x100), -1);
    EXPECT_EQ(font.GetAdvance(-1), 0.0f);
    EXPECT_EQ(font.GetLeft(6), 0.0f);
    EXPECT_EQ(font.GetOutline(6), nullptr);
    EXPECT_FALSE(font.IsBold());
    EXPECT_EQ(font.GetBoldFactor(), 1.0f);

    // Without a "W" the tallest ASCII ink stands in for the capital height, so the line box
    // still holds the letters.
    const std::vector<TTestGlyph> noW = {
        {0x41, 0, 6, -8, 0, 7, {}},   // A
        {0x6C, 0, 3, -11, 0, 4, {}},  // l, the tallest
        {0xC5, 0, 6, -14, 0, 7, {}},  // above 127: not counted
    };
    TVecFont withoutW(BuildMvec(noW));
    ASSERT_EQ(withoutW.GetGlyphCount(), 3);
    EXPECT_FLOAT_EQ(withoutW.GetAscent(), 11.0f);
    EXPECT_FLOAT_EQ(withoutW.GetGlyphScale(1), 1.0f);
}

TEST(VectorFontTest, FileWithoutMagicHasNoGlyphs) {
    std::vector<uint8_t> bytes = BuildMvec({{0x41, 0, 6, -8, 0, 7, {}}});
    bytes[3] = '3';
    TVecFont font(bytes);
    EXPECT_EQ(font.GetGlyphCount(), 0);
    EXPECT_EQ(font.GetAscent(), 0.0f);
    EXPECT_EQ(font.FindGlyph(0x41), -1);
}

class VectorFontLogTest : public ::testing::Test {
protected:
    void SetUp() override { OpenLogFile(temp_.Path().c_str()); }
    void TearDown() override { OpenLogFile(nullptr); }
    std::string Log() const { return ReadText(temp_.Path() + "/logfile.txt"); }
    TempDir temp_;
};

TEST_F(VectorFontLogTest, MalformedFilesAreRefusedWithALogLine) {
    const std::vector<TTestGlyph> two = {
        {0x41, 0, 6, -8, 0, 7, PolygonOutline({{{0, 0}, {6, 0}, {6, -8}}})},
        {0x42, 0, 6, -8, 0, 7, {}},
    };
    const std::vector<uint8_t> good = BuildMvec(two);
    const size_t firstOffset = 12 + 14, secondOffset = 12 + 18 + 14;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"count past the end", [](auto& b) { b[4] = 200; }, "glyph table"},
        {"header cut short", [](auto& b) { b.resize(8); }, "header"},
        {"offset past the end", [&](auto& b) { b[secondOffset + 2] = 0x7F; }, "offset"},
        {"offset into the table", [&](auto& b) { b[firstOffset] = 3; }, "offset"},
        {"stream cut inside a command", [](auto& b) { b.resize(b.size() - 4); }, "stream"},
        {"stream without an end", [](auto& b) { b.back() = kOutlineLayer; }, "stream"},
        {"unknown opcode", [](auto& b) { b.back() = 9; }, "stream"},
        {"code points out of order", [](auto& b) { b[12 + 18] = 0x30; }, "order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        TVecFont font(bytes, str("bad.mvec"));
        EXPECT_EQ(font.GetGlyphCount(), 0);
        EXPECT_EQ(font.GetOutline(0), nullptr);
        const std::string log = Log();
        EXPECT_NE(log.find("Font file bad.mvec is malformed"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        OpenLogFile(temp_.Path().c_str());  // fresh log for the next case
    }
    TVecFont intact(good, str("good.mvec"));
    EXPECT_EQ(intact.GetGlyphCount(), 2);
    EXPECT_EQ(Log().find("malformed"), std::string::npos);
}

TEST(OutlineReaderTest, NeverReadsPastItsEnd) {
    const uint8_t cut[] = {kOutlineMove, 1, 0, 2};  // y operand missing
    TOutlineReader reader(cut, sizeof cut);
    TOutlineCommand cmd;
    EXPECT_FALSE(reader.Next(cmd));
    EXPECT_FALSE(reader.EndedCleanly());
    EXPECT_FALSE(reader.Next(cmd));

    std::vector<uint8_t> stream;
    TOutlineCommand in;
    in.op = kOutlineQuad;
    in.v[0] = -300, in.v[1] = 5, in.v[2] = 32767, in.v[3] = -32768;
    PutOutlineCommand(stream, in);
    stream.push_back(kOutlineEnd);
    stream.push_back(kOutlineMove);  // after the end: never read
    TOutlineReader whole(stream.data(), stream.size());
    ASSERT_TRUE(whole.Next(cmd));
    EXPECT_EQ(cmd.op, kOutlineQuad);
    EXPECT_EQ(cmd.v[0], -300);
    EXPECT_EQ(cmd.v[3], -32768);
    EXPECT_FALSE(whole.Next(cmd));
    EXPECT_TRUE(whole.EndedCleanly());
}

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseFonts(); }
    void TearDown() override {
        AddMemoryFile("fonts/default.mvec", nullptr, 0);
        ReleaseFonts();
    }
    TempDir temp_;
};

TEST_F(FontCacheTest, FacesLoadOnceAndFallBackInOrder) {
    const std::vector<uint8_t> own = BuildMvec({{0x41, 0, 6, -8, 0, 7, {}}});
    const std::string path = temp_.Path() + "/own.mvec";
    WriteBytes(path, own);
    const str face = str(("::" + path).c_str());

    TVecFont* font = GetVecFont(face);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetGlyphCount(), 1);
    EXPECT_EQ(GetVecFont(face), font);

    // No such file and no "fonts/default.mvec": the built-in font, once per name.
    TVecFont* missing = GetVecFont("fonts/none.mvec");
    ASSERT_NE(missing, nullptr);
    EXPECT_GT(missing->GetGlyphCount(), 95);
    EXPECT_EQ(GetVecFont("fonts/none.mvec"), missing);
    TVecFont* builtin = GetVecFont("__DEFAULT");
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin, missing);  // the one built-in font, no copy per name

    // With "fonts/default.mvec" present, a missing face takes that file.
    const std::vector<uint8_t> fallback =
        BuildMvec({{0x41, 0, 6, -8, 0, 7, {}}, {0x42, 0, 6, -8, 0, 7, {}}});
    AddMemoryFile("fonts/default.mvec", fallback.data(), uint32_t(fallback.size()));
    TVecFont* other = GetVecFont("fonts/other.mvec");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetGlyphCount(), 2);

    EXPECT_EQ(GetVecFont("fonts/default.mvec"), other);  // the fallback is that file's font
    EXPECT_EQ(GetVecFont("fonts/third.mvec"), other);

    const uint32_t serial = font->GetSerial();
    ReleaseFonts();
    TVecFont* again = GetVecFont(face);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetSerial(), serial);  // a new font, not the released one
}

// The heap the program holds, in KB.
long HeapKb() {
    return long(test::HeapInUse() / 1024);
}

// The name a case variant gives: the bits of n choose which letters are capitals.
std::string Spelling(const std::string& name, unsigned n) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            if (n & 1) c = char(c - 32);
            n >>= 1;
        }
    }
    return out;
}

// Face names come from text (a "<font face>" of a handed strings file): many distinct names
// must not keep a font each. Every face that is no font shares one font, every spelling of a
// font file shares its font, and names past the name cache's bound keep no memory.
TEST_F(FontCacheTest, ManyFaceNamesShareTheirFontsAndKeepMemoryFlat) {
    const std::vector<uint8_t> own = BuildMvec({{0x41, 0, 6, -8, 0, 7, {}}});
    AddMemoryFile("fonts/ownfontfile.mvec", own.data(), uint32_t(own.size()));
    const char notAFont[] = "<Workbook>not a font</Workbook>";
    AddMemoryFile("fonts/notafontfile.xml", notAFont, uint32_t(sizeof(notAFont)));
    struct Case {
        const char* name;
        std::string (*face)(unsigned n);
        int glyphs;  // of the one font they share; -1 the built-in font's
    };
    const Case cases[] = {
        {"missing files", [](unsigned n) { return "fonts/none" + std::to_string(n) + ".mvec"; },
         -1},
        {"spellings of a font file",
         [](unsigned n) { return Spelling("fonts/ownfontfile.mvec", n); }, 1},
        {"spellings of a file that is no font",
         [](unsigned n) { return Spelling("fonts/notafontfile.xml", n); }, 0},
    };
    const int builtinGlyphs = GetVecFont("__DEFAULT")->GetGlyphCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long heapBefore = HeapKb();
        std::set<const TVecFont*> fonts;
        for (unsigned n = 0; n < 20000; ++n) fonts.insert(GetVecFont(str(c.face(n).c_str())));
        // Stop here when they do not share: the next shapes would then hold gigabytes.
        ASSERT_EQ(fonts.size(), 1u);
        ASSERT_NE(*fonts.begin(), nullptr);
        EXPECT_EQ((*fonts.begin())->GetGlyphCount(), c.glyphs < 0 ? builtinGlyphs : c.glyphs);
        EXPECT_LT(HeapKb() - heapBefore, 4 * 1024);  // 20,000 names; 1.5 GB of fonts before
    }

    // Long names, each asked once: the name cache starts over at its bound.
    const long heapBefore = HeapKb();
    const std::string padding(400, 'x');
    for (unsigned n = 0; n < 100000; ++n) {
        GetVecFont(str(("fonts/" + padding + std::to_string(n) + ".mvec").c_str()));
    }
    EXPECT_LT(HeapKb() - heapBefore, 4 * 1024);  // 40 MB of names if they were kept
    EXPECT_EQ(GetVecFont("fonts/ownfontfile.mvec")->GetGlyphCount(), 1);

    AddMemoryFile("fonts/ownfontfile.mvec", nullptr, 0);
    AddMemoryFile("fonts/notafontfile.xml", nullptr, 0);
}

}  // namespace
}  // namespace VR50
