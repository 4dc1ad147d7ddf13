#include "core/text/TextMarkup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace VR50 {

namespace {

// A whole number of the text, held to -limit..limit: any digits, signs or words read as the
// nearest number in range (nothing numeric reads as 0), so no sum the layout makes of it
// overflows.
int HeldInt(const str& value, int limit) {
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    return int(std::clamp(number, -(long long)limit, (long long)limit));
}

}  // namespace

str EscapeMarkup(const str& text) {
    str out;
    for (int i = 0, n = text.Length(); i < n; ++i) {
        const unsigned c = text.CharAt(i);
        if (c == '<' || c == '\\') out += unsigned('\\');
        out += c;
    }
    return out;
}

void TTextStyleState::Reset() {
    fontDepth_ = 0;
    bold = italic = underline = false;
    alignDepth_ = 0;
    alignments_[0] = -1;
    linkId = str();
    linkColour = TColorF();
    outlineColour = TColorF();
    outlineSize = 0.0f;
    wideTracking = 0;
}

bool TTextStyleState::ExtractTag(const str& text, int position, str& tag, int& end) {
    const int length = text.Length();
    if (position < 0 || position >= length || text.CharAt(position) != '<') return false;
    const int close = text.FindChar('>', 0, position + 1);
    if (close < 0) return false;
    tag = str();
    int copied = 0;
    bool inQuotes = false, valueMode = false;
    int i = position;
    for (; i <= close && copied < kMaxTagLength; ++i) {
        unsigned int c = text.CharAt(i);
        if (c == '"' || c == '\'') inQuotes = !inQuotes;
        if (c == ' ') {
            valueMode = false;  // even a quoted space ends the value
            if (!inQuotes) continue;
        }
        if (c == '=') valueMode = true;
        if (!valueMode) c = ToLowerChar(c);
        tag += c;
        ++copied;
    }
    end = i;
    return true;
}

bool TTextStyleState::TagIs(const str& tag, const char* name) {
    const int n = int(std::strlen(name));
    return tag.Substr(1, n) == name;
}

bool TTextStyleState::GetAttribute(const str& tag, const char* name, str& value) {
    const int at = tag.Find(name);
    if (at < 0) return false;
    const int after = at + int(std::strlen(name));
    int open = tag.FindChar('"', 0, after);
    if (open < 0) open = tag.FindChar('\'', 0, after);
    if (open < 0) return false;
    int close = tag.FindChar('"', 0, open + 1);
    if (close < 0) close = tag.FindChar('\'', 0, open + 1);
    if (close < 0) return false;
    value = tag.Substr(open + 1, close - open - 1);
    return true;
}

TColorF TTextStyleState::ParseColour(const str& value, bool allowAlpha) {
    str digits = value;
    if (digits.Length() > 0 && digits.CharAt(0) == '#') digits = digits.Substr(1);
    const int n = digits.Length();
    bool hex = n > 0 && n <= 8;
    for (int i = 0; i < n && hex; ++i) {
        const unsigned int c = digits.CharAt(i);
        hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    unsigned long number = hex ? digits.ToLong(0, 16) : 0;
    uint8_t alpha = 255;
    if (allowAlpha && n == 8) {
        alpha = uint8_t(number & 0xFF);
        number >>= 8;
    }
    return TColorF(uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number), alpha);
}

void TTextStyleState::PushAlignment(int value) {
    ++alignDepth_;
    if (alignDepth_ < kStackSize) alignments_[alignDepth_] = value;
}

void TTextStyleState::PopAlignment() {
    if (alignDepth_ > 0) --alignDepth_;
}

bool TTextStyleState::ParseTag(const str& text, int position, TTagEffects& effects) {
    str tag;
    int end = 0;
    if (!ExtractTag(text, position, tag, end)) return false;
    effects.consumed = end - position;

    str value;
    if (TagIs(tag, "br")) {
        effects.lineBreak = true;
        if (GetAttribute(tag, "pad", value)) effects.extraHeight = HeldInt(value, kMaxLinePad);
    } else if (TagIs(tag, "/p")) {
        effects.lineBreak = true;
    } else if (TagIs(tag, "a")) {
        if (GetAttribute(tag, "id", value)) linkId = value;
        linkColour =
            GetAttribute(tag, "color", value) ? ParseColour(value, false) : GetFont().colour;
    } else if (TagIs(tag, "/a")) {
        linkId = str();
        linkColour = GetFont().colour;
    } else if (TagIs(tag, "b")) {
        bold = true;
    } else if (TagIs(tag, "/b")) {
        bold = false;
    } else if (TagIs(tag, "i")) {
        italic = true;
    } else if (TagIs(tag, "/i")) {
        italic = false;
    } else if (TagIs(tag, "u")) {
        underline = true;
    } else if (TagIs(tag, "/u")) {
        underline = false;
    } else if (TagIs(tag, "cursor")) {
        effects.cursor = true;
    } else if (TagIs(tag, "center")) {
        PushAlignment(1);
        effects.alignmentChanged = true;
    } else if (TagIs(tag, "/center")) {
        PopAlignment();
        effects.alignmentChanged = true;
    } else if (TagIs(tag, "left")) {
        PushAlignment(0);
        effects.alignmentChanged = true;
    } else if (TagIs(tag, "/left")) {
        PopAlignment();
        effects.alignmentChanged = true;
    } else if (TagIs(tag, "right")) {
        PushAlignment(2);
        effects.alignmentChanged = true;
    } else if (TagIs(tag, "/right")) {
        PopAlignment();
        effects.alignmentChanged = true;
    } else if (TagIs(tag, "font")) {
        TTextFontEntry entry = GetFont();
        // Held to a range the layout's ascents and line heights can carry.
        if (GetAttribute(tag, "size", value)) entry.size = HeldInt(value, kMaxFontSize);
        if (GetAttribute(tag, "color", value)) entry.colour = ParseColour(value, true);
        if (GetAttribute(tag, "face", value)) entry.face = value;
        ++fontDepth_;
        if (fontDepth_ < kStackSize) fonts_[fontDepth_] = entry;
    } else if (TagIs(tag, "/font")) {
        if (fontDepth_ > 0) --fontDepth_;
    } else if (TagIs(tag, "outline")) {
        if (GetAttribute(tag, "color", value)) outlineColour = ParseColour(value, false);
        if (GetAttribute(tag, "track", value)) {
            if (value == "wide") wideTracking = 1;
            if (value == "narrow") wideTracking = 0;
        } else {
            wideTracking = 0;
        }
        // strtof, not atof: a number past float's range reads as infinity, not as anything.
        outlineSize = GetAttribute(tag, "size", value) ? std::strtof(value.c_str(), nullptr) : 2.0f;
        // The ring is rasterised around every glyph edge: a size from text must not be able to
        // make one glyph cost minutes. Negative and non-numeric sizes mean no outline.
        outlineSize = outlineSize > 0.0f ? std::min(outlineSize, kMaxOutlineSize) : 0.0f;
    } else if (TagIs(tag, "/outline")) {
        outlineSize = 0.0f;
        outlineColour = TColorF();
        wideTracking = 0;
    } else if (TagIs(tag, "tab")) {
        // Held to a range any line can use, so the stop in quarter pixels cannot overflow.
        if (GetAttribute(tag, "pos", value))
            effects.tabPosition = HeldInt(value, kMaxTabPosition) * 4;
    }
    // any other well-formed tag is dropped from the text and does nothing else
    return true;
}

}  // namespace VR50
