// FillRect into a render-target texture replaces colour and alpha: the fill's colour, alpha
// included, is what the target holds afterwards, whatever it held before and whatever was drawn
// into it last.
#include "RenderTestSupport.h"
#include "platform/texture/TextureSurface.h"

namespace render_test {
namespace {

class FillRectAlpha : public RendererTest {
protected:
    uint32_t PixelAt(const TTextureHandle& t, uint32_t x, uint32_t y) {
        uint32_t* pixels = nullptr;
        uint32_t row = 0;
        if (!t->Lock(&pixels, &row, kLockReadOnly)) {
            ADD_FAILURE() << "lock refused";
            return 0xDEADBEEFu;
        }
        const uint32_t p = pixels[y * row + x];
        t->Unlock();
        return p;
    }
};

TEST_F(FillRectAlpha, TheFillsAlphaReplacesTheTargets) {
    TSurfaceTextureHandle target =
        TSurfaceTexture::Create(16, 16, true, kTextureRenderTarget, true, true);
    ASSERT_TRUE(target);
    struct Case {
        const char* name;
        TColorF before;  // what the whole target is filled with first
        TColorF fill;    // then the middle
        uint32_t expected;
    };
    const Case cases[] = {
        {"clear an opaque target", {1, 1, 1, 1}, {0, 0, 0, 0}, 0x00000000u},
        {"opaque over transparent", {0, 0, 0, 0}, {0, 1, 0, 1}, 0xFF00FF00u},
        // 0.5 x 255 truncates to 127, as vertex colours are packed.
        {"half alpha over opaque", {1, 1, 1, 1}, {1, 0, 0, 0.5f}, 0x7FFF0000u},
        {"half alpha over transparent", {0, 0, 0, 0}, {0, 0, 1, 0.5f}, 0x7F0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer_->FillRect(TRect(0, 0, 16, 16), c.before, target);
        renderer_->FillRect(TRect(4, 4, 12, 12), c.fill, target);
        EXPECT_EQ(PixelAt(target, 8, 8), c.expected);
        EXPECT_EQ(PixelAt(target, 1, 1), TColor(c.before).GetARGB());
    }
}

TEST_F(FillRectAlpha, AfterDrawsThatKeepTheTargetsAlpha) {
    // An effect that keeps the target's alpha draws last; the fill still writes its own.
    TSurfaceTextureHandle target =
        TSurfaceTexture::Create(16, 16, true, kTextureRenderTarget, true, true);
    ASSERT_TRUE(target);
    renderer_->FillRect(TRect(0, 0, 16, 16), TColorF(1, 1, 1, 1), target);
    ASSERT_TRUE(renderer_->BeginRenderTarget(target));
    ASSERT_TRUE(renderer_->Begin2d());
    Effect2d()->SetBlendMode(kBlendReplace);  // a mode that honours the alpha-write flag
    Effect2d()->SetAlphaWrite(false);
    TVertex2 quad[4];
    MakeQuad(0, 0, 4, 4, 0x40FF00FFu, quad);
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    renderer_->FillRect(TRect(8, 8, 12, 12), TColorF(0, 0, 0, 0));
    renderer_->End2d();
    renderer_->EndRenderTarget();
    EXPECT_EQ(PixelAt(target, 1, 1) >> 24, 0xFFu);  // the quad kept the target's alpha
    EXPECT_EQ(PixelAt(target, 9, 9), 0x00000000u);
    // The requested state the effect asked for is back after the fill.
    EXPECT_EQ(impl_->GetRequestedState().alphaWrite, 0);
}

}  // namespace
}  // namespace render_test
