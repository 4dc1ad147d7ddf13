#include "platform/render/QuadBuilder.h"

#include <cmath>
#include <cstring>

namespace VR50 {
namespace {

constexpr float kQuadZ = 0.1f;
// Corner i takes u from uv[kU[i]] and v from uv[kV[i]].
constexpr int kU[4] = {0, 1, 1, 0};
constexpr int kV[4] = {0, 0, 1, 1};

uint32_t PackColour(float alpha, const TColorF& colour) {
    // Clamped before the conversion to an integer, which could not represent a large value (an
    // alpha of infinity came out transparent); NaN reads as 0.
    const float scaled = alpha * 255.0f;
    const uint32_t a = scaled >= 255.0f ? 255u : (scaled > 0.0f ? uint32_t(scaled) : 0u);
    // Components are not clamped: values above 1 keep only the low 8 bits of their integer
    // part, taken without converting a value an integer cannot hold; NaN and infinities give 0.
    auto channel = [](float c) {
        const float scaledChannel = c * 255.0f;
        if (!std::isfinite(scaledChannel)) return 0u;
        const double wrapped = std::fmod(std::trunc(double(scaledChannel)), 256.0);
        return static_cast<uint32_t>(static_cast<int>(wrapped)) & 0xFFu;
    };
    return a << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
}

}  // namespace

void BuildQuadVertices(TVec2 offset, TVertex2 out[4], TVec2 corners[4], const TVec2 uv[2],
                       const TMat3& transform, float alpha, const TColorF& colour) {
    std::memset(out, 0, sizeof(TVertex2) * 4);
    const uint32_t packed = PackColour(alpha, colour);
    for (int i = 0; i < 4; ++i) {
        corners[i] = corners[i] * transform;
        out[i].color = packed;
        out[i].x = corners[i].x + offset.x;
        out[i].y = corners[i].y + offset.y;
        out[i].z = kQuadZ;
        out[i].u = uv[kU[i]].x;
        out[i].v = uv[kV[i]].y;
    }
}

void BuildRectVertices(TVertex2 out[4], const TVec2 corners[4], const TVec2 uv[2], float alpha,
                       const TColorF& colour) {
    std::memset(out, 0, sizeof(TVertex2) * 4);
    const uint32_t packed = PackColour(alpha, colour);
    for (int i = 0; i < 4; ++i) {
        out[i].color = packed;
        out[i].x = corners[i].x;
        out[i].y = corners[i].y;
        out[i].z = kQuadZ;
        out[i].u = uv[kU[i]].x;
        out[i].v = uv[kV[i]].y;
    }
}

}  // namespace VR50
