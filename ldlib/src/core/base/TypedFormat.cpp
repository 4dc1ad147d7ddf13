/*
 * Splits a printf-like format into literal text and conversion specs, and renders one argument by
 * its real C++ type instead of trusting the spec to match. TFormatCursor::Advance copies the
 * literal text before the next spec to output_ and leaves the spec, its kind and its argument
 * number in the cursor. The FormatTypedArg overloads and FormatTypedPointer then read the cursor,
 * convert the value to the kind asked for and return the text. TCleanSpec stands between them and
 * str::Format, so that the C formatter sees one conversion of the type actually passed. Cursor
 * positions count code points, not bytes.
 */
#include "core/base/TypedFormat.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace VR50 {

namespace {

// The letters that end a spec. Size letters such as l and L are absent, so the scan in
// FindNextSpec runs past them.
constexpr const char* kConversionLetters = "cdieEfgGosuxXpn";

int KindOfLetter(unsigned int letter, unsigned int before) {
    switch (letter) {
        case 's':
            return TFormatCursor::kText;
        case 'c':
            return TFormatCursor::kChar;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            // Here the L matters only for const char* arguments: "%Lf" parses the text as a
            // number, while "%f" prints the address.
            return before == 'L' ? TFormatCursor::kLongFloat : TFormatCursor::kFloat;
        default:
            return TFormatCursor::kInteger;
    }
}

// The conversion as the C formatter gets it. It must hold exactly one conversion whose
// argument type is the one passed: only flags, width and precision are kept, size letters are
// dropped ("ll" is put back for 64-bit integers), and so are "*" and "$" (they would read
// arguments that are not there), the "w" of "%ws" and anything else between "%" and the letter
// (it may be a stray "%" of literal text, as in "100% done").
struct TCleanSpec {
    char text[64];
    TCleanSpec(const str& spec, bool wide) {
        const char* s = spec.c_str();
        const size_t n = size_t(spec.ByteLength());
        size_t out = 0;
        text[out++] = '%';
        // Skips the leading "%" and the final letter. The limit leaves room for the four bytes
        // written afterwards: "ll", the letter and the terminator. For example, "%-8ld" becomes
        // "%-8d", or "%-8lld" when wide.
        for (size_t i = 1; i + 1 < n && out < sizeof(text) - 4; ++i) {
            // strchr also matches the terminator of its list, hence the extra test against a zero
            // byte.
            if (std::strchr("-+ #0123456789.'", s[i]) && s[i]) text[out++] = s[i];
        }
        if (wide) {
            text[out++] = 'l';
            text[out++] = 'l';
        }
        text[out++] = n > 1 ? s[n - 1] : 's';
        text[out] = 0;
    }
};

// An empty spec counts as 's', the same default TCleanSpec uses.
unsigned int SpecLetter(const TFormatCursor& cursor) {
    const str& spec = cursor.Spec();
    const int n = spec.ByteLength();
    return n > 0 ? static_cast<unsigned char>(spec.c_str()[n - 1]) : 's';
}

// Out-of-range and NaN give the "integer indefinite" value, as the x86 truncation does.
long long Trunc64(double v) {
    // A double cannot hold -2^63 - 1, so the lower bound is -2^63 itself; that value gives
    // LLONG_MIN on either path.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return LLONG_MIN;
    return static_cast<long long>(v);
}
int Trunc32(double v) {
    // The lower bound is one below INT_MIN because -2147483648.5 still truncates to a valid int.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(v);
}

str FormatInteger(const TFormatCursor& cursor, long long value, bool wide) {
    const unsigned int letter = SpecLetter(cursor);
    if (letter == 'n') return str();  // never writes a count anywhere
    if (letter == 'p') {
        return str::Format(TCleanSpec(cursor.Spec(), false).text,
                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
    }
    if (wide) return str::Format(TCleanSpec(cursor.Spec(), true).text, value);
    // The cast keeps the low 32 bits, so an unsigned 4294967295 prints in full with "%u" and as -1
    // with "%d".
    return str::Format(TCleanSpec(cursor.Spec(), false).text, static_cast<int>(value));
}

str FormatDouble(const TFormatCursor& cursor, double value) {
    return str::Format(TCleanSpec(cursor.Spec(), false).text, value);
}

bool IsPlainTextSpec(const TFormatCursor& cursor) {
    const str& spec = cursor.Spec();
    return spec.ByteLength() == 2 && spec.c_str()[1] == 's';
}

str FormatText(const TFormatCursor& cursor, const char* text) {
    // A bare "%s" has no width or precision to apply, so the formatter is skipped.
    if (IsPlainTextSpec(cursor)) return str(text ? text : "");
    return str::Format(TCleanSpec(cursor.Spec(), false).text, text ? text : "");
}

// Shared by the integer types: v is the value, text its decimal form.
str FormatWhole(const TFormatCursor& cursor, long long value, double asDouble, bool wide,
                const char* textFormat) {
    switch (cursor.Kind()) {
        case TFormatCursor::kChar:
            return str(static_cast<unsigned int>(value));
        case TFormatCursor::kInteger:
            return FormatInteger(cursor, value, wide);
        case TFormatCursor::kFloat:
        case TFormatCursor::kLongFloat:
            return FormatDouble(cursor, asDouble);
        default:
            return FormatText(cursor, str::Format(textFormat, value).c_str());
    }
}

str FormatReal(const TFormatCursor& cursor, double value) {
    switch (cursor.Kind()) {
        case TFormatCursor::kChar:
            return str(static_cast<unsigned int>(static_cast<std::uint64_t>(Trunc64(value))));
        case TFormatCursor::kInteger:
            // Narrow even for "%lld": a real number beyond the int range prints as INT_MIN.
            return FormatInteger(cursor, Trunc32(value), false);
        case TFormatCursor::kFloat:
        case TFormatCursor::kLongFloat:
            return FormatDouble(cursor, value);
        default:
            return FormatText(cursor, str::Format("%f", value).c_str());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cursor

namespace {

// Steps over one code point by the lead-byte rule the text type counts with.
inline const char* Step(const char* p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    // A stray continuation byte counts as one code point, and the loop below stops at the
    // terminator if a sequence is cut short.
    const int len = b == 0 ? 0 : b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    for (int k = 0; k < len && *p; ++k) ++p;
    return p;
}

// Bytes of a code-point index (clamped to the end). Formats are nearly always ASCII, where the
// index is the offset.
const char* AtIndex(const str& text, int index) {
    const char* s = text.c_str();
    if (index <= 0) return s;
    // Equal counts mean one byte per code point, so the index can be used directly without walking
    // the text.
    if (text.Length() == text.ByteLength()) return s + std::min(index, text.ByteLength());
    while (index-- > 0 && *s) s = Step(s);
    return s;
}

// Appends [from, to) with every "%%" turned into "%".
void AppendUnescaped(str& out, const char* from, const char* to) {
    const char* run = from;
    for (const char* p = from; p < to; ++p) {
        if (p[0] == '%' && p + 1 < to && p[1] == '%') {
            // Copies the run together with the first "%" and skips the second: "50%% off" is
            // appended as "50%" and then " off".
            out.Append(run, int(p + 1 - run));
            ++p;
            run = p + 1;
        }
    }
    if (to > run) out.Append(run, int(to - run));
}

const str& TextSpec() {
    static const str kSpec("%s");
    return kSpec;
}

}  // namespace

bool TFormatCursor::FindNextSpec(const str& format, int start) {
    // A negative start counts back from the end, and one that reaches before the beginning is
    // clamped to 0.
    if (start < 0) start = std::max(start + format.Length(), 0);
    int index = start;
    const char* p = AtIndex(format, start);
    for (;;) {
        while (*p && *p != '%') {
            p = Step(p);
            ++index;
        }
        if (!*p) return false;
        const char* next = p + 1;
        if (*next == '%') {  // a literal "%%"
            p = next + 1;
            index += 2;
            continue;
        }
        position_ = index;
        // "%0%" to "%9%" name their argument by number and are rendered as plain "%s".
        if (*next >= '0' && *next <= '9' && next[1] == '%') {
            end_ = index + 2;
            argumentNumber_ = *next - '0';
            spec_ = TextSpec();
            kind_ = kText;
            return true;
        }
        argumentNumber_ = -1;
        int end = index;
        const char* letter = p;
        while (*letter && !std::strchr(kConversionLetters, *letter)) {
            letter = Step(letter);
            ++end;
        }
        // No conversion letter follows, so the rest is literal text. position_ has already moved
        // by now, which is why Advance works from its own remembered copy.
        if (!*letter) return false;
        end_ = end;
        spec_ = str(p, int(letter - p + 1));
        // letter is at least one byte past p, so letter[-1] is at worst the "%" itself.
        kind_ = KindOfLetter(static_cast<unsigned char>(*letter),
                             static_cast<unsigned char>(letter[-1]));
        return true;
    }
}

bool TFormatCursor::Advance(const str& format) {
    const int remembered = position_;
    const char* from = AtIndex(format, remembered);
    if (FindNextSpec(format, remembered)) {
        if (position_ > remembered) {
            AppendUnescaped(output_, from, AtIndex(format, position_));
        }
        // Numbered specs leave the counter alone: in "%d %5% %d" the two "%d" take consecutive
        // arguments.
        if (argumentNumber_ < 0) argumentNumber_ = argumentCounter_++;
        // end_ is the index of the spec's last character, so the next search starts just after it.
        position_ = end_ + 1;
        return true;
    }
    const char* to = format.c_str() + format.ByteLength();
    if (to > from) AppendUnescaped(output_, from, to);
    position_ = format.Length();  // a further call appends nothing again
    return false;
}

// ---------------------------------------------------------------------------------------------
// One argument

str FormatTypedArg(const TFormatCursor& cursor, int value) {
    return FormatWhole(cursor, value, double(value), false, "%lld");
}

str FormatTypedArg(const TFormatCursor& cursor, unsigned int value) {
    return FormatWhole(cursor, value, double(value), false, "%lld");
}

str FormatTypedArg(const TFormatCursor& cursor, long value) {
    // The width follows the argument's type, not the spec: a long given to "%d" still prints all
    // its 64 bits.
    return FormatWhole(cursor, value, double(value), true, "%lld");
}

str FormatTypedArg(const TFormatCursor& cursor, unsigned long value) {
    // Text is made here because FormatWhole takes a signed value and would show the largest
    // unsigned long as -1.
    if (cursor.Kind() == TFormatCursor::kText) {
        return FormatText(cursor, str::Format("%lu", value).c_str());
    }
    // The double is taken from the unsigned value before the cast, so large values stay positive
    // with "%f".
    return FormatWhole(cursor, static_cast<long long>(value), double(value), true, "%lld");
}

str FormatTypedArg(const TFormatCursor& cursor, long long value) {
    return FormatWhole(cursor, value, double(value), true, "%lld");
}

str FormatTypedArg(const TFormatCursor& cursor, unsigned long long value) {
    if (cursor.Kind() == TFormatCursor::kText) {
        return FormatText(cursor, str::Format("%llu", value).c_str());
    }
    return FormatWhole(cursor, static_cast<long long>(value), double(value), true, "%lld");
}

str FormatTypedArg(const TFormatCursor& cursor, bool value) {
    switch (cursor.Kind()) {
        case TFormatCursor::kChar:
            return str(value ? 84u : 70u);  // 'T' / 'F'
        case TFormatCursor::kInteger:
            return FormatInteger(cursor, value ? 1 : 0, false);
        case TFormatCursor::kFloat:
        case TFormatCursor::kLongFloat:
            return FormatDouble(cursor, value ? 1.0 : 0.0);
        default:
            return FormatText(cursor, value ? "[true]" : "[false]");
    }
}

str FormatTypedArg(const TFormatCursor& cursor, float value) {
    return FormatReal(cursor, value);
}

str FormatTypedArg(const TFormatCursor& cursor, double value) {
    return FormatReal(cursor, value);
}

str FormatTypedArg(const TFormatCursor& cursor, const char* value) {
    switch (cursor.Kind()) {
        case TFormatCursor::kChar: {
            int length = 0;
            return str(value ? DecodeUtf8(value, &length) : 0u);
        }
        case TFormatCursor::kInteger:
            // A raw C string prints its address here, whereas the str overload converts its text
            // to a number.
            return FormatInteger(
                cursor, static_cast<long long>(reinterpret_cast<std::uintptr_t>(value)), true);
        case TFormatCursor::kFloat:
            return FormatDouble(cursor, double(reinterpret_cast<std::uintptr_t>(value)));
        case TFormatCursor::kLongFloat:
            return FormatDouble(cursor, value ? std::atof(value) : 0.0);
        default:
            return FormatText(cursor, value);
    }
}

str FormatTypedArg(const TFormatCursor& cursor, char* value) {
    return FormatTypedArg(cursor, static_cast<const char*>(value));
}

str FormatTypedArg(const TFormatCursor& cursor, const str& value) {
    switch (cursor.Kind()) {
        case TFormatCursor::kChar:
            return str(value.CharAt(0));
        case TFormatCursor::kInteger:
            return FormatInteger(cursor, value.ToInt(0), false);
        case TFormatCursor::kFloat:
        case TFormatCursor::kLongFloat:
            return FormatDouble(cursor, double(value.ToFloat(0)));
        default:
            if (IsPlainTextSpec(cursor)) return value;  // shares the record
            return FormatText(cursor, value.c_str());
    }
}

str FormatTypedArg(const TFormatCursor& cursor, std::string_view value) {
    // The other overloads read up to a terminator, which a view need not have, so the view is made
    // into a str first.
    return FormatTypedArg(cursor, str(value));
}

str FormatTypedPointer(const TFormatCursor& cursor, const void* value) {
    const auto bits = reinterpret_cast<std::uintptr_t>(value);
    switch (cursor.Kind()) {
        case TFormatCursor::kChar:
            return str(35u);  // '#'
        case TFormatCursor::kInteger:
            return FormatInteger(cursor, static_cast<long long>(bits), true);
        case TFormatCursor::kFloat:
        case TFormatCursor::kLongFloat:
            return FormatDouble(cursor, double(bits));
        default:
            // Brackets mark a pointer shown as text: address 0x7f10 becomes "[7f10]", and width or
            // precision in the spec applies to the bracketed form.
            if (!value) return FormatText(cursor, "[null]");
            return FormatText(cursor,
                              str::Format("[%llx]", static_cast<unsigned long long>(bits)).c_str());
    }
}

str IntToStr(int value) {
    return str::Format("%d", value);
}

}  // namespace VR50
