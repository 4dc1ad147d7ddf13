// The game's own content from the built asset tree, drawn on the GL device: a frame of a packed
// atlas page at its registration point, mirrored and turned, and a title-font text sprite with
// its outline, each against a reference image.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/text/TextLayout.h"
#include "d3d9/d3d9_test_util.h"
#include "game/entity/KEntityDisplay.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/SpriteTestSupport.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr int kWidth = 320;
constexpr int kHeight = 128;
// Opaque background of the frame, in alpha, red, green, blue order. The pixel checks compare with
// it: a pixel that still equals it shows no sprite. Both reference pictures include it, so
// changing it or the frame size means rewriting them.
constexpr uint32_t kGrass = 0xFFA8D66Fu;

class ContentSprites : public sprite_test::GameContentTest {
protected:
    void SetUp() override { OpenContent("game content", kWidth, kHeight, kGrass); }
};

TEST_F(ContentSprites, AtlasFrameAtItsRegistrationPointMirroredAndTurned) {
    // The map is fetched only to wait for its texture. Its frame sprites draw from that same
    // texture, so one wait covers all three; without it the frame could be drawn before the page
    // has loaded.
    const auto map = std::dynamic_pointer_cast<KGameAssetMap>(library_->getAsset("request/bubble"));
    ASSERT_TRUE(map && map->textureMap);
    ASSERT_TRUE(WaitLoaded(map->textureMap->getTexture()));
    auto root = std::make_shared<KEntityDisplay>();
    const float xs[3] = {60, 160, 260};
    std::shared_ptr<KGameSprite> sprites[3];
    for (int i = 0; i < 3; ++i) {
        // The name joins the map's name, "request/bubble", and the frame's name within it,
        // "water".
        sprites[i] = CreateSpriteFromAsset("request/bubble/water");
        ASSERT_TRUE(sprites[i]);
        // Frame sprites stand at (-512, -384) until placed.
        EXPECT_EQ(sprites[i]->getPosition(), TVec2(-512, -384));
        sprites[i]->setPosition(TVec2(xs[i], 64));
        root->addChild(sprites[i], 0);
    }
    // The first sprite stays as loaded, because the pixel checks below measure it; only the other
    // two are altered.
    sprites[1]->setFlipHorizontal(true);
    // A quarter turn, given in radians.
    sprites[2]->getDrawSpec().transform.Rotate(3.1415927f / 2.0f);
    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    // The registration point (28, 28) lands on (60, 64): the bubble's outline, centred 6
    // pixels into its frame, covers x = 37 to 39.
    EXPECT_NE(drawn.At(38, 64), kGrass);
    // The frame's left edge is at 60 - 28 = 32, so x = 35 lies inside the frame but left of the
    // outline and must stay background. Together with the check at 38 this catches a sideways
    // shift even when the reference picture has been rewritten.
    EXPECT_EQ(drawn.At(35, 64), kGrass);
    d3d9test::ExpectMatchesReference(drawn, "content_request_frames", 3, 8);
}

TEST_F(ContentSprites, TitleFontTextWithItsOutline) {
    auto root = std::make_shared<KEntityDisplay>();
    // The flag after the fill colour turns the outline on; its width and colour follow.
    auto title =
        CreateTextSprite("Bloom Rally", "fonts/coaster_black.mvec", 40, TRect(0, 0, 300, 60),
                         kHAlignCenter | kVAlignCenter, TColorF(1.0f, 0.82f, 0.25f, 1.0f), true, 3,
                         TColorF(0.42f, 0.18f, 0.09f, 1.0f));
    ASSERT_TRUE(title);
    title->setPosition(TVec2(160, 40));
    root->addChild(title, 0);
    auto label = CreateTextSprite("Venue 1: Cottage garden", "fonts/highlander.mvec", 20,
                                  TRect(0, 0, 300, 30), kHAlignCenter | kVAlignCenter,
                                  TColorF(1.0f, 1.0f, 1.0f, 1.0f), true, 2,
                                  TColorF(0.16f, 0.33f, 0.09f, 1.0f));
    ASSERT_TRUE(label);
    // The label stands 60 pixels below the title, the height of the title's box, so the two texts
    // keep apart in one picture.
    label->setPosition(TVec2(160, 100));
    root->addChild(label, 0);
    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    // No single pixels are checked here, so the glyph shapes, outlines and centring rest on this
    // comparison alone.
    d3d9test::ExpectMatchesReference(drawn, "content_title_text", 3, 12);
}

}  // namespace
