// The game's own bar pictures from the built asset tree, drawn as the game draws them on the
// offscreen GL driver: the end-of-level token tube filling upward, at four values, over the lawn.
// Compared with reference/token_tube.png (VR50_UPDATE_REFERENCES=1 rewrites it).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "d3d9/d3d9_test_util.h"
#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/SpriteTestSupport.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/D3DTextureData.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr int kWidth = 290;
constexpr int kHeight = 280;
constexpr uint32_t kLawn = 0xFF8CC259u;

class ContentBars : public sprite_test::GameContentTest {
protected:
    void SetUp() override {
        OpenContent("content bars", kWidth, kHeight, kLawn);
        ASSERT_NE(library_, nullptr);
        for (const char* name : {"misc/progresstokens/1", "misc/progresstokens/2"}) {
            ASSERT_TRUE(WaitLoaded(GetAssetTexture(name))) << name;
        }
    }
};

TEST_F(ContentBars, TheTokenTubeFillsUpward) {
    auto root = std::make_shared<KEntityUpdate>();
    // The tube as the end-of-level screen makes it: vertical and reversed before attaching.
    const float values[] = {0.0f, 0.25f, 0.7f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        auto tube =
            std::make_shared<KProgressBar>("misc/progresstokens/1", "misc/progresstokens/2");
        tube->setVertical(true);
        tube->setReversed(true);
        tube->attachSprites();
        tube->setValue(values[i], true);
        tube->setPositionXY(10 + 70 * i, 20);
        root->addChild(tube, 0);
    }
    root->savePreviousPosition();

    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(drawn, "token_tube", 6, 20);
    // The quarter-full tube: lilac in its lowest quarter of the groove, the empty violet above.
    const uint32_t lilac = drawn.At(80 + 26, 20 + 215);
    const uint32_t dusk = drawn.At(80 + 26, 20 + 120);
    EXPECT_GT(d3d9test::Channel(lilac, 16), 0x80);
    EXPECT_LT(d3d9test::Channel(dusk, 16), 0x60);
}

}  // namespace
