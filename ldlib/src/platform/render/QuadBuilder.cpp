#include "platform/render/QuadBuilder.h"

#include <cstring>

namespace VR50 {
namespace {

constexpr float kQuadZ = 0.1f;
// Corner i takes u from uv[kU[i]] and v from uv[kV[i]].
constexpr int kU[4] = {0, 1, 1, 0};
constexpr int kV[4] = {0, 0, 1, 1};

uint32_t PackColour(float alpha, const TColorF& colour) {
    int a = static_cast<int>(alpha * 255.0f);
    a = a < 0 ? 0 : (a > 255 ? 255 : a);
    // Components are not clamped: values above 1 keep only their low 8 bits.
    auto channel = [](float c) {
        return static_cast<uint32_t>(static_cast<int>(c * 255.0f)) & 0xFFu;
    };
    return uint32_t(a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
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
