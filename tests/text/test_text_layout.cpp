#include "core/text/TextLayout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MvecTestFont.h"
#include "core/text/GlyphRaster.h"
#include "core/text/TextMarkup.h"
#include "core/text/VectorFont.h"

namespace VR50 {
namespace {

using test::BuildMvec;
using test::PolygonOutline;

const TColorF kBlack(0, 0, 0, 1);

std::unique_ptr<TTextGraphic> Make(const char* text, int width = 1000, int height = 200,
                                   int flags = 0, int size = 20) {
    return std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str(text), width, height, flags, str(), size, &kBlack));
}

// The characters of a run, as the text holds them.
std::string RunText(const TTextGraphic& g, const TTextRun& run) {
    std::string out;
    for (int i = run.first; i <= run.last; ++i) out += char(g.GetText().CharAt(i));
    return out;
}

std::string LineText(const TTextGraphic& g, int line) {
    std::string out;
    for (const TTextRun& run : g.GetLines()[size_t(line)]->runs) out += RunText(g, run);
    return out;
}

int LineWidth(const char* text) {
    auto g = Make(text, 1000, 200, kNoWrap);
    return g->GetLines().front()->runs.back().endColumn;
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseFonts(); }
    void TearDown() override {
        ReleaseFonts();
        TLdMiniVecDraw::Destroy();
    }
};

TEST_F(TextLayoutTest, EmptyTextHasNoLines) {
    auto g = Make("");
    EXPECT_EQ(g->GetLineCount(), 0);
    EXPECT_EQ(g->GetTotalHeight(), 0);
    EXPECT_EQ(g->GetTextBounds(1.0f).left, INT_MAX);
    EXPECT_EQ(g->GetTextBounds(1.0f).right, 0);
}

TEST_F(TextLayoutTest, OneLineMetrics) {
    auto g = Make("Hello");
    ASSERT_EQ(g->GetLineCount(), 1);
    const TTextLine& line = *g->GetLines()[0];
    ASSERT_EQ(line.runs.size(), 1u);
    const TTextRun& run = line.runs[0];
    const TVecFont* font = run.font;
    ASSERT_NE(font, nullptr);
    const float scale = 0.8f * 20 * 4 / (font->GetAscent() + font->GetDescent());
    EXPECT_FLOAT_EQ(run.scale, scale);
    EXPECT_EQ(run.ascent, int((font->GetAscent() + font->GetMargin(true)) * scale));
    EXPECT_EQ(line.height, 20);
    EXPECT_EQ(line.baseline, run.ascent);
    EXPECT_EQ(RunText(*g, run), "Hello");
    EXPECT_EQ(run.startColumn, 0);
    EXPECT_GT(run.endColumn, 30);
    EXPECT_LT(run.endColumn, 70);
    EXPECT_EQ(g->GetTotalHeight(), 20);
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndDropsThem) {
    const int one = LineWidth("Hello"), two = LineWidth("Hello World");
    auto g = Make("Hello World", (one + two) / 2);
    ASSERT_EQ(g->GetLineCount(), 2);
    EXPECT_EQ(LineText(*g, 0), "Hello");
    EXPECT_EQ(LineText(*g, 1), "World");
    EXPECT_EQ(g->GetTotalHeight(), 40);

    auto noWrap = Make("Hello World", (one + two) / 2, 200, kNoWrap);
    EXPECT_EQ(noWrap->GetLineCount(), 1);
}

TEST_F(TextLayoutTest, LongWordBreaksBeforeTheOverflowingCharacter) {
    const int three = LineWidth("abc");
    auto g = Make("abcdefgh", three + 2);  // the pen keeps a pixel clear of the box edge
    ASSERT_GE(g->GetLineCount(), 2);
    EXPECT_EQ(LineText(*g, 0), "abc");
    EXPECT_EQ(LineText(*g, 1).substr(0, 1), "d");

    auto narrow = Make("xy", 1);  // the first character of a line stays and overflows
    ASSERT_EQ(narrow->GetLineCount(), 2);
    EXPECT_EQ(LineText(*narrow, 0), "x");
    EXPECT_EQ(LineText(*narrow, 1), "y");
}

TEST_F(TextLayoutTest, SoftHyphenShowsOnlyAtABreak) {
    const std::string word =
        "Super\xC2\xAD"
        "califragilistic";
    auto wide = Make(word.c_str(), 2000);
    ASSERT_EQ(wide->GetLineCount(), 1);
    EXPECT_EQ(LineText(*wide, 0), "Supercalifragilistic");  // the hyphen is in no run

    auto g = Make(word.c_str(), LineWidth("califragilistic") + 2);
    ASSERT_EQ(g->GetLineCount(), 2);
    EXPECT_EQ(LineText(*g, 0), "Super\xAD");  // drawn at the line end (code point 0xAD)
    EXPECT_EQ(LineText(*g, 1), "califragilistic");
}

TEST_F(TextLayoutTest, EscapesAndTags) {
    auto g = Make("\\<b>x");
    ASSERT_EQ(g->GetLineCount(), 1);
    const TTextLine& line = *g->GetLines()[0];
    ASSERT_EQ(line.runs.size(), 1u);
    EXPECT_FALSE(line.runs[0].bold);
    EXPECT_EQ(RunText(*g, line.runs[0]), "\\<b>x");

    auto tail = Make("a\\");  // a backslash at the end shows itself
    EXPECT_EQ(LineText(*tail, 0), "a\\");

    auto styled = Make("a<b>b</b>c<br pad=\"10\">d\ne");
    ASSERT_EQ(styled->GetLineCount(), 3);
    const auto& runs = styled->GetLines()[0]->runs;
    ASSERT_EQ(runs.size(), 3u);  // a, b, c: the break tag ends the last run
    EXPECT_FALSE(runs[0].bold);
    EXPECT_TRUE(runs[1].bold);
    EXPECT_FALSE(runs[2].bold);
    EXPECT_EQ(runs[1].startColumn, runs[0].endColumn);
    EXPECT_EQ(styled->GetLines()[0]->height, 30);
    EXPECT_EQ(LineText(*styled, 1), "d");
    EXPECT_EQ(LineText(*styled, 2), "e");
}

// Text the game did not write (a player's name, a saved value) goes through EscapeMarkup: the
// layout then draws every character of it, tags and backslashes included, in the text's own style.
TEST_F(TextLayoutTest, EscapedTextShowsLetterForLetter) {
    const char* const texts[] = {"<b>x",
                                 "<br pad=999999999>Zed",
                                 "<font size=\"4000\">big",
                                 "a\\",
                                 "\\<i>",
                                 "x<",
                                 "<<>>",
                                 "<u>\\\\</u>"};
    const int plainHeight = Make("Zed", 1000, 200, kNoWrap)->GetTotalHeight();
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto g = Make(EscapeMarkup(str(text)).c_str(), 1000, 200, kNoWrap);
        ASSERT_EQ(g->GetLineCount(), 1);
        std::string shown;
        for (const TTextRun& run : g->GetLines()[0]->runs) {
            EXPECT_FALSE(run.bold || run.italic || run.underline);
            EXPECT_EQ(run.size, 20);
            // As the runs are drawn: a backslash shows the character after it.
            for (int i = run.first; i <= run.last; ++i) {
                unsigned c = g->GetText().CharAt(i);
                if (c == '\\' && i + 1 <= run.last) c = g->GetText().CharAt(++i);
                shown += char(c);
            }
        }
        EXPECT_EQ(shown, text);
        EXPECT_EQ(g->GetTotalHeight(), plainHeight);
    }
}

// A name that is no well-formed UTF-8 (a damaged or edited save) shows its valid parts, with
// one "?" for each broken sequence, instead of ending at the first broken byte.
TEST_F(TextLayoutTest, EscapedTextShowsBrokenUtf8AsQuestionMarks) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"bad\xff"
         "food",
         "bad?food"},
        {"\xe2\x82x", "?x"},        // cut short: one mark for the sequence
        {"ab\xf0\x9f\x8c", "ab?"},  // cut short at the end
        {"\xed\xa0\x80z", "???z"},  // a surrogate
        {"\xc0\xafz", "??z"},       // an overlong "/"
        {"<b>\xf5\x80", "<b>??"},   // past U+10FFFF
        {"Zo\xc3\xab \xf0\x9f\x8c\xb8", "Zo\xc3\xab \xf0\x9f\x8c\xb8"},  // well-formed: as it is
        {"\x80\x80\x80", "???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto g = Make(EscapeMarkup(str(c.text)).c_str(), 1000, 200, kNoWrap);
        ASSERT_EQ(g->GetLineCount(), 1);
        std::string shown;
        for (const TTextRun& run : g->GetLines()[0]->runs) {
            EXPECT_FALSE(run.bold || run.italic || run.underline);
            for (int i = run.first; i <= run.last; ++i) {
                unsigned codePoint = g->GetText().CharAt(i);
                if (codePoint == '\\' && i + 1 <= run.last) codePoint = g->GetText().CharAt(++i);
                shown += str(codePoint).c_str();
            }
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(TextLayoutTest, AlignmentTagsTakeEffectFromTheNextLine) {
    auto g = Make("a<center>b</center>c", 400);
    ASSERT_EQ(g->GetLineCount(), 3);
    EXPECT_EQ(g->GetLines()[0]->anchor, 0);    // ended by the tag: keeps the old alignment
    EXPECT_EQ(g->GetLines()[1]->anchor, 200);  // centred
    EXPECT_EQ(g->GetLines()[2]->anchor, 0);
    EXPECT_LT(g->GetLines()[1]->offset, 0.0f);

    auto right = Make("abc", 400, 200, kHAlignRight);
    EXPECT_EQ(right->GetLines()[0]->anchor, 399);
    EXPECT_NEAR(right->GetLines()[0]->offset, -float(right->GetLines()[0]->runs[0].endColumn),
                3.0f);
}

TEST_F(TextLayoutTest, CentredBothWaysIgnoringLineSpacing) {
    auto g = Make("ab", 300, 100, kHAlignCenter | kVAlignCenter);
    g->SetLineSpacing(7);
    const TTextLine& line = *g->GetLines()[0];
    EXPECT_EQ(line.anchor, 150);
    EXPECT_EQ(g->GetVerticalAnchor(), 50);
    EXPECT_FLOAT_EQ(g->GetVerticalOffset(), -10.0f);

    auto bottom = Make("ab\ncd", 300, 100, kVAlignBottom);
    EXPECT_EQ(bottom->GetVerticalAnchor(), 100);
    EXPECT_FLOAT_EQ(bottom->GetVerticalOffset(), -40.0f);
}

TEST_F(TextLayoutTest, MissingGlyphsComeFromTheDefaultFont) {
    std::string pattern = ::testing::TempDir() + "layoutXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/onlyA.mvec";
    {
        const std::vector<uint8_t> bytes =
            BuildMvec({{'A', 0, 6, -8, 0, 7, PolygonOutline({{{0, 0}, {6, 0}, {6, -8}}})},
                       {'W', 0, 6, -8, 0, 7, {}},
                       {'g', 0, 6, -4, 2, 7, {}}});
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string face = "::" + path;
    auto g = std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str("ABA"), 1000, 100, 0, str(face.c_str()), 20, &kBlack));
    const auto& runs = g->GetLines()[0]->runs;
    ASSERT_EQ(runs.size(), 3u);
    TVecFont* own = GetVecFont(str(face.c_str()));
    TVecFont* fallback = GetVecFont("fonts/default.mvec");
    EXPECT_EQ(runs[0].font, own);
    EXPECT_EQ(runs[1].font, fallback);
    EXPECT_EQ(runs[1].faceFont, own);
    EXPECT_EQ(runs[1].size, 20);
    EXPECT_EQ(RunText(*g, runs[1]), "B");
    EXPECT_EQ(runs[2].font, own);
    EXPECT_TRUE(g->HasGlyph('A', false));
    EXPECT_FALSE(g->HasGlyph('B', false));
    EXPECT_TRUE(g->HasGlyph('B', true));
    std::system(("rm -rf '" + pattern + "'").c_str());
}

TEST_F(TextLayoutTest, LinksHoverAndScroll) {
    auto g = Make("go <a id=\"shop\" color=\"ff0000\">shop</a> now\nline2\nline3", 1000, 45);
    ASSERT_EQ(g->GetLineCount(), 3);
    const auto& runs = g->GetLines()[0]->runs;
    const TTextRun* link = nullptr;
    for (const TTextRun& r : runs)
        if (r.linkId == "shop") link = &r;
    ASSERT_NE(link, nullptr);
    const float origin = float(g->GetLines()[0]->anchor) + g->GetLines()[0]->offset;
    const TPoint inside(int(origin + float(link->startColumn + link->endColumn) / 2), 10);
    EXPECT_EQ(g->GetLinkAt(inside), "shop");
    EXPECT_EQ(g->GetLinkAt(TPoint(inside.x, 30)), "");
    EXPECT_TRUE(g->UpdateHoverLink(inside));
    EXPECT_FALSE(g->UpdateHoverLink(inside));
    EXPECT_EQ(g->hoveredLink, "shop");
    EXPECT_TRUE(g->UpdateHoverLink(std::nullopt));

    EXPECT_EQ(g->GetScrollToEnd(1.0f), 1);  // 60 pixels of lines in a 45-pixel box
    EXPECT_EQ(g->GetLinesThatFit(1.0f), 2);
    EXPECT_EQ(g->GetScrollToEnd(0.5f), 0);
}

// Lines whose pen passes the range of int: a tab stop far off the line, and a line of title-sized
// letters longer than 2^31 quarter pixels. The tab stop is held at the farthest markup sets,
// columns still run left to right, and drawing them touches nothing outside the target.
TEST_F(TextLayoutTest, LinesPastTheRangeOfIntKeepTheirColumnsInOrder) {
    const int titleSize = 1000;
    auto letter = Make("W", 1000, 200, kNoWrap, titleSize);
    const int letterWidth = letter->GetLines().front()->runs.back().endColumn;
    ASSERT_GT(letterWidth, 0);
    struct Case {
        const char* what;
        std::string text;
        int size;
        int tabColumn;  // the second run's start; 0: no tab
    };
    const Case cases[] = {
        {"a tab stop past the range", "<tab pos=\"536870911\">" + std::string(20, 'W'), 20,
         kMaxTabPosition},
        {"title letters past the range", std::string(size_t(INT_MAX / 4 / letterWidth + 2), 'W'),
         titleSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = Make(c.text.c_str(), 1000, 200, kNoWrap, c.size);
        ASSERT_EQ(g->GetLineCount(), 1);
        const std::vector<TTextRun>& runs = g->GetLines()[0]->runs;
        int column = 0;
        for (const TTextRun& run : runs) {
            EXPECT_GE(run.startColumn, column);
            EXPECT_GE(run.endColumn, run.startColumn);
            column = run.endColumn;
        }
        EXPECT_GT(column, std::max(c.tabColumn, letterWidth));
        if (c.tabColumn != 0) {
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_EQ(runs[1].startColumn, c.tabColumn);
        }
        std::vector<uint32_t> pixels(64 * 32, 0u);
        TPixelTarget target{pixels.data(), 64 * 4, 64, 32};
        g->Draw(TVec2(0, 0), 32, 1.0f, 1.0f, &target);
    }
}

// A font size from text past any screen: held at the largest markup sets, so the line's ascent
// and height stay in range (a letter two thousand million pixels tall overflowed them).
TEST_F(TextLayoutTest, FontSizesPastAnyScreenAreHeld) {
    for (const char* size : {"2000000000", "-2000000000", "99999999999"}) {
        SCOPED_TRACE(size);
        const std::string text = std::string("<font size=\"") + size + "\">W</font>";
        auto g = Make(text.c_str(), 1000, 200, kNoWrap, 20);
        ASSERT_EQ(g->GetLineCount(), 1);
        const TTextLine& line = *g->GetLines()[0];
        EXPECT_GE(line.height, 0);
        EXPECT_LE(line.height, kMaxFontSize);
        for (const TTextRun& run : line.runs) {
            EXPECT_LE(std::abs(run.size), kMaxFontSize);
            EXPECT_LE(std::abs(run.ascent), 4 * 2 * kMaxFontSize);  // quarter pixels
        }
    }
}

// Every number any tag reads, at and past the ends of int and float, as words and as endless
// digits: each is held to its range, so the lines' heights and columns and the text's height
// stay inside their ranges (a "<br pad>" past int made heights negative).
TEST_F(TextLayoutTest, EveryNumberOfEveryTagIsHeld) {
    const std::string digits(100, '9');
    const std::string values[] = {
        "-2147483648", "2147483647", "2147483648", "-2147483649",
        "4294967296",  "-1e39",      "1e39",       "3.4e38",
        "nan",         "-nan",       "inf",        "-inf",
        digits,        "-" + digits, "0x7fffffff", "",
        "-",           "+",
    };
    // Each tag with a numeric attribute, followed by text it applies to.
    const char* const tags[] = {
        "<br pad=\"%\">W",
        "<font size=\"%\">W W</font>",
        "<font color=\"%\">W</font>",
        "<outline size=\"%\" track=\"wide\">W W</outline>",
        "<outline color=\"%\" size=\"%\">W</outline>",
        "<tab pos=\"%\">W",
        "<a id=\"%\" color=\"%\">W</a>",
    };
    // The tallest a line can be: the largest font, the largest pad, an outline either side.
    const int tallest = kMaxFontSize + kMaxLinePad + 2 * int(kMaxOutlineSize);
    const int kFarthestColumn = 1 << 28;  // pixels: where the pen stops
    for (const char* tag : tags) {
        for (const std::string& value : values) {
            std::string text = "W<br>";
            for (const char* c = tag; *c != '\0'; ++c) {
                if (*c == '%') {
                    text += value;
                } else {
                    text += *c;
                }
            }
            text += " W";
            SCOPED_TRACE(text);
            for (int flags : {0, kNoWrap | kHAlignRight | kVAlignBottom}) {
                auto g = Make(text.c_str(), 300, 200, flags, 20);
                int total = 0;
                for (const auto& line : g->GetLines()) {
                    EXPECT_GE(line->height, 0);
                    EXPECT_LE(line->height, tallest);
                    total += line->height;
                    for (const TTextRun& run : line->runs) {
                        EXPECT_LE(std::abs(run.size), kMaxFontSize);
                        EXPECT_LE(std::abs(run.ascent), 4 * 2 * kMaxFontSize);
                        EXPECT_LE(std::abs(run.tabPosition), 4 * kMaxTabPosition);
                        EXPECT_GE(run.outlineSize, 0.0f);
                        EXPECT_LE(run.outlineSize, kMaxOutlineSize);
                        for (const TColorF* colour :
                             {&run.colour, &run.linkColour, &run.outlineColour}) {
                            for (float part : {colour->r, colour->g, colour->b, colour->a}) {
                                EXPECT_TRUE(part >= 0.0f && part <= 1.0f);
                            }
                        }
                        // Negative sizes and tab stops run leftwards: only the range holds.
                        EXPECT_LE(std::abs(run.startColumn), kFarthestColumn);
                        EXPECT_LE(std::abs(run.endColumn), kFarthestColumn);
                    }
                }
                EXPECT_EQ(g->GetTotalHeight(), total);
                EXPECT_TRUE(std::isfinite(g->GetVerticalOffset()));
                std::vector<uint32_t> pixels(64 * 32, 0u);
                TPixelTarget target{pixels.data(), 64 * 4, 64, 32};
                g->Draw(TVec2(0, 0), 32, 1.0f, 1.0f, &target);
            }
        }
    }
}

// Lines each as tall as markup can make them, more of them than int can add up: the text's
// height stops far past any box instead of wrapping round to a negative one.
TEST_F(TextLayoutTest, TheHeightOfManyTallLinesIsHeld) {
    const int tallest = kMaxFontSize + kMaxLinePad + 2 * int(kMaxOutlineSize);
    const int lines = INT_MAX / tallest + 2;
    std::string text = "<font size=\"4096\"><outline size=\"64\" track=\"wide\">";
    text.reserve(text.size() + size_t(lines) * 17);
    for (int i = 0; i < lines; ++i) text += "W<br pad=\"4096\">";
    auto g = Make(text.c_str(), 1000, 200, kNoWrap, 20);
    ASSERT_EQ(g->GetLineCount(), lines);
    EXPECT_EQ(g->GetLines().front()->height, tallest);
    EXPECT_GT(g->GetTotalHeight(), INT_MAX / 2);
    EXPECT_LE(g->GetTotalHeight(), INT_MAX);
    g->SetLineSpacing(INT_MAX);
    EXPECT_EQ(g->GetScrollToEnd(1.0f), lines);
    EXPECT_EQ(g->GetLinkAt(TPoint(0, 0)), str());
}

TEST_F(TextLayoutTest, DrawsIntoAPixelTarget) {
    auto g = Make("<u>Hi</u> <a id=\"x\" color=\"ff0000\">L</a><cursor>", 200, 40);
    std::vector<uint32_t> pixels(200 * 40, 0u);
    TPixelTarget target{pixels.data(), 200 * 4, 200, 40};
    g->SetReplaceMode();
    g->Draw(TVec2(0, 0), 40, 1.0f, 1.0f, &target);
    int ink = 0, red = 0;
    for (uint32_t p : pixels) {
        ink += (p >> 24) != 0;
        red += (p >> 24) == 0xFF && (p & 0xFFFFFF) == 0xFF0000;
    }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(red, 0);
    const int baselineRow = g->GetLines()[0]->baseline / 4;
    int underline = 0;
    for (int x = 0; x < 20; ++x)
        underline += (pixels[size_t((baselineRow + 2) * 200 + x)] >> 24) != 0;
    EXPECT_GT(underline, 8);

    g->hoveredLink = "x";
    std::fill(pixels.begin(), pixels.end(), 0u);
    g->Draw(TVec2(0, 0), 40, 1.0f, 1.0f, &target);
    for (uint32_t p : pixels) red += (p >> 24) == 0xFF && (p & 0xFFFFFF) == 0xFF0000;
    EXPECT_GT(red, 5);

    std::vector<uint32_t> before = pixels;
    g->Draw(TVec2(0, 0), 40, -1.0f, 1.0f, &target);  // negative scale draws nothing
    EXPECT_EQ(pixels, before);
}

}  // namespace
}  // namespace VR50
