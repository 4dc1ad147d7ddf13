// The floating score pop-up: its text, the rise, growth and fade over its lifetime, removal by
// the lifetime only, and its text drawn in the game's font from the built asset tree, growing
// and fading as it ages (reference/score_popup.png, score_popup_ages.png;
// VR50_UPDATE_REFERENCES=1 rewrites them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/text/GlyphRaster.h"
#include "core/text/VectorFont.h"
#include "d3d9/d3d9_test_util.h"
#include "game/entity/KEntityInput.h"
#include "game/hud/KPopUpScore.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/SpriteTestSupport.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/D3DTextureData.h"
#include "support/GlRenderer.h"

namespace {

using VR50::TColorF;

const TColorF kGold(1.0f, 0.82f, 0.25f, 1.0f);
const TColorF kBrown(0.42f, 0.18f, 0.09f, 1.0f);

TEST(PopUpScore, TextIsTheSignedPointsOverTheLabel) {
    struct Case {
        int points;
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {0, "Wasted!", "\nWasted!"},
        {150, "Great!", "+150\nGreat!"},
        {-20, "Wasted!", "-20\nWasted!"},
        {1, "", "+1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(KPopUpScore::MakeText(c.points, c.label), VR50::str(c.text));
        KPopUpScore popUp(c.points, 2500, c.label, kGold, kBrown);
        EXPECT_EQ(popUp.getText()->getText(), VR50::str(c.text));
    }
}

struct Stage {
    std::shared_ptr<KEntityInput> root = std::make_shared<KEntityInput>();
    std::shared_ptr<KPopUpScore> popUp;

    explicit Stage(int lifetime) {
        popUp = std::make_shared<KPopUpScore>(0, lifetime, "Wasted!", kGold, kBrown);
        root->addChild(popUp, 0);
        popUp->play();
    }
};

TEST(PopUpScore, RisesGrowsAndFadesUntilItsLifetimeEnds) {
    Stage stage(2500);
    ASSERT_EQ(stage.popUp->getHolder()->getParent(), stage.popUp);
    // The first rise step happens in play.
    EXPECT_FLOAT_EQ(stage.popUp->getHolder()->getPosition().y, -1.6f);
    for (int tick = 1; tick <= 156; ++tick) {
        stage.root->update(16);
        if (tick == 10) {
            EXPECT_NEAR(stage.popUp->getHolder()->getPosition().y, -1.6f * 11.0f, 1e-3f);
        }
    }
    ASSERT_EQ(stage.popUp->getParent(), stage.root);
    // 2496 ms: one rise step per update, grown to its end size, faded almost out.
    EXPECT_NEAR(stage.popUp->getHolder()->getPosition().y, -1.6f * 157.0f, 1e-2f);
    EXPECT_NEAR(stage.popUp->getText()->getDrawSpec().transform[0][0], 1.34f, 0.01f);
    EXPECT_LT(stage.popUp->getHolder()->getAlpha(), 0.03f);
    EXPECT_GT(stage.popUp->getHolder()->getAlpha(), 0.0f);
    stage.root->update(16);
    EXPECT_FALSE(stage.popUp->getParent());
}

TEST(PopUpScore, TheStagesMakerFormPlaysAtOnceAndLeavesAfterItsLifetime) {
    auto root = std::make_shared<KEntityInput>();
    const std::shared_ptr<KEntityUpdate> made =
        KPopUpScore::MakePlaying(0, 2500, "Wasted!", kGold, kBrown, true);
    auto popUp = std::dynamic_pointer_cast<KPopUpScore>(made);
    ASSERT_TRUE(popUp);
    root->addChild(made, 200);
    EXPECT_EQ(popUp->getHolder()->getParent(), popUp);
    for (int tick = 0; tick < 156; ++tick) root->update(16);
    EXPECT_EQ(popUp->getParent(), root);
    root->update(16);
    EXPECT_FALSE(popUp->getParent());
}

TEST(PopUpScore, GrowthStopsAfterOneTurn) {
    Stage stage(0);
    float scale = 0.0f;
    for (int tick = 1; tick <= 60; ++tick) {
        stage.root->update(16);
        const float now = stage.popUp->getText()->getDrawSpec().transform[0][0];
        if (tick <= 49) {
            EXPECT_GT(now, scale);
        }
        scale = now;
    }
    for (int tick = 0; tick < 30; ++tick) stage.root->update(16);
    EXPECT_FLOAT_EQ(stage.popUp->getText()->getDrawSpec().transform[0][0], scale);
    EXPECT_GT(scale, 1.3f);
    EXPECT_LT(scale, 1.35f);
}

TEST(PopUpScore, WithoutALifetimeItStaysFadedAndKeepsRising) {
    Stage stage(0);
    for (int tick = 0; tick < 320; ++tick) stage.root->update(16);
    EXPECT_EQ(stage.popUp->getParent(), stage.root);
    EXPECT_FLOAT_EQ(stage.popUp->getHolder()->getAlpha(), 0.0f);
    EXPECT_NEAR(stage.popUp->getHolder()->getPosition().y, -1.6f * 321.0f, 0.05f);
}

TEST(PopUpScore, PausedItNeitherMovesNorCloses) {
    Stage stage(2500);
    for (int tick = 0; tick < 100; ++tick) stage.root->update(16);
    const float y = stage.popUp->getHolder()->getPosition().y;
    stage.popUp->getGameState()->setState(1);
    for (int tick = 0; tick < 500; ++tick) stage.root->update(16);
    EXPECT_EQ(stage.popUp->getParent(), stage.root);
    EXPECT_FLOAT_EQ(stage.popUp->getHolder()->getPosition().y, y);
}

// ---- drawn in the game's font

constexpr int kWidth = 320;
constexpr int kHeight = 140;
constexpr uint32_t kLawn = 0xFF8CC259u;

class ScorePictures : public sprite_test::GameContentTest {
protected:
    void SetUp() override {
        // Fonts asked for before the assets folder was set are cached as the fallback face.
        VR50::ReleaseFonts();
        VR50::TLdMiniVecDraw::Destroy();
        OpenContent("score pop-up", kWidth, kHeight, kLawn);
    }
    void TearDown() override {
        GameContentTest::TearDown();
        VR50::ReleaseFonts();
    }
};

TEST_F(ScorePictures, PointsWonInTheCreatorsColoursPointsLostInRedAndGreen) {
    auto root = std::make_shared<KEntityInput>();
    auto won = std::make_shared<KPopUpScore>(150, 2500, "Great!", kGold, kBrown);
    auto lost = std::make_shared<KPopUpScore>(-20, 2500, "Wasted!", kGold, kBrown);
    root->addChild(won, 0);
    root->addChild(lost, 0);
    won->play();
    lost->play();
    won->setPositionXY(90, 110);
    lost->setPositionXY(240, 110);
    root->savePreviousPosition();
    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(drawn, "score_popup", 8, 12);
    // Count text pixels by colour in each half: gold on the left, pure red and green right.
    int gold = 0;
    int red = 0;
    int green = 0;
    for (uint32_t y = 0; y < drawn.height; ++y) {
        for (uint32_t x = 0; x < drawn.width; ++x) {
            const uint32_t c = drawn.At(x, y);
            const int r = d3d9test::Channel(c, 16);
            const int g = d3d9test::Channel(c, 8);
            const int b = d3d9test::Channel(c, 0);
            if (x < 160 && r > 230 && g > 190 && g < 230 && b < 90) ++gold;
            if (x >= 160 && r > 230 && g < 30 && b < 30) ++red;
            if (x >= 160 && r < 30 && g > 230 && b < 30) ++green;
        }
    }
    EXPECT_GT(gold, 100);
    EXPECT_GT(red, 100);
    EXPECT_GT(green, 20);
}

// ---- growing and fading as drawn

constexpr int kAgesWidth = 540;
constexpr int kAgesHeight = 170;
constexpr int kAgeColumn = kAgesWidth / 3;

class ScoreAgePictures : public ScorePictures {
protected:
    void SetUp() override {
        VR50::ReleaseFonts();
        VR50::TLdMiniVecDraw::Destroy();
        OpenContent("score pop-up ages", kAgesWidth, kAgesHeight, kLawn);
    }
};

// What one third of the frame shows: the box around every pixel that differs from the lawn,
// and the strongest difference.
struct Seen {
    int left = kAgesWidth, top = kAgesHeight, right = -1, bottom = -1;
    int strongest = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Seen Look(const d3d9test::Pixels& drawn, int column) {
    Seen seen;
    for (uint32_t y = 0; y < drawn.height; ++y) {
        for (int x = column * kAgeColumn; x < (column + 1) * kAgeColumn; ++x) {
            const int d = d3d9test::ColorDistance(drawn.At(uint32_t(x), y), kLawn);
            seen.strongest = std::max(seen.strongest, d);
            if (d <= 6) continue;
            seen.left = std::min(seen.left, x);
            seen.right = std::max(seen.right, x);
            seen.top = std::min(seen.top, int(y));
            seen.bottom = std::max(seen.bottom, int(y));
        }
    }
    return seen;
}

TEST_F(ScoreAgePictures, TheTextGrowsAndFadesAsItRises) {
    // Fresh, half-way (1248 ms) and late (2080 ms): each pop-up is put back so that its
    // risen text sits in the middle of its third of the frame.
    const int ages[] = {0, 78, 130};
    auto root = std::make_shared<KEntityInput>();
    std::vector<std::shared_ptr<KEntityInput>> owners;
    for (int i = 0; i < 3; ++i) {
        auto owner = std::make_shared<KEntityInput>();
        auto popUp = std::make_shared<KPopUpScore>(-20, 2500, "Wasted!", kGold, kBrown);
        owner->addChild(popUp, 0);
        popUp->play();
        for (int tick = 0; tick < ages[i]; ++tick) owner->update(16);
        ASSERT_EQ(popUp->getParent(), owner);
        owner->removeChild(popUp);
        root->addChild(popUp, 0);
        popUp->setPositionXY(float(kAgeColumn * i + kAgeColumn / 2),
                             130.0f - popUp->getHolder()->getPosition().y);
        owners.push_back(owner);
    }
    root->savePreviousPosition();
    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kAgesWidth));
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/score_popup_ages.png", drawn);
    }
    d3d9test::ExpectMatchesReference(drawn, "score_popup_ages", 8, 12);

    const Seen fresh = Look(drawn, 0);
    const Seen half = Look(drawn, 1);
    const Seen late = Look(drawn, 2);
    for (const Seen* seen : {&fresh, &half, &late}) {
        ASSERT_GT(seen->width(), 20);
        ASSERT_GT(seen->height(), 20);
    }
    // Grown to about 1.34 times by the 50th update and no more after that.
    EXPECT_GT(float(half.width()), float(fresh.width()) * 1.2f);
    EXPECT_GT(float(half.height()), float(fresh.height()) * 1.2f);
    // The late text is so faint that its outline's outer pixels (2 px a side) fall under the
    // threshold Look counts.
    EXPECT_NEAR(late.width(), half.width(), 8);
    EXPECT_NEAR(late.height(), half.height(), 8);
    // Red on the lawn at full strength, then fainter: alpha about 0.57 and 0.11, though the
    // strongest pixel's difference falls less than the alpha does where glyph layers overlap.
    EXPECT_GT(fresh.strongest, 180);
    EXPECT_LT(half.strongest, fresh.strongest * 9 / 10);
    EXPECT_GT(half.strongest, fresh.strongest * 2 / 5);
    EXPECT_LT(late.strongest, fresh.strongest * 2 / 5);
    EXPECT_GT(late.strongest, 8);
}

}  // namespace
