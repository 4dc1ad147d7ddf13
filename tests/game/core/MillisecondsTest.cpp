/*
 * Checks the conversions from seconds and data values to integer milliseconds at the points where
 * a plain cast would go wrong: fractions, overflow, infinities and NaN. The tests run tables of
 * inputs through the plain conversions, the capped delay functions and the divisor guard. The
 * delay functions are also compared with the plain ones, so the two must agree on ordinary
 * durations.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "game/core/Milliseconds.h"

namespace {

TEST(MillisecondsTest, SecondsBecomeWholeMillisecondsWithoutOverflow) {
    struct Case {
        float seconds;
        int ms;
    };
    // Fractions are cut, not rounded: 2.9999 s gives 2999. An int ends at 2147483647, so 2147483 s
    // still fits as 2147483000, while one second more saturates.
    const Case cases[] = {
        {1.5f, 1500},
        {2.9999f, 2999},
        {0.0f, 0},
        {-0.5f, -500},
        {2147483.0f, 2147483000},
        {2147484.0f, INT_MAX},
        {1e12f, INT_MAX},
        {-1e12f, INT_MIN},
        {std::numeric_limits<float>::infinity(), INT_MAX},
        {-std::numeric_limits<float>::infinity(), INT_MIN},
        {std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MsFromSeconds(c.seconds), c.ms);
    }
}

TEST(MillisecondsTest, WholeSecondsSaturateAtAnIntsEnds) {
    struct Case {
        int seconds;
        int ms;
    };
    const Case cases[] = {
        {0, 0},
        {-2, -2000},
        {2147483, 2147483000},
        {2147484, INT_MAX},
        {3000000, INT_MAX},
        {-3000000, INT_MIN},
        {INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MsFromWholeSeconds(c.seconds), c.ms);
    }
}

TEST(MillisecondsTest, DelaysFromDataStayWithinTheTimersCap) {
    // Durations from data: NaN and negative give 0, huge stops at the cap, ordinary values as
    // MsFromSeconds / MsFromWholeSeconds give them.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int ms;         // DelayMs
        int fromSec;    // DelayMsFromSeconds
        int fromWhole;  // DelayMsFromWholeSeconds
    };
    // The same value goes through three functions. 0.0015 is cut to 0 as milliseconds, is 1.5 and
    // so 1 as seconds, and has no whole second. Near the top, the whole-second result stops at the
    // last full second within the cap: a cap of 5500 would give 5000.
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {1e-30, 0, 0, 0},
        {0.0015, 0, 1, 0},
        {1.5, 1, 1500, 1000},
        {2.9999, 2, 2999, 2000},
        {1500.0, 1500, 1500000, 1500000},
        {-0.5, 0, 0, 0},
        {-1e30, 0, 0, 0},
        {nan, 0, 0, 0},
        {-inf, 0, 0, 0},
        {double(kMaxDelayMs) - 0.5, kMaxDelayMs - 1, kMaxDelayMs, kMaxDelayMs / 1000 * 1000},
        {double(INT_MAX), kMaxDelayMs, kMaxDelayMs, kMaxDelayMs / 1000 * 1000},
        {1e30, kMaxDelayMs, kMaxDelayMs, kMaxDelayMs / 1000 * 1000},
        {inf, kMaxDelayMs, kMaxDelayMs, kMaxDelayMs / 1000 * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DelayMs(c.value), c.ms);
        EXPECT_EQ(DelayMsFromSeconds(c.value), c.fromSec);
        EXPECT_EQ(DelayMsFromWholeSeconds(c.value), c.fromWhole);
    }
    // Ordinary values: the same as the plain conversions.
    for (const float seconds : {0.25f, 1.0f, 2.7f, 45.5f, 600.0f}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(DelayMsFromSeconds(seconds), MsFromSeconds(seconds));
        EXPECT_EQ(DelayMsFromWholeSeconds(int(seconds)), MsFromWholeSeconds(int(seconds)));
    }
}

TEST(MillisecondsTest, OnlyFinitePositiveDivisorsAreTaken) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        double divisor;
    };
    // The 7.0 is the fallback passed by the test. Tiny and huge positive values are kept as they
    // are; zero, negatives, NaN and both infinities are replaced.
    const Case cases[] = {
        {2.0, 2.0},  {1e-30, 1e-30}, {1e30, 1e30}, {0.0, 7.0},
        {-2.0, 7.0}, {nan, 7.0},     {inf, 7.0},   {-inf, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SafeDivisor(c.value, 7.0), c.divisor);
    }
    // A tiny divisor still gives a delay the timers can hold.
    EXPECT_EQ(DelayMs(4000.0 / SafeDivisor(1e-30, 1.0)), kMaxDelayMs);
}

}  // namespace
