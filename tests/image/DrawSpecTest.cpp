/*
 * Checks how a draw spec is built from a position, alpha, scale and flags, and what Combine makes
 * of a child and its parent. The first test reads a constructed spec back field by field. The
 * others call child.Combine(parent) and compare the result, using tables for flags and blend modes
 * and one worked transform for the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/image/DrawSpec.h"

namespace VR50 {
namespace {

// The third column must be 0 in both rows, so a transformed point keeps its third coordinate at 1.
// Callers check the translation row themselves.
void ExpectLinearPart(const TMat3& m, float m00, float m01, float m10, float m11) {
    EXPECT_EQ(m[0][0], m00);
    EXPECT_EQ(m[0][1], m01);
    EXPECT_EQ(m[1][0], m10);
    EXPECT_EQ(m[1][1], m11);
    EXPECT_EQ(m[0][2], 0.0f);
    EXPECT_EQ(m[1][2], 0.0f);
}

TEST(DrawSpec, ConstructorScalesUniformlyAndTranslatesToThePosition) {
    const TDrawSpec plain(TVec2(12.5f, -3.0f), 0.75f, 1.0f, 12);
    ExpectLinearPart(plain.transform, 1, 0, 0, 1);
    // Points multiply from the left as row vectors, so the translation sits in the last row.
    EXPECT_EQ(plain.transform.Row(2), TVec3(12.5f, -3.0f, 1.0f));
    EXPECT_EQ(plain.center, TVec2(0, 0));
    EXPECT_EQ(plain.tint, TColorF(1, 1, 1, 1));
    EXPECT_EQ(plain.alpha, 0.75f);
    EXPECT_EQ(plain.sourceRect, TRect(0, 0, 0, 0));
    EXPECT_EQ(plain.flags, 12);
    EXPECT_EQ(plain.blendMode, -1);

    const TDrawSpec doubled(TVec2(4, 5), 1.0f, 2.0f, 0);
    ExpectLinearPart(doubled.transform, 2, 0, 0, 2);
    EXPECT_EQ(doubled.transform.Row(2), TVec3(4, 5, 1));

    // A NaN scale is not 1, so it reaches the matrix.
    const TDrawSpec broken(TVec2(4, 5), 1.0f, std::numeric_limits<float>::quiet_NaN(), 0);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check these entries.
    EXPECT_TRUE(std::isnan(broken.transform[0][0]));
    EXPECT_TRUE(std::isnan(broken.transform[1][1]));
    EXPECT_EQ(broken.transform.Row(2), TVec3(4, 5, 1));
}

TEST(DrawSpec, CombineTogglesOnlyTheParentsMirrorBits) {
    struct Case {
        int child, parent, result;
    };
    // Each result equals child ^ (parent & 3): for {5, 60, 5}, 60 & 3 is 0, so the child's 5
    // stays.
    const Case cases[] = {
        {1, 1, 0},  // mirrored twice is unmirrored
        {0, 1, 1},   {2, 3, 1},   {0, 2, 2},
        {0, 4, 0},  // source rectangle, centre and the other bits stay below
        {0, 8, 0},   {5, 60, 5},  {12, 3, 15},
        {32, 1, 33}, {-1, 3, -4},  // all bits set, both mirrors cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.child << " with parent " << c.parent);
        const TDrawSpec child(TVec2(), 1.0f, 1.0f, c.child);
        const TDrawSpec parent(TVec2(), 1.0f, 1.0f, c.parent);
        EXPECT_EQ(child.Combine(parent).flags, c.result);
    }
}

TEST(DrawSpec, CombineBlendModeComesFromTheParentOnlyWhenUnset) {
    struct Case {
        int child, parent, result;
    };
    // Only -1 counts as unset: a child's 0 wins over the parent's 5.
    const Case cases[] = {{3, 2, 3}, {-1, 2, 2}, {-1, -1, -1}, {0, 5, 0}, {4, -1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.child << " with parent " << c.parent);
        TDrawSpec child;
        TDrawSpec parent;
        child.blendMode = c.child;
        parent.blendMode = c.parent;
        EXPECT_EQ(child.Combine(parent).blendMode, c.result);
    }
}

TEST(DrawSpec, CombineAppliesTheChildFirstAndKeepsTheChildsOwnFields) {
    // Unequal offsets and scales expose a swapped order: applying the parent first would take (1,
    // 1) to (216, 106).
    TDrawSpec child(TVec2(10, 0), 0.5f, 2.0f, 0);
    child.center = TVec2(3, 4);
    child.tint = TColorF(0.5f, 0.25f, 1.0f, 0.5f);
    child.sourceRect = TRect(1, 2, 3, 4);
    TDrawSpec parent(TVec2(100, 50), 0.5f, 3.0f, 0);
    parent.center = TVec2(7, 7);
    parent.tint = TColorF(0.1f, 0.1f, 0.1f, 0.1f);
    parent.sourceRect = TRect(9, 9, 9, 9);

    const TDrawSpec combined = child.Combine(parent);
    // (1, 1) -> child (12, 2) -> parent (136, 56).
    EXPECT_EQ(TVec2(1, 1) * combined.transform, TVec2(136, 56));
    // Alphas multiply, 0.5 * 0.5, while the three fields below ignore the parent's differing
    // values.
    EXPECT_EQ(combined.alpha, 0.25f);
    EXPECT_EQ(combined.center, TVec2(3, 4));
    EXPECT_EQ(combined.tint, TColorF(0.5f, 0.25f, 1.0f, 0.5f));
    EXPECT_EQ(combined.sourceRect, TRect(1, 2, 3, 4));
    // The operands are values: combining changes neither.
    EXPECT_EQ(child.alpha, 0.5f);
    EXPECT_EQ(TVec2(1, 1) * child.transform, TVec2(12, 2));
}

}  // namespace
}  // namespace VR50
