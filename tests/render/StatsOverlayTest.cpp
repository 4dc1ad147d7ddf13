// The statistics overlay judged by the frame it ends up in: the frame is captured at the end of
// the scene, as the screenshot path does, and read back.
#include "../d3d9/d3d9_test_util.h"
#include "RenderTestSupport.h"
#include "core/text/GlyphRaster.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/Texture.h"

namespace render_test {
namespace {

d3d9test::Pixels LockPixels(const TTextureHandle& texture) {
    d3d9test::Pixels p;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!texture->Lock(&pixels, &row, kLockReadOnly)) return p;
    p.width = texture->GetWidth();
    p.height = texture->GetHeight();
    for (uint32_t y = 0; y < p.height; ++y) {
        p.argb.insert(p.argb.end(), pixels + size_t(y) * row, pixels + size_t(y) * row + p.width);
    }
    texture->Unlock();
    return p;
}

// Text pixels: the overlay writes in red on the cleared dark grey.
bool IsText(uint32_t argb) {
    const int r = d3d9test::Channel(argb, 16);
    const int g = d3d9test::Channel(argb, 8);
    const int b = d3d9test::Channel(argb, 0);
    return r > 96 && r > g + 48 && r > b + 48;
}

// Text drawn as the platform sets it up.
class StatsOverlayTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TLdMiniVecDraw::Destroy();
        TTextRenderer::Install();
    }
    void TearDown() override {
        TTextRenderer::Uninstall();
        TLdMiniVecDraw::Destroy();
        RendererTest::TearDown();
    }
};

TEST_F(StatsOverlayTest, TextIsInTheFrameItWasDrawnFor) {
    struct Case {
        const char* what;
        bool shown;
    };
    const Case cases[] = {{"overlay off", false}, {"overlay on", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (renderer_->IsStatisticsShown() != c.shown) (void)renderer_->ToggleStatsDisplay();
        TTextureHandle capture = TTexture::Create(kWidth, kHeight, true, kTextureManaged);
        ASSERT_TRUE(capture);
        ASSERT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        impl_->SetCaptureTexture(capture);
        renderer_->EndDraw(1);
        const d3d9test::Pixels frame = LockPixels(capture);
        ASSERT_EQ(frame.width, uint32_t(kWidth));
        ASSERT_EQ(frame.height, uint32_t(kHeight));
        if (c.shown) {
            (void)d3d9test::WritePng(::testing::TempDir() + "stats_overlay.png", frame);
        }

        // Three lines of 16-pixel text at the top left; nothing below them.
        int textPixels = 0;
        int linesWithText = 0;
        for (uint32_t line = 0; line < 3; ++line) {
            int inLine = 0;
            for (uint32_t y = line * 16; y < line * 16 + 16; ++y) {
                for (uint32_t x = 0; x < frame.width; ++x) inLine += IsText(frame.At(x, y)) ? 1 : 0;
            }
            textPixels += inLine;
            linesWithText += inLine > 20 ? 1 : 0;
        }
        int below = 0;
        for (uint32_t y = 64; y < frame.height; ++y) {
            for (uint32_t x = 0; x < frame.width; ++x) below += IsText(frame.At(x, y)) ? 1 : 0;
        }
        EXPECT_EQ(below, 0);
        if (c.shown) {
            EXPECT_EQ(linesWithText, 3) << textPixels << " text pixels";
        } else {
            EXPECT_EQ(textPixels, 0);
        }
    }
}

}  // namespace
}  // namespace render_test
