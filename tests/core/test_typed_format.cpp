/*
 * Checks a printf-like formatter by comparing whole output strings, so padding, separators and
 * dropped characters count as much as the values. It starts with arguments that fit their letters,
 * then moves to positional numbers, converted types, too few arguments, literal percent signs and
 * long argument lists. The last two tests cover the string's own setter and the cursor that finds
 * one specification per step. The tests share no state and can run in any order.
 */
#include "core/base/TypedFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using VR50::str;
using VR50::TypedFormat;

TEST(TypedFormat, SpecificationLettersWithMatchingArguments) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // Each letter with an argument of the type it names.
    EXPECT_STREQ(TypedFormat("%d|%i|%u", -3).c_str(), "-3|-3|4294967293");
    // One argument serves four specifications: those left without their own take the first, so 255
    // prints as ff, FF, 377 and, zero-padded to eight digits, 000000ff.
    EXPECT_STREQ(TypedFormat("%x|%X|%o|%08x", 255).c_str(), "ff|FF|377|000000ff");
    EXPECT_STREQ(TypedFormat("%c", 65).c_str(), "A");
    EXPECT_STREQ(TypedFormat("[%5s|%-4s]", "ab").c_str(), "[   ab|ab  ]");
    const Case reals[] = {
        {"%f", 1.5, "1.500000"},   {"%.2e", 1234.5, "1.23e+03"}, {"%.2E", 1234.5, "1.23E+03"},
        {"%g", 0.0001, "0.0001"},  {"%G", 1e-10, "1E-10"},       {"%5.2f%%", 3.14159, " 3.14%"},
        {"%Lf", 2.25, "2.250000"},
    };
    for (const Case& c : reals) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(TypedFormat(c.format, c.value).c_str(), c.expected);
        // Both sides narrow to float first, because a value such as 3.14159 changes when narrowed.
        // The check is that a float formats as the double it widens to.
        EXPECT_STREQ(TypedFormat(c.format, float(c.value)).c_str(),
                     TypedFormat(c.format, double(float(c.value))).c_str());
    }
    EXPECT_STREQ(TypedFormat("%Lf", 3.5f).c_str(), TypedFormat("%f", 3.5f).c_str());
    int target = 7;
    EXPECT_STREQ(TypedFormat("a%nb", &target).c_str(), "ab");  // %n writes nowhere
    EXPECT_EQ(target, 7);
    EXPECT_STREQ(TypedFormat("%n|%d", 9).c_str(), "|9");
}

TEST(TypedFormat, PositionalArguments) {
    EXPECT_STREQ(TypedFormat("Level %d of %d", 3, 10).c_str(), "Level 3 of 10");
    EXPECT_STREQ(TypedFormat("%2% before %1%", 3, 10).c_str(), "10 before 3");
    // The inner %% pairs are not literal percent signs here: each closes one number and opens the
    // next, so the text reads as %3%, %2%, %1%.
    EXPECT_STREQ(TypedFormat("%3%%2%%1%", "a", "b", "c").c_str(), "cba");
    // 0 and numbers above the count take the first argument.
    EXPECT_STREQ(TypedFormat("%0%-%9%", 1, 2).c_str(), "1-1");
    // Positional and counted specifications mixed: the counter ignores positional ones.
    EXPECT_STREQ(TypedFormat("%2% %d %d", 1, 2).c_str(), "2 1 2");
}

TEST(TypedFormat, MismatchedArgumentsAreConverted) {
    struct Case {
        const char* name;
        str result;
        const char* expected;
    };
    int object = 0;
    // The variable gives the null a pointer type; a bare nullptr would have a type of its own.
    const int* null = nullptr;
    // Text given to %c yields its first whole UTF-8 character, so two or three bytes may come out.
    // Floats lose their fraction: 66.7 becomes 66, which is B. In "100% done" the space is a flag,
    // so "% d" prints " 5" and "one" stays as text.
    const Case cases[] = {
        {"int as text", TypedFormat("%s", 42), "42"},
        {"unsigned as text", TypedFormat("%s", 7u), "7"},
        {"unsigned long as text", TypedFormat("%s", 4000000000ul), "4000000000"},
        {"long as text", TypedFormat("%s", -5l), "-5"},
        {"text as int", TypedFormat("%d", str("42x")), "42"},
        {"text as float", TypedFormat("%.1f", str("2.5")), "2.5"},
        {"text as char", TypedFormat("%c", str("\xC3\xA9t\xC3\xA9")), "\xC3\xA9"},
        {"C string as char", TypedFormat("%c", "\xE2\x82\xAC!"), "\xE2\x82\xAC"},
        {"C string as L float", TypedFormat("%.2Lf", "1.25"), "1.25"},
        {"wide text", TypedFormat("%ws", str("abc")), "abc"},
        {"bool as text", TypedFormat("%s/%s", true, false), "[true]/[false]"},
        {"bool as char", TypedFormat("%c", false), "F"},
        {"bool as int", TypedFormat("%d", true), "1"},
        {"bool as float", TypedFormat("%.1f", true), "1.0"},
        {"float as int truncates", TypedFormat("%d", -2.9f), "-2"},
        {"float as char", TypedFormat("%c", 66.7f), "B"},
        {"float as text", TypedFormat("%s", 0.5f), "0.500000"},
        {"int as float", TypedFormat("%.1f", 3), "3.0"},
        {"null pointer as text", TypedFormat("%s", null), "[null]"},
        {"pointer as char", TypedFormat("%c", &object), "#"},
        {"long size letter on int", TypedFormat("%ld|%lld|%hd", 5), "5|5|5"},
        {"star width ignored", TypedFormat("%*d", 5), "5"},
        {"other conversions inside a spec", TypedFormat("%a%b%d", 5), "5"},
        {"stray percent before a letter", TypedFormat("100% done", 5), "100 5one"},
        {"std::string as int", TypedFormat("%d", std::string("12")), "12"},
        {"std::string as text", TypedFormat("<%3s>", std::string("ab")), "< ab>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.result.c_str(), c.expected);
    }
    // An address differs between runs, so these expectations are built here. The longest, 11
    // characters of prefix plus 16 hex digits and the terminator, needs 28 bytes.
    char expected[64];
    std::snprintf(expected, sizeof(expected), "[%llx]",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&object)));
    EXPECT_STREQ(TypedFormat("%s", &object).c_str(), expected);
    // The 8 is a minimum width. An address above 0xffffffff must keep its upper digits, although
    // %x alone names a 32-bit value.
    std::snprintf(expected, sizeof(expected), "VireoMutex.%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&object)));
    EXPECT_STREQ(TypedFormat("VireoMutex.%08x", &object).c_str(), expected);
    std::snprintf(expected, sizeof(expected), "%p", static_cast<void*>(&object));
    EXPECT_STREQ(TypedFormat("%p", &object).c_str(), expected);
}

TEST(TypedFormat, FewerArgumentsThanSpecifications) {
    EXPECT_STREQ(TypedFormat("%d %d %d", 1, 2).c_str(), "1 2 1");
    EXPECT_STREQ(TypedFormat("%d-%d", 4).c_str(), "4-4");
    // The reused first argument is text, so falling back keeps the argument's type as well as its
    // place.
    EXPECT_STREQ(TypedFormat("%s=%d (%s)", "k", 3).c_str(), "k=3 (k)");
}

TEST(TypedFormat, LiteralTextAndLonePercent) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // All rows receive the argument 5, and it is dropped where no specification asks for it. In
    // "%%d" the pair is consumed first, leaving d as plain text. The last expected string is split
    // because \xA9 followed directly by 5 would be read as one longer hex escape.
    const Case cases[] = {
        {"no specs", "no specs"},
        {"50%% off", "50% off"},
        {"100%", "100%"},
        {"a %d b %", "a 5 b %"},
        {"%%d", "%d"},
        {"%d%%", "5%"},
        {"", ""},
        {"\xC3\xA9%d\xE2\x82\xAC",
         "\xC3\xA9"
         "5\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(TypedFormat(c.format, 5).c_str(), c.expected);
    }
}

TEST(TypedFormat, ManyArguments) {
    // 0x7fffffff is the largest 32-bit int. The fields have no separators, so one missing zero
    // would shift everything after it.
    EXPECT_STREQ(TypedFormat("%08x%08x%08x%08x", 1, 2, 3, 0x7fffffff).c_str(),
                 "0000000100000002000000037fffffff");
    EXPECT_STREQ(TypedFormat("%d.%d.%d.%d", 1ul, 2ul, 3ul, 4ul).c_str(), "1.2.3.4");
    EXPECT_STREQ(TypedFormat("%s %ld %s %d", "dx", -1l, "err", 2).c_str(), "dx -1 err 2");
    EXPECT_STREQ(TypedFormat("%.1f %.1f %u %d", 1.5f, 2.5f, 3u, -4).c_str(), "1.5 2.5 3 -4");
    EXPECT_STREQ(TypedFormat("%s:%d,%d,%d,%d,%d,%d", str("img"), 1, 2, 3, 4, 5, 6).c_str(),
                 "img:1,2,3,4,5,6");
    EXPECT_STREQ(
        TypedFormat("%d %d %d %d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)
            .c_str(),
        "1 2 3 4 5 6 7 8 9 10 11 12");
}

TEST(TypedFormat, SetTypedFormatAndIntToStr) {
    str s("old");
    s.SetTypedFormat("%d", 12);
    EXPECT_STREQ(s.c_str(), "12");
    // A second call replaces the earlier text instead of appending to it.
    s.SetTypedFormat("%d-%d-%d-%d", 1, 2, 3, 4);
    EXPECT_STREQ(s.c_str(), "1-2-3-4");
    EXPECT_STREQ(VR50::IntToStr(-17).c_str(), "-17");
}

TEST(TypedFormat, CursorSteps) {
    const str format("x=%d, %2%!");
    VR50::TFormatCursor cursor;
    EXPECT_EQ(cursor.Position(), 0);
    EXPECT_EQ(cursor.End(), -1);
    ASSERT_TRUE(cursor.Advance(format));
    EXPECT_STREQ(cursor.Spec().c_str(), "%d");
    EXPECT_EQ(cursor.Kind(), VR50::TFormatCursor::kInteger);
    EXPECT_EQ(cursor.ArgumentNumber(), 1);
    // Output holds only literal text so far. The cursor does not insert values; that is left to
    // its caller, and as none is added here, the later outputs show gaps.
    EXPECT_STREQ(cursor.Output().c_str(), "x=");
    ASSERT_TRUE(cursor.Advance(format));
    // A positional specification is reported as %s, with its own number in place of the running
    // count.
    EXPECT_STREQ(cursor.Spec().c_str(), "%s");
    EXPECT_EQ(cursor.ArgumentNumber(), 2);
    EXPECT_STREQ(cursor.Output().c_str(), "x=, ");
    // False means no specification was left, yet this call still copies the closing "!", so Output
    // is complete only after it.
    EXPECT_FALSE(cursor.Advance(format));
    EXPECT_STREQ(cursor.Output().c_str(), "x=, !");
}
