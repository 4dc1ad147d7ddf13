/*
 * Runs short markup strings through the style parser and compares the style state, the per-tag
 * effects and the count of characters used with fixed results. A tag's lasting results, such as
 * fonts, alignment, links and outlines, stay in the state and carry over to the next tag, while
 * breaks, tab stops and the cursor go to an effects object made anew for each tag. Table tests
 * start each case from a new state; the nesting tests keep one state across several calls, so
 * their steps depend on order. The last tests cover plain text made ready for markup by escaping
 * and by folding it to one line.
 */
#include "core/text/TextMarkup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace VR50 {
namespace {

// No tag in these tests sets this colour, so finding it in a font or link shows that it was
// inherited from the base font.
const TColorF kBaseColour(0.5f, 0.25f, 1.0f, 1.0f);

// The base font is the entry that remains when no font tag is open. Size 16 and this face are
// therefore what the tests expect back after the last closing tag, or when a tag leaves an
// attribute out.
TTextStyleState FreshState() {
    TTextStyleState s;
    s.GetBaseFont().face = "fonts/base.mvec";
    s.GetBaseFont().size = 16;
    s.GetBaseFont().colour = kBaseColour;
    return s;
}

TEST(TextMarkupTest, SingleTags) {
    struct Case {
        const char* text;
        int position;
        bool recognised;
        // Counted from the position given, both brackets included: "x<b>" read at 1 gives 3. It
        // stays 0 when no tag is recognised.
        int consumed;
        std::function<void(const TTextStyleState&, const TTagEffects&)> check;
    };
    const auto none = [](const TTextStyleState&, const TTagEffects&) {};
    // The tag is 142 characters long, but one tag takes at most 128, so the last 14 stay behind as
    // text. The string is a named variable because the table keeps only a pointer into it.
    const std::string longTag = "<" + std::string(140, 'x') + ">";
    const Case cases[] = {
        {"<b>x", 0, true, 3, [](auto& s, auto&) { EXPECT_TRUE(s.bold); }},
        {"<BIG>", 0, true, 5, [](auto& s, auto&) { EXPECT_TRUE(s.bold); }},
        {"<br pad=\"10\">", 0, true, 13,
         [](auto& s, auto& e) {
             EXPECT_TRUE(e.lineBreak);
             EXPECT_EQ(e.extraHeight, 10);
             EXPECT_FALSE(s.bold);  // "br" is tried before "b"
         }},
        {"</p>", 0, true, 4, [](auto&, auto& e) { EXPECT_TRUE(e.lineBreak); }},
        {"<abc>", 0, true, 5,
         [](auto& s, auto&) {
             // Names match by their beginning, so "abc" is read as the link tag "a". Without an id
             // the link stays empty, and without a colour it takes that of the current font.
             EXPECT_TRUE(s.linkId.IsEmpty());
             EXPECT_EQ(s.linkColour, kBaseColour);
         }},
        {"<a id=\"Shop\" color=\"#FF8000\">", 0, true, 29,
         [](auto& s, auto&) {
             EXPECT_EQ(s.linkId, "Shop");
             // The "#" is optional, and six digits leave alpha at full: FF, 80, 00 become 255,
             // 128, 0 with alpha 255.
             EXPECT_EQ(s.linkColour, TColorF(uint8_t(255), uint8_t(128), uint8_t(0), uint8_t(255)));
         }},
        {"<FONT FACE=\"Fonts/Big.mvec\" SIZE=\"24\">", 0, true, 38,
         [](auto& s, auto&) {
             EXPECT_EQ(s.GetFontDepth(), 1);
             // Tag and attribute names match in either case, but the quoted value keeps its
             // capitals, which matters for file paths on systems that tell case apart.
             EXPECT_EQ(s.GetFont().face, "Fonts/Big.mvec");
             EXPECT_EQ(s.GetFont().size, 24);
             EXPECT_EQ(s.GetFont().colour, kBaseColour);
         }},
        {"<font color=\"11223344\">", 0, true, 23,
         [](auto& s, auto&) {
             // Eight digits are read as red, green, blue and alpha, in that order.
             EXPECT_EQ(s.GetFont().colour,
                       TColorF(uint8_t(0x11), uint8_t(0x22), uint8_t(0x33), uint8_t(0x44)));
             EXPECT_EQ(s.GetFont().face, "fonts/base.mvec");
         }},
        {"<font color=\"zz\">", 0, true, 17,
         [](auto& s, auto&) { EXPECT_EQ(s.GetFont().colour, TColorF(0, 0, 0, 1)); }},
        {"<font size=24>", 0, true, 14,  // unquoted: absent
         [](auto& s, auto&) { EXPECT_EQ(s.GetFont().size, 16); }},
        {"<outline>", 0, true, 9,
         [](auto& s, auto&) {
             // A missing size gives 2, unlike a size that is present but is no number, which gives
             // 0 in the bounds test below.
             EXPECT_EQ(s.outlineSize, 2.0f);
             EXPECT_EQ(s.wideTracking, 0);
         }},
        {"<outline color=\"ff0000\" track=\"wide\" size=\"3\">", 0, true, 46,
         [](auto& s, auto&) {
             EXPECT_EQ(s.outlineSize, 3.0f);
             EXPECT_EQ(s.wideTracking, 1);
             EXPECT_EQ(s.outlineColour, TColorF(1, 0, 0, 1));
         }},
        {"<tab pos=\"50\">", 0, true, 14, [](auto&, auto& e) { EXPECT_EQ(e.tabPosition, 200); }},
        // Stops past the farthest are held to it, either way: in quarter pixels they would not
        // fit an int.
        {"<tab pos=\"600000000\">", 0, true, 21,
         [](auto&, auto& e) { EXPECT_EQ(e.tabPosition, kMaxTabPosition * 4); }},
        {"<tab pos=\"-99999999999999999999\">", 0, true, 33,
         [](auto&, auto& e) { EXPECT_EQ(e.tabPosition, -kMaxTabPosition * 4); }},
        {"<cursor>", 0, true, 8, [](auto&, auto& e) { EXPECT_TRUE(e.cursor); }},
        {"<center>", 0, true, 8,
         [](auto& s, auto& e) {
             EXPECT_TRUE(e.alignmentChanged);
             EXPECT_EQ(s.GetAlignment(), 1);
         }},
        {"</center>", 0, true, 9,
         [](auto& s, auto& e) {
             EXPECT_TRUE(e.alignmentChanged);
             // A closing tag with nothing open leaves the depth at 0 instead of taking it
             // negative, yet still reports an alignment change.
             EXPECT_EQ(s.GetAlignmentDepth(), 0);
             EXPECT_EQ(s.GetAlignment(), -1);
         }},
        {"<right>", 0, true, 7, [](auto& s, auto&) { EXPECT_EQ(s.GetAlignment(), 2); }},
        {"<i>", 0, true, 3, [](auto& s, auto&) { EXPECT_TRUE(s.italic); }},
        {"<u>", 0, true, 3, [](auto& s, auto&) { EXPECT_TRUE(s.underline); }},
        {"<zap attr=\"1\">z", 0, true, 14,
         [](auto& s, auto& e) {
             // An unknown tag is still recognised and its 14 characters are used up, so it
             // vanishes from the text without changing the style. Only the "z" after it is left.
             EXPECT_FALSE(s.bold || s.italic || s.underline || e.lineBreak || e.cursor);
             EXPECT_EQ(s.GetFontDepth(), 0);
         }},
        {"x<b>", 1, true, 3, [](auto& s, auto&) { EXPECT_TRUE(s.bold); }},
        {"<b x=\">\">", 0, true, 7, none},  // ends at the first ">", quoted or not
        {"<b", 0, false, 0, [](auto& s, auto&) { EXPECT_FALSE(s.bold); }},
        {"a <b", 2, false, 0, none},
        {"a<b>", 0, false, 0, none},
        {"\\<b>", 0, false, 0, none},  // escapes belong to the layout
        {"<b>", 5, false, 0, none},
        {longTag.c_str(), 0, true, 128, none},
        {"<p>", 0, true, 3, [](auto&, auto& e) { EXPECT_FALSE(e.lineBreak); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // State and effects are made anew for each case, since a switch such as bold would
        // otherwise stay on and satisfy or spoil later checks.
        TTextStyleState state = FreshState();
        TTagEffects effects;
        EXPECT_EQ(state.ParseTag(str(c.text), c.position, effects), c.recognised);
        EXPECT_EQ(effects.consumed, c.consumed);
        c.check(state, effects);
    }
}

// Applies every tag of a text in turn, as the layout does.
void ApplyAll(TTextStyleState& s, const char* text) {
    const str t(text);
    for (int i = 0; i < t.Length();) {
        TTagEffects e;
        if (s.ParseTag(t, i, e)) {
            // Moves past the whole tag, so nothing inside it is read again. The loop ends only
            // because a recognised tag reports a count above 0.
            i += e.consumed;
        } else {
            ++i;
        }
    }
}

TEST(TextMarkupTest, OutlineSizesAreBounded) {
    struct Case {
        const char* tag;
        float size;
    };
    const Case cases[] = {
        {"<outline size=\"3.5\">", 3.5f},
        {"<outline size=\"64\">", kMaxOutlineSize},
        {"<outline size=\"10000\">", kMaxOutlineSize},  // would cost minutes per glyph
        {"<outline size=\"1e30\">", kMaxOutlineSize},
        {"<outline size=\"-4\">", 0.0f},
        {"<outline size=\"wide\">", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        TTextStyleState s = FreshState();
        ApplyAll(s, c.tag);
        EXPECT_EQ(s.outlineSize, c.size);
    }
}

TEST(TextMarkupTest, NestedFontsPopBackToEachLevel) {
    TTextStyleState s = FreshState();
    // Each opening tag copies the level below and changes just the attributes it names, so the
    // second level has size 20 from the first and its own red.
    ApplyAll(s, "<font size=\"20\">a<font color=\"ff0000\">b");
    EXPECT_EQ(s.GetFontDepth(), 2);
    EXPECT_EQ(s.GetFont().size, 20);
    EXPECT_EQ(s.GetFont().colour, TColorF(1, 0, 0, 1));
    ApplyAll(s, "</font>");
    EXPECT_EQ(s.GetFont().size, 20);
    EXPECT_EQ(s.GetFont().colour, kBaseColour);
    // One level is still open here, so the first closing tag returns to the base font and the
    // other two have no effect.
    ApplyAll(s, "</font></font></font>");
    EXPECT_EQ(s.GetFontDepth(), 0);
    EXPECT_EQ(s.GetFont().size, 16);
}

TEST(TextMarkupTest, NestingPastTheStackKeepsCountingAndUsesTheLastEntry) {
    TTextStyleState s = FreshState();
    std::string open;
    // Each level's size equals its depth, so the size read back tells which stack entry is in use.
    for (int i = 1; i <= 40; ++i) open += "<font size=\"" + std::to_string(i) + "\">";
    ApplyAll(s, open.c_str());
    EXPECT_EQ(s.GetFontDepth(), 40);
    // The stack holds the base font and 31 levels. Levels 32 to 40 are counted but not stored, and
    // they leave entry 31 as it was. Ten closing tags then bring the depth to 30, where size 30 is
    // found intact; had the depth stopped at 31, they would have led to level 21.
    EXPECT_EQ(s.GetFont().size, 31);
    std::string close;
    for (int i = 0; i < 10; ++i) close += "</font>";
    ApplyAll(s, close.c_str());
    EXPECT_EQ(s.GetFontDepth(), 30);
    EXPECT_EQ(s.GetFont().size, 30);
    // Forty closing tags meet a depth of 30, so the last ten must stop at the base font.
    ApplyAll(s, (close + close + close + close).c_str());
    EXPECT_EQ(s.GetFontDepth(), 0);
    EXPECT_EQ(s.GetFont().size, 16);
}

TEST(TextMarkupTest, SwitchesAlignmentAndLinks) {
    TTextStyleState s = FreshState();
    ApplyAll(s, "<b><b></b>");
    EXPECT_FALSE(s.bold);  // a switch, not a count

    ApplyAll(s, "<center><right>");
    EXPECT_EQ(s.GetAlignment(), 2);
    ApplyAll(s, "</right>");
    EXPECT_EQ(s.GetAlignment(), 1);
    ApplyAll(s, "</center></center>");
    EXPECT_EQ(s.GetAlignment(), -1);

    ApplyAll(s, "<a id=\"x\" color=\"00ff00\">");
    EXPECT_EQ(s.linkId, "x");
    ApplyAll(s, "<font color=\"0000ff\"></a>");
    EXPECT_TRUE(s.linkId.IsEmpty());
    // Closing a link gives its colour back to the font current at that moment, here the blue one
    // opened inside the link, not to the font from before the link.
    EXPECT_EQ(s.linkColour, TColorF(0, 0, 1, 1));

    ApplyAll(s, "<outline track=\"wide\" size=\"4\" color=\"ffffff\"></outline>");
    EXPECT_EQ(s.outlineSize, 0.0f);
    EXPECT_EQ(s.wideTracking, 0);
    EXPECT_EQ(s.outlineColour, TColorF());

    ApplyAll(s, "<outline track=\"wide\"><outline track=\"odd\">");
    // An unknown track value leaves the setting as it was, while an outline tag with no track at
    // all turns it off, as the next step shows.
    EXPECT_EQ(s.wideTracking, 1);
    ApplyAll(s, "<outline>");
    EXPECT_EQ(s.wideTracking, 0);

    s.Reset();
    // The blue font opened in the link step was never closed, so the depth is 1 until the reset.
    EXPECT_EQ(s.GetFontDepth(), 0);
    EXPECT_EQ(s.GetAlignment(), -1);
    EXPECT_FALSE(s.bold);
}

TEST(TextMarkupTest, TagTextKeepsValueCaseUntilASpace) {
    str tag;
    int end = 0;
    ASSERT_TRUE(TTextStyleState::ExtractTag(str("<Font Face='A B' Size=\"2\">x"), 0, tag, end));
    // The end is one past the ">", which stands at index 25.
    EXPECT_EQ(end, 26);
    // the quoted space is kept but ends the value: "b'" is lowered
    EXPECT_EQ(tag, "<fontface='A b'size=\"2\">");
    str value;
    // a double quote anywhere after the name is preferred to the single quotes
    EXPECT_TRUE(TTextStyleState::GetAttribute(tag, "face", value));
    // The search starts at "face" and takes the first double-quoted text it meets, which is the
    // value of size.
    EXPECT_EQ(value, "2");
    // The same variables are used again: the call replaces the old tag text. With no double quote
    // in this tag, the single-quoted value is found.
    ASSERT_TRUE(TTextStyleState::ExtractTag(str("<Font Face='Fonts/A.mvec'>"), 0, tag, end));
    EXPECT_TRUE(TTextStyleState::GetAttribute(tag, "face", value));
    EXPECT_EQ(value, "Fonts/A.mvec");
    EXPECT_FALSE(TTextStyleState::GetAttribute(tag, "color", value));
}

// A name the program did not write may be long (a saved value, a server's reply): escaping one
// of 256 KiB, every character doubled, is one pass. It took 19 to 76 s under the sanitizers when
// the text was copied once per character.
TEST(TextMarkupTest, EscapingALongNameIsOnePass) {
    std::string name;
    for (int i = 0; i < 128 * 1024; ++i) name += i % 2 ? "<" : "\\";
    const str text(name.c_str());
    const auto start = std::chrono::steady_clock::now();
    const str escaped = EscapeMarkup(text);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The limit is far above what one pass needs, so a slow machine still passes, while copying
    // the whole text per character would exceed it.
    EXPECT_LT(ms.count(), 2000) << "ms to escape";
    // Both characters in the name need a backslash, so the length doubles exactly. The test stops
    // here on a mismatch, before it looks at the first eight bytes.
    ASSERT_EQ(escaped.ByteLength(), 2 * text.ByteLength());
    EXPECT_EQ(escaped.View().substr(0, 8), R"(\\\<\\\<)");  // "\" and "<", each escaped
}

// A one-line text keeps every printable character, its own spaces inside included; each run of
// control characters becomes one space, and spaces at either end go.
TEST(TextMarkupTest, OneLineTurnsControlRunsIntoOneSpace) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Maren", "Maren"},
        {"Ma\r\nren", "Ma ren"},
        {"\x1b[31mRed\x07", "[31mRed"},
        {"a\tb\x7f\x01"
         "c",
         "a b c"},
        {"  two  spaces ", "two  spaces"},
        {"\r\n\t", ""},
        {"", ""},
        {"C1\xc2\x85here\xc2\xa0kept", "C1 here\xc2\xa0kept"},  // NEL goes, no-break space stays
        {"line\xe2\x80\xa8sep\xe2\x80\xa9para", "line sep para"},
        {"caf\xc3\xa9\n", "caf\xc3\xa9"},
        {"bad\xff\x80", "bad\xff\x80"},  // broken bytes are EscapeMarkup's to mark
    };
    for (const auto& c : cases) {
        // Printed in escaped form, so control characters and broken bytes in a case stay readable
        // in the failure message.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(std::string(OneLine(str(c.text)).View()), c.line);
    }
    // Does both jobs: the newline becomes a space and the "<" gets its backslash, so the result is
    // one line that shows the tag as text.
    EXPECT_EQ(std::string(EscapeLine(str("<b>\nx")).View()), "\\<b> x");
}

}  // namespace
}  // namespace VR50
