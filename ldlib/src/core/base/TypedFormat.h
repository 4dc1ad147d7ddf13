#pragma once

// Type-safe printf: each "%" specification of a format is filled from the next argument,
// converted to what its conversion letter asks for, so a mismatched argument is converted
// rather than read as garbage. "%1%" to "%9%" take the argument of that number as text.
//
//   TypedFormat("Level %d of %d", 3, 10)   -> "Level 3 of 10"
//   TypedFormat("%2% before %1%", 3, 10)   -> "10 before 3"
//   TypedFormat("%s", 42)                  -> "42"
//
// With one argument every specification takes it; with n arguments a specification numbered
// 2..n takes that argument and any other number the first. "%n" produces nothing and writes
// nowhere.

#include "core/base/str.h"

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace VR50 {

// The state of one formatting run.
class TFormatCursor {
public:
    // How the current argument is converted.
    enum : int { kText = 0, kChar = 1, kInteger = 2, kFloat = 3, kLongFloat = 4 };

    TFormatCursor() = default;

    // Appends the literal text up to the next specification to the output and makes that
    // specification current. False when there is none (after appending the rest of the format).
    bool Advance(const str& format);
    // Finds and parses the next specification from a code-point index; false when there is none.
    bool FindNextSpec(const str& format, int start);

    int Position() const { return position_; }
    int End() const { return end_; }
    int ArgumentNumber() const { return argumentNumber_; }
    int Kind() const { return kind_; }
    const str& Spec() const { return spec_; }
    const str& Output() const { return output_; }
    void AppendOutput(const str& piece) { output_ += piece; }

private:
    int position_ = 0;         // code-point index where the next literal text starts
    int end_ = -1;             // index of the current specification's last character
    int argumentNumber_ = -1;  // 1 = first argument; -1 while not given by position
    int argumentCounter_ = 1;  // number given to the next specification without a position
    str spec_;                 // from its "%" to its conversion letter inclusive
    str output_;
    int kind_ = kText;
};

// The formatted piece for one argument under the cursor's current specification.
str FormatTypedArg(const TFormatCursor& cursor, int value);
str FormatTypedArg(const TFormatCursor& cursor, unsigned int value);
str FormatTypedArg(const TFormatCursor& cursor, long value);
str FormatTypedArg(const TFormatCursor& cursor, unsigned long value);
str FormatTypedArg(const TFormatCursor& cursor, long long value);
str FormatTypedArg(const TFormatCursor& cursor, unsigned long long value);
str FormatTypedArg(const TFormatCursor& cursor, bool value);
str FormatTypedArg(const TFormatCursor& cursor, float value);
str FormatTypedArg(const TFormatCursor& cursor, double value);
str FormatTypedArg(const TFormatCursor& cursor, const char* value);
str FormatTypedArg(const TFormatCursor& cursor, char* value);
str FormatTypedArg(const TFormatCursor& cursor, const str& value);
// std::string and string views follow the rules of the engine text.
str FormatTypedArg(const TFormatCursor& cursor, std::string_view value);
// Pointers to objects: "#" as a character, the address as a number, "[<hex>]" or "[null]".
str FormatTypedPointer(const TFormatCursor& cursor, const void* value);
template <class T>
str FormatTypedArg(const TFormatCursor& cursor, T* value) {
    return FormatTypedPointer(cursor, static_cast<const void*>(value));
}
// Small integer types and unscoped enums format as int.
template <class T, std::enable_if_t<std::is_integral_v<T> && (sizeof(T) < sizeof(int)), int> = 0>
str FormatTypedArg(const TFormatCursor& cursor, T value) {
    return FormatTypedArg(cursor, int(value));
}

// The decimal text of an int.
str IntToStr(int value);

namespace detail {

template <class A>
void AppendTypedArg(TFormatCursor& cursor, const A& arg) {
    if constexpr (std::is_array_v<A>) {
        cursor.AppendOutput(
            FormatTypedArg(cursor, static_cast<const std::remove_extent_t<A>*>(arg)));
    } else {
        cursor.AppendOutput(FormatTypedArg(cursor, arg));
    }
}

}  // namespace detail

template <class A, class... Rest>
str TypedFormat(const str& format, const A& first, const Rest&... rest) {
    TFormatCursor cursor;
    constexpr int kCount = 1 + int(sizeof...(Rest));
    while (cursor.Advance(format)) {
        const int k = cursor.ArgumentNumber();
        if constexpr (kCount == 1) {
            detail::AppendTypedArg(cursor, first);
        } else {
            if (k >= 2 && k <= kCount) {
                int i = 2;
                ((i++ == k ? detail::AppendTypedArg(cursor, rest) : void()), ...);
            } else {
                detail::AppendTypedArg(cursor, first);
            }
        }
    }
    return cursor.Output();
}

template <class... A>
void str::SetTypedFormat(const str& format, const A&... args) {
    *this = TypedFormat(format, args...);
}

}  // namespace VR50
