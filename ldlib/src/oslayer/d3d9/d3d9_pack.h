// Lossless packing of 32-bit pixel rows, for texture copies kept in memory but not in use.
// Flat art (fills, transparent margins, rows repeating the one above) packs 10-100 times; a
// row of noise grows by a byte per 63 pixels. Unpacking is copies and fills, several times
// faster than the zlib inflate under a PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9::detail {

// Packs height rows of width pixels (row length = width) into packed (replaced, at its exact
// size).
void PackPixels(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& packed);

// Reads packed rows back in order. A row that repeats the one above needs that row, so the
// caller hands in the previous row it was given (null for the first).
class PixelUnpacker {
public:
    PixelUnpacker(const std::vector<std::uint8_t>& packed, std::uint32_t width)
        : at_(packed.data()), end_(packed.data() + packed.size()), width_(width) {}
    // Writes the next row into row; false when the data ends early or is damaged (then row
    // is left partly written).
    [[nodiscard]] bool NextRow(std::uint32_t* row, const std::uint32_t* above);

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint32_t width_;
};

// Unpacks a whole image into pixels (width * height words).
[[nodiscard]] bool UnpackPixels(const std::vector<std::uint8_t>& packed, std::uint32_t width,
                                std::uint32_t height, std::uint32_t* pixels);

}  // namespace d3d9::detail
