// Game sprites drawn through the engine on the offscreen GL driver and compared with reference
// images (VR50_UPDATE_REFERENCES=1 rewrites them): atlas frames at their registration point,
// mirrored and rotated; interpolated motion; parent alpha; an outlined text sprite and a text's
// alpha and size; sprite effects at fixed times; the sprite under a point by pixel alpha; and
// text and rendered sprites laid out again after a device loss.
#include <algorithm>
#include <cmath>

#include "SpriteTestSupport.h"
#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KRectRender.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"

namespace sprite_test {
namespace {

constexpr uint32_t kRed = 0xFFE03030u;
constexpr uint32_t kGreen = 0xFF30C040u;
constexpr uint32_t kBlue = 0xFF3040E0u;
constexpr uint32_t kYellow = 0xFFE0E030u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Quadrants of a 16 x 16 frame: red, green over blue, yellow.
uint32_t Quadrants(int x, int y) {
    if (y < 8) return x < 8 ? kRed : kGreen;
    return x < 8 ? kBlue : kYellow;
}

class SpriteDraw : public GameSpriteTest {
protected:
    void SetUp() override {
        GameSpriteTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The atlas: "arrow" (quadrants, registration point (4, 4)) and "dot" (an opaque white
        // 8 x 8 centre in a clear border) side by side.
        WritePng("ui/atlas.png", 32, 16, [](int x, int y) -> uint32_t {
            if (x < 16) return Quadrants(x, y);
            const int dx = x - 16;
            return dx >= 4 && dx < 12 && y >= 4 && y < 12 ? kWhite : 0x00000000u;
        });
        WriteText("ui/atlas.xml",
                  "<sequence><framelist>"
                  "<frame name=\"arrow.png\" regx=\"4\" regy=\"4\" x=\"0\" y=\"0\" w=\"16\" "
                  "h=\"16\"/>"
                  "<frame name=\"dot.png\" regx=\"8\" regy=\"8\" x=\"16\" y=\"0\" w=\"16\" "
                  "h=\"16\"/>"
                  "</framelist><img name=\"other\"/></sequence>");
        WritePng("ui/white.png", 8, 8, [](int, int) { return kWhite; });
        WritePng("ui/red.png", 8, 8, [](int, int) { return kRed; });
        WriteText("assets.csv", "* test catalogue\nui/atlas,map\nui/white,image\nui/red,image\n");
        Scan();
        library_ = KGameLibrary::getInstance();
        EXPECT_TRUE(library_->loadAssetList("assets.csv", ""));
        for (const char* name : {"ui/white", "ui/red"}) {
            ASSERT_TRUE(WaitLoaded(GetAssetTexture(name))) << name;
        }
        const auto map = std::dynamic_pointer_cast<KGameAssetMap>(library_->getAsset("ui/atlas"));
        ASSERT_TRUE(map && map->textureMap);
        ASSERT_TRUE(WaitLoaded(map->textureMap->getTexture()));
    }

    std::shared_ptr<KGameSprite> Frame(const char* name, float x, float y) {
        std::shared_ptr<KGameSprite> s = CreateSpriteFromAsset(name);
        EXPECT_TRUE(s) << name;
        if (s) s->setPosition(TVec2(x, y));
        return s;
    }

    std::shared_ptr<KGameLibrary> library_;
};

TEST_F(SpriteDraw, AtlasFramesDrawAtTheirRegistrationPointMirroredAndRotated) {
    auto root = std::make_shared<KEntityDisplay>();
    auto plain = Frame("ui/atlas/arrow", 24, 24);
    auto mirrored = Frame("ui/atlas/arrow", 64, 24);
    auto rotated = Frame("ui/atlas/arrow", 104, 24);
    ASSERT_TRUE(plain && mirrored && rotated);
    EXPECT_EQ(CreateSpriteFromAsset("ui/atlas/arrow")->getPosition(), TVec2(-512, -384));
    mirrored->setFlipHorizontal(true);
    rotated->getDrawSpec().transform.Rotate(3.1415927f / 2.0f);
    root->addChild(plain, 0);
    root->addChild(mirrored, 0);
    root->addChild(rotated, 0);

    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(drawn, "atlas_frames", 3, 0);
    // The registration point (4, 4) lands on (24, 24): the frame covers (20, 20) .. (36, 36).
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(20, 20), kRed), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(35, 20), kGreen), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(20, 35), kBlue), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(35, 35), kYellow), 3);
    EXPECT_EQ(drawn.At(19, 20), kBackground);
    EXPECT_EQ(drawn.At(36, 36), kBackground);

    // Mirroring twice is mirroring once; mirroring off restores the picture.
    mirrored->setFlipHorizontal(true);
    const d3d9test::Pixels again = DrawFrame(root);
    EXPECT_EQ(again.argb, drawn.argb);
    mirrored->setFlipHorizontal(false);
    mirrored->setPosition(TVec2(24, 24));
    const d3d9test::Pixels unmirrored = DrawFrame(mirrored);
    const d3d9test::Pixels plainOnly = DrawFrame(plain);
    EXPECT_EQ(unmirrored.argb, plainOnly.argb);
}

TEST_F(SpriteDraw, MotionIsInterpolatedBetweenTicksUnlessItIsAJump) {
    auto root = std::make_shared<KEntityDisplay>();
    // Each pair: position before the tick, after it.
    const struct {
        TVec2 from, to;
    } moves[] = {
        {TVec2(20, 20), TVec2(30, 20)},  // drawn at 25 at t = 0.5
        {TVec2(20, 50), TVec2(51, 50)},  // a jump of 31: drawn where it is
        {TVec2(60, 80), TVec2(90, 80)},  // exactly 30: interpolated, drawn at 75
    };
    std::vector<std::shared_ptr<KGameSprite>> sprites;
    for (const auto& m : moves) {
        auto s = Frame("ui/white", m.from.x, m.from.y);
        root->addChild(s, 0);
        sprites.push_back(s);
    }
    root->savePreviousPosition();
    for (size_t i = 0; i < sprites.size(); ++i) sprites[i]->setPosition(moves[i].to);

    const d3d9test::Pixels drawn = DrawFrame(root, 0.5f);
    d3d9test::ExpectMatchesReference(drawn, "interpolated_motion", 3, 0);
    // 8 x 8 squares centred on the drawn position.
    EXPECT_EQ(drawn.At(21, 20), kWhite);
    EXPECT_EQ(drawn.At(28, 20), kWhite);
    EXPECT_EQ(drawn.At(20, 20), kBackground);
    EXPECT_EQ(drawn.At(29, 20), kBackground);
    EXPECT_EQ(drawn.At(47, 50), kWhite);
    EXPECT_EQ(drawn.At(54, 50), kWhite);
    EXPECT_EQ(drawn.At(46, 50), kBackground);
    EXPECT_EQ(drawn.At(71, 80), kWhite);
    EXPECT_EQ(drawn.At(78, 80), kWhite);
    EXPECT_EQ(drawn.At(79, 80), kBackground);
    // At t = 0 the first is still where it was before the tick.
    const d3d9test::Pixels start = DrawFrame(root, 0.0f);
    EXPECT_EQ(start.At(16, 20), kWhite);
    EXPECT_EQ(start.At(24, 20), kBackground);
}

TEST_F(SpriteDraw, AChildTakesOnlyItsDirectParentSpritesAlpha) {
    auto root = std::make_shared<KEntityDisplay>();
    // Left: sprite parent 0.5 over a sprite child 0.5 = 0.25. Right: a sprite grandparent at
    // 0.5, a plain entity, then the child at 0.5 = 0.5.
    auto parent = std::make_shared<KGameSprite>(TVec2(32, 48));
    parent->setAlpha(0.5f);
    auto child = Frame("ui/red", 0, 0);
    child->setAlpha(0.5f);
    parent->addChild(child, 0);
    auto grand = std::make_shared<KGameSprite>(TVec2(96, 48));
    grand->setAlpha(0.5f);
    auto middle = std::make_shared<KEntityDisplay>();
    grand->addChild(middle, 0);
    auto grandChild = Frame("ui/red", 0, 0);
    grandChild->setAlpha(0.5f);
    middle->addChild(grandChild, 0);
    root->addChild(parent, 0);
    root->addChild(grand, 0);

    const d3d9test::Pixels drawn = DrawFrame(root);
    d3d9test::ExpectMatchesReference(drawn, "parent_alpha", 3, 0);
    const auto blend = [](float a) {
        const auto mix = [a](uint32_t over, uint32_t under) {
            return uint32_t(std::lround(float(under) + (float(over) - float(under)) * a));
        };
        return 0xFF000000u | mix(0xE0, 0x20) << 16 | mix(0x30, 0x20) << 8 | mix(0x30, 0x20);
    };
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(32, 48), blend(0.25f)), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(96, 48), blend(0.5f)), 3);
}

TEST_F(SpriteDraw, AnOutlinedTextSpriteDrawsTheOutlineUnderTheText) {
    auto root = std::make_shared<KEntityDisplay>();
    std::shared_ptr<KGameTextSprite> text =
        CreateTextSprite("Bloom", "", 22, TRect(0, 0, 120, 40), kHAlignCenter | kVAlignCenter,
                         TColorF(1.0f, 1.0f, 0.6f, 1.0f), true, 2, TColorF(0.8f, 0.1f, 0.1f, 1.0f));
    text->setPosition(TVec2(64, 30));
    std::shared_ptr<KGameTextSprite> plain =
        CreateTextSprite("7", "", 22, TRect(0, 0, 40, 30), kHAlignCenter | kVAlignCenter,
                         TColorF(0.6f, 0.9f, 1.0f, 1.0f), false, 0, TColorF());
    plain->setPosition(TVec2(64, 72));
    root->addChild(text, 0);
    root->addChild(plain, 0);
    EXPECT_TRUE(text->isRegistered());
    EXPECT_FALSE(plain->getOutlineGraphic());

    const d3d9test::Pixels drawn = DrawFrame(root);
    d3d9test::ExpectMatchesReference(drawn, "outlined_text", 8, 12);
    int textPixels = 0;
    int outlinePixels = 0;
    for (uint32_t c : drawn.argb) {
        textPixels += d3d9test::ColorDistance(c, 0xFFFFFF99u) <= 40 ? 1 : 0;
        outlinePixels += d3d9test::ColorDistance(c, 0xFFCC1A1Au) <= 40 ? 1 : 0;
    }
    EXPECT_GT(textPixels, 40);
    EXPECT_GT(outlinePixels, 40);
    // The whole box answers hit tests: (4, 10) .. (124, 50).
    EXPECT_TRUE(text->hitTest(TPoint(4, 10), 255));
    EXPECT_TRUE(text->hitTest(TPoint(123, 49), 255));
    EXPECT_FALSE(text->hitTest(TPoint(124, 30), 255));
}

// The box around every pixel that differs from the frame's background, and the strongest
// difference.
struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    int strongest = 0;
};

Ink FindInk(const d3d9test::Pixels& drawn, uint32_t background) {
    Ink ink;
    for (uint32_t y = 0; y < drawn.height; ++y) {
        for (uint32_t x = 0; x < drawn.width; ++x) {
            const int d = d3d9test::ColorDistance(drawn.At(x, y), background);
            ink.strongest = std::max(ink.strongest, d);
            if (d <= 4) continue;
            ink.left = std::min(ink.left, int(x));
            ink.right = std::max(ink.right, int(x));
            ink.top = std::min(ink.top, int(y));
            ink.bottom = std::max(ink.bottom, int(y));
        }
    }
    return ink;
}

TEST_F(SpriteDraw, ATextTakesItsAlphaTimesItsParentSpritesAndGrowsAboutItsPosition) {
    struct Case {
        const char* what;
        float alpha, parentAlpha, scale;
        float strength;  // of the strongest pixel, against the opaque text's
        float size;      // of the ink's box, against the plain text's
    };
    const Case cases[] = {
        {"plain", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},          {"half", 0.5f, 1.0f, 1.0f, 0.5f, 1.0f},
        {"half of half", 0.5f, 0.5f, 1.0f, 0.25f, 1.0f},  {"hidden", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {"twice the size", 1.0f, 1.0f, 2.0f, 1.0f, 2.0f},
    };
    Ink plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = std::make_shared<KEntityDisplay>();
        auto parent = std::make_shared<KGameSprite>(TVec2(64, 48));
        parent->setAlpha(c.parentAlpha);
        std::shared_ptr<KGameTextSprite> text =
            CreateTextSprite("88", "", 22, TRect(0, 0, 60, 30), kHAlignCenter | kVAlignCenter,
                             TColorF(1.0f, 1.0f, 1.0f, 1.0f), false, 0, TColorF());
        text->setAlpha(c.alpha);
        text->getDrawSpec().transform.Scale(c.scale);
        parent->addChild(text, 0);
        root->addChild(parent, 0);
        root->savePreviousPosition();
        const d3d9test::Pixels drawn = DrawFrame(root);
        const Ink ink = FindInk(drawn, drawn.At(0, 0));
        if (c.scale == 1.0f && c.alpha == 1.0f && c.parentAlpha == 1.0f) plain = ink;
        ASSERT_GT(plain.strongest, 100);
        EXPECT_NEAR(float(ink.strongest), float(plain.strongest) * c.strength, 14.0f);
        if (c.size == 0.0f) {
            EXPECT_EQ(ink.right, -1);
            continue;
        }
        const float plainWidth = float(plain.right - plain.left + 1);
        const float plainHeight = float(plain.bottom - plain.top + 1);
        EXPECT_NEAR(float(ink.right - ink.left + 1), plainWidth * c.size, 3.0f * c.size);
        EXPECT_NEAR(float(ink.bottom - ink.top + 1), plainHeight * c.size, 3.0f * c.size);
        // Centred on the sprite's position at any size.
        EXPECT_NEAR(float(ink.left + ink.right) / 2.0f, float(plain.left + plain.right) / 2.0f,
                    2.0f);
        EXPECT_NEAR(float(ink.top + ink.bottom) / 2.0f, float(plain.top + plain.bottom) / 2.0f,
                    3.0f);
    }
}

TEST_F(SpriteDraw, EffectsAtFixedTimes) {
    auto root = std::make_shared<KEntityUpdate>();
    // One owner per effect: a fade reaching a bound removes every fade of its owner.
    auto add = [&](const char* asset, float x, float y) {
        auto owner = std::make_shared<KEntityUpdate>();
        root->addChild(owner, 0);
        auto s = Frame(asset, x, y);
        owner->addChild(s, 0);
        return std::make_pair(owner, s);
    };
    auto [fadeOwner, fade] = add("ui/white", 16, 24);
    auto [blinkOwner, blink] = add("ui/white", 40, 24);
    auto [scaleOwner, scaled] = add("ui/white", 64, 24);
    auto [moveOwner, moved] = add("ui/white", 0, 0);
    auto [tintOwner, tinted] = add("ui/white", 112, 24);
    EffectFadeInOut(fadeOwner.get(), fade, 30, -0.25f, 1.0f, 0.25f, -1);
    EffectBlink(blinkOwner.get(), blink, 48.0f, -1);
    EffectScale(scaleOwner.get(), scaled, 0.1f, 0.0f);
    EffectMoveTo(moved, moveOwner.get(), TVec2(16, 60), TVec2(112, 60), 128, 0);
    EffectTint(tintOwner.get(), tinted, TColorF(0.2f, 0.4f, 1.0f, 1.0f));

    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            root->savePreviousPosition();
            root->update(16);
        }
    };
    const struct {
        int ticks;  // run before the frame
        const char* reference;
        float fadeAlpha;
        bool blinkVisible;
        float moveX;
    } frames[] = {
        // Fade steps at the first tick past each 30 ms: 32, 64 ms; blink toggled at 0 and 64.
        {4, "effects_64ms", 0.5f, true, 64.0f},
        // 128 ms: fade reached 0.25 at 96 and turned; blink toggled at 128; move arrived.
        {4, "effects_128ms", 0.5f, false, 112.0f},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.reference);
        run(f.ticks);
        EXPECT_FLOAT_EQ(fade->getAlpha(), f.fadeAlpha);
        EXPECT_EQ(blink->isVisible(), f.blinkVisible);
        EXPECT_FLOAT_EQ(moved->getPosition().x, f.moveX);
        const d3d9test::Pixels drawn = DrawFrame(root);
        d3d9test::ExpectMatchesReference(drawn, f.reference, 3, 0);
    }
    // The tint shows as the square's colour.
    const d3d9test::Pixels last = DrawFrame(root);
    EXPECT_LE(d3d9test::ColorDistance(last.At(112, 24), 0xFF3366FFu), 3);
}

TEST_F(SpriteDraw, FindSpriteAtPicksTheTopSpriteByPixelAlpha) {
    auto root = std::make_shared<KEntityDisplay>();
    auto under = Frame("ui/red", 33, 33);      // (29, 29) .. (37, 37)
    auto dot = Frame("ui/atlas/dot", 40, 40);  // bounds (32, 32) .. (48, 48), opaque 36 .. 44
    root->addChild(under, 0);
    root->addChild(dot, 5);
    (void)DrawFrame(root);  // hit tests find sprites where they were last drawn
    const struct {
        int x, y;
        std::shared_ptr<KGameSprite> expected;
    } cases[] = {
        {40, 40, dot},      // the dot's opaque centre
        {36, 36, dot},      // opaque centre over the square
        {34, 34, under},    // the dot's clear border over the square: the square answers
        {46, 46, nullptr},  // clear border, nothing beneath
        {90, 90, nullptr},  // nothing there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(FindSpriteAt(root, c.x, c.y, 1), c.expected);
    }
    // Threshold -1 takes the whole bounding box of the top sprite.
    EXPECT_EQ(FindSpriteAt(root, 46, 46, -1), dot);
    dot->setVisible(false);
    EXPECT_EQ(FindSpriteAt(root, 36, 36, 1), under);
}

TEST_F(SpriteDraw, TextChangesLayOutOnlyWhenTheTextDiffers) {
    auto text = std::make_shared<KGameTextSprite>("", "", 14, TRect(0, 0, 60, 20), 0,
                                                  TColorF(1, 1, 1, 1), false, 0, TColorF());
    const struct {
        int number;
        const char* shown;
    } cases[] = {{0, "0"}, {7, "7"}, {-12, "-12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        text->setNumber(c.number);
        EXPECT_EQ(text->getText(), str(c.shown));
        const TTextGraphic* laidOut = text->getTextGraphic();
        text->setNumber(c.number);
        text->setText(c.shown);
        EXPECT_EQ(text->getTextGraphic(), laidOut);
    }
    EXPECT_FALSE(text->isRegistered());
    // A named text sprite below the root takes a new text; other children are left alone.
    auto root = std::make_shared<KEntityDisplay>();
    root->addChildNamed(text, "score", 0);
    root->addChildNamed(std::make_shared<KGameSprite>(), "plain", 0);
    SetChildText(root, "score", "42");
    SetChildText(root, "plain", "43");
    SetChildText(root, "missing", "44");
    EXPECT_EQ(text->getText(), str("42"));
}

TEST_F(SpriteDraw, RenderedAndShiftedTexturesKeepWhatTheyShow) {
    // Only world coordinates 0 .. 63 land in a 64 x 64 texture.
    auto far = Frame("ui/red", 100, 50);
    const TTextureHandle empty = RenderToTexture(far, 64, 64);
    auto shown = std::make_shared<KGameSprite>(TVec2(64, 48));
    shown->getSprite()->SetTexture(empty);
    EXPECT_EQ(CountDifferent(DrawFrame(shown), DrawFrame(std::make_shared<KEntityDisplay>()), 0),
              0);
    auto near = Frame("ui/red", 10, 10);
    shown->getSprite()->SetTexture(RenderToTexture(near, 64, 64));
    const d3d9test::Pixels drawn = DrawFrame(shown);  // texture top-left at (32, 16)
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(32 + 10, 16 + 10), kRed), 3);
    EXPECT_EQ(drawn.At(32 + 20, 16 + 20), kBackground);

    // No shift: the same colours within the truncation, alpha kept.
    auto atlas = std::make_shared<KGameSprite>();
    const auto map = std::dynamic_pointer_cast<KGameAssetMap>(library_->getAsset("ui/atlas"));
    atlas->getSprite()->SetTexture(map->textureMap->getTexture());
    const TTextureHandle shifted = ShiftSpriteHsl(atlas, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(shifted);
    uint32_t* a = nullptr;
    uint32_t* b = nullptr;
    uint32_t pitchA = 0;
    uint32_t pitchB = 0;
    ASSERT_TRUE(map->textureMap->getTexture()->Lock(&a, &pitchA, kLockReadOnly));
    ASSERT_TRUE(shifted->Lock(&b, &pitchB, kLockReadOnly));
    int worst = 0;
    bool alphaKept = true;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t pa = a[y * pitchA + x];
            const uint32_t pb = b[y * pitchB + x];
            alphaKept = alphaKept && (pa >> 24) == (pb >> 24);
            worst = std::max(worst, d3d9test::ColorDistance(pa | 0xFF000000u, pb | 0xFF000000u));
        }
    }
    shifted->Unlock();
    map->textureMap->getTexture()->Unlock();
    EXPECT_TRUE(alphaKept);
    EXPECT_LE(worst, 1);
}

// A source placed since the last tick (a picture built and then moved into place) is rendered
// where it stands now, not where the tick left it.
TEST_F(SpriteDraw, ARenderingShowsItsSourceWhereItStandsNow) {
    auto source = Frame("ui/red", 10, 10);
    source->savePreviousPosition();
    source->setPosition(TVec2(30, 30));  // a step, not a jump: drawing would interpolate it
    auto shown = std::make_shared<KGameSprite>(TVec2(64, 48));
    shown->getSprite()->SetTexture(RenderToTexture(source, 64, 64));
    const d3d9test::Pixels drawn = DrawFrame(shown);  // texture top-left at (32, 16)
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(32 + 30, 16 + 30), kRed), 3);
    EXPECT_EQ(drawn.At(32 + 10, 16 + 10), kBackground);
}

// A rendered picture made over the opaque backdrop the screen draws under it shows, alone and
// unblended, the very pixels of the backdrop with the plain picture blended over it: edges and
// half-transparent parts included. A backdrop of another size is not taken.
TEST_F(SpriteDraw, APictureMadeOverItsBackdropShowsWhatBothShowed) {
    const TTextureHandle backdrop = TTexture::Create(kWidth, kHeight, false, kTextureManaged);
    ASSERT_TRUE(backdrop);
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(backdrop->Lock(&pixels, &pitch, kLockWriteOnly));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels[size_t(y) * pitch + size_t(x)] =
                0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | 0x40u;
        }
    }
    backdrop->Unlock();
    // The source: a frame with clear borders, a half-transparent square over it and one alone.
    auto source = std::make_shared<KGameSprite>();
    source->addChild(Frame("ui/atlas/arrow", 30, 30), 0);
    auto half = Frame("ui/red", 34, 34);
    half->setAlpha(0.5f);
    source->addChild(half, 1);
    auto alone = Frame("ui/atlas/dot", 90, 60);
    alone->setAlpha(0.7f);
    source->addChild(alone, 2);

    const TVec2 middle(float(kWidth / 2), float(kHeight / 2));
    auto shown = std::make_shared<KEntityDisplay>();
    auto under = std::make_shared<KGameSprite>(middle);
    under->getSprite()->SetTexture(backdrop);
    const auto plain = CreateRebuildSprite(source, kWidth, kHeight);
    plain->setPosition(middle);
    shown->addChild(under, 0);
    shown->addChild(plain, 1);
    const d3d9test::Pixels expected = DrawFrame(shown);

    const auto made = CreateRebuildSprite(source, kWidth, kHeight, backdrop);
    made->setPosition(middle);
    EXPECT_TRUE(made->isOpaque());
    EXPECT_FALSE(made->getSprite()->GetTexture()->HasAlpha());
    EXPECT_FALSE(plain->isOpaque());
    EXPECT_EQ(CountDifferent(DrawFrame(made), expected, 0), 0);
    // Laid out again after a device loss, it is made the same way.
    made->rebuild();
    EXPECT_EQ(CountDifferent(DrawFrame(made), expected, 0), 0);

    const TTextureHandle small = TTexture::Create(kWidth / 2, kHeight, false, kTextureManaged);
    EXPECT_FALSE(CreateRebuildSprite(source, kWidth, kHeight, small)->isOpaque());
}

// A rendered picture given a render target made ahead (MakeRenderTarget, its storage made before
// the frame that draws into it) draws into it and shows what a picture that made its own shows,
// also when something else was drawn into the target before; a target of another size or
// without alpha is not taken.
TEST_F(SpriteDraw, ARenderedPictureTakesATargetMadeAheadOfItsSizeAndKind) {
    auto source = std::make_shared<KGameSprite>();
    source->addChild(Frame("ui/atlas/arrow", 30, 30), 0);
    auto half = Frame("ui/red", 34, 34);
    half->setAlpha(0.5f);
    source->addChild(half, 1);
    const TVec2 middle(float(kWidth / 2), float(kHeight / 2));
    const auto own = CreateRebuildSprite(source, kWidth, kHeight);
    own->setPosition(middle);
    const d3d9test::Pixels expected = DrawFrame(own);

    struct Case {
        const char* name;
        int width;
        bool alpha;
        bool drawnBefore;
        bool taken;
    };
    const Case cases[] = {
        {"its size, with alpha", kWidth, true, false, true},
        {"drawn into before", kWidth, true, true, true},
        {"another size", kWidth / 2, true, false, false},
        {"without alpha", kWidth, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTextureHandle target = MakeRenderTarget(c.width, kHeight, c.alpha);
        ASSERT_TRUE(target && target->IsRenderTarget());
        if (c.drawnBefore) {
            (void)RenderToTexture(Frame("ui/red", 90, 60), c.width, kHeight, c.alpha, target);
        }
        const auto made = CreateRebuildSprite(source, kWidth, kHeight, nullptr, target);
        made->setPosition(middle);
        EXPECT_EQ(made->getSprite()->GetTexture() == target, c.taken);
        EXPECT_EQ(CountDifferent(DrawFrame(made), expected, 0), 0);
    }
}

TEST_F(SpriteDraw, DebugRectanglesFillOrOutlineInsideTheScreenOnly) {
    const struct {
        int left, top, right, bottom, thickness;
    } rects[] = {
        {8, 8, 40, 32, -1},       // filled
        {50, 8, 90, 40, 3},       // bands 3 wide
        {100, 60, 1025, 90, -1},  // reaches past the right edge of 1024: not drawn
        {-4, 60, 20, 90, -1},     // past the left edge: not drawn
    };
    auto root = std::make_shared<KEntityDisplay>();
    std::vector<std::shared_ptr<KRectRender>> made;
    for (const auto& r : rects) {
        made.push_back(KRectRender::KRectRenderFromCorners(r.left, r.top, r.right, r.bottom,
                                                           r.thickness, TColorF(0, 1, 0, 1)));
    }
    d3d9test::Pixels drawn;
    ASSERT_TRUE(renderer_->BeginDraw());
    device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    ASSERT_TRUE(renderer_->Begin2d());
    for (const auto& rect : made) rect->render();
    renderer_->End2d();
    renderer_->GetData()->FlushDrawCache();
    drawn = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    d3d9test::ExpectMatchesReference(drawn, "debug_rectangles", 3, 0);
    const uint32_t green = 0xFF00FF00u;
    EXPECT_EQ(drawn.At(8, 8), green);
    EXPECT_EQ(drawn.At(39, 31), green);
    EXPECT_EQ(drawn.At(40, 32), kBackground);
    EXPECT_EQ(drawn.At(52, 20), green);        // left band
    EXPECT_EQ(drawn.At(53, 20), kBackground);  // inside
    EXPECT_EQ(drawn.At(70, 37), green);        // bottom band
    EXPECT_EQ(drawn.At(87, 20), green);        // right band
    EXPECT_EQ(drawn.At(110, 70), kBackground);
    EXPECT_EQ(drawn.At(5, 70), kBackground);
}

// Where a debug rectangle lands: its centre is its position under its parent, each edge the
// half size off it truncated toward zero.
TEST(DebugRectangle, WorldRectangleFromCentreOrCornersUnderItsParent) {
    const TColorF green(0, 1, 0, 1);
    const auto corners = KRectRender::KRectRenderFromCorners(100, 100, 300, 200, 3, green);
    EXPECT_EQ(corners->getPosition(), TVec2(200, 150));
    EXPECT_EQ(corners->getSize(), TVec2(200, 100));
    const auto centred = std::make_shared<KRectRender>(TVec2(10, 10), TVec2(40, 40), -1, green);
    const auto odd = std::make_shared<KRectRender>(TVec2(10.5f, 10), TVec2(5, 3), -1, green);
    const auto parent = std::make_shared<KEntityDisplay>(TVec2(50, 20));
    const auto child = std::make_shared<KRectRender>(TVec2(10, 10), TVec2(40, 40), 2, green);
    parent->addChild(child, 0);
    const struct {
        const char* what;
        std::shared_ptr<KRectRender> rect;
        TRect world;
    } cases[] = {
        {"from corners", corners, TRect(100, 100, 300, 200)},
        {"past the top-left corner", centred, TRect(-10, -10, 30, 30)},
        {"halves truncated toward zero", odd, TRect(8, 8, 13, 11)},
        {"under a parent", child, TRect(40, 10, 80, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.rect->getWorldRect();
        const TRect& r = c.rect->worldRect();
        EXPECT_EQ(r.left, c.world.left);
        EXPECT_EQ(r.top, c.world.top);
        EXPECT_EQ(r.right, c.world.right);
        EXPECT_EQ(r.bottom, c.world.bottom);
    }
}

// Forwards the framework's device callbacks as the platform's main loop does, with the
// rebuild listener on its restore list.
class DeviceRestore : public SpriteDraw {
protected:
    void SetUp() override {
        SpriteDraw::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        KResourceBuildingRegistry::install();
        dxut::DXUTSetCallbackD3D9DeviceReset(&OnReset);
        dxut::DXUTSetCallbackD3D9DeviceLost(&OnLost);
    }
    void TearDown() override {
        dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
        SpriteDraw::TearDown();
    }
    static win32::HRESULT OnReset(d3d9::IDirect3DDevice9*, const d3d9::D3DSURFACE_DESC*, void*) {
        TRendererImpl::Instance()->OnDeviceEvent(kDeviceReset);
        KResourceBuildingListenerTask listener;
        (void)listener.Run();
        TRendererImpl::Instance()->OnDeviceEvent(kDeviceReady);
        TRenderer::Instance()->SetOption("initcache", "1");
        TTextRenderer::Calibrate();
        return win32::S_OK;
    }
    static void OnLost(void*) { TRendererImpl::Instance()->OnDeviceEvent(kDeviceLost); }

    void LoseAndRestore() {
        dxut::DXUTSimulateDeviceLoss();
        dxut::DXUTRender3DEnvironment();
        ASSERT_FALSE(dxut::DXUTIsDeviceLost());
        device_ = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device_, nullptr);
    }
};

TEST_F(DeviceRestore, TextAndRenderedSpritesAreLaidOutAgainWithTheSamePixels) {
    auto root = std::make_shared<KEntityDisplay>();
    std::shared_ptr<KGameTextSprite> text =
        CreateTextSprite("Rally", "", 20, TRect(0, 0, 100, 30), kHAlignCenter | kVAlignCenter,
                         TColorF(1.0f, 1.0f, 1.0f, 1.0f), true, 1, TColorF(0.1f, 0.5f, 0.1f, 1.0f));
    text->setPosition(TVec2(64, 20));
    // The source: the quadrant frame and a red square, rendered into a 48 x 32 texture.
    auto source = std::make_shared<KEntityDisplay>();
    auto arrow = Frame("ui/atlas/arrow", 8, 8);
    source->addChild(arrow, 0);
    source->addChild(Frame("ui/red", 36, 16), 0);
    std::shared_ptr<KGameSpriteReBuild> rendered = CreateRebuildSprite(source, 48, 32);
    rendered->setPosition(TVec2(64, 64));
    root->addChild(text, 0);
    root->addChild(rendered, 0);

    const d3d9test::Pixels before = DrawFrame(root);
    d3d9test::ExpectMatchesReference(before, "before_device_loss", 8, 12);
    EXPECT_LE(d3d9test::ColorDistance(before.At(45, 53), kRed), 3);  // the arrow's red corner

    KResourceBuildingRegistry* registry = KResourceBuildingRegistry::getInstance();
    const TTextGraphic* oldText = text->getTextGraphic();
    const TTextureHandle oldTexture = rendered->getSprite()->GetTexture();
    registry->rebuildIfPending();  // nothing pending: nothing made anew
    EXPECT_EQ(text->getTextGraphic(), oldText);

    // Two restores before the next event: one rebuild pass.
    LoseAndRestore();
    LoseAndRestore();
    EXPECT_TRUE(registry->isPending());
    // Before the pass the rendered sprite's texture lost its pixels with the device.
    const d3d9test::Pixels lost = DrawFrame(root);
    EXPECT_GT(CountDifferent(lost, before, 0), 0);
    registry->rebuildIfPending();
    EXPECT_FALSE(registry->isPending());
    EXPECT_NE(text->getTextGraphic(), oldText);
    // The rendered sprite draws again into its own render target.
    EXPECT_EQ(rendered->getSprite()->GetTexture(), oldTexture);

    const d3d9test::Pixels after = DrawFrame(root);
    ASSERT_EQ(after.width, before.width);
    EXPECT_EQ(CountDifferent(after, before, 0), 0);
}

TEST_F(DeviceRestore, ObjectsLeaveTheRegistryWhenTheyDie) {
    KResourceBuildingRegistry* registry = KResourceBuildingRegistry::getInstance();
    KResourceBuilding* textKey = nullptr;
    KResourceBuilding* renderedKey = nullptr;
    {
        auto text = CreateTextSprite("x", "", 12, TRect(0, 0, 20, 20), 0, TColorF(1, 1, 1, 1),
                                     false, 0, TColorF());
        text->registerForRebuild();  // a second registration changes nothing
        auto rendered = CreateRebuildSprite(std::make_shared<KEntityDisplay>(), 8, 8);
        textKey = text.get();
        renderedKey = rendered.get();
        EXPECT_TRUE(registry->contains(textKey));
        EXPECT_TRUE(registry->contains(renderedKey));
    }
    EXPECT_FALSE(registry->contains(textKey));
    EXPECT_FALSE(registry->contains(renderedKey));
}

}  // namespace
}  // namespace sprite_test
