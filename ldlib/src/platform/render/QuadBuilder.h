// Four 2D (type-2) vertices of a quad, in the corner order top-left, top-right, bottom-right,
// bottom-left, which is also a valid triangle fan.
#pragma once

#include "core/base/Color.h"
#include "core/base/Matrix.h"
#include "core/base/Vector.h"
#include "platform/render/VertexSet.h"

namespace VR50 {

// Transforms the corners in place by the transform (as points), adds the offset, and gives
// every vertex z 0.1, the packed colour with alpha * 255 (clamped) and texture coordinates from
// uv[0] (top-left) and uv[1] (bottom-right). Colour components wrap above 1 (low 8 bits).
void BuildQuadVertices(TVec2 offset, TVertex2 out[4], TVec2 corners[4], const TVec2 uv[2],
                       const TMat3& transform, float alpha, const TColorF& colour);
// The same without a transform and without an offset; the corners are left as they are.
void BuildRectVertices(TVertex2 out[4], const TVec2 corners[4], const TVec2 uv[2], float alpha,
                       const TColorF& colour);

}  // namespace VR50
