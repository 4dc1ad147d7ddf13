// Drawing through the renderer on the GL device (SDL's offscreen driver): a proxy over a page
// region draws the same pixels as the loose image it stands for, upright or stored turned.
// VR50_UPDATE_REFERENCES=1 rewrites the reference image from the loose image's drawing.
#include "../d3d9/d3d9_test_util.h"
#include "TextureTestSupport.h"
#include "core/assets/RendererData.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/TextureProxy.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace texture_test {
namespace {

using namespace VR50;

// The target has to hold the 32 by 16 image drawn at (20, 12), which ends at (51, 27), and still
// leave background around it.
constexpr int kDrawWidth = 96;
constexpr int kDrawHeight = 64;

// Inside 32 by 16 no two texels share a colour: red steps by 8 per column and green by 16 per row,
// and neither wraps before the image ends. Picture(31, 15) has red 248, green 240 and, as 46 is
// even, blue 0x30.
uint32_t Picture(uint32_t x, uint32_t y) {
    // Distinct neighbours, so a misplaced texel shows.
    const uint32_t r = (x * 8u) & 0xFFu;
    const uint32_t g = (y * 16u) & 0xFFu;
    const uint32_t b = ((x + y) % 2) ? 0xF0u : 0x30u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

class ProxyDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_texdraw_XXXXXX";
        // mkdtemp writes the chosen name over the XXXXXX in place, so root_ is copied from pattern
        // after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        OpenLogFile(root_.c_str());
        device_ = test::OpenGlRenderer("texture draw test", kDrawWidth, kDrawHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        manager_ = std::make_unique<TAssetManager>();
    }

    void TearDown() override {
        // Undone in reverse of SetUp: the asset manager, made last, goes before the renderer, and
        // the log opened on root_ is closed before that directory is deleted.
        manager_.reset();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    // One frame with the texture drawn with its top-left corner at (x, y).
    d3d9test::Pixels DrawFrame(const TTextureHandle& texture, float x, float y) {
        d3d9test::Pixels pixels;
        // A frame that can't begin gives empty pixels, so callers check the size before they
        // index.
        if (!renderer_->BeginDraw()) return pixels;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        if (renderer_->Begin2d()) {
            texture->Draw(TDrawSpec(TVec2(x, y), 1.0f, 1.0f, kDrawExplicitCenter));
            renderer_->End2d();
        }
        // Drawing may still sit in the draw cache, so the flush has to come before the target is
        // read, and the read before EndDraw closes the frame.
        renderer_->GetData()->FlushDrawCache();
        pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
};

TEST_F(ProxyDrawTest, AProxyDrawsTheSamePixelsAsTheLooseImage) {
    constexpr uint32_t kW = 32;
    constexpr uint32_t kH = 16;
    TTextureHandle loose = TTexture::Create(kW, kH, true, kTextureManaged);
    ASSERT_TRUE(loose);
    ASSERT_TRUE(FillTexture(loose, Picture));

    // A page in a colour the image never has; the image upright at (64, 32) and stored turned
    // (its right edge along the region's top) at (160, 96).
    TTextureHandle page = TTexture::Create(256, 256, true, kTextureManaged);
    ASSERT_TRUE(page);
    ASSERT_TRUE(FillTexture(page, [](uint32_t, uint32_t) { return 0xFFFF00FFu; }));
    // The copy is made here, outside a frame, because CopyTo on the main thread does nothing
    // between BeginDraw and EndDraw.
    loose->CopyTo(64, 32, nullptr, page);
    {
        uint32_t* pixels = nullptr;
        uint32_t row = 0;
        ASSERT_TRUE(page->Lock(&pixels, &row, kLockReadWrite));
        for (uint32_t ry = 0; ry < kW; ++ry) {
            for (uint32_t rx = 0; rx < kH; ++rx) {
                // Region rows run through the image's columns from the right, and region columns
                // are image rows. Region texel (0, 0) gets Picture(31, 0), the top right corner,
                // and (15, 31) gets Picture(0, 15), the bottom left. The row value counts texels,
                // not bytes, since it indexes a uint32_t pointer.
                pixels[(96 + ry) * row + 160 + rx] = Picture(kW - 1 - ry, rx);
            }
        }
        page->Unlock();
    }
    auto upright = TProxyTexture::Create("upright.png", TRect(64, 32, 96, 48), page, false);
    auto turned = TProxyTexture::Create("turned.png", TRect(160, 96, 176, 128), page, true);
    ASSERT_TRUE(upright && turned);
    // The region is 16 wide and 32 high on the page; the turned flag swaps the sides, so the proxy
    // reports 32 by 16 like the loose image.
    ASSERT_EQ(turned->GetWidth(), kW);
    ASSERT_EQ(turned->GetHeight(), kH);

    const d3d9test::Pixels expected = DrawFrame(loose, 20.0f, 12.0f);
    ASSERT_EQ(expected.width, uint32_t(kDrawWidth));
    d3d9test::ExpectMatchesReference(expected, "proxy_draw", 2, 0);
    // Spot checks independent of the reference: the image's corners landed where they should.
    EXPECT_LE(d3d9test::ColorDistance(expected.At(20, 12), Picture(0, 0)), 2);
    // (51, 27) is (20 + 31, 12 + 15), the last texel of the image at scale 1. The check after it
    // looks one pixel left of the image, where the background must remain.
    EXPECT_LE(d3d9test::ColorDistance(expected.At(51, 27), Picture(31, 15)), 2);
    EXPECT_EQ(expected.At(19, 12), 0xFF202020u);

    for (const auto& proxy : {upright, turned}) {
        SCOPED_TRACE(proxy->GetName().c_str());
        const d3d9test::Pixels drawn = DrawFrame(proxy, 20.0f, 12.0f);
        ASSERT_EQ(drawn.argb.size(), expected.argb.size());
        int worst = 0;
        for (size_t i = 0; i < drawn.argb.size(); ++i) {
            worst = std::max(worst, d3d9test::ColorDistance(drawn.argb[i], expected.argb[i]));
        }
        EXPECT_LE(worst, 2);
        d3d9test::ExpectMatchesReference(drawn, "proxy_draw", 2, 0);
    }
}

// Records what DrawAt hands to Draw.
class TRecordingTexture : public TTexture {
public:
    void Draw(const TDrawSpec& spec) override {
        ++draws;
        last = spec;
    }
    void CopyTo(int, int, const TRect*, const TTextureHandle&) override {}
    bool Lock(uint32_t**, uint32_t*, int) override { return false; }
    void Unlock() override {}
    uint32_t GetWidth() const override { return 4; }
    uint32_t GetHeight() const override { return 4; }
    str GetName() const override { return str(); }
    bool IsSlow() const override { return false; }
    bool IsRenderTarget() const override { return false; }
    bool HasAlpha() const override { return false; }
    void Clear() override {}
    bool Save(const str&, float) override { return false; }
    bool GetUVRect(float[4], bool*) const override { return false; }

    int draws = 0;
    TDrawSpec last;
};

TEST_F(ProxyDrawTest, DrawAtBuildsItsDrawSpecInside2dBlocksOnly) {
    auto texture = std::make_shared<TRecordingTexture>();
    texture->DrawAt(10, 20, 0.5f, 2.0f, 0.0f, 3);
    EXPECT_EQ(texture->draws, 0);  // no 2D block open

    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    texture->DrawAt(10, 20, 0.5f, 2.0f, 1.5707963f, 3);
    ASSERT_EQ(texture->draws, 1);
    // DrawAt fills in -1 here; once fixdrawsprite is set below, the same field comes out as 0.
    EXPECT_EQ(texture->last.blendMode, -1);
    EXPECT_EQ(texture->last.flags, 3);
    EXPECT_FLOAT_EQ(texture->last.alpha, 0.5f);
    // Scaled by 2, then turned a quarter turn about the position, which stays put.
    EXPECT_NEAR(texture->last.transform[0][0], 0.0f, 1e-5f);
    // Points are row vectors, so row 0 is where the x axis goes: (2 cos, 2 sin) = (0, 2). Row 1 is
    // (-2 sin, 2 cos) = (-2, 0) and row 2 is the position. The angle is a rounded pi / 2, hence
    // the tolerance.
    EXPECT_NEAR(texture->last.transform[0][1], 2.0f, 1e-5f);
    EXPECT_NEAR(texture->last.transform[1][0], -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(texture->last.transform[2][0], 10.0f);
    EXPECT_FLOAT_EQ(texture->last.transform[2][1], 20.0f);
    SetSetting("fixdrawsprite", "1");
    texture->DrawAt(10, 20, 1.0f, 1.0f, 0.0f, 0);
    EXPECT_EQ(texture->last.blendMode, 0);
    renderer_->End2d();
    renderer_->EndDraw(1);
}

TEST_F(ProxyDrawTest, SlowTexturesAreNeverDrawnAndCopiesWaitForTheFrameToEnd) {
    TTextureHandle slow = TTexture::Create(16, 16, true, kTextureSlow);
    ASSERT_TRUE(slow);
    ASSERT_TRUE(FillTexture(slow, Picture));
    const d3d9test::Pixels drawn = DrawFrame(slow, 10.0f, 10.0f);
    // An empty result would let the loop pass without looking at a pixel.
    ASSERT_FALSE(drawn.argb.empty());
    for (uint32_t p : drawn.argb) ASSERT_EQ(p, 0xFF202020u);

    // Inside a frame the main thread copies nothing.
    TTextureHandle dest = TTexture::Create(16, 16, true, kTextureManaged);
    ASSERT_TRUE(renderer_->BeginDraw());
    slow->CopyTo(0, 0, nullptr, dest);
    renderer_->EndDraw(1);
    // Create clears a texture to 0, so the copy asked for inside the frame was dropped, not held
    // back until EndDraw. Callers have to ask again, as the next line does.
    EXPECT_EQ(ReadTexture(dest).At(5, 5), 0u);
    slow->CopyTo(0, 0, nullptr, dest);
    EXPECT_EQ(ReadTexture(dest).At(5, 5), Picture(5, 5));
}

}  // namespace
}  // namespace texture_test
