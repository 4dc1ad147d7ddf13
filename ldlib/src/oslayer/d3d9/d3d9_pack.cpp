#include "oslayer/d3d9/d3d9_pack.h"

#include <algorithm>
#include <cstring>

namespace d3d9::detail {

namespace {

// One operation: a byte with the kind in its low two bits and the pixel count less one in the
// upper six; a count above 63 stores 63 there and the rest after it, 7 bits a byte, low first.
// A literal is followed by its pixels, a fill by its one pixel; a copy of the row above has no
// data.
enum : std::uint8_t { kLiteral = 0, kFill = 1, kAbove = 2 };
constexpr std::uint32_t kShortCount = 63;
// PackPixels keeps its buffer between calls up to this size.
constexpr std::size_t kKeptBuffer = std::size_t(256) << 10;

void PutOp(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint32_t count) {
    std::uint32_t rest = count - 1;
    if (rest < kShortCount) {
        out.push_back(std::uint8_t(kind | (rest << 2)));
        return;
    }
    out.push_back(std::uint8_t(kind | (kShortCount << 2)));
    rest -= kShortCount;
    while (rest >= 0x80) {
        out.push_back(std::uint8_t(rest | 0x80));
        rest >>= 7;
    }
    out.push_back(std::uint8_t(rest));
}

void PutPixels(std::vector<std::uint8_t>& out, const std::uint32_t* pixels, std::uint32_t count) {
    const std::size_t at = out.size();
    out.resize(at + std::size_t(count) * 4);
    std::memcpy(out.data() + at, pixels, std::size_t(count) * 4);
}

}  // namespace

void PackPixels(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& packed) {
    // Packed into a buffer kept by the thread, then copied at its exact size: a growing vector
    // would hold up to twice the size while it packs, and a shrink copies it anyway.
    thread_local std::vector<std::uint8_t> out;
    out.clear();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + std::size_t(y) * width;
        const std::uint32_t* above = y > 0 ? row - width : nullptr;
        std::uint32_t x = 0;
        std::uint32_t literal = 0;  // where the pending literal pixels start
        auto endLiteral = [&]() {
            if (x == literal) return;
            PutOp(out, kLiteral, x - literal);
            PutPixels(out, row + literal, x - literal);
        };
        while (x < width) {
            std::uint32_t fill = 1;
            while (x + fill < width && row[x + fill] == row[x]) ++fill;
            std::uint32_t same = 0;
            if (above != nullptr) {
                while (x + same < width && row[x + same] == above[x + same]) ++same;
            }
            if (same >= 2 && same >= fill) {
                endLiteral();
                PutOp(out, kAbove, same);
                x += same;
                literal = x;
            } else if (fill >= 3) {
                endLiteral();
                PutOp(out, kFill, fill);
                PutPixels(out, row + x, 1);
                x += fill;
                literal = x;
            } else {
                ++x;
            }
        }
        endLiteral();
    }
    std::vector<std::uint8_t>(out.begin(), out.end()).swap(packed);
    // The buffer of a large image is not kept for the next: images are packed once each, and
    // the loader's and the render thread's buffers held 6 MB for the whole session.
    if (out.capacity() > kKeptBuffer) std::vector<std::uint8_t>().swap(out);
}

bool PixelUnpacker::NextRow(std::uint32_t* row, const std::uint32_t* above) {
    std::uint32_t x = 0;
    while (x < width_) {
        if (at_ == end_) return false;
        const std::uint8_t op = *at_++;
        const std::uint8_t kind = op & 3u;
        std::uint32_t count = op >> 2;
        if (count == kShortCount) {
            std::uint32_t rest = 0;
            int shift = 0;
            for (;;) {
                if (at_ == end_ || shift > 28) return false;
                const std::uint8_t byte = *at_++;
                rest |= std::uint32_t(byte & 0x7Fu) << shift;
                shift += 7;
                if ((byte & 0x80u) == 0) break;
            }
            count += rest;
        }
        ++count;
        if (count > width_ - x) return false;
        switch (kind) {
            case kLiteral:
                if (std::size_t(end_ - at_) < std::size_t(count) * 4) return false;
                std::memcpy(row + x, at_, std::size_t(count) * 4);
                at_ += std::size_t(count) * 4;
                break;
            case kFill: {
                if (end_ - at_ < 4) return false;
                std::uint32_t pixel;
                std::memcpy(&pixel, at_, 4);
                at_ += 4;
                std::fill_n(row + x, count, pixel);
                break;
            }
            case kAbove:
                if (above == nullptr) return false;
                std::memcpy(row + x, above + x, std::size_t(count) * 4);
                break;
            default:
                return false;
        }
        x += count;
    }
    return true;
}

bool UnpackPixels(const std::vector<std::uint8_t>& packed, std::uint32_t width,
                  std::uint32_t height, std::uint32_t* pixels) {
    PixelUnpacker rows(packed, width);
    const std::uint32_t* above = nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + std::size_t(y) * width;
        if (!rows.NextRow(row, above)) return false;
        above = row;
    }
    return true;
}

}  // namespace d3d9::detail
