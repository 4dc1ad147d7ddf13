/*
 * Implements the arithmetic for 3x3 and 4x4 float matrices and for the vectors they transform.
 * With row vectors, p * (a * b) applies a first and then b, and the in-place operations append on
 * the right in the same way. Products are built in a separate result, so an operand may also be
 * the destination. Inverse is put together from Cofactors, Transposed and the division operator,
 * and Determinant rests on the same three-vector Cross.
 */
#include "core/base/Matrix.h"

#include <cmath>

namespace VR50 {

TMat3::TMat3() {
    SetIdentity();
}

TMat3::TMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
             float m22)
    : m_{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

TMat3::TMat3(const TVec3& r0, const TVec3& r1, const TVec3& r2)
    : m_{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}} {}

void TMat3::SetIdentity() {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m_[i][j] = i == j ? 1.0f : 0.0f;
    }
}

TMat3& TMat3::operator*=(const TMat3& other) {
    *this = *this * other;
    return *this;
}

// For row vectors this maps (1, 0) to (c, s): a quarter turn takes the x axis to about (0, 1).
TMat3 TMat3::MakeRotation(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return TMat3(c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

// A full product would also turn the translation row about the origin; MultiplyLinear2d leaves it
// alone.
void TMat3::Rotate(float radians) {
    *this = MultiplyLinear2d(*this, MakeRotation(radians));
}

// With an identity linear part and translation (5, 7), Scale(2, 3) takes point (1, 1) to (7, 10);
// the 5 and 7 are not scaled.
void TMat3::Scale(float sx, float sy) {
    *this = MultiplyLinear2d(*this, TMat3(sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, 0.0f, 0.0f, 1.0f));
}

void TMat3::Scale(float s) {
    Scale(s, s);
}

TVec2 operator*(const TVec2& p, const TMat3& m) {
    return TVec2(p.x * m[0][0] + p.y * m[1][0] + m[2][0], p.x * m[0][1] + p.y * m[1][1] + m[2][1]);
}

// Terms are added left to right. Float addition is not associative, so regrouping them can change
// the last bits of the result.
TMat3 operator*(const TMat3& a, const TMat3& b) {
    TMat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = a[i][0] * b[0][j];
            sum += a[i][1] * b[1][j];
            sum += a[i][2] * b[2][j];
            r[i][j] = sum;
        }
    }
    return r;
}

TMat3 MultiplyLinear2d(const TMat3& a, const TMat3& b) {
    TMat3 r;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
        r[i][2] = 0.0f;
    }
    // Copies the whole row, so its third element comes from a as well.
    for (int j = 0; j < 3; ++j) r[2][j] = a[2][j];
    return r;
}

TMat4::TMat4() {
    SetIdentity();
}

TMat4::TMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
             float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m_{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

TMat4::TMat4(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec4& r3)
    : m_{{r0.x, r0.y, r0.z, r0.w},
         {r1.x, r1.y, r1.z, r1.w},
         {r2.x, r2.y, r2.z, r2.w},
         {r3.x, r3.y, r3.z, r3.w}} {}

void TMat4::SetIdentity() {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m_[i][j] = i == j ? 1.0f : 0.0f;
    }
}

// Does not check for zero; Inverse rules that out before calling it.
TMat4& TMat4::operator/=(float s) {
    for (auto& row : m_) {
        for (float& e : row) e /= s;
    }
    return *this;
}

TMat4 TMat4::Transposed() const {
    TMat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m_[i][j] = m_[j][i];
    }
    return r;
}

// Expands along row 0, so Cross of the other three rows must supply that row's cofactors, signs
// included.
float TMat4::Determinant() const {
    return Dot(Row(0), Cross(Row(1), Row(2), Row(3)));
}

// Row i is the Cross of the other three rows in their original order; the alternating signs make
// up for the position of the row left out.
TMat4 TMat4::Cofactors() const {
    const TVec4 r0 = Row(0), r1 = Row(1), r2 = Row(2), r3 = Row(3);
    return TMat4(Cross(r1, r2, r3), -Cross(r0, r2, r3), Cross(r0, r1, r3), -Cross(r0, r1, r2));
}

TMat4 TMat4::Inverse() const {
    const TMat4 c = Cofactors();
    // Reuses the first cofactor row rather than calling Determinant, which would compute that
    // Cross again.
    const float det = Dot(c.Row(0), Row(0));
    // Only an exact 0 is caught; a nearly singular matrix goes on and gives very large elements.
    if (det == 0.0f) return TMat4();
    // The inverse is the transposed cofactors over the determinant. For diagonal (2, 4, 5, 1) the
    // determinant is 40 and the first cofactor 20, giving 0.5.
    TMat4 r = c.Transposed();
    r /= det;
    return r;
}

// Opposite bounds must differ, or the divisions are by zero. With left 0 and right 800, x is
// scaled by 0.0025 and shifted by -1, so 0 maps to -1 and 800 to 1. A bottom greater than top
// flips y.
void TMat4::SetOrthoOffCenter(float left, float right, float bottom, float top, float zNear,
                              float zFar) {
    for (auto& row : m_) {
        for (float& e : row) e = 0.0f;
    }
    m_[0][0] = 2.0f / (right - left);
    m_[1][1] = 2.0f / (top - bottom);
    m_[2][2] = 1.0f / (zFar - zNear);
    m_[3][0] = (left + right) / (left - right);
    m_[3][1] = (top + bottom) / (bottom - top);
    m_[3][2] = zNear / (zNear - zFar);
    m_[3][3] = 1.0f;
}

TMat4 operator*(const TMat4& a, const TMat4& b) {
    TMat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = a[i][0] * b[0][j];
            sum += a[i][1] * b[1][j];
            sum += a[i][2] * b[2][j];
            sum += a[i][3] * b[3][j];
            r[i][j] = sum;
        }
    }
    return r;
}

// Keeps w, so a vector with w = 0 is not moved by the translation row.
TVec4 operator*(const TVec4& v, const TMat4& m) {
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + v.w * m[3][j];
    return TVec4(out[0], out[1], out[2], out[3]);
}

// Column 3 is ignored, so a matrix that changes w needs the TVec4 overload.
TVec3 operator*(const TVec3& p, const TMat4& m) {
    float out[3];
    for (int j = 0; j < 3; ++j) out[j] = p.x * m[0][j] + p.y * m[1][j] + p.z * m[2][j] + m[3][j];
    return TVec3(out[0], out[1], out[2]);
}

// Gives the same result as p times the transposed matrix: the translation is read from column 3,
// and one stored in row 3 has no effect.
TVec3 operator*(const TMat4& m, const TVec3& p) {
    float out[3];
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p.x + m[i][1] * p.y + m[i][2] * p.z + m[i][3];
    return TVec3(out[0], out[1], out[2]);
}

}  // namespace VR50
