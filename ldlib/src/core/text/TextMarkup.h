// Inline markup of window texts: tags in angle brackets that change font, size, colour,
// alignment and style mid-text, mark links, place the cursor and set tab stops. The layout
// calls TTextStyleState::ParseTag at every character position; escapes ("\<") are the
// layout's business, not the parser's, and EscapeMarkup writes them.
#pragma once

#include "core/base/Color.h"
#include "core/base/str.h"

namespace VR50 {

// The largest outline a markup tag can ask for, in pixels.
constexpr float kMaxOutlineSize = 64.0f;
// The largest font size a markup tag can ask for, either sign, in pixels: a letter this tall
// already covers any screen.
constexpr int kMaxFontSize = 4096;
// The farthest tab stop a markup tag can set, either way from the line's start, in pixels.
constexpr int kMaxTabPosition = 65536;
// The most pixels a "<br pad>" adds to its line's height or takes from it.
constexpr int kMaxLinePad = 4096;

// The text with a backslash before each "<" and "\": the layout then shows it letter for letter.
// For any text the game did not write itself (players' names, saved values, server replies)
// before it becomes part of a label; a tag in it would otherwise restyle or resize the label.
// Bytes that are no well-formed UTF-8 become one "?" per broken sequence, and the text goes on
// after them (a broken byte read as a character would end the text there).
str EscapeMarkup(const str& text);
// The text as one line of printable text: every run of control characters (C0, DEL, C1, and the
// line and paragraph separators U+2028 and U+2029) becomes one space, and the spaces at either
// end go. For one-line texts the game did not write (players' names): a line break, tab or
// escape typed, pasted or stored in one never breaks the line it stands in.
str OneLine(const str& text);
// EscapeMarkup(OneLine(text)): such a text shown in a label.
str EscapeLine(const str& text);

struct TTextFontEntry {
    str face;  // font path, as GetVecFont takes it
    int size = 16;
    TColorF colour;
};

// What one tag asks of the layout. The layout clears it before each ParseTag; a tag writes
// only the fields it sets.
struct TTagEffects {
    int consumed = 0;  // characters the tag took, up to just past its ">"
    bool lineBreak = false;
    int extraHeight = 0;  // pixels added to the line (br pad), at most kMaxLinePad either way
    bool cursor = false;
    bool alignmentChanged = false;
    int tabPosition = 0;  // quarter pixels, 0 = none
};

// The style in force at a point of the text. Stacks count every opening tag, but keep values
// only for the first 32 levels; deeper levels go on using entry 31.
class TTextStyleState {
public:
    static constexpr int kStackSize = 32;
    static constexpr int kMaxTagLength = 128;

    TTextStyleState() { Reset(); }

    // Start of a layout: base font entry 0 is left for the caller to write.
    void Reset();

    // Recognises one tag at the code-point position and applies it; false when there is no
    // tag there (the "<" is then ordinary text).
    bool ParseTag(const str& text, int position, TTagEffects& effects);

    // The tag text at the position (spaces outside quotes dropped, lower case outside
    // attribute values) and the position just past what it consumed.
    static bool ExtractTag(const str& text, int position, str& tag, int& end);
    // Whether the tag text begins with the name right after its "<".
    static bool TagIs(const str& tag, const char* name);
    // The quoted value of an attribute; false when absent or not quoted.
    static bool GetAttribute(const str& tag, const char* name, str& value);
    // "#RRGGBB" or "RRGGBB" with alpha 255; with allowAlpha, 8 digits are RRGGBBAA. Text that
    // is not hexadecimal reads as 0.
    static TColorF ParseColour(const str& value, bool allowAlpha);

    // Current font entry (entry 0 is the text's base face, size and colour).
    const TTextFontEntry& GetFont() const { return fonts_[Clamp(fontDepth_)]; }
    TTextFontEntry& GetBaseFont() { return fonts_[0]; }
    int GetFontDepth() const { return fontDepth_; }
    // Wrapping takes runs back and returns to the depth at which the ending run began.
    void SetFontDepth(int depth) { fontDepth_ = depth < 0 ? 0 : depth; }
    // -1: the text graphic's own flags; else 0 left, 1 centre, 2 right.
    int GetAlignment() const { return alignments_[Clamp(alignDepth_)]; }
    int GetAlignmentDepth() const { return alignDepth_; }

    bool bold = false;
    bool italic = false;
    bool underline = false;
    str linkId;
    TColorF linkColour;
    float outlineSize = 0.0f;  // pixels, at most kMaxOutlineSize
    TColorF outlineColour;
    int wideTracking = 0;

private:
    static int Clamp(int depth) { return depth < kStackSize ? depth : kStackSize - 1; }
    void PushAlignment(int value);
    void PopAlignment();

    TTextFontEntry fonts_[kStackSize];
    int fontDepth_ = 0;
    int alignments_[kStackSize] = {};
    int alignDepth_ = 0;
};

}  // namespace VR50
