// Row-major matrices that multiply row vectors from the left (point times matrix).
// TMat3 is a 2D affine transform: rows 0 and 1 the linear part (third column 0), row 2 the
// translation (x, y, 1). TMat4 follows Direct3D: translation in row 3, left-handed projections.
// All sums are plain float arithmetic, rounded after each term.
#pragma once

#include "core/base/Vector.h"

namespace VR50 {

class TMat3 {
public:
    TMat3();  // identity
    TMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
          float m22);
    TMat3(const TVec3& r0, const TVec3& r1, const TVec3& r2);

    float* operator[](int row) { return m_[row]; }
    const float* operator[](int row) const { return m_[row]; }
    TVec3 Row(int row) const { return TVec3(m_[row][0], m_[row][1], m_[row][2]); }

    void SetIdentity();

    // this = this x other (full 3x3 product).
    TMat3& operator*=(const TMat3& other);

    static TMat3 MakeRotation(float radians);

    // Rotate and Scale change only the 2x2 part: the new rotation or scale applies after the
    // existing linear part and the translation row stays where it was.
    void Rotate(float radians);
    void Scale(float sx, float sy);
    void Scale(float s);

private:
    float m_[3][3];
};

// Transforms a point: (x*m00 + y*m10 + m20, x*m01 + y*m11 + m21).
TVec2 operator*(const TVec2& p, const TMat3& m);
TMat3 operator*(const TMat3& a, const TMat3& b);
// 2x2 part = A's 2x2 part times B's; third column of rows 0 and 1 is 0; row 2 is A's.
TMat3 MultiplyLinear2d(const TMat3& a, const TMat3& b);

class TMat4 {
public:
    TMat4();  // identity
    TMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
          float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
    TMat4(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec4& r3);

    float* operator[](int row) { return m_[row]; }
    const float* operator[](int row) const { return m_[row]; }
    TVec4 Row(int row) const { return TVec4(m_[row][0], m_[row][1], m_[row][2], m_[row][3]); }

    void SetIdentity();

    TMat4& operator/=(float s);

    TMat4 Transposed() const;
    float Determinant() const;
    TMat4 Cofactors() const;
    // The identity when the determinant is exactly 0.
    TMat4 Inverse() const;

    // Left-handed off-centre orthographic projection with depth 0 to 1.
    void SetOrthoOffCenter(float left, float right, float bottom, float top, float zNear,
                           float zFar);

private:
    float m_[4][4];
};

TMat4 operator*(const TMat4& a, const TMat4& b);
// Row vector times matrix.
TVec4 operator*(const TVec4& v, const TMat4& m);
// A point as a row vector with w = 1; no division by w.
TVec3 operator*(const TVec3& p, const TMat4& m);
// A point as a column vector with w = 1.
TVec3 operator*(const TMat4& m, const TVec3& p);

}  // namespace VR50
