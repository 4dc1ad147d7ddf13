// The fill bar: value changes and their callback, stepping at a speed, fillOver and its zero
// time, and the clipping of the fill picture (source rectangles, and bars drawn on the offscreen
// GL driver against a reference image; VR50_UPDATE_REFERENCES=1 rewrites it).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/SpriteTestSupport.h"

namespace {

using VR50::TRect;
using VR50::TVec2;

// A bar without pictures: the value logic alone.
std::shared_ptr<KProgressBar> MakeBar(int* fullCount) {
    auto bar = std::make_shared<KProgressBar>(VR50::str(), VR50::str());
    bar->attachSprites();
    // The lambda keeps the bare pointer, so the caller's counter has to outlive any call that can
    // fill the bar. A null pointer leaves the bar without a callback.
    if (fullCount) bar->setOnFull([fullCount] { ++*fullCount; });
    return bar;
}

// The callback needs three things at once: the stored value changes, the new value is 1 after
// clamping, and notify is set. NaN needs its own case because every ordered comparison with it is
// false, so a plain pair of limit checks would let it through.
TEST(ProgressBarValue, ClampsAndCallsBackOnlyOnANotifyingChangeToFull) {
    struct Case {
        const char* what;
        float start;
        float set;
        bool notify;
        float stored;
        int calls;
    };
    const Case cases[] = {
        {"above 1 is clamped and fills", 0.4f, 1.5f, true, 1.0f, 1},
        {"exactly 1", 0.4f, 1.0f, true, 1.0f, 1},
        {"full without notify is silent", 0.4f, 1.0f, false, 1.0f, 0},
        {"below 0 is clamped", 0.4f, -0.3f, true, 0.0f, 0},
        {"almost full is not full", 0.4f, 0.999f, true, 0.999f, 0},
        {"already full: unchanged, no second call", 1.0f, 1.2f, true, 1.0f, 0},
        {"NaN (a ratio of bad data) is empty", 0.4f, std::nanf(""), true, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        auto bar = MakeBar(&calls);
        // The start value is set silently so that a bar starting at 1.0 adds nothing to the count.
        bar->setValue(c.start, false);
        bar->setValue(c.set, c.notify);
        EXPECT_FLOAT_EQ(bar->getValue(), c.stored);
        EXPECT_EQ(calls, c.calls);
    }
}

// The value goes 0, 1, 1 (1.5 clamped, so unchanged), 0.75, 1. Only the two arrivals at 1 count,
// and addValue notifies without being asked.
TEST(ProgressBarValue, FiresAgainOnlyAfterLeavingFull) {
    int calls = 0;
    auto bar = MakeBar(&calls);
    bar->addValue(1.0f);
    bar->addValue(0.5f);
    EXPECT_EQ(calls, 1);
    bar->addValue(-0.25f);
    bar->addValue(0.25f);
    EXPECT_EQ(calls, 2);
}

TEST(ProgressBarValue, TheCallbackMayTakeTheBarOutOfTheTree) {
    auto root = std::make_shared<KEntityUpdate>();
    KProgressBar* raw = nullptr;
    {
        auto bar = MakeBar(nullptr);
        std::weak_ptr<KProgressBar> weak = bar;
        // The bar is captured weakly because a bar owning a callback that owns the bar would never
        // be freed. The root is captured strongly, which makes a cycle through its child list
        // until removeChild breaks it.
        bar->setOnFull([root, weak] { root->removeChild(weak.lock()); });
        root->addChild(bar, 0);
        // The raw pointer is good only while the root holds the bar. It must not be used after the
        // setValue below, which gives up that reference.
        raw = bar.get();
    }
    // The tree held the last reference; the bar stays whole until its own call is over.
    raw->setValue(1.0f, true);
    EXPECT_TRUE(root->getChildren()->empty());
}

// Time is saved up between steps and not lost: the value stays 0 through tick 9, jumps to 0.16 at
// tick 10 and reaches 0.48 at tick 30. The whole-number division tick / 10 counts the finished
// steps.
TEST(ProgressBarStepping, AppliesTheGatheredTimeAtEachStep) {
    auto root = std::make_shared<KEntityUpdate>();
    auto bar = MakeBar(nullptr);
    root->addChild(bar, 0);
    bar->setStepInterval(160);
    bar->setSpeed(0.001f);
    for (int tick = 1; tick <= 30; ++tick) {
        root->update(16);
        SCOPED_TRACE(tick);
        // Every tenth 16 ms tick gathers 160 ms and moves the value by 160 x speed.
        EXPECT_NEAR(bar->getValue(), 0.16f * float(tick / 10), 1e-5f);
    }
}

TEST(ProgressBarStepping, AFullBarKeepsItsSpeedAndCallsNoMore) {
    int calls = 0;
    auto root = std::make_shared<KEntityUpdate>();
    auto bar = MakeBar(&calls);
    root->addChild(bar, 0);
    bar->fillOver(160);
    // At 1/160 per ms each 16 ms tick adds about 0.1, so the bar fills after roughly ten of the 30
    // ticks. The rest push against the clamp, change nothing and so don't call back.
    for (int tick = 0; tick < 30; ++tick) root->update(16);
    EXPECT_FLOAT_EQ(bar->getValue(), 1.0f);
    EXPECT_GT(bar->getSpeed(), 0.0f);
    EXPECT_EQ(calls, 1);
}

TEST(ProgressBarStepping, APausedBarDoesNotMove) {
    auto root = std::make_shared<KEntityUpdate>();
    auto bar = MakeBar(nullptr);
    root->addChild(bar, 0);
    bar->setSpeed(0.001f);
    bar->getGameState()->setState(1);
    for (int tick = 0; tick < 10; ++tick) root->update(16);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.0f);
    bar->getGameState()->setState(0);
    root->update(16);
    // One tick's worth, 16 x 0.001. Had the ten paused ticks been gathered, the resume would jump
    // to 0.176.
    EXPECT_NEAR(bar->getValue(), 0.016f, 1e-6f);
}

TEST(ProgressBarFillOver, FillsFromAnyValueAndDrainsOnlyAFullBar) {
    struct Case {
        float value;
        int ms;
        float speed;
    };
    const Case cases[] = {
        {1.0f, 3000, -1.0f / 3000.0f},
        {0.999f, 3000, 1.0f / 3000.0f},
        {0.0f, 500, 1.0f / 500.0f},
        // A zero or negative time from data is taken as 1 ms, never an infinite speed.
        {0.3f, 0, 1.0f},
        {1.0f, 0, -1.0f},
        {0.3f, -40, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " over " << c.ms);
        auto bar = MakeBar(nullptr);
        bar->setValue(c.value, false);
        bar->fillOver(c.ms);
        EXPECT_TRUE(std::isfinite(bar->getSpeed()));
        EXPECT_FLOAT_EQ(bar->getSpeed(), c.speed);
    }
}

// A time of 0 gives a speed of 1 per ms, so one 16 ms tick moves the value by 16 and the clamp
// stops it at 1. The second fillOver finds a full bar and takes the same path down to 0.
TEST(ProgressBarFillOver, AZeroTimeEndsTheBarAtItsNextStep) {
    int calls = 0;
    auto root = std::make_shared<KEntityUpdate>();
    auto bar = MakeBar(&calls);
    root->addChild(bar, 0);
    bar->fillOver(0);
    root->update(16);
    EXPECT_FLOAT_EQ(bar->getValue(), 1.0f);
    EXPECT_EQ(calls, 1);
    bar->fillOver(0);
    root->update(16);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.0f);
}

// ---- pictures on the GL device

using sprite_test::GameSpriteTest;

constexpr uint32_t kFrame = 0xFF6B2D16u;  // background: the wood outline tone
// The band colours differ clearly, so a single drawn pixel tells which rows of the picture were
// kept.
constexpr uint32_t kRed = 0xFFE03030u;
constexpr uint32_t kGreen = 0xFF30C040u;
constexpr uint32_t kBlue = 0xFF3040E0u;
constexpr uint32_t kYellow = 0xFFE0E030u;

// Four bands of ten rows, top to bottom: red, green, blue, yellow.
uint32_t Bands(int, int y) {
    const uint32_t bands[] = {kRed, kGreen, kBlue, kYellow};
    // Rows 0..9 pick entry 0 and rows 30..39 entry 3. A row of 40 or more would read past the
    // array, so this painter suits pictures of at most 40 rows.
    return bands[y / 10];
}

// Gives each test a small asset tree of its own, with picture sizes picked so that the expected
// source rectangles can be worked out by hand.
class ProgressBarPictures : public GameSpriteTest {
protected:
    void SetUp() override {
        GameSpriteTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be checked
        // here before going on.
        ASSERT_FALSE(HasFatalFailure());
        // The odd width makes half a bar 50.5 pixels, which shows that the clip edge is cut down
        // to 50.
        WritePng("bars/wide.png", 101, 12, [](int, int) { return kGreen; });
        WritePng("bars/tall.png", 30, 40, Bands);
        WritePng("bars/frame.png", 30, 40, [](int, int) { return kFrame; });
        WriteText("assets.csv",
                  "* test catalogue\nbars/wide,image\nbars/tall,image\nbars/frame,image\n");
        // The pictures and the catalogue are written before the scan, and the list is loaded
        // before any texture is asked for by name.
        Scan();
        library_ = KGameLibrary::getInstance();
        EXPECT_TRUE(library_->loadAssetList("assets.csv", ""));
        for (const char* name : {"bars/wide", "bars/tall", "bars/frame"}) {
            ASSERT_TRUE(WaitLoaded(GetAssetTexture(name))) << name;
        }
    }

    std::shared_ptr<KGameLibrary> library_;
};

// A reversed vertical fill is placed at the picture's height and its source rectangle runs from
// bottom to top, so top is greater than bottom. At 0.01 the upper edge is 40 - 0.4 = 39.6, cut to
// 39, so one row already shows.
TEST_F(ProgressBarPictures, TheFillIsClippedByOrientationAndValue) {
    struct Case {
        const char* what;
        const char* fill;
        bool vertical;
        bool reversed;
        float value;
        TRect source;
        TVec2 fillAt;
    };
    const Case cases[] = {
        {"horizontal half of 101 px: left 50", "bars/wide", false, false, 0.5f, TRect(0, 0, 50, 12),
         TVec2(0, 0)},
        {"horizontal full", "bars/wide", false, false, 1.0f, TRect(0, 0, 101, 12), TVec2(0, 0)},
        {"reversed has no effect on a horizontal bar", "bars/wide", false, true, 0.5f,
         TRect(0, 0, 50, 12), TVec2(0, 12)},
        {"vertical quarter: top 10 rows", "bars/tall", true, false, 0.25f, TRect(0, 0, 30, 10),
         TVec2(0, 0)},
        {"reversed quarter: bottom 10 rows, drawn upward", "bars/tall", true, true, 0.25f,
         TRect(0, 40, 30, 30), TVec2(0, 40)},
        {"reversed full", "bars/tall", true, true, 1.0f, TRect(0, 40, 30, 0), TVec2(0, 40)},
        {"reversed almost empty truncates toward zero", "bars/tall", true, true, 0.01f,
         TRect(0, 40, 30, 39), TVec2(0, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bar = std::make_shared<KProgressBar>("", c.fill);
        bar->setVertical(c.vertical);
        bar->setReversed(c.reversed);
        bar->attachSprites();
        // The value comes last, once orientation and direction are set, so the clip it makes uses
        // both.
        bar->setValue(c.value, true);
        const VR50::TDrawSpec& spec = bar->getFill()->getDrawSpec();
        EXPECT_EQ(spec.sourceRect.left, c.source.left);
        EXPECT_EQ(spec.sourceRect.top, c.source.top);
        EXPECT_EQ(spec.sourceRect.right, c.source.right);
        EXPECT_EQ(spec.sourceRect.bottom, c.source.bottom);
        EXPECT_EQ(spec.flags, VR50::kDrawSourceRect | VR50::kDrawExplicitCenter);
        EXPECT_EQ(bar->getFill()->getPosition(), c.fillAt);
    }
}

TEST_F(ProgressBarPictures, AnUnchangedValueDoesNotClipAgain) {
    auto bar = std::make_shared<KProgressBar>("", "bars/wide");
    bar->attachSprites();
    bar->setValue(0.5f, true);
    // A marker rectangle that no clip of this picture would give. A second clip at 0.5 would put
    // 50 back in its right edge, so finding 3 proves that the equal value was ignored.
    bar->getFill()->getDrawSpec().sourceRect = TRect(1, 2, 3, 4);
    bar->setValue(0.5f, true);
    EXPECT_EQ(bar->getFill()->getDrawSpec().sourceRect.right, 3);
}

// The fill moves down by the picture height of 40 and back again. A second move for the repeated
// call would leave it at 80. The fill can be read and moved before attachSprites is called.
TEST_F(ProgressBarPictures, ReversedModeMovesTheFillOnlyOnAChange) {
    auto bar = std::make_shared<KProgressBar>("", "bars/tall");
    bar->setReversed(true);
    bar->setReversed(true);
    EXPECT_EQ(bar->getFill()->getPosition(), TVec2(0, 40));
    bar->setReversed(false);
    EXPECT_EQ(bar->getFill()->getPosition(), TVec2(0, 0));
    EXPECT_FALSE(bar->isReversed());
}

TEST_F(ProgressBarPictures, ReplacingTheFillKeepsOneFillChild) {
    auto bar = std::make_shared<KProgressBar>("bars/frame", "bars/wide");
    bar->attachSprites();
    auto other = CreateSpriteFromAsset("bars/tall");
    bar->setFillSprite(other);
    // The frame and the new fill. A count of 3 would mean that the old fill had stayed attached.
    EXPECT_EQ(bar->getChildren()->size(), 2u);
    EXPECT_EQ(other->getParent(), bar);
    // The replacement needs the clipping flags as well, or it would be drawn whole whatever the
    // value.
    EXPECT_EQ(other->getDrawSpec().flags, VR50::kDrawSourceRect | VR50::kDrawExplicitCenter);
}

TEST_F(ProgressBarPictures, BarsDrawTheirVisiblePartInPlace) {
    auto root = std::make_shared<KEntityUpdate>();
    // Left: horizontal, half. Middle: vertical, a quarter from the top. Right: reversed vertical,
    // a quarter from the bottom.
    auto horizontal = std::make_shared<KProgressBar>("", "bars/wide");
    auto down = std::make_shared<KProgressBar>("bars/frame", "bars/tall");
    auto up = std::make_shared<KProgressBar>("bars/frame", "bars/tall");
    down->setVertical(true);
    up->setVertical(true);
    up->setReversed(true);
    for (const auto& bar : {horizontal, down, up}) {
        bar->attachSprites();
        root->addChild(bar, 0);
    }
    horizontal->setPositionXY(8, 8);
    down->setPositionXY(40, 40);
    up->setPositionXY(88, 40);
    horizontal->setValue(0.5f, true);
    down->setValue(0.25f, true);
    up->setValue(0.25f, true);
    root->savePreviousPosition();

    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    // The reference image can be rewritten, so the pixel checks below pin the clip edges on their
    // own, on both sides of each edge.
    d3d9test::ExpectMatchesReference(drawn, "progress_bars", 3, 0);
    // Horizontal: columns 8..57 filled, 58 on is the clear screen.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(57, 14), kGreen), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(58, 14), sprite_test::kBackground), 3);
    // Vertical: the red top band over the frame.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(50, 49), kRed), 3);
    // The bar starts at row 40 and a quarter of 40 rows is 10, so red covers rows 40..49 and the
    // frame shows from row 50.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(50, 50), kFrame), 3);
    // Reversed: the yellow bottom band in its own rows 30..39, the frame above it.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(100, 69), kFrame), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(100, 70), kYellow), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(100, 79), kYellow), 3);
    // The bar spans rows 40..79. Row 80 must stay clear, which catches a reversed fill drawn
    // downward from its position at the bottom edge.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(100, 80), sprite_test::kBackground), 3);
}

}  // namespace
