// Sprites on the GL device (SDL's offscreen driver): a small tree drawn to the screen matches its
// reference image, and the pixel hit test reads a known alpha mask through the shared target.
// VR50_UPDATE_REFERENCES=1 rewrites the reference image.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "../d3d9/d3d9_test_util.h"
#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr uint32_t kBackground = 0xFF202020u;

// 16 x 16 mask: left half opaque, top right quarter half transparent, bottom right clear.
constexpr uint32_t kMaskSize = 16;
uint32_t MaskAlpha(uint32_t x, uint32_t y) {
    if (x < 8) return 0xFF;
    return y < 8 ? 0x80 : 0x00;
}

bool Fill(const TTextureHandle& texture, uint32_t (*colour)(uint32_t x, uint32_t y)) {
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!texture->Lock(&pixels, &rowLength, kLockReadWrite)) return false;
    for (uint32_t y = 0; y < texture->GetHeight(); ++y) {
        for (uint32_t x = 0; x < texture->GetWidth(); ++x) {
            pixels[size_t(y) * rowLength + x] = colour(x, y);
        }
    }
    texture->Unlock();
    return true;
}

class SpriteDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_sprites_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        OpenLogFile(root_.c_str());
        device_ = test::OpenGlRenderer("sprite test", kWidth, kHeight, [] {
            // As the engine does once a device is accepted: render targets get an alpha format.
            ASSERT_TRUE(
                TDxTextureData::ChooseFormats(0, d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
        });
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        manager_ = std::make_unique<TAssetManager>();

        mask_ = TTexture::Create(kMaskSize, kMaskSize, true, kTextureManaged);
        ASSERT_TRUE(mask_);
        ASSERT_TRUE(Fill(
            mask_, [](uint32_t x, uint32_t y) { return MaskAlpha(x, y) << 24 | 0x00E03030u; }));
    }

    void TearDown() override {
        mask_.reset();
        manager_.reset();
        TRenderer::DestroyInstance();
        (void)TDxTextureData::ChooseFormats(nullptr, 0, d3d9::D3DDEVTYPE_HAL,
                                            d3d9::D3DFMT_X8R8G8B8);
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    // A sprite showing the mask with its top-left corner at (x, y).
    TSpriteHandle MaskSprite(int layer, float x, float y) {
        TSpriteHandle s = TSprite::Create(layer, mask_);
        s->GetDrawSpec() = TDrawSpec(TVec2(x, y), 1.0f, 1.0f, kDrawExplicitCenter);
        return s;
    }

    d3d9test::Pixels DrawFrame(const TSpriteHandle& root) {
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) return pixels;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        if (renderer_->Begin2d()) {
            root->Draw(TDrawSpec(), -1);
            renderer_->End2d();
        }
        renderer_->GetData()->FlushDrawCache();
        pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
    TTextureHandle mask_;
};

TEST_F(SpriteDrawTest, ATreeDrawsInPainterOrderLikeItsReference) {
    TTextureHandle blue = TTexture::Create(8, 8, true, kTextureManaged);
    TTextureHandle green = TTexture::Create(8, 8, true, kTextureManaged);
    ASSERT_TRUE(blue && green);
    ASSERT_TRUE(Fill(blue, [](uint32_t, uint32_t) { return 0xFF3040E0u; }));
    ASSERT_TRUE(
        Fill(green, [](uint32_t x, uint32_t) { return x < 4 ? 0xFF30C040u : 0xFF105010u; }));

    // Parent: the mask at (20, 10) scaled by 2 (32 x 32 on screen). Under it a blue square
    // reaching out to the left; over it a green square, mirrored, reaching out below.
    TSpriteHandle root = MaskSprite(0, 20, 10);
    root->GetDrawSpec().transform.Scale(2.0f);
    TSpriteHandle under = TSprite::Create(-1, blue);
    under->GetDrawSpec() = TDrawSpec(TVec2(-4, 4), 1.0f, 1.0f, kDrawExplicitCenter);
    TSpriteHandle over = TSprite::Create(1, green);
    over->GetDrawSpec() = TDrawSpec(TVec2(10, 12), 1.0f, 1.0f, kDrawExplicitCenter | kDrawMirrorX);
    ASSERT_TRUE(root->AddChild(over));
    ASSERT_TRUE(root->AddChild(under));

    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(drawn, "sprite_tree", 2, 0);

    // Checks independent of the reference. The blue square is scaled with its parent: screen
    // (12, 18) .. (28, 34); the opaque left half of the mask covers it from x = 20 on.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(14, 20), 0xFF3040E0u), 2);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(22, 20), 0xFFE03030u), 2);
    // Right of the mask's opaque half, bottom rows: fully transparent, background shows.
    EXPECT_EQ(drawn.At(48, 38), kBackground);
    // The green square over the mask at screen (40, 34) .. (56, 50), mirrored about its origin
    // so that it extends to the left: (24, 34) .. (40, 50), its bright half on the right.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(38, 36), 0xFF30C040u), 2);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(26, 36), 0xFF105010u), 2);
    EXPECT_EQ(drawn.At(5, 5), kBackground);

    TRect bounds;
    root->GetBounds(bounds, TDrawSpec(), -1);
    EXPECT_EQ(bounds, TRect(12, 10, 52, 50));
}

TEST_F(SpriteDrawTest, PixelHitTestReadsTheAlphaMask) {
    TSpriteHandle s = MaskSprite(0, 40, 20);  // covers (40, 20) .. (56, 36)
    ASSERT_FALSE(TSprite::GetHitTestTarget());
    const struct {
        int x, y, threshold;
        bool hit;
    } kCases[] = {
        {41, 21, 255, true},   // opaque half
        {47, 35, 255, true},   // last opaque column, last row
        {52, 24, 1, true},     // half transparent quarter
        {52, 24, 255, false},  //
        {52, 32, 1, false},    // clear quarter
        {52, 32, 0, true},     // threshold 0: the pixel test always passes
        {52, 32, -1, true},    // bounds only
        {56, 24, 0, false},    // right edge: outside the bounds
        {39, 24, -1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " threshold " << c.threshold);
        EXPECT_EQ(s->HitTest(c.x, c.y, TDrawSpec(), c.threshold, -1), c.hit);
    }
    EXPECT_TRUE(TSprite::GetHitTestTarget());

    // A parent description moves the whole test; a child fills the clear quarter.
    EXPECT_TRUE(s->HitTest(141, 21, TDrawSpec(TVec2(100, 0)), 255, -1));
    TSpriteHandle patch = MaskSprite(0, 8, 8);  // its opaque half over the clear quarter
    ASSERT_TRUE(s->AddChild(patch));
    EXPECT_TRUE(s->HitTest(52, 32, TDrawSpec(), 255, -1));
    EXPECT_FALSE(s->HitTest(52, 32, TDrawSpec(), 255, 0));  // depth 0: the parent alone
    EXPECT_FALSE(s->HitTest(60, 40, TDrawSpec(), 1, -1));   // the child's own clear part
    patch->SetVisible(false);
    EXPECT_FALSE(s->HitTest(52, 32, TDrawSpec(), 1, -1));
}

TEST_F(SpriteDrawTest, PixelHitTestInsideAFrameIsAMiss) {
    TSpriteHandle s = MaskSprite(0, 0, 0);
    ASSERT_TRUE(renderer_->BeginDraw());
    EXPECT_FALSE(s->HitTest(2, 2, TDrawSpec(), 1, -1));
    EXPECT_TRUE(s->HitTest(2, 2, TDrawSpec(), -1, -1));
    renderer_->EndDraw(1);
    EXPECT_TRUE(s->HitTest(2, 2, TDrawSpec(), 1, -1));
}

TEST_F(SpriteDrawTest, TheHitTestTargetLivesWhileSpritesDo) {
    {
        TSpriteHandle s = MaskSprite(0, 0, 0);
        EXPECT_TRUE(s->HitTest(1, 1, TDrawSpec(), 1, -1));
        EXPECT_TRUE(TSprite::GetHitTestTarget());
    }
    EXPECT_EQ(TSprite::GetLiveCount(), 0);
    EXPECT_STREQ(GetSetting("current_sprite_count", "").c_str(), "0");
    EXPECT_FALSE(TSprite::GetHitTestTarget());
    TSpriteHandle again = MaskSprite(0, 0, 0);
    EXPECT_TRUE(again->HitTest(1, 1, TDrawSpec(), 1, -1));
    EXPECT_TRUE(TSprite::GetHitTestTarget());
    again.reset();
    EXPECT_FALSE(TSprite::GetHitTestTarget());
}

}  // namespace
