/*
 * Checks the vector, matrix, rectangle and point value types against numbers worked out by hand.
 * The tests share no state, so they can run in any order; two helpers serve the 4x4 matrix tests,
 * one building a translation and the other comparing matrices within a tolerance. Exact comparison
 * is used where floats hold the result exactly, as with small integers, and a tolerance where
 * trigonometry or inexact reciprocals enter. The matrix tests fix one convention that callers
 * depend on: points are row vectors, so in A * B the left factor applies first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/base/Matrix.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"

using namespace VR50;

namespace {

constexpr float kPi = 3.14159265358979f;

// Compares by absolute difference, so a tolerance of 0 still accepts -0 against 0. The checks do
// not stop at the first mismatch, and the trace names the element, which the loop expressions
// alone would not show.
void ExpectMatNear(const TMat4& a, const TMat4& b, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE(testing::Message() << "element " << i << "," << j);
            EXPECT_NEAR(a[i][j], b[i][j], tolerance);
        }
    }
}

// The offsets sit in row 3 because points multiply from the left: (1, 1, 1, 1) times
// Translation(7, 8, 9) gives (8, 9, 10, 1).
TMat4 Translation(float x, float y, float z) {
    return TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

}  // namespace

TEST(Vector, NormalizeLeavesZeroAndScalesToUnitLength) {
    TVec2 zero;
    // Dividing by the length 0 would turn the components into NaN, and the comparison below would
    // then fail.
    zero.Normalize();
    EXPECT_EQ(zero, TVec2(0, 0));

    // A 3-4-5 triangle: 9 + 16 = 25, so the length is 5 and the unit vector is (3/5, 4/5).
    TVec2 v(3, 4);
    EXPECT_EQ(v.LengthSquared(), 25.0f);
    v.Normalize();
    // 0.6 and 0.8 have no exact binary form, so these checks allow a few units in the last place.
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_FLOAT_EQ(v.Length(), 1.0f);

    // The length 2 is a power of two, so the division is exact and the result can be compared with
    // ==.
    TVec3 v3(0, 0, -2);
    v3.Normalize();
    EXPECT_EQ(v3, TVec3(0, 0, -1));
    TVec4 zero4;
    zero4.Normalize();
    EXPECT_EQ(zero4.x, 0.0f);
    EXPECT_EQ(zero4.w, 0.0f);
    // Here the length comes from w alone, so a length taken over x, y and z would be 0 and leave w
    // at 4.
    TVec4 q(0, 0, 0, 4);
    q.Normalize();
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_FLOAT_EQ(TVec4(1, 1, 1, 1).Length(), 2.0f);
}

TEST(Vector, EqualityIsExactAndNanNeverEqual) {
    EXPECT_TRUE(TVec2(1, 2) == TVec2(1, 2));
    // 2.0000002f rounds to the next float above 2, so a comparison with an epsilon would wrongly
    // call these equal.
    EXPECT_TRUE(TVec2(1, 2) != TVec2(1, 2.0000002f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TVec2 n2(nan, 0);
    EXPECT_FALSE(n2 == n2);
    // Inequality has to be the exact opposite of equality even for NaN; testing the components
    // with < and > would answer false here.
    EXPECT_TRUE(n2 != n2);
    const TVec3 n3(0, 0, nan);
    EXPECT_FALSE(n3 == n3);
}

TEST(Vector, DivisionIsATrueDivision) {
    // 5/3 and 5*(1/3) differ in single precision; the division must be exact-rounded.
    const float five = 5.0f, seven = 7.0f, three = 3.0f;
    TVec2 v(five, seven);
    v /= three;
    EXPECT_EQ(v.x, five / three);
    // In single precision 1/3 rounds up to about 0.33333334, and five times that lands one step
    // above the correctly rounded 5/3.
    EXPECT_NE(v.x, five * (1.0f / three));
    EXPECT_EQ(TVec2(five, seven) / three, v);
    TVec4 w = TVec4(five, seven, five, seven) / three;
    EXPECT_EQ(w.y, seven / three);
}

TEST(Vector, ArithmeticAndConversions) {
    EXPECT_EQ(TVec2(1, 2) + TVec2(3, 5), TVec2(4, 7));
    EXPECT_EQ(TVec2(1, 2) - TVec2(3, 5), TVec2(-2, -3));
    EXPECT_EQ(2.0f * TVec2(1, 2), TVec2(2, 4));
    EXPECT_EQ(TVec3(1, 2, 3) * 2.0f, TVec3(2, 4, 6));
    EXPECT_EQ(-TVec3(1, -2, 3), TVec3(-1, 2, -3));
    TVec3 a(1, 1, 1);
    a -= TVec3(1, 2, 3);
    EXPECT_EQ(a, TVec3(0, -1, -2));
    const float xy[2] = {7, 8};
    EXPECT_EQ(TVec2(xy), TVec2(7, 8));
    EXPECT_EQ(TVec3(TVec2(1, 2), 3), TVec3(1, 2, 3));
    // The conversion drops w without dividing by it: (1, 2, 3, 4) gives (1, 2, 3), not (0.25, 0.5,
    // 0.75).
    EXPECT_EQ(TVec3(TVec4(1, 2, 3, 4)), TVec3(1, 2, 3));
    // The scalar product is added after widening: x is 1 + 0.5 * 2 = 2 and w is 4 + 0.5 * 2 = 5.
    const TVec4 s = TVec4(TVec3(1, 2, 3), 4) + 0.5f * TVec4(2, 2, 2, 2);
    EXPECT_EQ(s.x, 2.0f);
    EXPECT_EQ(s.w, 5.0f);
}

TEST(Vector, DotAndCrossProducts) {
    EXPECT_EQ(Dot(TVec2(1, 2), TVec2(3, 4)), 11.0f);
    EXPECT_EQ(Dot(TVec3(1, 2, 3), TVec3(4, 5, 6)), 32.0f);
    EXPECT_EQ(Dot(TVec4(1, 2, 3, 4), TVec4(5, 6, 7, 8)), 70.0f);
    EXPECT_EQ(Cross(TVec3(1, 0, 0), TVec3(0, 1, 0)), TVec3(0, 0, 1));
    // Swapping the operands flips the sign, which pins the order of the subtraction in each
    // component.
    EXPECT_EQ(Cross(TVec3(0, 1, 0), TVec3(1, 0, 0)), TVec3(0, 0, -1));
    // The components are 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    EXPECT_EQ(Cross(TVec3(1, 2, 3), TVec3(4, 5, 6)), TVec3(-3, 6, -3));

    // The 4D cross product is orthogonal to its three inputs, and with the unit rows of the
    // identity it gives the fourth unit vector with the determinant's sign.
    const TVec4 a(1, 2, 3, 4), b(-2, 1, 0, 5), c(3, -1, 2, 1);
    const TVec4 n = Cross(a, b, c);
    // With integers this small the products and sums are exact in a float, so orthogonality can be
    // tested against 0 without a tolerance.
    EXPECT_EQ(Dot(n, a), 0.0f);
    EXPECT_EQ(Dot(n, b), 0.0f);
    EXPECT_EQ(Dot(n, c), 0.0f);
    const TVec4 e = Cross(TVec4(0, 1, 0, 0), TVec4(0, 0, 1, 0), TVec4(0, 0, 0, 1));
    EXPECT_EQ(e.x, 1.0f);
    EXPECT_EQ(e.y, 0.0f);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_EQ(e.w, 0.0f);
}

// A point declared without values is the origin, never what its memory held before.
TEST(Point, ADefaultPointIsTheOrigin) {
    alignas(TPoint) unsigned char memory[sizeof(TPoint)];
    // The storage is filled with a non-zero pattern first, so a coordinate that the constructor
    // left unset would show up as garbage instead of a lucky 0.
    std::memset(memory, 0xAB, sizeof memory);
    const TPoint* point = new (memory) TPoint;  // default-initialised, as a plain declaration is
    EXPECT_EQ(point->x, 0);
    EXPECT_EQ(point->y, 0);
    // An object made by placement new has to be destroyed by hand; the array itself is released
    // with the scope.
    point->~TPoint();
}

TEST(Rect, ContainsExcludesRightAndBottom) {
    // The right and bottom edges lie outside: a width of 10 covers x from 0 to 9, so (9, 9) is the
    // last point inside.
    const TRect r(0, 0, 10, 10);
    EXPECT_EQ(r.Width(), 10);
    EXPECT_EQ(r.Height(), 10);
    struct Case {
        TPoint p;
        bool inside;
    };
    const Case cases[] = {{{0, 0}, true},   {{9, 9}, true},   {{10, 5}, false},
                          {{5, 10}, false}, {{-1, 5}, false}, {{5, -1}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(r.Contains(c.p), c.inside);
    }
    EXPECT_EQ(TRect(3, 4, 5, 6).TopLeft(), TPoint(3, 4));
    // Default values: a rectangle and a point start at zero, never uninitialised.
    EXPECT_EQ(TRect(), TRect(0, 0, 0, 0));
    EXPECT_EQ(TPoint(), TPoint(0, 0));
}

TEST(Rect, IntersectAndUnionAreNotNormalised) {
    TRect r;
    // The result takes the larger left and top and the smaller right and bottom: left is max(0,
    // 10) = 10 and right is min(5, 20) = 5, so disjoint rectangles give a width of -5. Callers
    // have to test for a negative size themselves.
    r.Intersect(TRect(0, 0, 5, 5), TRect(10, 10, 20, 20));
    EXPECT_EQ(r, TRect(10, 10, 5, 5));
    EXPECT_LT(r.Width(), 0);

    // Left is max(0, 5), top max(0, -5), right min(10, 20) and bottom min(10, 8).
    r.Intersect(TRect(0, 0, 10, 10), TRect(5, -5, 20, 8));
    EXPECT_EQ(r, TRect(5, 0, 10, 8));

    // An empty operand is not skipped: its corner at the origin pulls the result's left and top
    // from 5 to 0.
    r.Union(TRect(0, 0, 0, 0), TRect(5, 5, 6, 6));
    EXPECT_EQ(r, TRect(0, 0, 6, 6));

    // The result may be one of the operands.
    TRect a(2, 2, 4, 4);
    a.Union(a, TRect(1, 3, 3, 9));
    EXPECT_EQ(a, TRect(1, 2, 4, 9));
}

TEST(Mat3, ProductAndPointTransform) {
    // The rows are (1, 2, 0), (3, 4, 0) and (5, 6, 1), with the translation in the last row. The
    // last row of a * b is therefore 5*0 + 6*(-1) + 10 = 4 and 5*1 + 6*0 + 20 = 25.
    const TMat3 a(1, 2, 0, 3, 4, 0, 5, 6, 1);
    const TMat3 b(0, 1, 0, -1, 0, 0, 10, 20, 1);
    const TMat3 p = a * b;
    // Hand-computed rows of A x B.
    const float expected[3][3] = {{-2, 1, 0}, {-4, 3, 0}, {4, 25, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(p[i][j], expected[i][j]) << i << "," << j;
    }
    TMat3 c = a;
    c *= b;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Row(i), p.Row(i));

    // Row vectors: the point goes through A first, then B.
    const TVec2 pt(1, 1);
    // Through a, (1, 1) becomes (9, 12), and b then turns that into (-12 + 10, 9 + 20) = (-2, 29).
    // The opposite order gives another point.
    EXPECT_EQ(pt * p, (pt * a) * b);
    // A 2D point counts as having a third component of 1, so the translation row (5, 6) is added
    // to the linear part.
    EXPECT_EQ(TVec2(2, 3) * a, TVec2(2 * 1 + 3 * 3 + 5, 2 * 2 + 3 * 4 + 6));

    // Starting from nines makes sure that the identity comes from SetIdentity and not from the
    // starting values.
    TMat3 id(TVec3(9, 9, 9), TVec3(9, 9, 9), TVec3(9, 9, 9));
    id.SetIdentity();
    EXPECT_EQ(TVec2(4, 5) * id, TVec2(4, 5));
    EXPECT_EQ(TVec2(4, 5) * TMat3(), TVec2(4, 5));
}

TEST(Mat3, RotateAndScaleKeepTranslation) {
    // A positive angle turns the x axis towards the y axis. The float nearest to a quarter turn
    // has a cosine that is not quite 0, hence the tolerance.
    const TVec2 r = TVec2(1, 0) * TMat3::MakeRotation(kPi / 2);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);

    TMat3 m;
    m[2][0] = 100;
    m[2][1] = 50;
    // Rotate changes the linear part in place and must leave the translation bit for bit as it
    // was, so the next checks are exact.
    m.Rotate(kPi / 2);
    EXPECT_EQ(m[2][0], 100.0f);
    EXPECT_EQ(m[2][1], 50.0f);
    EXPECT_EQ(m[2][2], 1.0f);
    // The scale applies after the rotation: (1, 0) turns to (0, 1), then y is tripled.
    m.Scale(2, 3);
    // (0, 1) scaled by (2, 3) is (0, 3), and adding the translation gives (100, 53). If Scale also
    // multiplied the translation, the result would be (200, 153).
    const TVec2 q = TVec2(1, 0) * m;
    EXPECT_NEAR(q.x, 100.0f, 1e-5f);
    EXPECT_NEAR(q.y, 53.0f, 1e-5f);
    EXPECT_EQ(m[0][2], 0.0f);
    EXPECT_EQ(m[1][2], 0.0f);

    TMat3 s;
    s.Scale(4);
    EXPECT_EQ(TVec2(1, 2) * s, TVec2(4, 8));
}

TEST(Mat3, MultiplyLinear2dKeepsARowTwo) {
    const TMat3 a(1, 2, 7, 3, 4, 7, 5, 6, 8);
    const TMat3 b(2, 0, 9, 0, 3, 9, 40, 50, 9);
    // Rows 0 and 1 are the 2x2 product with the third column cleared, although the inputs hold 7
    // and 9 there. Row 2 comes from a unchanged, so the 40 and 50 in b have no effect.
    const TMat3 r = MultiplyLinear2d(a, b);
    EXPECT_EQ(r.Row(0), TVec3(2, 6, 0));
    EXPECT_EQ(r.Row(1), TVec3(6, 12, 0));
    EXPECT_EQ(r.Row(2), TVec3(5, 6, 8));
}

TEST(Mat4, InverseCases) {
    ExpectMatNear(Translation(1, 2, 3).Inverse(), Translation(-1, -2, -3), 0.0f);

    // A zero row: no inverse, the identity is answered.
    const TMat4 singular(1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3);
    EXPECT_EQ(singular.Determinant(), 0.0f);
    // The identity carries no sign of failure, so a caller that has to tell the cases apart must
    // look at the determinant.
    ExpectMatNear(singular.Inverse(), TMat4(), 0.0f);

    const TMat4 m(2, 0, 1, 0, 1, 3, 0, 1, 0, 1, 4, 0, 1, 0, 0, 5);
    // The determinant is 124, so the inverse holds fractions that floats round. Both orders are
    // checked because a true inverse works from either side.
    ExpectMatNear(m * m.Inverse(), TMat4(), 1e-6f);
    ExpectMatNear(m.Inverse() * m, TMat4(), 1e-6f);

    // Powers of two have exact reciprocals, which allows a tolerance of 0; the determinant is 2 *
    // 4 * 8 * 0.5 = 32.
    const TMat4 diag(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0.5f);
    EXPECT_EQ(diag.Determinant(), 32.0f);
    ExpectMatNear(diag.Inverse(), TMat4(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 2),
                  0.0f);
}

TEST(Mat4, DeterminantAndCofactors) {
    // The last column holds 1 in row 1 and 5 in row 3, whose signed minors are -1 and 25: 5 * 25 -
    // 1 = 124.
    const TMat4 m(2, 0, 1, 0, 1, 3, 0, 1, 0, 1, 4, 0, 1, 0, 0, 5);
    // Expanded by hand along the last column.
    EXPECT_EQ(m.Determinant(), 124.0f);
    // Rows swapped: the sign flips.
    const TMat4 swapped(m.Row(1), m.Row(0), m.Row(2), m.Row(3));
    EXPECT_EQ(swapped.Determinant(), -124.0f);
    // Each row dotted with its own cofactor row gives the determinant, with another row 0.
    const TMat4 c = m.Cofactors();
    // In other words, m times its transposed cofactors is the determinant times the identity,
    // which is why dividing those by the determinant yields the inverse.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE(testing::Message() << i << "," << j);
            EXPECT_EQ(Dot(m.Row(i), c.Row(j)), i == j ? 124.0f : 0.0f);
        }
    }
    const TMat4 t = m.Transposed();
    EXPECT_EQ(t[0][3], m[3][0]);
    EXPECT_EQ(t[3][0], m[0][3]);
    EXPECT_EQ(t.Determinant(), 124.0f);
}

TEST(Mat4, ProductAndTransforms) {
    // Row vectors: scale, then translate.
    const TMat4 scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    const TMat4 st = scale * Translation(1, 2, 3);
    EXPECT_EQ(TVec3(1, 1, 1) * st, TVec3(3, 4, 5));
    // The order matters: (1, 1, 1) is moved to (2, 3, 4) and then doubled to (4, 6, 8), where
    // scaling first gave (3, 4, 5).
    const TMat4 ts = Translation(1, 2, 3) * scale;
    EXPECT_EQ(TVec3(1, 1, 1) * ts, TVec3(4, 6, 8));
    ExpectMatNear(Translation(1, 2, 3) * Translation(4, 5, 6), Translation(5, 7, 9), 0.0f);

    // With w = 0, the translation row is multiplied by 0 and drops out.
    const TVec4 v = TVec4(1, 1, 1, 0) * Translation(7, 8, 9);  // a direction does not move
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.w, 0.0f);
    const TVec4 p = TVec4(1, 1, 1, 1) * Translation(7, 8, 9);
    EXPECT_EQ(p.z, 10.0f);
    EXPECT_EQ(p.w, 1.0f);

    // As a column vector the translation is read from column 3, not row 3.
    EXPECT_EQ(Translation(7, 8, 9) * TVec3(1, 1, 1), TVec3(1, 1, 1));
    // Transposing moves the offsets into column 3, where the column-vector product picks them up:
    // 1 + 7, 1 + 8, 1 + 9.
    EXPECT_EQ(Translation(7, 8, 9).Transposed() * TVec3(1, 1, 1), TVec3(8, 9, 10));

    TMat4 d = scale;
    // The division reaches the corner element too, so 1 becomes 0.25 there.
    d /= 4.0f;
    EXPECT_EQ(d[0][0], 0.5f);
    EXPECT_EQ(d[3][3], 0.25f);
}

TEST(Mat4, OrthoOffCenterMapsPixelsToClipSpace) {
    TMat4 m;
    // Giving 600 before 0 for the vertical range flips y: pixel row 0 maps to +1 and row 600 to
    // -1. Depth 0 to 1 stays as it is, and the centre (400, 300) lands on (0, 0).
    m.SetOrthoOffCenter(0, 800, 600, 0, 0, 1);
    struct Case {
        TVec3 in, out;
    };
    const Case cases[] = {
        {{0, 0, 0}, {-1, 1, 0}}, {{800, 600, 0}, {1, -1, 0}}, {{400, 300, 1}, {0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y);
        EXPECT_EQ(c.in * m, c.out);
    }
    EXPECT_EQ(m[0][1], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}
