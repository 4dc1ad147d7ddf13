// Curve functions for tweens: each takes its end values first and the progress t last, so that
// the end values can be bound in and the rest used as a KInterpolator curve.
#pragma once

#include "core/base/Vector.h"

// a·(1 − t) + b·t
float Lerp(float a, float b, float t);
// Quadratic ease in and out: slow at both ends, the middle value at t = 0.5.
float EaseInOutQuad(float a, float b, float t);
VR50::TVec2 LerpVec2(VR50::TVec2 a, VR50::TVec2 b, float t);
VR50::TVec2 EaseInOutQuadVec2(VR50::TVec2 a, VR50::TVec2 b, float t);
// Computed in floating point, then truncated toward zero.
int LerpInt(int a, int b, float t);
// Truncates t to n: a when n is odd, b when even. Fed a free-running step count, it blinks.
bool AlternateBool(bool a, bool b, float t);
// Cubic Bézier point of the four control points.
VR50::TVec2 BezierVec2(VR50::TVec2 p0, VR50::TVec2 p1, VR50::TVec2 p2, VR50::TVec2 p3, float t);
