// The packing of texture copies: exact round trips for the shapes the game's art has, sizes
// that pay for themselves, and damaged data refused rather than read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/d3d9/d3d9_pack.h"

namespace {

using d3d9::detail::PackPixels;
using d3d9::detail::PixelUnpacker;
using d3d9::detail::UnpackPixels;

std::uint32_t Noise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    return h * 0x2C1B3C6Du;
}

struct Shape {
    const char* name;
    std::uint32_t width, height;
    std::uint32_t (*pixel)(std::uint32_t x, std::uint32_t y);
    std::size_t mostBytes;  // the packed size stays at or below this
};

TEST(PixelPacking, RoundTripsEveryShapeExactly) {
    const Shape shapes[] = {
        // Transparent margins: one fill per row, counts far past the one-byte form.
        {"clear", 2048, 4, [](std::uint32_t, std::uint32_t) { return 0u; }, 4 * 8},
        // Counts at the edges of the one-byte form and its first extension byte.
        {"runs of 63, 64, 191, 192", 510, 3,
         [](std::uint32_t x, std::uint32_t) {
             return x < 63 ? 1u : x < 127 ? 2u : x < 318 ? 3u : 4u;
         },
         3 * 4 * 8},
        // Vertical stripes: every row after the first repeats the one above.
        {"stripes", 300, 50, [](std::uint32_t x, std::uint32_t) { return Noise(x, 0); },
         300 * 4 + 300 / 63 + 1 + 49 * 3},
        // A flat shape with an outline and a shaded edge, as the art is drawn.
        {"disc", 200, 200,
         [](std::uint32_t x, std::uint32_t y) {
             const int dx = int(x) - 100, dy = int(y) - 100;
             const int d = dx * dx + dy * dy;
             return d < 80 * 80 ? 0xFF3366CCu : d < 84 * 84 ? 0xFF202020u : 0u;
         },
         200 * 200 * 4 / 10},
        // Noise: literals, a byte of overhead per 63 pixels at most.
        {"noise", 257, 9, Noise, 257 * 9 * 4 + 9 * (257 / 63 + 1)},
        {"single pixel", 1, 1, [](std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; }, 5},
        {"single column", 1, 40, [](std::uint32_t, std::uint32_t y) { return y / 8; }, 40 * 5},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::vector<std::uint32_t> pixels(std::size_t(s.width) * s.height);
        for (std::uint32_t y = 0; y < s.height; ++y)
            for (std::uint32_t x = 0; x < s.width; ++x) pixels[y * s.width + x] = s.pixel(x, y);
        std::vector<std::uint8_t> packed;
        PackPixels(pixels.data(), s.width, s.height, packed);
        EXPECT_LE(packed.size(), s.mostBytes);
        std::vector<std::uint32_t> back(pixels.size(), 0xDEADBEEFu);
        ASSERT_TRUE(UnpackPixels(packed, s.width, s.height, back.data()));
        EXPECT_EQ(back, pixels);
    }
}

TEST(PixelPacking, DamagedDataIsRefused) {
    std::vector<std::uint32_t> pixels(64 * 4);
    for (std::uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = Noise(i, 1);
    std::vector<std::uint8_t> packed;
    PackPixels(pixels.data(), 64, 4, packed);
    std::vector<std::uint32_t> back(pixels.size());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint32_t width;
    };
    const Case cases[] = {
        {"cut short", std::vector<std::uint8_t>(packed.begin(), packed.end() - 1), 64},
        {"nothing", {}, 64},
        // A fill of 64 pixels in a row of 32.
        {"run past the row", {0x01 | (62 << 2), 1, 2, 3, 4}, 32},
        // The first row cannot repeat a row above it.
        {"copy above the first row", {0x02 | (31 << 2)}, 32},
        // An extension that never ends.
        {"endless count", {0x01 | (63 << 2), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(UnpackPixels(c.data, c.width, 4, back.data()));
    }
    // A second unpacker over the same data reads rows one by one, as the upload does.
    PixelUnpacker rows(packed, 64);
    std::vector<std::uint32_t> row(64), above(64);
    for (std::uint32_t y = 0; y < 4; ++y) {
        ASSERT_TRUE(rows.NextRow(row.data(), y ? above.data() : nullptr));
        EXPECT_EQ(std::vector<std::uint32_t>(pixels.begin() + y * 64, pixels.begin() + y * 64 + 64),
                  row);
        above = row;
    }
    EXPECT_FALSE(rows.NextRow(row.data(), above.data()));  // no fifth row
}

}  // namespace
