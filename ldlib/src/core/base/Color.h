// Colour values: TColor is packed the way Direct3D vertex colours are (ARGB, alpha in the top
// byte); TColorF holds four floats (red, green, blue, alpha) for arithmetic.
#pragma once

#include <cstdint>
#include <type_traits>

namespace VR50 {

class TColorF {
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    TColorF() = default;
    TColorF(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    // Each byte divided by 255. Only exact uint8_t arguments pick this one, so that
    // TColorF(1, 1, 1, 1) with int literals stays the float white.
    template <class B, std::enable_if_t<std::is_same_v<B, uint8_t>, int> = 0>
    TColorF(B red, B green, B blue, B alpha)
        : r(red / 255.0f), g(green / 255.0f), b(blue / 255.0f), a(alpha / 255.0f) {}

    bool operator==(const TColorF& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const TColorF& o) const { return !(*this == o); }
};

class TColor {
public:
    TColor() = default;
    TColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : argb_(uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue) {}
    // Each component times 255, truncated toward zero. Components outside 0 to 1 (and NaN, read
    // as 0) are clamped so that no channel spills into its neighbour.
    TColor(const TColorF& c);

    void SetARGB(uint32_t argb) { argb_ = argb; }
    uint32_t GetARGB() const { return argb_; }

    uint8_t GetA() const { return uint8_t(argb_ >> 24); }
    uint8_t GetR() const { return uint8_t(argb_ >> 16); }
    uint8_t GetG() const { return uint8_t(argb_ >> 8); }
    uint8_t GetB() const { return uint8_t(argb_); }

    void SetA(uint8_t v) { argb_ = (argb_ & 0x00FFFFFFu) | uint32_t(v) << 24; }
    void SetR(uint8_t v) { argb_ = (argb_ & 0xFF00FFFFu) | uint32_t(v) << 16; }
    void SetG(uint8_t v) { argb_ = (argb_ & 0xFFFF00FFu) | uint32_t(v) << 8; }
    void SetB(uint8_t v) { argb_ = (argb_ & 0xFFFFFF00u) | v; }

    // Each byte divided by 255.
    TColorF ToColorF() const;

    bool operator==(const TColor& o) const { return argb_ == o.argb_; }
    bool operator!=(const TColor& o) const { return argb_ != o.argb_; }

private:
    uint32_t argb_ = 0;
};

// Hue, saturation and lightness all in 0 to 1 (hue as a fraction of the full circle); alpha is
// passed through.
TColorF HslToRgb(float hue, float saturation, float lightness, float alpha);
// Alpha is ignored.
void RgbToHsl(const TColorF& rgb, float& hue, float& saturation, float& lightness);

}  // namespace VR50
