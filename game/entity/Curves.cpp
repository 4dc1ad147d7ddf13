/*
 * Blends two end values, or four control points, by t; t is not clamped, so values outside 0 to 1
 * carry the blends past their end values.
 */
#include "game/entity/Curves.h"

float Lerp(float a, float b, float t) {
    return a * (1.0f - t) + b * t;
}

float EaseInOutQuad(float a, float b, float t) {
    // From 0 to 10, k is 20: t = 0.25 gives 1.25, and t = 0.75 gives 10 - 1.25 = 8.75.
    const float k = 2.0f * (b - a);
    if (t <= 0.5f) return a + k * t * t;
    return b - k * (1.0f - t) * (1.0f - t);
}

VR50::TVec2 LerpVec2(VR50::TVec2 a, VR50::TVec2 b, float t) {
    return a * (1.0f - t) + b * t;
}

VR50::TVec2 EaseInOutQuadVec2(VR50::TVec2 a, VR50::TVec2 b, float t) {
    const VR50::TVec2 k = (b - a) * 2.0f;
    if (t <= 0.5f) return a + k * (t * t);
    return b - k * ((1.0f - t) * (1.0f - t));
}

int LerpInt(int a, int b, float t) {
    return int(float(b) * t + (1.0f - t) * float(a));
}

bool AlternateBool(bool a, bool b, float t) {
    const int n = int(t);
    return (n % 2 != 0) ? a : b;
}

VR50::TVec2 BezierVec2(VR50::TVec2 p0, VR50::TVec2 p1, VR50::TVec2 p2, VR50::TVec2 p3, float t) {
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}
