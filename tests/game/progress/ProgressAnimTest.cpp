// Progress shown as a frame of an animated sprite: the value-to-frame table, the timed play and
// its resume, and the frame ranges that would divide by zero.
#include <gtest/gtest.h>

#include <memory>

#include "game/entity/KEntityUpdate.h"
#include "game/hud/KProgressAnim.h"
#include "game/sprite/KGameAnimatedSprite.h"

namespace {

// Reads the frame back from the animated sprite itself, so the checks see what is on show and not
// a stored progress value.
int ShownFrame(const KProgressAnim& anim) {
    return anim.getSprite()->getAnimatedSprite()->GetFrame();
}

// The frame is from + (to - from) x value, with the value held to 0..1 and the sum cut to a whole
// number. 17..32 at 0.5 gives 24.5 and shows 24. The backward range 32..17 also gives 24.5 and 24,
// whereas cutting the offset of 7.5 first would give 25.
TEST(ProgressAnim, ValuesPickFramesOfTheRange) {
    struct Case {
        int from;
        int to;
        float value;
        int frame;
    };
    const Case cases[] = {
        {0, 17, 0.0f, 0},    {0, 17, 0.5f, 8},   {0, 17, 1.0f, 17},  {0, 17, 1.7f, 17},
        {0, 17, -0.2f, 0},   {17, 32, 0.0f, 17}, {17, 32, 1.0f, 32}, {17, 32, 0.5f, 24},
        {17, 32, -0.2f, 17}, {17, 32, 1.7f, 32}, {32, 17, 0.5f, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " at " << c.value);
        auto anim = std::make_shared<KProgressAnim>("", -1);
        anim->init();
        // As the HUD switches to the expert goal: the last frame first, then the first.
        anim->setToFrame(c.to);
        anim->setFromFrame(c.from);
        anim->setValue(c.value, false);
        EXPECT_EQ(ShownFrame(*anim), c.frame);
    }
}

// With a total of -1 there is no tween, so leaving the paused state has nothing to restart and
// frame 8 (0.5 x 17 = 8.5, cut) outlasts the ten updates.
TEST(ProgressAnim, WithoutTimedPlayAResumeKeepsTheFrame) {
    auto root = std::make_shared<KEntityUpdate>();
    auto anim = std::make_shared<KProgressAnim>("", -1);
    anim->init();
    root->addChild(anim, 0);
    anim->setToFrame(17);
    anim->setValue(0.5f, true);
    anim->getGameState()->setState(1);
    anim->getGameState()->setState(0);
    for (int tick = 0; tick < 10; ++tick) root->update(16);
    EXPECT_EQ(ShownFrame(*anim), 8);
    EXPECT_FALSE(anim->getTween());
}

TEST(ProgressAnim, ATimedPlayStepsOneFramePerStep) {
    auto root = std::make_shared<KEntityUpdate>();
    auto anim = std::make_shared<KProgressAnim>("", 1600);
    // The range is set before init, because init is where the play gets built from the range and
    // the total time.
    anim->setFromFrame(0);
    anim->setToFrame(16);  // 100 ms per frame
    anim->init();
    root->addChild(anim, 0);
    ASSERT_TRUE(anim->getTween());
    int last = -1;
    // 110 ticks of 16 ms make 1760 ms, enough to run past the 1600 ms play and show that it stops
    // on frame 16.
    for (int tick = 1; tick <= 110; ++tick) {
        root->update(16);
        const int frame = ShownFrame(*anim);
        EXPECT_GE(frame, last);
        last = frame;
        if (tick == 50) {
            EXPECT_NEAR(frame, 8, 1);  // 800 ms of 1600
        }
    }
    EXPECT_EQ(last, 16);
}

TEST(ProgressAnim, SyncMovesARunningPlayToTheFrameShown) {
    auto root = std::make_shared<KEntityUpdate>();
    auto anim = std::make_shared<KProgressAnim>("", 1600);
    anim->setFromFrame(0);
    anim->setToFrame(16);
    anim->init();
    root->addChild(anim, 0);
    root->update(16);
    anim->setValue(0.5f, true);
    // (8 + 1) x 1600 / 16
    EXPECT_EQ(anim->getTween()->getPlayPosition(), 900);
    // Without the sync flag the play position is left alone. A synchronised 0.75 would pick frame
    // 12 and move the play to (12 + 1) x 100 = 1300.
    anim->setValue(0.75f, false);
    EXPECT_EQ(anim->getTween()->getPlayPosition(), 900);
}

TEST(ProgressAnim, ZeroRangesAndLastFramesDoNotDivide) {
    struct Case {
        const char* what;
        int from;
        int to;
        int total;
        bool tween;
        int frame;
    };
    const Case cases[] = {
        {"zero range: nothing plays", 5, 5, 1000, false, 0},
        {"no play time: the last frame at once", 0, 16, 0, false, 16},
        {"a range running backwards plays forward in time", 16, 0, 1600, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto anim = std::make_shared<KProgressAnim>("", c.total);
        anim->setToFrame(c.to);
        anim->setFromFrame(c.from);
        anim->init();
        // In the zero range case the sprite still shows 0 and not 5: without a tween, init leaves
        // the frame untouched unless the total is 0.
        EXPECT_EQ(bool(anim->getTween()), c.tween);
        EXPECT_EQ(ShownFrame(*anim), c.frame);
    }
    // Synchronising against a last frame of 0 keeps the play where it is.
    auto anim = std::make_shared<KProgressAnim>("", 1600);
    anim->setToFrame(0);
    anim->setFromFrame(16);
    anim->init();
    ASSERT_TRUE(anim->getTween());
    // The frame still follows the value, 16 + (0 - 16) x 0.5 = 8. Only the position, whose formula
    // divides by the last frame, is skipped.
    anim->setValue(0.5f, true);
    EXPECT_EQ(anim->getTween()->getPlayPosition(), 0);
    EXPECT_EQ(ShownFrame(*anim), 8);
}

TEST(ProgressAnim, AResumeAfterAPausePlaysAgainFromTheStart) {
    auto root = std::make_shared<KEntityUpdate>();
    auto anim = std::make_shared<KProgressAnim>("", 1600);
    anim->setFromFrame(0);
    anim->setToFrame(16);
    anim->init();
    root->addChild(anim, 0);
    // The first play must be over (1760 ms against 1600) before the pause. Frame 1 after the
    // resume then proves a restart, since a play that merely carried on would still show 16.
    for (int tick = 0; tick < 110; ++tick) root->update(16);
    ASSERT_EQ(ShownFrame(*anim), 16);
    anim->getGameState()->setState(1);
    anim->getGameState()->setState(0);
    // The new play shows its first step after 100 ms.
    for (int tick = 0; tick < 7; ++tick) root->update(16);
    EXPECT_EQ(ShownFrame(*anim), 1);
}

}  // namespace
