// Vector fonts: the ".mvec" file (magic "MVC4"), the loaded font object and the process-wide
// font cache.
//
// File layout, little-endian: "MVC4", uint16 glyph count N, 6 reserved bytes, then N glyph
// records of 18 bytes sorted by code point (uint32 code point; int16 left, right, top, bottom,
// advance; uint32 offset of the outline stream from the start of the file), then the outline
// streams. Metrics and outline coordinates are stored as 128 times their value in font units;
// y grows downward. Outline opcodes: see TOutlineReader.
//
// Threads: main thread only; the cache takes no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

constexpr char kVecFontMagic[] = "MVC4";
constexpr int kVecFontHeaderSize = 12;
constexpr int kVecFontRecordSize = 18;
constexpr float kVecFontUnit = 1.0f / 128.0f;

// Outline command opcodes.
enum : uint8_t {
    kOutlineLayer = 1,      // start the next fill layer
    kOutlineFillA = 2,      // uint8 colour
    kOutlineFillB = 3,      // uint8 colour
    kOutlineMove = 4,       // int16 x, y
    kOutlineLine = 5,       // int16 x, y
    kOutlineQuad = 6,       // int16 cx, cy, x, y
    kOutlineDefColour = 7,  // uint8 r, g, b
    kOutlineEnd = 8,
};

// One decoded outline command; coordinates still in 1/128 font units.
struct TOutlineCommand {
    uint8_t op = kOutlineEnd;
    int16_t v[4] = {0, 0, 0, 0};  // x, y (cx, cy, x, y for curves)
    uint8_t c[3] = {0, 0, 0};     // colour operands
};

// Walks an outline stream without ever reading past its end. A stream that runs out, or an
// opcode outside 1 to 8, reads as the end command, so a walk always terminates.
class TOutlineReader {
public:
    TOutlineReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    // False once the end command (or a malformed one) has been returned.
    bool Next(TOutlineCommand& cmd);
    // True when the walk stopped on a proper end command rather than bad data.
    bool EndedCleanly() const { return clean_; }
    size_t Position() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool done_ = false;
    bool clean_ = false;
};

// Appends one command in the stream format (coordinates given in 1/128 font units).
void PutOutlineCommand(std::vector<uint8_t>& out, const TOutlineCommand& cmd);

class TVecFont {
public:
    // Takes the bytes. A file without the magic gives a font with no glyphs. A file whose
    // counts, offsets or outline streams reach past its end, or whose code points are not
    // ascending, is refused the same way and logged under the given name.
    explicit TVecFont(std::vector<uint8_t> bytes, const str& name = str());
    ~TVecFont();
    TVecFont(const TVecFont&) = delete;
    TVecFont& operator=(const TVecFont&) = delete;

    // Index of the glyph for a code point, or -1.
    int FindGlyph(uint32_t codePoint) const;
    int GetGlyphCount() const { return count_; }
    uint32_t GetCodePoint(int index) const;

    // Metrics in font units; 0 outside 0 to N-1.
    float GetAdvance(int index) const;
    float GetLeft(int index) const;
    float GetRight(int index) const;
    float GetTop(int index) const;
    float GetBottom(int index) const;
    // The glyph's command stream and the bytes it may use (up to the end of the file); null
    // and 0 outside the range.
    const uint8_t* GetOutline(int index) const;
    size_t GetOutlineSize(int index) const;
    // Vertical squeeze that keeps a tall glyph inside the line box; 1 outside the range.
    float GetGlyphScale(int index) const;

    float GetAscent() const { return ascent_; }
    float GetDescent() const { return descent_; }
    float GetMargin(bool top) const;
    static float GetBodyFraction() { return 1.0f - kTopFraction - kBottomFraction; }

    bool IsBold() const { return bold_; }
    float GetBoldFactor() const { return boldFactor_; }
    void SetBold(bool bold, float factor) {
        bold_ = bold;
        boldFactor_ = factor;
    }

    // The file's bytes as handed to the constructor.
    const std::vector<uint8_t>& GetFileBytes() const { return bytes_; }

    // Identity that no later font shares, even one allocated at the same address; glyph
    // shape caches key on it.
    uint32_t GetSerial() const { return serial_; }

    static constexpr float kTopFraction = 0.15f;
    static constexpr float kBottomFraction = 0.05f;

private:
    bool Validate(const str& name) const;
    const uint8_t* Record(int index) const;
    int16_t RecordInt16(int index, int offset) const;
    void DeriveMetrics();

    std::vector<uint8_t> bytes_;
    int count_ = 0;
    std::vector<uint32_t> codePoints_;
    // Glyph index of each code point below 256 (-1: none): text is mostly Latin-1, and a
    // search per character was a visible share of laying out and drawing changing text.
    std::array<int32_t, 256> latin1_{};
    std::vector<float> shrink_;
    float ascent_ = 0.0f;
    float descent_ = 0.0f;
    bool bold_ = false;
    float boldFactor_ = 1.0f;
    uint32_t serial_;
};

// The font for a face name (a path such as "fonts/default.mvec", or "__DEFAULT" for the
// built-in font), loaded on first request and kept until ReleaseFonts. Unreadable faces fall
// back to "fonts/default.mvec", then to the built-in font. Fonts are shared by what their file
// holds: every face that reads the same bytes gets the same font, every unreadable face the one
// fallback, every file that is no font the one font without glyphs; the names are remembered up
// to a bound, past which the name cache starts over (the fonts stay, so a font pointer stays
// valid until ReleaseFonts). Null (logged "Font not found: %s") only when no font object can be
// made.
TVecFont* GetVecFont(const str& face);
// Destroys every cached font and empties the cache; also drops the rasteriser's glyph shapes,
// which are keyed by those fonts.
void ReleaseFonts();
// Called by ReleaseFonts before the fonts go; the rasteriser installs its cache flush here.
void SetFontReleaseHook(void (*hook)());

// The built-in default font image compiled into the engine.
const uint8_t* GetBuiltinFontData();
size_t GetBuiltinFontSize();

}  // namespace VR50
