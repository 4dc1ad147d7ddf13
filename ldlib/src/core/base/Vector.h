// Small float vectors and the integer point: plain values, single precision throughout so that
// replays compute bit-identical positions.
#pragma once

#include <cmath>

namespace VR50 {

// Both members start at zero, so a default vector is the origin and holds no leftover memory. No
// length is cached, so code may write x and y directly without leaving anything stale.
class TVec2 {
public:
    float x = 0.0f;
    float y = 0.0f;

    TVec2() = default;
    TVec2(float ax, float ay) : x(ax), y(ay) {}
    // Reads two consecutive floats (x, y).
    explicit TVec2(const float* xy) : x(xy[0]), y(xy[1]) {}

    TVec2& operator+=(const TVec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    TVec2& operator-=(const TVec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    TVec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    // A true division: multiplying by the reciprocal would round differently.
    TVec2& operator/=(float s) {
        x /= s;
        y /= s;
        return *this;
    }
    TVec2 operator-() const { return TVec2(-x, -y); }
    // Exact comparison without tolerance: 0.0f equals -0.0f, and a vector holding a NaN is unequal
    // even to itself. Positions reached by different arithmetic may differ in the last bit and
    // then compare unequal.
    bool operator==(const TVec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const TVec2& o) const { return !(*this == o); }

    // Spares the square root when lengths are only compared; the limit must then be squared as
    // well. Components above about 1.8e19 have squares that overflow to infinity.
    float LengthSquared() const { return x * x + y * y; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // A zero-length vector stays as it is.
    void Normalize() {
        const float len = Length();
        if (len != 0.0f) *this /= len;
    }
};

// Declared ahead because TVec3 names it in a constructor, while TVec4 in turn is built from a
// TVec3.
class TVec4;

class TVec3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    TVec3() = default;
    TVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    TVec3(const TVec2& v, float az) : x(v.x), y(v.y), z(az) {}
    // Drops w.
    explicit TVec3(const TVec4& v);

    TVec3& operator+=(const TVec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    TVec3& operator-=(const TVec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    TVec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // The divisor must not be zero, or the components become infinities, or NaN for 0/0. Normalize
    // tests the length before it divides.
    TVec3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    TVec3 operator-() const { return TVec3(-x, -y, -z); }
    bool operator==(const TVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const TVec3& o) const { return !(*this == o); }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8). The zero test also catches
    // vectors so short that their squares underflow to 0; they stay unscaled, so the result is not
    // certain to have length 1.
    void Normalize() {
        const float len = Length();
        if (len != 0.0f) *this /= len;
    }
};

// Also the engine's quaternion, scalar part w last.
class TVec4 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    // All four members are zero, which as a quaternion is not the identity rotation; that is (0,
    // 0, 0, 1) and has to be given explicitly.
    TVec4() = default;
    TVec4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    TVec4(const TVec3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}

    TVec4& operator+=(const TVec4& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        w += o.w;
        return *this;
    }
    TVec4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    TVec4& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
    TVec4 operator-() const { return TVec4(-x, -y, -z, -w); }

    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // An all-zero quaternion stays all zero instead of becoming NaN, so it still describes no
    // rotation afterwards.
    void Normalize() {
        const float len = Length();
        if (len != 0.0f) *this /= len;
    }
};

// Defined down here because it reads members of TVec4, which is incomplete inside TVec3. It must
// stay inline, since a header included by several sources would otherwise define it more than
// once.
inline TVec3::TVec3(const TVec4& v) : x(v.x), y(v.y), z(v.z) {}

inline TVec2 operator+(const TVec2& a, const TVec2& b) {
    return TVec2(a.x + b.x, a.y + b.y);
}
inline TVec2 operator-(const TVec2& a, const TVec2& b) {
    return TVec2(a.x - b.x, a.y - b.y);
}
inline TVec2 operator*(const TVec2& v, float s) {
    return TVec2(v.x * s, v.y * s);
}
inline TVec2 operator*(float s, const TVec2& v) {
    return TVec2(v.x * s, v.y * s);
}
// Divides each component, as operator/= does, so both forms round alike.
inline TVec2 operator/(const TVec2& v, float s) {
    return TVec2(v.x / s, v.y / s);
}

inline TVec3 operator+(const TVec3& a, const TVec3& b) {
    return TVec3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline TVec3 operator-(const TVec3& a, const TVec3& b) {
    return TVec3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline TVec3 operator*(const TVec3& v, float s) {
    return TVec3(v.x * s, v.y * s, v.z * s);
}
inline TVec3 operator*(float s, const TVec3& v) {
    return TVec3(v.x * s, v.y * s, v.z * s);
}

inline TVec4 operator+(const TVec4& a, const TVec4& b) {
    return TVec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline TVec4 operator*(const TVec4& v, float s) {
    return TVec4(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline TVec4 operator*(float s, const TVec4& v) {
    return TVec4(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline TVec4 operator/(const TVec4& v, float s) {
    return TVec4(v.x / s, v.y / s, v.z / s, v.w / s);
}

inline float Dot(const TVec2& a, const TVec2& b) {
    return a.x * b.x + a.y * b.y;
}
inline float Dot(const TVec3& a, const TVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// For unit quaternions this is the cosine of half the angle between the two rotations; a negative
// value means they lie on opposite halves of the sphere, where negating one gives the same
// rotation on the near side.
inline float Dot(const TVec4& a, const TVec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

inline TVec3 Cross(const TVec3& a, const TVec3& b) {
    return TVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The vector orthogonal to all three; its dot product with a fourth vector is the 4x4
// determinant of the four rows.
inline TVec4 Cross(const TVec4& a, const TVec4& b, const TVec4& c) {
    // Regroups the three rows by component, so that each 3x3 determinant below can be written as a
    // triple product of columns.
    const TVec3 cx(a.x, b.x, c.x);
    const TVec3 cy(a.y, b.y, c.y);
    const TVec3 cz(a.z, b.z, c.z);
    const TVec3 cw(a.w, b.w, c.w);
    // Each component is the determinant of the other three columns, with alternating signs. This
    // is the expansion along the top row, so the fourth vector counts as the first row; as the
    // last row the sign would flip. The x, y and z unit vectors give (0, 0, 0, -1).
    return TVec4(Dot(cy, Cross(cz, cw)), -Dot(cx, Cross(cz, cw)), Dot(cx, Cross(cy, cw)),
                 -Dot(cx, Cross(cy, cz)));
}

class TPoint {
public:
    int x = 0;
    int y = 0;

    TPoint() = default;
    TPoint(int ax, int ay) : x(ax), y(ay) {}

    bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const TPoint& o) const { return !(*this == o); }
};

}  // namespace VR50
