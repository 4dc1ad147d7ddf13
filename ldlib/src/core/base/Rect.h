// Integer rectangle: left and top inside, right and bottom outside. Never normalised, so an
// intersection of disjoint rectangles shows up as right < left or bottom < top.
#pragma once

#include <algorithm>

#include "core/base/Vector.h"

namespace VR50 {

class TRect {
public:
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    TRect() = default;
    TRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    TPoint TopLeft() const { return TPoint(left, top); }

    bool Contains(const TPoint& p) const {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }

    // Empty rectangles are not skipped: an all-zero one pulls the union towards (0, 0).
    void Union(const TRect& a, const TRect& b) {
        left = std::min(a.left, b.left);
        top = std::min(a.top, b.top);
        right = std::max(a.right, b.right);
        bottom = std::max(a.bottom, b.bottom);
    }

    void Intersect(const TRect& a, const TRect& b) {
        left = std::max(a.left, b.left);
        top = std::max(a.top, b.top);
        right = std::min(a.right, b.right);
        bottom = std::min(a.bottom, b.bottom);
    }

    bool operator==(const TRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const TRect& o) const { return !(*this == o); }
};

}  // namespace VR50
