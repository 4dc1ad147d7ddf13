// Drawing on the GL device (SDL's offscreen driver): a screen of many small images drawn from
// their atlas pages matches the same screen drawn from the loose images, pixel for pixel.
// VR50_UPDATE_REFERENCES=1 rewrites the reference image from the loose images' drawing.
#include "core/assets/RendererData.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/TextureAtlas.h"
#include "platform/texture/TextureProxy.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"
#include "texture/TextureTestSupport.h"

namespace texture_test {
namespace {

using namespace VR50;

// Writes small generated PNGs to a temporary folder and draws them twice through the same
// renderer: first as separately loaded textures, then through the proxies that replace them once
// the atlas is finished. Positions are shared between the two passes, so any difference comes from
// the atlas path. The loose frame has to be captured before the atlas is finished, because
// afterwards the same names resolve to proxies.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Red steps with the column, green with the row, and blue alternates like a checkerboard; the seed
// shifts all three so that images differ. Texel(1, 0, 0) gives red 40, green 17 and blue 0xE0, so
// 0xFF2811E0. Sums above 255 wrap: at (11, 11) green is 264 + 17 = 281, stored as 25.
uint32_t Texel(uint32_t seed, uint32_t x, uint32_t y) {
    // Distinct neighbours, so a misplaced or turned texel shows.
    const uint32_t r = (x * 16u + seed * 40u) & 0xFFu;
    const uint32_t g = (y * 24u + seed * 17u) & 0xFFu;
    const uint32_t b = ((x + y + seed) % 2) ? 0xE0u : 0x40u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

class AtlasDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_atlasdraw_XXXXXX";
        // mkdtemp replaces the trailing X characters in place, so the string itself holds the real
        // path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ClearPathTable();
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        OpenLogFile(root_.c_str());
        device_ = test::OpenGlRenderer("atlas draw test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        RegisterTextureAssetFactory();
        manager_ = std::make_unique<TAssetManager>();
    }

    void TearDown() override {
        // Teardown runs against the order of SetUp: the asset manager goes while the renderer
        // still exists.
        manager_.reset();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        SetSpecialFolders(str(""), str(""), str(""));
        // GoogleTest runs TearDown even after a fatal failure in SetUp; if no folder was made,
        // root_ is still empty and this removes nothing.
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    struct Placed {
        TTextureHandle texture;
        float x, y;
    };

    // Returns empty pixels if the frame cannot begin, which the caller catches by checking the
    // size. If only the 2D pass fails, the result is the plain background.
    d3d9test::Pixels DrawFrame(const std::vector<Placed>& items) {
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) return pixels;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        if (renderer_->Begin2d()) {
            for (const Placed& item : items) {
                item.texture->Draw(
                    TDrawSpec(TVec2(item.x, item.y), 1.0f, 1.0f, kDrawExplicitCenter));
            }
            renderer_->End2d();
        }
        // Cached draws must reach the target before it is read back, and the read happens before
        // the frame ends.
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

TEST_F(AtlasDrawTest, AnAtlasDrawsTheSamePixelsAsTheLooseImages) {
    // Shapes that make the packer turn some images; laid out in a grid with gaps.
    const struct {
        uint32_t w, h;
        // Top-left corner on the target; the rectangles neither overlap nor leave the 96 x 64
        // area.
        float x, y;
    } kImages[] = {
        {12, 12, 2, 2},  {20, 6, 18, 2},  {6, 20, 42, 2},   {16, 9, 52, 2},  {5, 14, 72, 2},
        {22, 4, 2, 26},  {9, 9, 28, 26},  {14, 18, 42, 26}, {3, 3, 60, 26},  {18, 11, 66, 26},
        {10, 16, 2, 46}, {24, 7, 16, 46}, {7, 13, 44, 46},  {13, 7, 56, 46}, {4, 17, 74, 44},
    };
    std::vector<Placed> loose;
    std::vector<std::string> names;
    TTextureAtlasHandle atlas = TTextureAtlas::Create("");
    // Numbers both the colour pattern and the file name, so each image is unique.
    uint32_t seed = 1;
    for (const auto& image : kImages) {
        Image pixels;
        pixels.width = image.w;
        pixels.height = image.h;
        for (uint32_t y = 0; y < image.h; ++y)
            for (uint32_t x = 0; x < image.w; ++x) pixels.pixels.push_back(Texel(seed, x, y));
        const std::string name = "user:tile" + std::to_string(seed) + ".png";
        ASSERT_TRUE(SavePngImage(name.c_str(), 1.0f, int(image.w), int(image.h), int(image.w * 4),
                                 pixels.pixels.data()));
        TTextureHandle texture = TSurfaceTexture::Get(name.c_str(), true);
        ASSERT_TRUE(texture);
        loose.push_back({texture, image.x, image.y});
        names.push_back(name);
        atlas->AddImage(name.c_str());
        ++seed;
    }
    const d3d9test::Pixels expected = DrawFrame(loose);
    ASSERT_EQ(expected.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(expected, "atlas_draw", 2, 0);
    // Independent of the reference: the first image's corners landed where they should.
    EXPECT_LE(d3d9test::ColorDistance(expected.At(2, 2), Texel(1, 0, 0)), 2);
    // The image starts at 2 and is 12 wide and high, so its last texel lands at 2 + 12 - 1 = 13.
    EXPECT_LE(d3d9test::ColorDistance(expected.At(13, 13), Texel(1, 11, 11)), 2);
    EXPECT_EQ(expected.At(1, 1), 0xFF202020u);

    atlas->Finish(true);
    ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
    // With a single page, the first page is the one every proxy must point to.
    ASSERT_EQ(atlas->GetPages().size(), 1u);
    // Copies the positions; each texture handle is then swapped for the proxy found under the same
    // name.
    std::vector<Placed> proxies = loose;
    bool anyTurned = false;
    for (size_t i = 0; i < proxies.size(); ++i) {
        TProxyTextureHandle proxy = CastToAsset<TProxyTexture>(TTexture::Find(names[i].c_str()));
        ASSERT_TRUE(proxy) << names[i];
        EXPECT_EQ(proxy->GetTexture(), atlas->GetPages().front());
        anyTurned = anyTurned || proxy->IsRotated();
        proxies[i].texture = proxy;
    }
    // Without a turned image the comparison could pass while never exercising rotated drawing.
    EXPECT_TRUE(anyTurned) << "the shape mix is meant to draw turned images too";
    const d3d9test::Pixels drawn = DrawFrame(proxies);
    // Equal sizes keep the shared index below in range for both frames.
    ASSERT_EQ(drawn.argb.size(), expected.argb.size());
    // Keeps the largest difference over the whole frame, so one check covers all 6144 pixels.
    int worst = 0;
    for (size_t i = 0; i < drawn.argb.size(); ++i) {
        worst = std::max(worst, d3d9test::ColorDistance(drawn.argb[i], expected.argb[i]));
    }
    EXPECT_LE(worst, 2);
    d3d9test::ExpectMatchesReference(drawn, "atlas_draw", 2, 0);
}

}  // namespace
}  // namespace texture_test
