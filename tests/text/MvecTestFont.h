// Builds small ".mvec" images in memory for the text tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/text/VectorFont.h"

namespace VR50::test {

// Corner points become a command stream in PolygonOutline, a glyph carries that stream with its
// metrics, and BuildMvec joins header, glyph table and streams into one image. Coordinates are
// stored as 16-bit counts of 1/128 font unit, so they must stay below 256 units.
struct TTestGlyph {
    uint32_t code;
    int left, right, top, bottom, advance;  // font units
    std::vector<uint8_t> outline;           // command stream; empty means the end command alone
};

// Low byte first; a negative value keeps its two's complement form, so -256 (a top of -2 units)
// becomes 00 FF.
inline void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// An outline filled in colour 1 from polygons given in font units.
inline std::vector<uint8_t> PolygonOutline(
    std::initializer_list<std::initializer_list<std::pair<float, float>>> polygons) {
    std::vector<uint8_t> out;
    bool first = true;
    for (const auto& poly : polygons) {
        bool move = true;
        std::pair<float, float> start{};
        for (const auto& p : poly) {
            TOutlineCommand cmd;
            cmd.op = move ? kOutlineMove : kOutlineLine;
            cmd.v[0] = int16_t(p.first * 128);
            cmd.v[1] = int16_t(p.second * 128);
            PutOutlineCommand(out, cmd);
            // The fill is written once, after the first move, which is then repeated to start the
            // contour. Later polygons add no fill of their own, so an inner one can cut a hole.
            if (move && first) {
                TOutlineCommand fill;
                fill.op = kOutlineFillA;
                fill.c[0] = 1;
                PutOutlineCommand(out, fill);
                PutOutlineCommand(out, cmd);
            }
            if (move) start = p;
            move = false;
            first = false;
        }
        // A line back to the first corner closes each polygon, so callers don't repeat that point.
        TOutlineCommand close;
        close.op = kOutlineLine;
        close.v[0] = int16_t(start.first * 128);
        close.v[1] = int16_t(start.second * 128);
        PutOutlineCommand(out, close);
    }
    out.push_back(kOutlineEnd);
    return out;
}

inline std::vector<uint8_t> BuildMvec(const std::vector<TTestGlyph>& glyphs) {
    std::vector<uint8_t> out = {'M', 'V', 'C', '4'};
    Put16(out, int(glyphs.size()));
    out.resize(12, 0);
    std::vector<uint8_t> streams;
    // Each table record takes 18 bytes: code 4, five metrics 10, offset 4. Offsets count from the
    // image start: with two glyphs the streams begin at 48.
    const size_t base = 12 + glyphs.size() * 18;
    for (const TTestGlyph& g : glyphs) {
        Put32(out, g.code);
        Put16(out, g.left * 128);
        Put16(out, g.right * 128);
        Put16(out, g.top * 128);
        Put16(out, g.bottom * 128);
        Put16(out, g.advance * 128);
        Put32(out, uint32_t(base + streams.size()));
        if (g.outline.empty()) {
            streams.push_back(kOutlineEnd);
        } else {
            streams.insert(streams.end(), g.outline.begin(), g.outline.end());
        }
    }
    out.insert(out.end(), streams.begin(), streams.end());
    return out;
}

}  // namespace VR50::test
