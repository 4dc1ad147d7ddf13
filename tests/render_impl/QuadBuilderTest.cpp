// Vertex sets, primitive counts and the 2D quad builders.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "oslayer/d3d9/d3d9.h"
#include "platform/render/QuadBuilder.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/VertexSet.h"

namespace {

using VR50::TColorF;
using VR50::TVec2;
using VR50::TVertex2;

// Ties the size table to the vertex structs: types 0, 2 and 3 must report the same number of bytes
// as their struct, or the stride would no longer match the data. A type outside the table, such as
// -1, gets 32 like type 0.
TEST(VertexSet, SizesAndPrimitiveCounts) {
    EXPECT_EQ(VR50::GetVertexSize(0), 32u);
    EXPECT_EQ(VR50::GetVertexSize(1), 24u);
    EXPECT_EQ(VR50::GetVertexSize(2), 24u);
    EXPECT_EQ(VR50::GetVertexSize(3), 28u);
    EXPECT_EQ(VR50::GetVertexSize(4), 32u);
    EXPECT_EQ(VR50::GetVertexSize(-1), 32u);
    EXPECT_EQ(sizeof(VR50::TVertex0), 32u);
    EXPECT_EQ(sizeof(VR50::TVertex2), 24u);
    EXPECT_EQ(sizeof(VR50::TVertex3), 28u);

    struct Case {
        int primitive;
        unsigned count;
        unsigned expected;
    };
    // Incomplete primitives are dropped: 7 list vertices give 7 / 3 = 2 triangles and 5 line-list
    // vertices give 5 / 2 = 2 lines. Fans and strips share vertices, so 4 give 4 - 2 = 2 triangles
    // and a line strip of 5 gives 4 lines. The value 9 is no D3D primitive type and returns the
    // vertex count itself.
    const Case cases[] = {
        {d3d9::D3DPT_TRIANGLELIST, 7, 2},
        {d3d9::D3DPT_TRIANGLEFAN, 4, 2},
        {d3d9::D3DPT_LINELIST, 5, 2},
        {d3d9::D3DPT_LINESTRIP, 5, 4},
        {d3d9::D3DPT_POINTLIST, 5, 5},
        {d3d9::D3DPT_TRIANGLESTRIP, 6, 4},
        {9, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primitive);
        EXPECT_EQ(VR50::PrimitiveCount(c.primitive, c.count), c.expected);
    }
}

TEST(VertexSet, CopyWithDataKeepsTypeAndCountAndOwnsNoVertices) {
    VR50::TVertex3 a[7] = {};
    VR50::TVertex3 b[7] = {};
    a[0].x = 1.0f;
    b[0].x = 2.0f;
    VR50::TVertexSet set = VR50::TVertexSet::MakeType3(a, 7);
    {
        // The inner block ends the copy's life before the arrays are read again. Both arrays are
        // on the stack, so a set that freed its vertices would break here.
        VR50::TVertexSet copy = VR50::TVertexSet::CopyWithData(set, b);
        EXPECT_EQ(copy.GetType(), 3);
        EXPECT_EQ(copy.GetCount(), 7u);
        EXPECT_EQ(copy.GetData(), b);
    }
    EXPECT_EQ(a[0].x, 1.0f);
    EXPECT_EQ(b[0].x, 2.0f);
    EXPECT_EQ(set.GetData(), a);
}

TEST(QuadBuilder, ColoursAlphaAndTextureCorners) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float alpha;
        TColorF colour;
        std::uint32_t packed;
    };
    // Channels are scaled by 255 and truncated: 0.5 gives 127.5, stored as 0x7F. Every colour here
    // has its own alpha at 1, so the top byte follows the separate alpha argument, and -0.2 clamps
    // to 0x00.
    const Case cases[] = {
        {1.0f, TColorF(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u},
        {1.5f, TColorF(1.5f, 0.0f, 0.0f, 1.0f), 0xFF7E0000u},  // 382 wraps to 126
        {-0.2f, TColorF(0.0f, 0.0f, 1.0f, 1.0f), 0x000000FFu},
        {-0.5f, TColorF(-0.5f, 0.0f, 0.0f, 1.0f), 0x00810000u},  // -127 keeps its low 8 bits
        // Values no integer holds: alpha clamps, colours keep the low 8 bits of their integer
        // part (0 for such large floats), NaN and infinities read as 0.
        {1e10f, TColorF(1e10f, 0.0f, 1.0f, 1.0f), 0xFF0000FFu},
        {kInf, TColorF(0.0f, kInf, 0.5f, 1.0f), 0xFF00007Fu},
        {-kInf, TColorF(-1e10f, 0.0f, 0.0f, 1.0f), 0x00000000u},
        {kNan, TColorF(kNan, 1.0f, 0.0f, 1.0f), 0x0000FF00u},
    };
    // Two points describe the whole texture rectangle; the other two corners mix them, so out[1]
    // takes u from uv[1] and v from uv[0].
    const TVec2 uv[2] = {TVec2(0.0f, 0.0f), TVec2(1.0f, 1.0f)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        TVec2 corners[4] = {TVec2(0, 0), TVec2(10, 0), TVec2(10, 5), TVec2(0, 5)};
        TVertex2 out[4];
        VR50::BuildRectVertices(out, corners, uv, c.alpha, c.colour);
        for (const TVertex2& v : out) {
            EXPECT_EQ(v.color, c.packed);
            EXPECT_FLOAT_EQ(v.z, 0.1f);
        }
        EXPECT_EQ(TVec2(out[0].u, out[0].v), TVec2(0, 0));
        EXPECT_EQ(TVec2(out[1].u, out[1].v), TVec2(1, 0));
        EXPECT_EQ(TVec2(out[2].u, out[2].v), TVec2(1, 1));
        EXPECT_EQ(TVec2(out[3].u, out[3].v), TVec2(0, 1));
        EXPECT_EQ(TVec2(out[2].x, out[2].y), TVec2(10, 5));
    }
}

// Follows corner 2 through the steps: (2, 1) scaled by 2 is (4, 2), the translation makes it (14,
// 22), and the offset (-1, -2) gives (13, 20). The offset reaches only the output vertices, not
// the caller's corners.
TEST(QuadBuilder, TransformsCornersInPlaceThenOffsets) {
    TVec2 corners[4] = {TVec2(0, 0), TVec2(2, 0), TVec2(2, 1), TVec2(0, 1)};
    const TVec2 uv[2] = {TVec2(0.25f, 0.5f), TVec2(0.75f, 1.0f)};
    VR50::TMat3 transform;
    transform.Scale(2.0f);
    transform[2][0] = 10.0f;  // translation
    transform[2][1] = 20.0f;
    TVertex2 out[4];
    VR50::BuildQuadVertices(TVec2(-1.0f, -2.0f), out, corners, uv, transform, 1.0f,
                            TColorF(1, 1, 1, 1));
    EXPECT_EQ(corners[2], TVec2(14.0f, 22.0f));  // the caller's corners are changed
    EXPECT_FLOAT_EQ(out[2].x, 13.0f);
    EXPECT_FLOAT_EQ(out[2].y, 20.0f);
    EXPECT_FLOAT_EQ(out[1].u, 0.75f);
    EXPECT_FLOAT_EQ(out[1].v, 0.5f);
    EXPECT_FLOAT_EQ(out[3].u, 0.25f);
    EXPECT_FLOAT_EQ(out[3].v, 1.0f);
}

}  // namespace
