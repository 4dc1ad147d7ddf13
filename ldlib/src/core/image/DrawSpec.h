// How one 2D image is drawn: a plain value copied field by field. Textures draw themselves from
// one, sprites keep one each and combine it with their parent's on the way down the sprite tree.
#pragma once

#include "core/base/Color.h"
#include "core/base/Matrix.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"

namespace VR50 {

// Bits of TDrawSpec::flags.
constexpr int kDrawMirrorX = 1;
constexpr int kDrawMirrorY = 2;
constexpr int kDrawSourceRect = 4;      // draw only sourceRect, else the whole texture
constexpr int kDrawExplicitCenter = 8;  // centre field at the origin, else the drawn area's middle
constexpr int kDrawMirrorBySwap = 16;   // mirror by exchanging texture coordinates, not positions
constexpr int kDrawSourceRotated = 32;  // sourceRect lies a quarter turn rotated in its texture
// The flag bits a parent hands down to its children in Combine.
constexpr int kDrawMirrorMask = kDrawMirrorX | kDrawMirrorY;

class TDrawSpec {
public:
    // Image space to screen space; points are row vectors, row 2 the translation.
    TMat3 transform;
    // Image point (pixels from its top-left corner) that the origin stands for under flag 8.
    TVec2 center;
    // Red, green and blue become the vertex colour; its alpha is not used for drawing.
    TColorF tint = TColorF(1.0f, 1.0f, 1.0f, 1.0f);
    float alpha = 1.0f;  // opacity, 0 to 1
    TRect sourceRect;    // texture pixels drawn under flag 4
    int flags = 0;
    int blendMode = -1;  // a blend mode for this draw only; -1 keeps the effect's own

    // A uniform scale (skipped when exactly 1.0; a NaN is applied), translated to position.
    explicit TDrawSpec(const TVec2& position = TVec2(), float alphaValue = 1.0f, float scale = 1.0f,
                       int flagBits = 0);

    // This specification seen through its parent's: this transform first, then the parent's;
    // alphas multiply; the parent's mirror bits toggle this one's; a blend mode set by the
    // parent applies when this one sets none. Centre, tint and source rectangle stay this one's.
    TDrawSpec Combine(const TDrawSpec& parent) const;
};

}  // namespace VR50
