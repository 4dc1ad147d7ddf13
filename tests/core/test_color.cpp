/*
 * Checks a packed byte colour, its float counterpart and the conversions between RGB and hue,
 * saturation and lightness. The first tests fix the byte order and the rounding rule, and the
 * later ones build on these by sending values through a conversion and back. Most tests walk a
 * table of inputs and expected results, and a scoped trace names the row that failed. Exact
 * comparison is used where the result has to be bit for bit, and a tolerance where float thirds
 * leave a rounding error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/Color.h"

using namespace VR50;

// Alpha is the top byte, then red, green and blue, so (255, 128, 0, 255) packs to FF FF 80 00. The
// setters are given different values, 0x11, 0x22 and 0x33, so that one writing into a neighbour's
// byte changes the packed result.
TEST(Color, PacksBytesInArgbOrder) {
    TColor c(255, 128, 0, 255);
    EXPECT_EQ(c.GetARGB(), 0xFFFF8000u);
    EXPECT_EQ(c.GetR(), 255);
    EXPECT_EQ(c.GetG(), 128);
    EXPECT_EQ(c.GetB(), 0);
    EXPECT_EQ(c.GetA(), 255);
    c.SetA(0);
    EXPECT_EQ(c.GetARGB(), 0x00FF8000u);
    c.SetB(0x11);
    c.SetG(0x22);
    c.SetR(0x33);
    EXPECT_EQ(c.GetARGB(), 0x00332211u);
    c.SetARGB(0x80402010u);
    EXPECT_EQ(c.GetA(), 0x80);
    EXPECT_EQ(c.GetB(), 0x10);
    EXPECT_EQ(TColor().GetARGB(), 0u);
}

// Each channel is scaled by 255 and cut, not rounded: 0.999 gives 254.7 and so FE, 0.0039 gives
// 0.99 and so 00, 0.004 gives 1.02 and so 01. Values above 1 end at FF, while negative values and
// NaN end at 00.
TEST(Color, FloatColourPacksByTruncation) {
    struct Case {
        TColorF in;
        uint32_t argb;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF7F00u},  // 127.5 truncates to 127
        {{0, 0, 0, 0}, 0x00000000u},
        {{0.999f, 0.0039f, 0.004f, 0.2f}, 0x33FE0001u},
        // Out of range and NaN stay inside their own byte.
        {{1.5f, -0.5f, 0, 1}, 0xFFFF0000u},
        {{0, 0, 2.0f, -1.0f}, 0x000000FFu},
        {{nan, 1, nan, 1}, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.in.r << "," << c.in.g << "," << c.in.b << "," << c.in.a);
        EXPECT_EQ(TColor(c.in).GetARGB(), c.argb);
    }
}

// Because packing truncates, a byte whose v / 255 * 255 came out slightly below v would lose one.
// All 256 values are therefore tried, and 255 - v and v ^ 0x5A also run through all of them, so no
// channel is left partly covered.
TEST(Color, EveryByteSurvivesTheRoundTrip) {
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<uint8_t>(v);
        const TColor c(b, uint8_t(255 - v), b, uint8_t(v ^ 0x5A));
        SCOPED_TRACE(v);
        EXPECT_EQ(TColor(c.ToColorF()).GetARGB(), c.GetARGB());
    }
    // The casts select the constructor that takes bytes and divides by 255, so 51 becomes 0.2.
    const TColorF f = TColor(51, 102, 153, 255).ToColorF();
    EXPECT_EQ(f, TColorF(uint8_t(51), uint8_t(102), uint8_t(153), uint8_t(255)));
    EXPECT_FLOAT_EQ(f.r, 0.2f);
    EXPECT_EQ(f.a, 1.0f);
}

TEST(ColorF, EqualityIsExactAndNanNeverEqual) {
    EXPECT_TRUE(TColorF(1, 0.5f, 0, 1) == TColorF(1, 0.5f, 0, 1));
    EXPECT_TRUE(TColorF(1, 0.5f, 0, 1) != TColorF(1, 0.5f, 0, 0.99f));
    // Only alpha is NaN and the other channels match, so one unequal channel is enough to make the
    // colour differ from itself.
    const TColorF n(0, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(n == n);
    EXPECT_TRUE(n != n);
    EXPECT_EQ(TColorF(), TColorF(0.0f, 0.0f, 0.0f, 0.0f));
    // Int literals mean floats; only bytes are divided by 255.
    EXPECT_EQ(TColorF(1, 1, 1, 1), TColorF(1.0f, 1.0f, 1.0f, 1.0f));
    // The variables have type uint8_t because a literal 255 would be taken as the float 255.0.
    const uint8_t full = 255, none = 0;
    EXPECT_EQ(TColorF(full, none, full, full), TColorF(1, 0, 1, 1));
}

TEST(Hsl, ToRgbCases) {
    // Blue may keep a tiny rounding residue at hue 0, but it must not fall below zero.
    const TColorF red = HslToRgb(0, 1, 0.5f, 0.25f);
    EXPECT_EQ(red.r, 1.0f);
    EXPECT_EQ(red.g, 0.0f);
    EXPECT_LT(red.b, 1e-6f);
    EXPECT_GE(red.b, 0.0f);
    EXPECT_EQ(red.a, 0.25f);  // alpha passes through

    struct Case {
        float h, s, l;
        TColorF rgb;
    };
    const Case exact[] = {
        {0.33333334f, 1, 0.5f, {0, 1, 0, 1}},    {0.6666667f, 1, 0.5f, {0, 0, 1, 1}},
        {0.0f, 1, 1.0f, {1, 1, 1, 1}},            // full lightness is white
        {0.8f, 1, 0.0f, {0, 0, 0, 1}},            // no lightness is black
        {0.25f, 0, 0.3f, {0.3f, 0.3f, 0.3f, 1}},  // no saturation: grey, for any hue
        {0.9f, 0, 0.3f, {0.3f, 0.3f, 0.3f, 1}},
    };
    for (const Case& c : exact) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.l);
        EXPECT_EQ(HslToRgb(c.h, c.s, c.l, 1), c.rgb);
    }

    // Hues between the primaries pick up float rounding of the thirds.
    const Case near[] = {
        {0.5f, 1, 0.5f, {0, 1, 1, 1}},                     // cyan
        {0.8333333f, 1, 0.5f, {1, 0, 1, 1}},               // magenta
        {0, 0.5f, 0.25f, {0.375f, 0.125f, 0.125f, 1}},     // l < 0.5: q = l * (1 + s)
        {0.25f, 0.5f, 0.75f, {0.75f, 0.875f, 0.625f, 1}},  // l >= 0.5: q = l + s - l * s
    };
    // The largest channel is q and the smallest 2 * l - q. For s = 0.5 and l = 0.25, q = 0.25 *
    // 1.5 = 0.375 and the other end is 0.125. For l = 0.75, q = 0.75 + 0.5 - 0.375 = 0.875 and the
    // other end is 0.625.
    for (const Case& c : near) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.l);
        const TColorF rgb = HslToRgb(c.h, c.s, c.l, 1);
        EXPECT_NEAR(rgb.r, c.rgb.r, 1e-6f);
        EXPECT_NEAR(rgb.g, c.rgb.g, 1e-6f);
        EXPECT_NEAR(rgb.b, c.rgb.b, 1e-6f);
    }
}

TEST(Hsl, FromRgbCases) {
    struct Case {
        TColorF rgb;
        float h, s, l;
    };
    const Case cases[] = {
        {{0, 0, 1, 0}, 0.6666667f, 1, 0.5f},
        {{1, 0, 0, 1}, 0, 1, 0.5f},
        {{0, 1, 0, 1}, 0.33333334f, 1, 0.5f},
        {{0.3f, 0.3f, 0.3f, 1}, 0, 0, 0.3f},
        {{1, 0, 1, 1}, 0.8333333f, 1, 0.5f},  // magenta: negative hue wraps
        {{0.375f, 0.125f, 0.125f, 1}, 0, 0.5f, 0.25f},
        {{1, 0.75f, 0.75f, 1}, 0, 1, 0.875f},  // lightness above one half
    };
    // For magenta the hue starts as (0 - 1) / 6 = -0.1667, and adding 1 gives 0.8333. In the last
    // row the spread of 0.25 is divided by 2 - 1.75, which gives full saturation.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b);
        // The outputs start at -1, outside the valid range, so one that is never written fails the
        // comparison.
        float h = -1, s = -1, l = -1;
        RgbToHsl(c.rgb, h, s, l);
        EXPECT_FLOAT_EQ(h, c.h);
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(l, c.l);
    }
    // EXPECT_FLOAT_EQ accepts a difference of a few units in the last place, so the exact hue of
    // blue needs a check of its own.
    float h, s, l;
    RgbToHsl(TColorF(0, 0, 1, 0), h, s, l);
    EXPECT_EQ(h, 0.6666667f);  // exactly, not just nearly
}

TEST(Hsl, RoundTripThroughRgb) {
    // Steps of one twelfth hit the primaries, the secondaries and the points midway between them.
    // Saturation stays above zero because a grey has no hue to recover.
    for (int i = 0; i < 12; ++i) {
        const float hue = i / 12.0f;
        SCOPED_TRACE(hue);
        const TColorF rgb = HslToRgb(hue, 0.6f, 0.4f, 1);
        float h, s, l;
        RgbToHsl(rgb, h, s, l);
        // Hue is circular: red may come back as just below 1.
        const float dh = std::fabs(h - hue);
        // The shorter way round the circle is measured: 0.999999 against 0 gives dh = 0.999999,
        // and 1 - dh is only 0.000001.
        EXPECT_LT(std::min(dh, 1.0f - dh), 1e-5f);
        EXPECT_NEAR(s, 0.6f, 1e-5f);
        EXPECT_NEAR(l, 0.4f, 1e-5f);
    }
}
