// Sprite effects as timer steps on an owner entity, without drawing: where a move lands, how
// often a blink toggles, alpha clamping, scale pulses, and sprite mirroring and placement.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "core/files/File.h"

#include "game/core/SceneLoader.h"
#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KRectRender.h"
#include "game/sprite/SpriteEffects.h"

namespace {

using VR50::TVec2;

TEST(SpriteEffects, MoveToEndsExactlyOnTheTarget) {
    const struct {
        int duration;
        float toX;
        std::vector<float> xs;  // after the call, then after each tick
    } cases[] = {
        {64, 64, {0, 16, 32, 48, 64, 64}},
        {40, 80, {0, 32, 64, 80, 80}},  // no multiple of the tick: the last step lands on 80
        {16, 64, {0, 64, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        auto owner = std::make_shared<KEntityUpdate>();
        auto entity = std::make_shared<KEntityDisplay>();
        EffectMoveTo(entity, owner.get(), TVec2(0, 10), TVec2(c.toX, 10), c.duration, 0);
        std::vector<float> xs{entity->getPosition().x};
        for (size_t i = 1; i < c.xs.size(); ++i) {
            owner->update(16);
            xs.push_back(entity->getPosition().x);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(entity->getPosition().y, 10.0f);
    }
}

TEST(SpriteEffects, BlinkTogglesCountTimesOnePeriodApart) {
    const struct {
        int count;
        std::vector<bool> visible;  // after the call, then after each 16 ms tick
    } cases[] = {
        // Period 32: each step fires in the first tick past its due time (48, then 96, ...).
        {3, {false, false, false, true, true, true, false, false, false, false}},
        {0, {false, false, false, false, false, false, false, false, false, false}},
        {-1, {false, false, false, true, true, true, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto owner = std::make_shared<KEntityUpdate>();
        auto sprite = std::make_shared<KGameSprite>(TVec2());
        EffectBlink(owner.get(), sprite, 32.0f, c.count);
        std::vector<bool> seen{sprite->isVisible()};
        for (size_t i = 1; i < c.visible.size(); ++i) {
            owner->update(16);
            seen.push_back(sprite->isVisible());
        }
        EXPECT_EQ(seen, c.visible);
    }
}

TEST(SpriteEffects, AdjustAlphaClampsAndSaysWhetherTheFadeGoesOn) {
    const struct {
        float alpha, delta, result;
        bool goesOn;
    } cases[] = {
        {0.98f, 0.035f, 1.0f, false},
        {0.7f, 0.035f, 0.735f, true},
        {0.52f, -0.035f, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        auto sprite = std::make_shared<KGameSprite>(TVec2());
        sprite->setAlpha(c.alpha);
        EXPECT_EQ(EffectAdjustAlpha(sprite, c.delta, 1.0f, 0.5f), c.goesOn);
        EXPECT_FLOAT_EQ(sprite->getAlpha(), c.result);
    }
}

TEST(SpriteEffects, PulseScaleGrowsTurnsAndEnds) {
    for (int count : {0, -2}) {
        auto owner = std::make_shared<KEntityUpdate>();
        auto sprite = std::make_shared<KGameSprite>(TVec2());
        EffectPulseScale(sprite, owner.get(), 0.006f, 1.3f, 0.8f, count, 1.0f);
        EXPECT_EQ(sprite->getDrawSpec().transform[0][0], 1.0f);
    }
    // The score pop-up's pulse: 50 growing steps, one shrinking step, then the end.
    auto owner = std::make_shared<KEntityUpdate>();
    auto sprite = std::make_shared<KGameSprite>(TVec2());
    EffectPulseScale(sprite, owner.get(), 0.006f, 1.3f, 0.8f, 1, 1.0f);
    float expected = 1.006f;
    for (int tick = 1; tick < 60; ++tick) {
        owner->update(16);
        if (tick < 50) expected *= 1.006f;
        if (tick == 50) expected *= 1.0f - 0.006f;
    }
    EXPECT_NEAR(sprite->getDrawSpec().transform[0][0], expected, 1e-4f);
}

TEST(SpriteEffects, FlipAndPlacementRecordsKeepTheMirrorBitConsistent) {
    auto sprite = std::make_shared<KGameSprite>(TVec2(3, 4));
    EXPECT_EQ(sprite->getPosition(), TVec2(3, 4));
    sprite->setFlipHorizontal(true);
    sprite->setFlipHorizontal(true);
    EXPECT_EQ(sprite->getDrawSpec().flags & VR50::kDrawMirrorX, VR50::kDrawMirrorX);
    sprite->setFlipHorizontal(false);
    EXPECT_EQ(sprite->getDrawSpec().flags & VR50::kDrawMirrorX, 0);

    // A rotation step turns the transform and keeps the translation.
    sprite->getDrawSpec().transform[2][0] = 9.0f;
    EffectRotateStep(sprite, 2);
    EXPECT_NEAR(sprite->getDrawSpec().transform[0][0], 0.0f, 1e-5f);
    EXPECT_EQ(sprite->getDrawSpec().transform[2][0], 9.0f);

    auto animated = std::make_shared<KGameAnimatedSprite>(TVec2(1, 1));
    EXPECT_TRUE(animated->getAnimatedSprite());
    animated->setAnimation("walk");
    EXPECT_FALSE(animated->isAnimating(-1));
}

TEST(SpriteEffects, BoundsOverlaysMarkEntitiesAndSprites) {
    auto root = std::make_shared<KEntityDisplay>();
    auto a = std::make_shared<KGameSprite>(TVec2());
    auto b = std::make_shared<KGameSprite>(TVec2());
    root->addChild(a, 0);
    root->addChild(b, 1);
    EXPECT_FALSE(AddSpriteBoundsOverlay(root));
    EXPECT_EQ(a->getChildren()->size(), 1u);
    EXPECT_EQ(b->getChildren()->size(), 1u);
    AddEntityBoundsOverlay(root);
    EXPECT_EQ(root->getChildren()->count(50), 1u);
    EXPECT_EQ(a->getChildren()->count(50), 1u);
}

TEST(DebugRectangles, WorldRectanglesFollowCentreAndParent) {
    const auto rect =
        KRectRender::KRectRenderFromCorners(100, 100, 300, 200, 3, VR50::TColorF(1, 0, 0, 1));
    EXPECT_EQ(rect->getPosition(), TVec2(200, 150));
    EXPECT_EQ(rect->getSize(), TVec2(200, 100));
    rect->getWorldRect();
    EXPECT_EQ(rect->worldRect(), VR50::TRect(100, 100, 300, 200));
    auto parent = std::make_shared<KEntityDisplay>(TVec2(5, 6));
    auto child =
        std::make_shared<KRectRender>(TVec2(10, 10), TVec2(40, 40), -1, VR50::TColorF(1, 1, 1, 1));
    child->getWorldRect();
    EXPECT_EQ(child->worldRect(), VR50::TRect(-10, -10, 30, 30));
    parent->addChild(child, 0);
    child->getWorldRect();
    EXPECT_EQ(child->worldRect(), VR50::TRect(-5, -4, 35, 36));
}

TEST(GameSpritePlacement, RecordsSetTheTransformAndMoveOnlyWhenAbsolute) {
    namespace fs = std::filesystem;
    const fs::path assets = fs::path(VR50_TEST_DIR) / "fixtures";
    VR50::ClearPathTable();
    VR50::SetAssetsFolder(assets.string().c_str());
    VR50::ScanFolder(assets.string().c_str(), "");
    SceneLoader::getInstance()->load("placements.xml", true);

    // A registration point assigns the flags: an earlier mirror bit is gone; no "absolute"
    // leaves the position the code gave.
    auto pinned = std::make_shared<KGameSprite>(TVec2(5, 6));
    pinned->setFlipHorizontal(true);
    pinned->setName("pinned");
    pinned->build();
    EXPECT_TRUE(pinned->isBuilt());
    const VR50::TDrawSpec& spec = pinned->getDrawSpec();
    EXPECT_EQ(spec.flags, VR50::kDrawExplicitCenter);
    EXPECT_EQ(spec.center, TVec2(3, 4));
    EXPECT_EQ(pinned->getPosition(), TVec2(5, 6));
    EXPECT_FLOAT_EQ(spec.alpha, 0.5f);
    // Rotated a quarter turn, then scaled by (2, 3): the image x axis points down, 2 long.
    const TVec2 x = TVec2(1, 0) * spec.transform;
    EXPECT_NEAR(x.x, 0.0f, 1e-5f);
    EXPECT_NEAR(x.y, 3.0f, 1e-5f);

    // "absolute" with "horizontalflip": moved, not mirrored.
    auto moved = std::make_shared<KGameSprite>(TVec2(5, 6));
    moved->applySpec("moved");
    EXPECT_EQ(moved->getPosition(), TVec2(70, 80));
    EXPECT_EQ(moved->getDrawSpec().flags & VR50::kDrawMirrorX, 0);

    // Mirrored without moving; the shear puts y into x.
    auto mirrored = std::make_shared<KGameSprite>(TVec2(5, 6));
    mirrored->applySpec("mirrored");
    EXPECT_EQ(mirrored->getPosition(), TVec2(5, 6));
    EXPECT_EQ(mirrored->getDrawSpec().flags & VR50::kDrawMirrorX, VR50::kDrawMirrorX);
    EXPECT_FALSE(mirrored->isFlipped());
    const TVec2 y = TVec2(0, 2) * mirrored->getDrawSpec().transform;
    EXPECT_NEAR(y.x, 1.0f, 1e-5f);
    EXPECT_NEAR(y.y, 2.0f, 1e-5f);

    // An unnamed sprite's build does nothing; a name without a record only names and builds.
    auto plain = std::make_shared<KGameSprite>(TVec2(1, 2));
    plain->build();
    EXPECT_FALSE(plain->isBuilt());
    plain->applySpec("nothing");
    EXPECT_TRUE(plain->isBuilt());
    EXPECT_EQ(plain->getName(), VR50::str("nothing"));
    EXPECT_EQ(plain->getPosition(), TVec2(1, 2));
}

}  // namespace
