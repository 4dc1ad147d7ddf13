/*
 * Converts colours between packed bytes and floats, and between RGB and HSL. HslToRgb derives a
 * low and a high level from lightness and saturation, then samples one hue curve three times, a
 * third of a circle apart. RgbToHsl reverses this from the largest and smallest components.
 */
#include "core/base/Color.h"

#include <algorithm>

namespace VR50 {

namespace {

// The thirds and sixths as single-precision constants; the HSL results depend on their exact
// rounding (a hue of 0.33333334 must give pure green).
constexpr float kThird = 0.33333334f;
constexpr float kSixth = 0.16666667f;
constexpr float kTwoThirds = 0.6666667f;

uint32_t PackChannel(float v) {
    const float scaled = v * 255.0f;
    // The negated test catches NaN, for which every ordered comparison is false.
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= 255.0f) return 255;
    return uint32_t(scaled);
}

// Wraps t by one turn at most, then rises from p to q, holds q, falls back and holds p.
float HueChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < kSixth) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < kTwoThirds) return p + (q - p) * (kTwoThirds - t) * 6.0f;
    return p;
}

}  // namespace

TColor::TColor(const TColorF& c)
    : argb_(PackChannel(c.a) << 24 | PackChannel(c.r) << 16 | PackChannel(c.g) << 8 |
            PackChannel(c.b)) {}

TColorF TColor::ToColorF() const {
    return TColorF(GetR(), GetG(), GetB(), GetA());
}

TColorF HslToRgb(float hue, float saturation, float lightness, float alpha) {
    // Zero saturation makes q and p both equal lightness, a grey at any hue.
    const float q = lightness < 0.5f ? lightness * (1.0f + saturation)
                                     : lightness + saturation - lightness * saturation;
    const float p = 2.0f * lightness - q;
    return TColorF(HueChannel(p, q, hue + kThird), HueChannel(p, q, hue),
                   HueChannel(p, q, hue - kThird), alpha);
}

void RgbToHsl(const TColorF& rgb, float& hue, float& saturation, float& lightness) {
    const float mx = std::max(std::max(rgb.r, rgb.g), rgb.b);
    const float mn = std::min(std::min(rgb.r, rgb.g), rgb.b);
    lightness = (mx + mn) * 0.5f;
    // Greys leave here because d would be zero and divide the hue.
    if (mx == mn) {
        hue = 0.0f;
        saturation = 0.0f;
        return;
    }
    const float d = mx - mn;
    if (rgb.r == mx) {
        hue = (rgb.g - rgb.b) * kSixth / d;
    } else if (rgb.g == mx) {
        hue = (rgb.b - rgb.r) * kSixth / d + kThird;
    } else {
        hue = (rgb.r - rgb.g) * kSixth / d + kTwoThirds;
    }
    // Red as maximum with blue above green goes negative: (1, 0, 0.5) gives -0.083, wrapped to
    // 0.917.
    if (hue < 0.0f) hue += 1.0f;
    if (hue > 1.0f) hue -= 1.0f;
    saturation = lightness <= 0.5f ? d / (2.0f * lightness) : d / (2.0f - 2.0f * lightness);
}

}  // namespace VR50
