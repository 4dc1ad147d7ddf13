/*
 * Holds the random number generator to the Mersenne Twister sequence, then checks what is derived
 * from it: doubles, floats, integer ranges and GUIDs. Where possible std::mt19937 runs beside it
 * with the same seed, so a wrong value and a wrong number of words drawn per call both show as a
 * mismatch. The remaining tests cover seeding rules, copying, and the fixed bits and text form of
 * a GUID.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "core/base/Random.h"

using namespace VR50;

TEST(Random, SingleWordSeedGivesTheReferenceSequence) {
    TRandom r;
    r.Seed(5489);
    const uint32_t reference[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t expected : reference) EXPECT_EQ(r.Next(), expected);

    // The standard library's mt19937 uses the same single-word initialisation; compare well
    // past several regenerations, for a few seeds.
    for (uint32_t seed : {5489u, 0u, 1u, 0xFFFFFFFFu, 19650218u}) {
        SCOPED_TRACE(seed);
        TRandom mine;
        mine.Seed(seed);
        std::mt19937 theirs(seed);
        // The state is 624 words, so 3000 draws regenerate it several times. The loop stops at the
        // first difference, as later draws would add nothing but noise.
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(mine.Next(), theirs()) << "draw " << i;
    }

    TRandom tenk;
    tenk.Seed(5489);
    for (int i = 0; i < 9999; ++i) (void)tenk.Next();
    EXPECT_EQ(tenk.Next(), 4123659995u);  // the 10000th draw every conforming mt19937 gives
}

TEST(Random, ArraySeedGivesTheReferenceSequence) {
    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    TRandom r;
    // The standard library mixes a seed sequence in another way, so there is no ready generator to
    // run beside this one and the expected words are listed instead.
    r.SeedArray(key, 4);
    const uint32_t reference[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
    for (uint32_t expected : reference) EXPECT_EQ(r.Next(), expected);
}

TEST(Random, ReseedingRestartsAndCopiesAreIndependentValues) {
    TRandom a;
    a.Seed(42);
    const uint32_t first = a.Next();
    (void)a.Next();
    // Seeding again has to reset the position as well as the words; two draws have been taken by
    // now.
    a.Seed(42);
    EXPECT_EQ(a.Next(), first);

    TRandom b = a;  // a copy continues the same sequence
    // 1000 draws pass the 624-word block, so a copy that shared its state array with the source
    // would drift from it here.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Next(), b.Next());
    TRandom c;
    // Assignment must replace the whole state that c was built with. Afterwards a and c advance
    // separately and still agree.
    c = a;
    (void)a.Next();
    (void)c.Next();
    EXPECT_EQ(a.Next(), c.Next());
}

TEST(Random, DefaultKeyIsUsedUntilSeeded) {
    // An unseeded generator must match one seeded with exactly these four words; changing the
    // default key changes what unseeded generators produce.
    const uint32_t key[] = {0xD4C4CF4Bu, 0x3E2019A7u, 0xE6489797u, 0x5746FCB5u};
    TRandom seeded;
    seeded.SeedArray(key, 4);
    TRandom fresh;
    for (int i = 0; i < 700; ++i) ASSERT_EQ(fresh.Next(), seeded.Next());
}

TEST(Random, EmptyKeyReadsAsOneZeroWord) {
    const uint32_t zero[] = {0};
    TRandom expected;
    expected.SeedArray(zero, 1);
    TRandom none;
    none.SeedArray(nullptr, 0);
    TRandom negative;
    // The pointer is valid here, so it is the negative count alone that has to select the single
    // zero word.
    negative.SeedArray(zero, -3);
    for (int i = 0; i < 10; ++i) {
        const uint32_t v = expected.Next();
        EXPECT_EQ(none.Next(), v);
        EXPECT_EQ(negative.Next(), v);
    }
}

TEST(Random, NextDoubleUsesTwoDrawsAt53Bits) {
    TRandom r;
    r.Seed(5489);
    std::mt19937 ref(5489);
    for (int i = 0; i < 100; ++i) {
        // The first draw gives the upper 27 bits and the second the lower 26. The largest result
        // is (2^53 - 1) / 2^53, still below 1.
        const uint32_t a = ref() >> 5;
        const uint32_t b = ref() >> 6;
        const double expected = (a * 67108864.0 + b) / 9007199254740992.0;
        const double got = r.NextDouble();
        ASSERT_EQ(got, expected);
        ASSERT_GE(got, 0.0);
        ASSERT_LT(got, 1.0);
    }
}

TEST(Random, NextFloatStaysBelowOne) {
    EXPECT_EQ(TRandom::UnitFloat(0), 0.0f);
    // Dividing this word by 2^32 in single precision would round to 1.0, so the result has to stop
    // at the float just below 1.
    EXPECT_EQ(TRandom::UnitFloat(0xFFFFFFFFu), std::nextafter(1.0f, 0.0f));
    EXPECT_LT(TRandom::UnitFloat(0xFFFFFFFFu), 1.0f);
    // This word lies halfway between two floats and would round up to 2^32, the smallest word to
    // do so.
    EXPECT_LT(TRandom::UnitFloat(0xFFFFFF80u), 1.0f);
    EXPECT_EQ(TRandom::UnitFloat(0x80000000u), 0.5f);

    TRandom r;
    r.Seed(5489);
    std::mt19937 ref(5489);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.NextFloat(), TRandom::UnitFloat(ref()));
}

TEST(Random, RandomRangeIsInclusiveAndKeepsBoundsAsGiven) {
    TRandom r;
    r.Seed(7);
    std::set<int> zeroOne, reversed;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(r.RandomRange(3, 3), 3);
        zeroOne.insert(r.RandomRange(0, 1));
        // Reversed bounds are not swapped: the span is 2 - 5 + 1 = -2, and truncation towards zero
        // leaves 0 or -1 to add to 5.
        reversed.insert(r.RandomRange(5, 2));
    }
    EXPECT_EQ(zeroOne, (std::set<int>{0, 1}));
    EXPECT_EQ(reversed, (std::set<int>{4, 5}));

    // The result is min + trunc(NextDouble * span), one double per call.
    TRandom a, b;
    a.Seed(99);
    b.Seed(99);
    for (int i = 0; i < 100; ++i) {
        // The span is 20 - (-10) + 1 = 31, with the upper bound included.
        const int expected = -10 + int(b.NextDouble() * 31);
        ASSERT_EQ(a.RandomRange(-10, 20), expected);
    }

    // The whole int range neither overflows nor leaves the bounds.
    for (int i = 0; i < 100; ++i) {
        // The span here is 2^32, more than an int can hold. Every int lies within the bounds, so
        // there is nothing to assert about the value itself.
        const int v = r.RandomRange(INT_MIN, INT_MAX);
        (void)v;
    }
    for (int i = 0; i < 100; ++i) {
        const int v = r.RandomRange(INT_MAX - 1, INT_MAX);
        ASSERT_GE(v, INT_MAX - 1);
    }
}

TEST(Guid, IsRandomVersionFour) {
    uint32_t a[4], b[4];
    CreateGuid(a);
    CreateGuid(b);
    // Two GUIDs could in theory be equal, but with 122 random bits that will not happen in
    // practice.
    EXPECT_FALSE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]);
    for (const uint32_t* g : {a, b}) {
        EXPECT_EQ((g[1] >> 28) & 0xF, 4u);  // Data3's high nibble
        // The lowest byte of word 2 is Data4[0]; its two top bits must read binary 10.
        EXPECT_EQ((g[2] >> 6) & 0x3, 2u);   // Data4[0]'s top bits
    }
}

TEST(Guid, TextIs32LowerCaseHexDigits) {
    const str a = GuidToText();
    const str b = GuidToText();
    const std::string text(a.View());
    // Four words of eight digits each. The length is asserted first because text[8] is read below.
    ASSERT_EQ(text.size(), 32u);
    for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
    EXPECT_EQ(text[8], '4');  // the version nibble: the top of word 1, printed first
    EXPECT_NE(text, std::string(b.View()));
}
