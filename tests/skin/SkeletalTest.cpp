// Quaternion arithmetic, sampling of skeletal animations (including malformed channels) and the
// blending of animation instances into bone poses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/anim/Clock.h"
#include "core/model/Skeletal.h"
#include "p3d/skeleton.pb.h"
#include "platform/model/Skeleton.h"
#include "platform/sprite/AnimationInstance.h"

namespace VR50 {
namespace {

// Tests the pose pipeline from the bottom up: quaternion blending and matrix conversion first,
// then sampling one animation channel, then mixing several weighted instances into the bones of a
// skeleton, and last the message form of a bone. Most tests walk a table of cases and compare
// component by component through the ExpectVec overloads. In the skeleton tests the order matters:
// ApplyAnimations sets the local poses, and UpdateWorldMatrices must follow before world matrices
// are read. The blending fixture shares one paused clock between the instances it makes.
constexpr float kSkeletalEps = 1e-5f;
// The square root of one half, about 0.7071, not 0.5. It is both sine and cosine of 45 degrees, so
// (0, 0, kHalf, kHalf) is a turn of 90 degrees about z, as a quaternion holds half the angle.
const float kHalf = std::sqrt(0.5f);

// Compares with the sign as given, so q and -q count as different here although they are the same
// rotation. A caller that can get either one has to flip the sign first.
void ExpectVec(const TVec4& actual, const TVec4& expected, float eps = kSkeletalEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
    EXPECT_NEAR(actual.w, expected.w, eps);
}

void ExpectVec(const TVec3& actual, const TVec3& expected, float eps = kSkeletalEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Unit keys whose dot product with the identity is exactly w.
TVec4 KeyWithCosine(float w) {
    // The root is taken in double because 1 - w * w cancels most digits when w is near 1: for 0.99
    // it leaves 0.0199, giving x of about 0.1411. w itself passes through untouched, which keeps
    // the dot product exact.
    return TVec4(float(std::sqrt(1.0 - double(w) * double(w))), 0, 0, w);
}
const TVec4 kAt099 = KeyWithCosine(0.99f);
const TVec4 kBelow099 = KeyWithCosine(0.9899f);

// The two interpolations from the identity to b, in double precision.
TVec4 Nlerp(const TVec4& a, const TVec4& b, double t) {
    const double x = (1 - t) * a.x + t * b.x, y = (1 - t) * a.y + t * b.y;
    const double z = (1 - t) * a.z + t * b.z, w = (1 - t) * a.w + t * b.w;
    // The straight blend cuts the chord inside the unit sphere, so it is scaled back to length 1.
    // For kAt099 at t = 0.25 the blend is about (0.0353, 0, 0, 0.9975) with length 0.9981.
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    return TVec4(float(x / length), float(y / length), float(z / length), float(w / length));
}
TVec4 OnArc(const TVec4& b, double t) {
    // The first key is fixed as the identity, so the dot product of the two keys is just b.w, and
    // the identity adds only fa to w. b must not be the identity or its negative, since sin(theta)
    // divides below.
    const double theta = std::acos(double(b.w));
    const double fa = std::sin((1 - t) * theta) / std::sin(theta);
    const double fb = std::sin(t * theta) / std::sin(theta);
    return TVec4(float(fb * b.x), float(fb * b.y), float(fb * b.z), float(fa + fb * b.w));
}

TEST(Slerp, Table) {
    const TVec4 identity(0, 0, 0, 1);
    const TVec4 z90(0, 0, kHalf, kHalf);
    // Halfway through a turn of 90 degrees is 45 degrees, whose half angle is 22.5 degrees or pi /
    // 8: about 0.3827 for z and 0.9239 for w.
    const float s225 = std::sin(float(M_PI) / 8), c225 = std::cos(float(M_PI) / 8);
    // In the nearly parallel row the keys have length 2: the mean is (0, 0, 0.005, 2), and
    // dividing by its length gives 0.0025 and 0.9999969. The row with q and -q has a dot product
    // of -1, so the second key is negated before blending; without that the two would cancel
    // halfway.
    struct Case {
        const char* what;
        TVec4 a, b;
        float t;
        TVec4 expected;
    } cases[] = {
        {"start", identity, z90, 0.0f, identity},
        {"end", identity, z90, 1.0f, z90},
        {"halfway on the arc", identity, z90, 0.5f, TVec4(0, 0, s225, c225)},
        // -z90 is the same rotation: the shorter arc goes through the same halfway point.
        {"negative dot takes the shorter arc", identity, -z90, 0.5f, TVec4(0, 0, s225, c225)},
        // Nearly parallel keys: linear blend, normalised.
        {"nearly parallel", TVec4(0, 0, 0, 2), TVec4(0, 0, 0.01f, 2), 0.5f,
         TVec4(0, 0, 0.0025f, 0.9999969f)},
        // The blend turns linear at a cosine of 0.99 (the float): keys exactly there are
        // blended and normalised, keys just below are interpolated on the arc. A quarter of the
        // way the two differ by about 4e-5.
        {"cosine 0.99 blends linearly", identity, kAt099, 0.25f, Nlerp(identity, kAt099, 0.25f)},
        {"cosine just below 0.99 follows the arc", identity, kBelow099, 0.25f,
         OnArc(kBelow099, 0.25f)},
        {"q and -q are one rotation", TVec4(0, 0, 0, 1), TVec4(0, 0, 0, -1), 0.5f,
         TVec4(0, 0, 0, 1)},
        {"zero keys stay zero", TVec4(0, 0, 0, 0), TVec4(0, 0, 0, 0), 0.5f, TVec4(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVec4 out;
        // The 1e-5 tolerance is finer than the 4e-5 gap between the linear blend and the arc, so
        // taking the wrong branch near 0.99 fails the row.
        ExpectVec(Slerp(out, c.a, c.b, c.t), c.expected);
    }
}

TEST(Quaternion, ToMatrixTable) {
    // The two quarter turns pin down the direction of rotation: 90 about z needs row 0 = (0, 1, 0)
    // and row 1 = (-1, 0, 0). A transposed result would still pass the other rows, because their
    // matrices are symmetric.
    struct Case {
        const char* what;
        TVec4 q;
        float row0[3], row1[3], row2[3];
    } cases[] = {
        {"identity", TVec4(0, 0, 0, 1), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"zero gives identity", TVec4(0, 0, 0, 0), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"90 about z", TVec4(0, 0, kHalf, kHalf), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"90 about x", TVec4(kHalf, 0, 0, kHalf), {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"180 about y", TVec4(0, 1, 0, 0), {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMat4 m;
        m[0][3] = 7.0f;  // overwritten: the translation is zero
        QuaternionToMatrix(c.q, m);
        const float* rows[3] = {c.row0, c.row1, c.row2};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(m[r][col], rows[r][col], kSkeletalEps);
            // Column 3 holds the translation and is compared exactly: it has to be written as
            // zero, not computed to nearly zero.
            EXPECT_EQ(m[r][3], 0.0f);
        }
        EXPECT_EQ(m[3][3], 1.0f);
    }
}

TEST(Quaternion, MatrixRoundTripCoversEveryBranch) {
    // 0.6 is the half angle in radians, so the first case turns by 1.2 about the axis (0.1, 0.3,
    // 0.9486833), whose squares 0.01 + 0.09 + 0.9 add up to 1.
    const float s = std::sin(0.6f), c = std::cos(0.6f);
    struct Case {
        const char* what;
        TVec4 q;
    } cases[] = {
        {"trace positive", TVec4(0.1f * s, 0.3f * s, 0.9486833f * s, c)},
        {"x largest", TVec4(1, 0, 0, 0)},
        {"y largest", TVec4(0, kHalf, kHalf * 0.5f, 0.6123724f)},
        {"z largest", TVec4(0, 0, 1, 0)},
        {"x and z", TVec4(0.8f, 0, 0.6f, 0)},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        TVec4 q = cs.q;
        // The table holds rounded constants, while the quaternion read back from a rotation matrix
        // has unit length, so the input is brought to length 1 before the two are compared.
        q.Normalize();
        TMat4 m;
        QuaternionToMatrix(q, m);
        m[0][3] = 5.0f;  // translation is ignored
        TVec4 back;
        MatrixToQuaternion(back, m);
        // q and -q are one rotation.
        if (Dot(back, q) < 0.0f) back = -back;
        // Looser than kSkeletalEps, as the rounding of two conversions adds up here.
        ExpectVec(back, q, 1e-4f);
    }
}

TEST(Quaternion, ScaledMatrixIsOrthonormalisedFirst) {
    TMat4 m;
    QuaternionToMatrix(TVec4(0, 0, kHalf, kHalf), m);
    for (int r = 0; r < 3; ++r) {
        // Uniform scale leaves the rotation as it was but spoils the trace. This matrix has trace
        // 1, and w = sqrt(1 + trace) / 2 gives 0.7071; doubled, the trace is 2 and the same
        // formula would give 0.866.
        for (int c = 0; c < 3; ++c) m[r][c] *= 2.0f;  // determinant 8
    }
    TVec4 q;
    MatrixToQuaternion(q, m);
    ExpectVec(q, TVec4(0, 0, kHalf, kHalf), 1e-4f);
}

// Entry i of the three lists belongs to key i. The lengths are passed on unchecked, which lets the
// malformed cases below hand over lists that don't match.
TSkeletalAnimation::TChannel Channel(const char* name, std::vector<TVec4> rotations,
                                     std::vector<TVec3> translations, std::vector<TVec3> scales) {
    TSkeletalAnimation::TChannel channel;
    channel.name = name;
    channel.rotations = std::move(rotations);
    channel.translations = std::move(translations);
    channel.scales = std::move(scales);
    return channel;
}

// Key i stands at i * duration / count, so at 0.5 s the arm is half of the way from key 0 to key
// 1: translation 0 to 4 gives 2, scale 1 to 3 gives 2. The animation holds two channels called
// "arm" and the first one wins; the second would show up as a translation of 9.
TEST(SkeletalAnimation, SampleTable) {
    const TVec4 identity(0, 0, 0, 1);
    const TVec4 z90(0, 0, kHalf, kHalf);
    const TVec3 one(1, 1, 1);
    // Two keys over 2 s: key 1 stands at 1 s and holds to the end.
    const TSkeletalAnimation walk(
        "walk",
        {Channel("arm", {identity, z90}, {TVec3(0, 0, 0), TVec3(4, 0, 0)}, {one, TVec3(3, 3, 3)}),
         Channel("arm", {z90}, {TVec3(9, 9, 9)}, {one}),
         Channel("still", {z90}, {TVec3(1, 2, 3)}, {one})},
        2.0f);
    // NaN fails every ordered comparison, so a plain clamp can let it through, and converting it
    // to a key index would be undefined. Sampling has to treat it as the start.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        const char* bone;
        float time;
        TVec3 translation;
        TVec3 scale;
    } cases[] = {
        {"time 0", "arm", 0.0f, TVec3(0, 0, 0), one},
        {"halfway between keys", "arm", 0.5f, TVec3(2, 0, 0), TVec3(2, 2, 2)},
        {"last key holds", "arm", 1.5f, TVec3(4, 0, 0), TVec3(3, 3, 3)},
        {"time = duration", "arm", 2.0f, TVec3(4, 0, 0), TVec3(3, 3, 3)},
        {"past the end", "arm", 50.0f, TVec3(4, 0, 0), TVec3(3, 3, 3)},
        {"before 0", "arm", -3.0f, TVec3(0, 0, 0), one},
        {"NaN time samples as 0", "arm", nan, TVec3(0, 0, 0), one},
        {"one-key channel", "still", 0.7f, TVec3(1, 2, 3), one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVec4 q;
        TVec3 t, s;
        ASSERT_TRUE(walk.Sample(c.bone, c.time, q, t, s));
        ExpectVec(t, c.translation);
        ExpectVec(s, c.scale);
    }
    // Two keys over 2 s make 1 key per second. The rate counts keys, not the gaps between them,
    // which would give 0.5.
    EXPECT_FLOAT_EQ(walk.GetKeyRate(), 1.0f);
    // The fives are markers: when no channel has the bone's name, Sample returns false and must
    // leave the caller's rotation and translation as they were.
    TVec4 q(5, 5, 5, 5);
    TVec3 t(5, 5, 5), s(5, 5, 5);
    EXPECT_FALSE(walk.Sample("leg", 0.5f, q, t, s));
    ExpectVec(q, TVec4(5, 5, 5, 5));
    ExpectVec(t, TVec3(5, 5, 5));
}

TEST(SkeletalAnimation, MalformedChannelsNeverReadPastAList) {
    const TVec4 identity(0, 0, 0, 1);
    const TVec4 z90(0, 0, kHalf, kHalf);
    const float inf = std::numeric_limits<float>::infinity();
    // The rotation list decides how many keys a channel has. In the padded row three rotations
    // over 3 s put key 2 at 2 s, so time 2.5 holds it; the lone translation belongs to key 0, and
    // key 2 gets zero translation and unit scale.
    struct Case {
        const char* what;
        std::vector<TSkeletalAnimation::TChannel> channels;
        float duration;
        float time;
        bool found;
        TVec4 rotation;
        TVec3 translation;
        TVec3 scale;
    } cases[] = {
        {"no rotation keys: channel dropped",
         {Channel("b", {}, {TVec3(1, 1, 1)}, {TVec3(1, 1, 1)})},
         1.0f,
         0.5f,
         false,
         TVec4(),
         TVec3(),
         TVec3()},
        {"shorter translations padded with zero, scales with one",
         {Channel("b", {identity, z90, z90}, {TVec3(3, 0, 0)}, {})},
         3.0f,
         2.5f,
         true,
         z90,
         TVec3(0, 0, 0),
         TVec3(1, 1, 1)},
        {"duration 0 holds the first key",
         {Channel("b", {z90, identity}, {TVec3(1, 0, 0), TVec3(2, 0, 0)},
                  {TVec3(1, 1, 1), TVec3(1, 1, 1)})},
         0.0f,
         0.0f,
         true,
         z90,
         TVec3(1, 0, 0),
         TVec3(1, 1, 1)},
        {"negative duration holds the first key",
         {Channel("b", {z90, identity}, {TVec3(1, 0, 0), TVec3(2, 0, 0)},
                  {TVec3(1, 1, 1), TVec3(1, 1, 1)})},
         -1.0f,
         0.5f,
         true,
         z90,
         TVec3(1, 0, 0),
         TVec3(1, 1, 1)},
        {"infinite duration holds the first key",
         {Channel("b", {z90, identity}, {TVec3(1, 0, 0), TVec3(2, 0, 0)},
                  {TVec3(1, 1, 1), TVec3(1, 1, 1)})},
         inf,
         3.0f,
         true,
         z90,
         TVec3(1, 0, 0),
         TVec3(1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TSkeletalAnimation animation("a", c.channels, c.duration);
        TVec4 q;
        TVec3 t, s;
        ASSERT_EQ(animation.Sample("b", c.time, q, t, s), c.found);
        // A missing channel gives nothing to compare; the expected values in that row are only
        // fillers.
        if (!c.found) continue;
        ExpectVec(q, c.rotation);
        ExpectVec(t, c.translation);
        ExpectVec(s, c.scale);
    }
}

class SkeletonBlend : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is paused before its time is set, so it stays at 1000 while a test runs. SetUp
        // must have run before Play, which hands this clock to every instance.
        clock_ = TClock::Create();
        (void)clock_->Pause();
        clock_->SetTime(1000);
        TMat4 up;
        up[1][3] = 1.0f;  // child sits one unit above its parent
        // Root is bone 0 and Arm is bone 1 with parent 0. The channels in these tests are named
        // like the ids "root" and "arm", the second string of each bone, not like the display
        // names.
        skeleton_ = std::make_shared<TSkeleton>(
            "rig",
            std::vector<TBone>{TBone("Root", "root", -1, TMat4()), TBone("Arm", "arm", 0, up)});
    }

    // Makes an instance of a one second animation. The channels passed in have a single key each,
    // so the pose is the same at any clock time and only the weights shape the result.
    std::shared_ptr<TAnimationInstance> Play(const std::vector<TSkeletalAnimation::TChannel>& c,
                                             float weight) {
        auto animation = std::make_shared<TSkeletalAnimation>("a", c, 1.0f);
        auto instance = std::make_shared<TAnimationInstance>(animation, clock_);
        instance->SetWeight(weight);
        return instance;
    }

    TClockHandle clock_;
    std::shared_ptr<TSkeleton> skeleton_;
};

TEST_F(SkeletonBlend, BlendAndResetTable) {
    const TVec4 identity(0, 0, 0, 1);
    const TVec4 z90(0, 0, kHalf, kHalf);
    const TVec3 one(1, 1, 1);
    auto armA = Play({Channel("arm", {identity}, {TVec3(2, 0, 0)}, {one})}, 1.0f);
    auto armB = Play({Channel("arm", {z90}, {TVec3(0, 4, 0)}, {TVec3(3, 3, 3)})}, 3.0f);
    // The same rotation as armA with the opposite sign. Blending sums the quaternions as they are,
    // without the sign flip Slerp makes, so the pair adds up to zero, and a zero sum stays zero
    // instead of being divided by its length.
    auto armNeg = Play({Channel("arm", {-identity}, {TVec3(0, 0, 0)}, {one})}, 1.0f);
    auto armZero = Play({Channel("arm", {z90}, {TVec3(9, 9, 9)}, {one})}, 0.0f);
    auto rootOnly = Play({Channel("root", {z90}, {TVec3(0, 0, 5)}, {one})}, 1.0f);
    const float qa = 1.0f * 1.0f + 3.0f * kHalf;  // blended w before normalising
    const float qz = 3.0f * kHalf;
    // For armA and armB the weighted sum is z = 2.1213 and w = 3.1213 with length 3.774, giving
    // about 0.562 and 0.827. Translation and scale are divided by the total weight 4 instead: (2,
    // 12, 0) / 4 = (0.5, 3, 0) and (1 + 9) / 4 = 2.5.
    const float len = std::sqrt(qa * qa + qz * qz);
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<TAnimationInstance>> instances;
        bool armPosed;
        TVec4 rotation;
        TVec3 translation;
        TVec3 scale;
    } cases[] = {
        {"weighted blend",
         {armA, armB},
         true,
         TVec4(0, 0, qz / len, qa / len),
         TVec3(0.5f, 3, 0),
         TVec3(2.5f, 2.5f, 2.5f)},
        {"weight 0 ignored", {armA, armZero}, true, identity, TVec3(2, 0, 0), one},
        {"q and -q cancel to zero", {armA, armNeg}, true, TVec4(0, 0, 0, 0), TVec3(1, 0, 0), one},
        {"no channel for the bone resets it", {rootOnly}, false, TVec4(), TVec3(), TVec3()},
        {"empty list resets", {}, false, TVec4(), TVec3(), TVec3()},
    };
    // All rows share one skeleton, so their order counts: the row without an arm channel comes
    // straight after a row that posed the arm, and passes only if the old pose is cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLdLinkList<std::shared_ptr<TAnimationInstance>> list;
        for (const auto& instance : c.instances) ASSERT_TRUE(list.PushBack(instance));
        skeleton_->ApplyAnimations(list);
        const TBone& arm = skeleton_->GetBones()[1];
        ASSERT_EQ(arm.IsPosed(), c.armPosed);
        if (c.armPosed) {
            ExpectVec(arm.GetRotation(), c.rotation);
            ExpectVec(arm.GetTranslation(), c.translation);
            ExpectVec(arm.GetScale(), c.scale);
        }
        skeleton_->UpdateWorldMatrices();
        // Only the empty list puts the whole rig at rest. In the root-only row the arm is at rest
        // too, but its posed parent moves it elsewhere.
        if (!c.armPosed && c.instances.empty()) {
            // Rest pose: the child's world is the product of the binds.
            EXPECT_FLOAT_EQ(arm.GetWorldMatrix()[1][3], 1.0f);
        }
    }
}

TEST_F(SkeletonBlend, PosedRootIgnoresScaleChildAppliesIt) {
    const TVec3 two(2, 2, 2);
    auto both = Play({Channel("root", {TVec4(0, 0, 0, 1)}, {TVec3(0, 0, 5)}, {two}),
                      Channel("arm", {TVec4(0, 0, 0, 1)}, {TVec3(1, 0, 0)}, {two})},
                     1.0f);
    TLdLinkList<std::shared_ptr<TAnimationInstance>> list;
    ASSERT_TRUE(list.PushBack(both));
    skeleton_->ApplyAnimations(list);
    skeleton_->UpdateWorldMatrices();
    const TMat4& root = skeleton_->GetBones()[0].GetWorldMatrix();
    const TMat4& arm = skeleton_->GetBones()[1].GetWorldMatrix();
    // The root keeps 1 on the diagonal although its channel scales by 2. The arm shows 2 and x =
    // 1; had the root's scale been passed on, they would be 4 and 2.
    EXPECT_FLOAT_EQ(root[0][0], 1.0f);
    EXPECT_FLOAT_EQ(root[2][3], 5.0f);
    EXPECT_FLOAT_EQ(arm[0][0], 2.0f);
    EXPECT_FLOAT_EQ(arm[0][3], 1.0f);
    EXPECT_FLOAT_EQ(arm[2][3], 5.0f);
}

TEST(Skeleton, MalformedParentsBecomeRoots) {
    TMat4 up;
    up[1][3] = 1.0f;
    // A's parent 5 is past the end and B names itself, so both become roots, while C keeps its
    // valid parent 0. The world matrices are ready after construction: C is at y = 1 + 1 = 2
    // without a call to UpdateWorldMatrices.
    const TSkeleton skeleton(
        "bad", {TBone("A", "a", 5, up), TBone("B", "b", 1, up), TBone("C", "c", 0, up)});
    EXPECT_EQ(skeleton.GetBones()[0].GetParent(), -1);
    EXPECT_EQ(skeleton.GetBones()[1].GetParent(), -1);
    EXPECT_EQ(skeleton.GetBones()[2].GetParent(), 0);
    EXPECT_FLOAT_EQ(skeleton.GetBones()[2].GetWorldMatrix()[1][3], 2.0f);
}

TEST(Bone, MessageRoundTripTable) {
    TMat4 turned;
    QuaternionToMatrix(TVec4(0, 0, kHalf, kHalf), turned);
    turned[0][3] = 1.0f;
    turned[2][3] = -2.0f;
    TMat4 stretched = turned;
    // Only column 0 is stretched, leaving the translation in column 3 alone, so the bone read back
    // should match the unstretched matrix.
    for (int r = 0; r < 3; ++r) stretched[r][0] *= 3.0f;  // determinant 3: re-orthonormalised
    struct Case {
        const char* what;
        int parent;
        TMat4 bind;
        bool writesParent;
    } cases[] = {
        {"parent 0 is left to the default", 0, turned, false},
        {"root", -1, turned, true},
        {"scaled bind keeps its rotation", 2, stretched, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TBone bone("Joint", "node", c.parent, c.bind);
        VrProtoBuf::Skeleton_Bone message;
        bone.WriteMessage(message);
        // The field's default is 0, so parent 0 can be left out, but a root has to write its -1,
        // or it would come back as a child of bone 0.
        EXPECT_EQ(message.has_parent_index(), c.writesParent);
        const TBone back = TBone::FromMessage(message);
        EXPECT_EQ(back.GetParent(), c.parent);
        EXPECT_EQ(back.GetName(), str("Joint"));
        EXPECT_EQ(back.GetId(), str("node"));
        for (int r = 0; r < 4; ++r) {
            // The comparison is with turned, not with c.bind: the message carries a rotation and a
            // translation, so the stretch is gone after the round trip.
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(back.GetBind()[r][col], turned[r][col], 1e-4f);
        }
    }
    // A bone message without rotation or translation: identity rest transform, parent 0.
    VrProtoBuf::Skeleton_Bone bare;
    bare.set_name("b");
    bare.set_id("b");
    const TBone plain = TBone::FromMessage(bare);
    // A bone without a parent field is a child of bone 0, not a root.
    EXPECT_EQ(plain.GetParent(), 0);
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(plain.GetBind()[r][col], r == col ? 1.0f : 0.0f);
    }
}

}  // namespace
}  // namespace VR50
