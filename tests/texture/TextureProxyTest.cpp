// Proxy textures: rectangles of another texture under their own names.
#include <gtest/gtest.h>

#include "TextureTestSupport.h"
#include "platform/texture/TextureProxy.h"

namespace texture_test {
namespace {

using VR50::TProxyTexture;
using VR50::TRect;
using VR50::TTexture;
using VR50::TTextureHandle;

class TextureProxyTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        page_ = TTexture::Create(256, 256, true, VR50::kTextureManaged);
        ASSERT_TRUE(page_);
    }
    void TearDown() override {
        page_.reset();
        TextureTest::TearDown();
    }
    TTextureHandle page_;
};

TEST_F(TextureProxyTest, SizeAndWindowComeFromTheRectangle) {
    struct Case {
        bool rotated;
        uint32_t w, h;
    };
    for (const Case& c : {Case{false, 32, 16}, Case{true, 16, 32}}) {
        SCOPED_TRACE(c.rotated);
        auto proxy = TProxyTexture::Create("frame.png", TRect(64, 0, 96, 16), page_, c.rotated);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->GetLoadState(), VR50::TAsset::kLoaded);
        EXPECT_EQ(proxy->GetWidth(), c.w);
        EXPECT_EQ(proxy->GetHeight(), c.h);
        float window[4];
        bool rotated = !c.rotated;
        ASSERT_TRUE(proxy->GetUVRect(window, &rotated));
        EXPECT_FLOAT_EQ(window[0], 0.25f);
        EXPECT_FLOAT_EQ(window[1], 0.0f);
        EXPECT_FLOAT_EQ(window[2], 0.125f);
        EXPECT_FLOAT_EQ(window[3], 0.0625f);
        EXPECT_EQ(rotated, c.rotated);
        EXPECT_EQ(proxy->IsRotated(), c.rotated);
        EXPECT_EQ(proxy->GetTexture(), page_);
        EXPECT_EQ(VR50::ResolveSurfaceTexture(proxy), VR50::CastToSurfaceTexture(page_.get()));
        EXPECT_FALSE(VR50::CastToSurfaceTexture(proxy.get()));
    }
}

TEST_F(TextureProxyTest, RegisteredUnderItsNameAndShortNames) {
    auto proxy = TProxyTexture::Create("atlas/frame.png?norotate", TRect(0, 0, 8, 8), page_, false);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->IsNoRotate());
    EXPECT_EQ(std::string(proxy->GetName().c_str()), "atlas/frame.png?norotate");
    for (const char* name : {"atlas/frame.png?norotate", "atlas/frame.png", "atlas/frame"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TProxyTexture::Find(name), proxy);
        EXPECT_EQ(TTexture::Find(name), proxy);
        // TTexture::Get answers any registered kind unchanged.
        EXPECT_EQ(TTexture::Get(name), proxy);
    }
    auto plain = TProxyTexture::Create("other.png", TRect(0, 0, 8, 8), page_, false);
    EXPECT_FALSE(plain->IsNoRotate());
    // A later proxy of the same name takes the entry over.
    auto again = TProxyTexture::Create("other.png", TRect(8, 0, 16, 8), page_, false);
    EXPECT_EQ(TProxyTexture::Find("other.png"), again);
    EXPECT_FALSE(TProxyTexture::Create("none.png", TRect(0, 0, 1, 1), TTextureHandle(), false));
    // A proxy has no device texture to measure a window against: no proxy is made over one.
    EXPECT_FALSE(TProxyTexture::Create("nested.png", TRect(0, 0, 4, 4), plain, false));
    EXPECT_EQ(TProxyTexture::Find("nested.png"), nullptr);
}

TEST_F(TextureProxyTest, PixelOperationsDoNothing) {
    ASSERT_TRUE(FillTexture(page_, Pattern));
    auto proxy = TProxyTexture::Create("p.png", TRect(0, 0, 8, 8), page_, false);
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    EXPECT_FALSE(proxy->Lock(&pixels, &row, VR50::kLockReadOnly));
    EXPECT_FALSE(proxy->IsLocked());
    EXPECT_FALSE(proxy->Save(Scratch("p.png").c_str(), 1.0f));
    proxy->Clear();
    TTextureHandle dest = TTexture::Create(8, 8, true, VR50::kTextureManaged);
    proxy->CopyTo(0, 0, nullptr, dest);
    for (uint32_t p : ReadTexture(dest).pixels) EXPECT_EQ(p, 0u);
    // The page is untouched by the proxy's Clear.
    EXPECT_EQ(ReadTexture(page_).At(3, 3), Pattern(3, 3));
    // Kind questions go to the source.
    EXPECT_TRUE(proxy->HasAlpha());
    EXPECT_FALSE(proxy->IsSlow());
    EXPECT_FALSE(proxy->IsRenderTarget());
}

TEST_F(TextureProxyTest, TheWindowOfThePageHoldsTheLooseImagesPixels) {
    // An image placed into a page, as an atlas does, and a proxy over its place: the texels the
    // proxy's window selects are the loose image's pixels.
    const Image loose = MakeImage(32, 16, Pattern);
    WritePng("loose.png", loose);
    TTextureHandle image = VR50::TSurfaceTexture::Get(Scratch("loose.png").c_str(), true);
    ASSERT_TRUE(image);
    image->CopyTo(64, 0, nullptr, page_);
    auto proxy = TProxyTexture::Create("loose-in-page.png", TRect(64, 0, 96, 16), page_, false);
    float window[4];
    bool rotated = false;
    ASSERT_TRUE(proxy->GetUVRect(window, &rotated));
    uint32_t tw = 0;
    uint32_t th = 0;
    page_->GetTextureSize(&tw, &th);
    const uint32_t left = uint32_t(window[0] * float(tw));
    const uint32_t top = uint32_t(window[1] * float(th));
    const uint32_t width = uint32_t(window[2] * float(tw));
    const uint32_t height = uint32_t(window[3] * float(th));
    ASSERT_EQ(width, proxy->GetWidth());
    ASSERT_EQ(height, proxy->GetHeight());
    const Image pagePixels = ReadTexture(page_);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            ASSERT_EQ(pagePixels.At(left + x, top + y), loose.At(x, y)) << x << "," << y;
        }
    }
}

TEST_F(TextureProxyTest, DrawingCornersOfATurnedProxyComeOutUpright) {
    // Stored turned: a 16 x 32 image in a 32 x 16 region. Its corners are those of a 16 x 32
    // image, with the region's corners assigned so that the region's top edge is its right edge.
    auto proxy = TProxyTexture::Create("turned.png", TRect(64, 0, 96, 16), page_, true);
    VR50::TDrawSpec spec;
    spec.flags = VR50::kDrawSourceRect;
    spec.sourceRect = TRect(64, 0, 96, 16);
    VR50::TVec2 corners[4];
    VR50::TVec2 uv[2];
    proxy->GetDrawCorners(spec, corners, uv);
    EXPECT_FLOAT_EQ(corners[0].x, 8.0f);
    EXPECT_FLOAT_EQ(corners[0].y, -16.0f);
    EXPECT_FLOAT_EQ(corners[2].x, -8.0f);
    EXPECT_FLOAT_EQ(corners[2].y, 16.0f);
}

}  // namespace
}  // namespace texture_test
