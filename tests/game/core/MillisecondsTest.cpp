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

}  // namespace
