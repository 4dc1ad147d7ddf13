#include "core/text/TextMarkup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace VR50 {

namespace {

// A whole number of the text, held to -limit..limit: any digits, signs or words read as the
// nearest number in range (nothing numeric reads as 0), so no sum the layout makes of it
// overflows.
int HeldInt(const str& value, int limit) {
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    return int(std::clamp(number, -(long long)limit, (long long)limit));
}

// The length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes there begin
// none: a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF,
// a sequence cut short. `bad` then gets how many bytes to pass over: the longest start of a
// sequence that could still have been well-formed, at least one.
int WellFormedLength(const unsigned char* p, const unsigned char* end, int& bad) {
    bad = 1;
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k <= need; ++k) {
        if (p + k >= end) return 0;
        const unsigned char c = p[k];
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
        bad = k + 1;
    }
    return need + 1;
}

}  // namespace

str EscapeMarkup(const str& text) {
    const std::string_view bytes = text.View();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    while (p < end) {
        int bad = 1;
        const int length = WellFormedLength(p, end, bad);
        if (length == 0) {
            // Shown, not dropped with all that follows: the game's fonts have no U+FFFD.
            out += '?';
            p += bad;
            continue;
        }
        if (*p == '<' || *p == '\\') out += '\\';
        out.append(reinterpret_cast<const char*>(p), size_t(length));
        p += length;
    }
    return str(std::string_view(out));
}

str OneLine(const str& text) {
    const std::string_view bytes = text.View();
    std::string line;
    line.reserve(bytes.size());
    bool gap = false;  // a run of control characters waits to become one space
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        bool control = c < 0x20 || c == 0x7F;
        if (c == 0xC2 && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            control = next >= 0x80 && next <= 0x9F;  // C1
            length = control ? 2 : 1;
        } else if (c == 0xE2 && i + 2 < bytes.size() && bytes[i + 1] == '\x80' &&
                   (bytes[i + 2] == '\xA8' || bytes[i + 2] == '\xA9')) {
            control = true;  // U+2028, U+2029
            length = 3;
        }
        if (control) {
            gap = true;
        } else {
            if (gap && !line.empty()) line += ' ';
            gap = false;
            line += bytes[i];
        }
        i += length;
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return str();
    const std::size_t last = line.find_last_not_of(' ');
    return str(std::string_view(line).substr(first, last - first + 1));
}

str EscapeLine(const str& text) {
    return EscapeMarkup(OneLine(text));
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
