/*
 * Runs tweens as children of a bare entity and checks tick by tick what their setters receive. A
 * tween gets its time from the parent's update, turns its position into a fraction of the
 * duration, passes that through a curve and hands the result to the setter. After the last pass it
 * sends the end value, calls the done callback and leaves the parent. The last test checks the
 * curve functions by themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KEntityUpdate.h"
#include "game/entity/KInterpolator.h"

namespace {

using std::placeholders::_1;
constexpr int kInterpolatorTick = 16;

// A parent that runs a tween and records per tick what the setter received.
template <class T>
struct Harness {
    std::shared_ptr<KEntityUpdate> parent = std::make_shared<KEntityUpdate>();
    std::vector<T> values;
    int done = 0;
    // Weak, so that the harness can see the tween die once the parent lets go of it.
    std::weak_ptr<KInterpolator<T>> tween;

    void add(std::shared_ptr<KInterpolator<T>> made) {
        tween = made;
        parent->addChild(made, 0);
    }
    typename KInterpolator<T>::Setter setter() {
        // Holds this, as does the done callback, so the harness must stay in place and outlive the
        // tween's last update.
        return [this](T value) { values.push_back(value); };
    }
    std::function<void()> onDone() {
        return [this] { ++done; };
    }
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) parent->update(kInterpolatorTick);
    }
};

void ExpectFloats(const std::vector<float>& got, const std::vector<float>& want) {
    // Stops this helper before the loop can index past the shorter list; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i], want[i], 1e-5f);
    }
}

TEST(Tween, FloatOnePass) {
    Harness<float> h;
    // The bind fixes both end points and leaves the progress as the one open argument. Without a
    // repeat count the tween makes a single pass.
    h.add(std::make_shared<KInterpolator<float>>(100, 0, std::bind(Lerp, 0.0f, 1.0f, _1),
                                                 h.setter(), h.onDone()));
    h.run(6);
    ExpectFloats(h.values, {0.16f, 0.32f, 0.48f, 0.64f, 0.80f, 0.96f});
    EXPECT_EQ(h.done, 0);
    h.run(1);  // position 112: the end value, then gone at the end of the parent's update
    ExpectFloats(h.values, {0.16f, 0.32f, 0.48f, 0.64f, 0.80f, 0.96f, 1.0f});
    EXPECT_EQ(h.done, 1);
    EXPECT_TRUE(h.tween.expired());
    EXPECT_TRUE(h.parent->getChildren()->empty());
    // Further ticks must add no value, as the tween is no longer a child.
    h.run(5);
    EXPECT_EQ(h.values.size(), 7u);
}

TEST(Tween, FloatTwoPassesComeBack) {
    Harness<float> h;
    // The count of 2 means forth and back, so the end value is the start point 0; an odd count
    // would end at 1.
    h.add(std::make_shared<KInterpolator<float>>(100, 0, 2, std::bind(Lerp, 0.0f, 1.0f, _1),
                                                 h.setter(), h.onDone()));
    h.run(20);
    // Up to 0.96, a silent reversal at 112, back from 96 down to 16, the end value 0 at 0.
    ExpectFloats(h.values, {0.16f, 0.32f, 0.48f, 0.64f, 0.80f, 0.96f, 0.96f, 0.80f, 0.64f, 0.48f,
                            0.32f, 0.16f, 0.0f});
    EXPECT_EQ(h.done, 1);
    EXPECT_TRUE(h.tween.expired());
}

TEST(Tween, EndlessRepeatsSwingUntilRemoved) {
    // Both 0 and -1 mean no end. The curve runs to 48 over 48 ms, so each value equals the
    // position in ms; 16 ticks with 5 silent reversals leave 11 values.
    for (int repeats : {0, -1}) {
        SCOPED_TRACE(repeats);
        Harness<float> h;
        h.add(std::make_shared<KInterpolator<float>>(
            48, 0, repeats, std::bind(Lerp, 0.0f, 48.0f, _1), h.setter(), h.onDone()));
        h.run(16);
        // 16, 32, reverse at 48, 32, 16, reverse at 0, 16, 32, ...
        ExpectFloats(h.values, {16, 32, 32, 16, 16, 32, 32, 16, 16, 32, 32});
        EXPECT_EQ(h.done, 0);
        EXPECT_FALSE(h.tween.expired());
    }
}

TEST(Tween, StepIntervalSkipsTicks) {
    Harness<float> h;
    std::vector<int> ticks;
    int tick = 0;
    h.add(std::make_shared<KInterpolator<float>>(
        1000, 50, [](float t) { return t; }, [&](float) { ticks.push_back(tick); }, nullptr));
    for (tick = 1; tick <= 13; ++tick) h.parent->update(kInterpolatorTick);
    // The time beyond each 50 ms step is carried over: tick 4 reaches 64 and leaves 14, three more
    // ticks make 62 and leave 12, then 60 leaves 10, and 58 falls on tick 13.
    EXPECT_EQ(ticks, (std::vector<int>{4, 7, 10, 13}));
}

TEST(Tween, FreeRunningBoolBlinks) {
    Harness<bool> h;
    // With duration 0 there is no end to reach, so only the 200 ms interval matters and the done
    // callback stays silent.
    h.add(std::make_shared<KInterpolator<bool>>(0, 200, std::bind(AlternateBool, false, true, _1),
                                                h.setter(), h.onDone()));
    std::vector<int> changedAt;
    for (int tick = 1; tick <= 60; ++tick) {
        const size_t before = h.values.size();
        h.parent->update(kInterpolatorTick);
        if (h.values.size() != before) changedAt.push_back(tick);
    }
    EXPECT_EQ(h.values, (std::vector<bool>{true, false, true, false}));
    // Steps every 13th tick (208 ms), the remainder carried: 13, 25, 38, 50.
    EXPECT_EQ(changedAt, (std::vector<int>{13, 25, 38, 50}));
    EXPECT_EQ(h.done, 0);
    EXPECT_FALSE(h.tween.expired());
}

TEST(Tween, IntAndVectorTweens) {
    Harness<int> ints;
    ints.add(std::make_shared<KInterpolator<int>>(64, 0, std::bind(LerpInt, 0, 10, _1),
                                                  ints.setter(), ints.onDone()));
    ints.run(5);
    // The fractions 0.25, 0.5 and 0.75 give 2.5, 5 and 7.5, cut to whole numbers. Position 64
    // equals the duration, which is enough to end, so the fifth tick adds nothing.
    EXPECT_EQ(ints.values, (std::vector<int>{2, 5, 7, 10}));
    EXPECT_EQ(ints.done, 1);

    Harness<VR50::TVec2> vecs;
    const VR50::TVec2 from(0, 100), to(64, 0);
    vecs.add(std::make_shared<KInterpolator<VR50::TVec2>>(
        64, 0, 3, std::bind(LerpVec2, from, to, _1), vecs.setter(), vecs.onDone()));
    vecs.run(12);
    const std::vector<VR50::TVec2> want = {
        {16, 75}, {32, 50}, {48, 25},  // forward
        {48, 25}, {32, 50}, {16, 75},  // back
        {16, 75}, {32, 50}, {48, 25},  // forward again
        {64, 0},                       // the end value of an odd pass count
    };
    ASSERT_EQ(vecs.values.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(vecs.values[i].x, want[i].x, 1e-4f);
        EXPECT_NEAR(vecs.values[i].y, want[i].y, 1e-4f);
    }
    EXPECT_EQ(vecs.done, 1);
}

TEST(Tween, PausedParentFreezesTheTween) {
    Harness<float> h;
    h.add(std::make_shared<KInterpolator<float>>(160, 0, std::bind(Lerp, 0.0f, 10.0f, _1),
                                                 h.setter(), h.onDone()));
    h.run(3);
    // Only the parent is paused. The 50 ticks never reach the tween, so it goes on from 3 to 4
    // without a jump.
    h.parent->getGameState()->setState(1);
    h.run(50);
    h.parent->getGameState()->setState(0);
    h.run(2);
    ExpectFloats(h.values, {1, 2, 3, 4, 5});
}

TEST(Tween, WeaklyBoundSetterLetsItsEntityGo) {
    auto entity = std::make_shared<KEntityUpdate>();
    std::weak_ptr<KEntityUpdate> watch = entity;
    // The entity owns the tween and the tween's setter targets the entity. A strong binding would
    // close that circle and keep both alive after the reset.
    entity->addChild(std::make_shared<KInterpolator<VR50::TVec2>>(
                         160, 0, std::bind(LerpVec2, VR50::TVec2(), VR50::TVec2(160, 0), _1),
                         weakBind(entity, &KEntityDisplay::setPosition), nullptr),
                     0);
    entity->update(kInterpolatorTick);
    entity->update(kInterpolatorTick);
    // Two ticks are 32 of 160 ms, a fifth of the way to x = 160.
    EXPECT_EQ(entity->getPosition(), VR50::TVec2(32, 0));
    entity.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Curves, Values) {
    struct Case {
        const char* what;
        float got;
        float want;
    };
    // Whole numbers and bools are cast to float to share one table. The ease is quadratic in each
    // half: at 0.25 it has covered 2 * 0.25 * 0.25 = 0.125 of the way, at 0.75 the mirrored 0.875.
    // AlternateBool goes by the whole part: 2.7 counts as 2, is even and picks the second value.
    // The Bezier middle weighs its points 1, 3, 3, 1 over 8, so y is (24 + 24) / 8 = 6.
    const Case cases[] = {
        {"Lerp start", Lerp(2, 6, 0), 2},
        {"Lerp quarter", Lerp(2, 6, 0.25f), 3},
        {"EaseInOutQuad middle", EaseInOutQuad(0, 10, 0.5f), 5},
        {"EaseInOutQuad slow start", EaseInOutQuad(0, 10, 0.25f), 1.25f},
        {"EaseInOutQuad slow end", EaseInOutQuad(0, 10, 0.75f), 8.75f},
        {"EaseInOutQuad end", EaseInOutQuad(0, 10, 1), 10},
        {"LerpInt truncates", float(LerpInt(0, 10, 0.99f)), 9},
        {"LerpInt truncates toward zero", float(LerpInt(0, -10, 0.99f)), -9},
        {"AlternateBool even", float(AlternateBool(false, true, 2.7f)), 1},
        {"AlternateBool odd", float(AlternateBool(false, true, 1.0f)), 0},
        {"EaseInOutQuadVec2 x", EaseInOutQuadVec2({0, 0}, {10, -20}, 0.25f).x, 1.25f},
        {"EaseInOutQuadVec2 y", EaseInOutQuadVec2({0, 0}, {10, -20}, 0.25f).y, -2.5f},
        {"Bezier start", BezierVec2({1, 2}, {5, 9}, {7, 3}, {8, 8}, 0).x, 1},
        {"Bezier end", BezierVec2({1, 2}, {5, 9}, {7, 3}, {8, 8}, 1).y, 8},
        {"Bezier middle", BezierVec2({0, 0}, {0, 8}, {8, 8}, {8, 0}, 0.5f).y, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.got, c.want, 1e-5f);
    }
}

}  // namespace
