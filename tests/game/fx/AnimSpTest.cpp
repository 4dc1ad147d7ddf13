// Flip-book animations on a frame map of numbered frames: which frame shows at which
// millisecond of the entity's own updates.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/KGameInput.h"
#include "game/sprite/KAnimSp.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteTestSupport.h"

namespace {

using namespace sprite_test;

constexpr int kFrameWidth = 4;

class AnimSpTest : public GameSpriteTest {
protected:
    void SetUp() override {
        GameSpriteTest::SetUp();
        if (HasFatalFailure()) return;
        WritePng("anim/strip.map.png", 64, 4, [](int, int) { return 0xFFFFFFFFu; });
        // Frame k of the strip sits at x = 4 (k - 1) whatever its name.
        std::string xml = "<sequence><img/><framelist>";
        int slot = 0;
        auto frame = [&](const std::string& name) {
            xml += "<frame name=\"" + name + ".png\" x=\"" + std::to_string(slot * kFrameWidth) +
                   "\" y=\"0\" w=\"4\" h=\"4\" regx=\"0\" regy=\"0\"/>";
            ++slot;
        };
        for (int i = 1; i <= 12; ++i)
            frame("idle" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        for (int i = 1; i <= 3; ++i) frame("walk (" + std::to_string(i) + ")");
        frame("jump (01)");
        xml += "</framelist></sequence>";
        WriteText("anim/strip.map.xml", xml);
        Scan();
        KGameLibrary::getInstance()->registerAsset("anim/strip.map", "map", "");
        anim_ = std::make_shared<KAnimSp>("anim/strip", 64);
        anim_->attachSprite();
    }
    void TearDown() override {
        anim_.reset();
        GameSpriteTest::TearDown();
    }

    // Slot (1-based) of the frame on the sprite, 0 when the sprite has no frame yet.
    int Shown() const {
        if (!anim_->getAnimSprite()->getSprite()->GetTexture()) return 0;
        return anim_->getAnimSprite()->getDrawSpec().sourceRect.left / kFrameWidth + 1;
    }
    // The frame showing after each millisecond of updates.
    std::vector<int> Run(int ms) {
        std::vector<int> shown;
        for (int i = 0; i < ms; ++i) {
            anim_->update(1);
            shown.push_back(Shown());
        }
        return shown;
    }
    // Each change of frame as (frame, millisecond at which it appeared). A timer of d ms fires on
    // the update that takes its clock past d: with 1 ms updates, d + 1 ms after it was set.
    static std::vector<std::pair<int, int>> Changes(int first, const std::vector<int>& shown) {
        std::vector<std::pair<int, int>> changes{{first, 0}};
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] != changes.back().first) changes.emplace_back(shown[i], int(i) + 1);
        }
        return changes;
    }

    std::shared_ptr<KAnimSp> anim_;
};

using Timeline = std::vector<std::pair<int, int>>;

TEST_F(AnimSpTest, FrameTimeMultipliersIncludingZero) {
    anim_->setFrameTimes("idle", {0, 0, 0, 8});
    anim_->play("idle", false, "");
    // Frames 1 and 2 pass with no delay; 3 stays 512 ms; 4 and later 64 ms each.
    const int first = Shown();
    const Timeline changes = Changes(first, Run(600 + 64 * 3));
    size_t third = 0;
    while (third < changes.size() && changes[third].first != 3) ++third;
    ASSERT_LT(third + 3, changes.size());
    const int start = changes[third].second;
    EXPECT_LE(start, 2);
    EXPECT_EQ(changes[third + 1], std::make_pair(4, start + 513));
    EXPECT_EQ(changes[third + 2], std::make_pair(5, start + 578));
    EXPECT_EQ(changes[third + 3], std::make_pair(6, start + 643));
}

TEST_F(AnimSpTest, ElevenMultipliersStretchFramesTwoFourSixAndEight) {
    anim_->setFrameTimes("idle", {1, 1, 2, 1, 2, 1, 2, 1, 10, 1, 1});
    anim_->play("idle", false, "");
    const int first = Shown();
    const Timeline changes = Changes(first, Run(1600));
    const Timeline expected{{1, 0},     {2, 65},    {3, 194}, {4, 259},  {5, 388},
                            {6, 453},   {7, 582},   {8, 647}, {9, 1288}, {10, 1353},
                            {11, 1418}, {12, 1483}, {1, 1548}};
    // The run ends on frame 12's timer and shows frame 1 again.
    EXPECT_EQ(Timeline(changes.begin(),
                       changes.begin() + long(std::min(changes.size(), expected.size()))),
              expected);
}

TEST_F(AnimSpTest, FrameNamesOfBothForms) {
    struct Case {
        const char* sequence;
        int frames;
    };
    for (const Case& c : {Case{"idle", 12}, Case{"walk", 3}, Case{"jump", 0}}) {
        SCOPED_TRACE(c.sequence);
        int count = 0;
        for (int n = 1; n <= 20; ++n) count += anim_->showFrame(c.sequence, n) ? 1 : 0;
        EXPECT_EQ(count, c.frames);
    }
    ASSERT_TRUE(anim_->showFrame("walk", 2));
    EXPECT_EQ(Shown(), 14);
}

TEST_F(AnimSpTest, LoopGoesFromLastToFirstWithoutPause) {
    anim_->play("walk", true, "");
    const int first = Shown();
    const Timeline changes = Changes(first, Run(64 * 6 + 10));
    const Timeline expected{{13, 0},   {14, 65},  {15, 130}, {13, 195},
                            {14, 260}, {15, 325}, {13, 390}};
    EXPECT_EQ(changes, expected);
}

TEST_F(AnimSpTest, StopFrameMinusOneKeepsTheLastFrame) {
    anim_->play("walk", false, "");
    (void)Run(64 * 4);
    EXPECT_EQ(Shown(), 13);  // default: the first frame again

    anim_->getSequenceData("walk")->stopFrame = -1;
    anim_->play("walk", false, "");
    (void)Run(64 * 4);
    EXPECT_EQ(Shown(), 15);
}

TEST_F(AnimSpTest, LoopingSequenceWithoutFramesSchedulesNothing) {
    anim_->play("none", true, "");
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(anim_->getFrameIndex(), 0);
    (void)Run(200);
    EXPECT_EQ(Shown(), 0);
}

TEST_F(AnimSpTest, StartDelayComesFromTheRecordedGenerator) {
    auto& random = KGameInput::getInstance()->getRandom();
    random.Seed(1234);
    const int expected = random.RandomRange(200, 2000);
    random.Seed(1234);

    const auto data = anim_->getSequenceData("walk");
    data->startDelay = VR50::TVec2(200.9f, 2000.9f);
    anim_->play("walk", true, "");
    EXPECT_EQ(Shown(), 0);
    const int first = Shown();
    const Timeline changes = Changes(first, Run(expected + 2));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], std::make_pair(13, expected + 1));
}

TEST_F(AnimSpTest, SetFrameTimeGrowsAndCuts) {
    anim_->setFrameTime("idle", 3, 8);
    anim_->setFrameTime("idle", 7, 8);
    EXPECT_EQ(anim_->getSequenceData("idle")->frameTimes,
              (std::vector<int>{0, 0, 0, 8, 0, 0, 0, 8}));
    anim_->setFrameTime("walk", 7, 8);
    anim_->setFrameTime("walk", 3, 8);
    EXPECT_EQ(anim_->getSequenceData("walk")->frameTimes, (std::vector<int>{0, 0, 0, 8}));
}

TEST_F(AnimSpTest, PlayThenShowsTheSecondsFirstFrameAndPauseStops) {
    anim_->playThen("walk", "idle", true);
    (void)Run(3 * 65 + 1);
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(anim_->getCurrentSequence(), VR50::str("idle"));
    (void)Run(500);
    EXPECT_EQ(Shown(), 1);  // the second animates only through a restart delay

    anim_->play("walk", true, "idle");
    (void)Run(70);
    EXPECT_EQ(Shown(), 14);
    anim_->onPause();  // the next sequence's first frame, and no more steps
    (void)Run(300);
    EXPECT_EQ(Shown(), 1);
}

TEST_F(AnimSpTest, RestartDelayPlaysAgainAfterARest) {
    anim_->getSequenceData("walk")->restartDelay = VR50::TVec2(100.0f, 100.0f);
    anim_->play("walk", false, "");
    const int first = Shown();
    // Ends at 195 on frame 1 (13), starts again 101 ms later, so frame 2 follows 65 ms after.
    const Timeline changes = Changes(first, Run(500));
    ASSERT_GE(changes.size(), 6u);
    const Timeline expected{{13, 0}, {14, 65}, {15, 130}, {13, 195}, {14, 361}, {15, 426}};
    EXPECT_EQ(Timeline(changes.begin(), changes.begin() + 6), expected);
}

// The timing table as the level's widgets set it up.
class AnimTimingTest : public AnimSpTest {};

TEST_F(AnimTimingTest, AHoldOnANewRecordLeavesZeroHoldsBeforeIt) {
    anim_->setFrameTime("idle", 3, 8);
    EXPECT_EQ(anim_->getSequenceData("idle")->frameTimes, (std::vector<int>{0, 0, 0, 8}));
    EXPECT_EQ(anim_->getCurrentSequence(), "");
    anim_->play("idle", false, "");
    EXPECT_EQ(anim_->getCurrentSequence(), "idle");
    // Frames 1 and 2 pass at once; 3 stays eight frame times, 4 one.
    const Timeline changes = Changes(Shown(), Run(700));
    size_t third = 0;
    while (third < changes.size() && changes[third].first != 3) ++third;
    ASSERT_LT(third + 2, changes.size());
    EXPECT_EQ(changes[third].second, 2);
    EXPECT_EQ(changes[third + 1], std::make_pair(4, 2 + 8 * 64 + 1));
    EXPECT_EQ(changes[third + 2], std::make_pair(5, 2 + 9 * 64 + 2));
}

TEST_F(AnimTimingTest, AHoldAtAnIndexCutsALongerList) {
    anim_->setFrameTimes("hey", {1, 1, 2, 1, 2, 1, 2, 1, 10, 1, 1});
    anim_->setFrameTime("hey", 2, 5);
    EXPECT_EQ(anim_->getSequenceData("hey")->frameTimes, (std::vector<int>{1, 1, 5}));
}

TEST_F(AnimTimingTest, ARecordMadeByLookingItUpChangesNothing) {
    anim_->play("idle", false, "");
    const std::vector<int> without = Run(1000);
    const auto record = anim_->getSequenceData("idle");
    ASSERT_TRUE(record);
    EXPECT_EQ(anim_->ensureSequenceData("idle"), record);
    EXPECT_TRUE(record->frameTimes.empty());
    EXPECT_EQ(record->startDelay.x, -1.0f);
    EXPECT_EQ(record->restartDelay.x, -1.0f);
    EXPECT_EQ(record->stopFrame, -2);
    anim_->play("idle", false, "");
    EXPECT_EQ(Run(1000), without);
}

}  // namespace
