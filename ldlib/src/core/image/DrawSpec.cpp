/*
 * Places an image by matrix, then folds parent settings into a copy, leaving both inputs
 * unchanged.
 */
#include "core/image/DrawSpec.h"

namespace VR50 {

TDrawSpec::TDrawSpec(const TVec2& position, float alphaValue, float scale, int flagBits)
    : alpha(alphaValue), flags(flagBits) {
    if (scale != 1.0f) transform.Scale(scale);  // a NaN compares unequal and is applied
    // Set after scaling, so the position itself is never scaled.
    transform[2][0] = position.x;
    transform[2][1] = position.y;
    transform[2][2] = 1.0f;
}

TDrawSpec TDrawSpec::Combine(const TDrawSpec& parent) const {
    TDrawSpec result(*this);
    result.transform = transform * parent.transform;
    result.alpha = alpha * parent.alpha;
    // Two mirrors cancel: 1 ^ 1 = 0; the mask keeps the parent's source-rectangle and centre bits
    // out.
    result.flags = flags ^ (parent.flags & kDrawMirrorMask);
    if (blendMode == -1) result.blendMode = parent.blendMode;
    return result;
}

}  // namespace VR50
