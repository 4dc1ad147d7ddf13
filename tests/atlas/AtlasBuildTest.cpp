// Atlas builds on the recording device: every image's pixels land on a page where its proxy
// says, turned images included; images that can never be placed end the build instead of
// looping; pages come back from their pixel copies after a device reset.
#include <map>

#include "core/anim/AnimFileWriter.h"
#include "core/assets/AssetLoader.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/TextureAtlas.h"
#include "platform/texture/TextureProxy.h"
#include "support/Waiting.h"
#include "texture/TextureTestSupport.h"

namespace texture_test {
namespace {

using namespace VR50;

// The top byte is 0xFF for every pixel, so no expected pixel equals an untouched page pixel of 0.
// The seed enters all three lower bytes, which tells images apart, and x and y enter with
// different factors, so a shifted or turned copy shows. Tinted(1, 0, 0) is 0xFF470105: 71, 1 and 5
// below the top byte.
uint32_t Tinted(uint32_t seed, uint32_t x, uint32_t y) {
    return 0xFF000000u | ((seed * 71u + x * 13u) & 0xFFu) << 16 | ((y * 29u + seed) & 0xFFu) << 8 |
           ((x * 7u + y * 3u + seed * 5u) & 0xFFu);
}

Image MakeTinted(uint32_t seed, uint32_t w, uint32_t h) {
    Image image;
    image.width = w;
    image.height = h;
    // Pixels are stored row by row. The cast comes before the multiplication so that the product
    // is formed in size_t.
    image.pixels.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) image.pixels[size_t(y) * w + x] = Tinted(seed, x, y);
    return image;
}

// The image a proxy shows, read from its page (turned back when stored turned).
Image ReadThroughProxy(const TProxyTextureHandle& proxy) {
    Image out;
    const Image page = ReadTexture(proxy->GetTexture());
    const TRect& r = proxy->GetRect();
    // Width and height are those of the upright image. For a turned image the page rectangle has
    // them swapped, so its sides cannot be used here.
    out.width = proxy->GetWidth();
    out.height = proxy->GetHeight();
    out.pixels.resize(size_t(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // Stored turned counter-clockwise: image (x, y) sits at page (left + y, top + w-1-x).
            const uint32_t px = proxy->IsRotated() ? uint32_t(r.left) + y : uint32_t(r.left) + x;
            // For a turned image 40 wide and 8 high, pixel (0, 0) is read at (left, top + 39) and
            // pixel (39, 7) at (left + 7, top). x stays below the width, so the unsigned
            // subtraction cannot wrap.
            const uint32_t py =
                proxy->IsRotated() ? uint32_t(r.top) + out.width - 1 - x : uint32_t(r.top) + y;
            out.pixels[size_t(y) * out.width + x] = page.At(px, py);
        }
    }
    return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AtlasBuildTest : public TextureTest {};

TEST_F(AtlasBuildTest, EveryImageShowsItsOwnPixelsThroughItsProxy) {
    // Mixed shapes so that the packer turns some of them and needs more than one growth step.
    const struct {
        // Several shapes come in pairs with their sides swapped, such as 40 x 8 and 8 x 40, next
        // to extremes like 1 x 1 and 5 x 60.
        uint32_t w, h;
    } kSizes[] = {{16, 16}, {40, 8},  {8, 40},  {33, 17}, {5, 60}, {64, 3},
                  {1, 1},   {31, 31}, {12, 70}, {70, 12}, {24, 9}, {9, 24}};
    std::map<std::string, Image> images;
    TTextureAtlasHandle atlas = TTextureAtlas::Create("");
    uint32_t seed = 1;
    for (const auto& size : kSizes) {
        const std::string name = "img" + std::to_string(seed) + ".png";
        // The full scratch path is the map key because the atlas registers the proxy under the
        // name given to AddImage, and the loop below looks it up by that key.
        images[Scratch(name)] = MakeTinted(seed, size.w, size.h);
        WritePng(name, images[Scratch(name)]);
        atlas->AddImage(Scratch(name).c_str());
        ++seed;
    }
    EXPECT_EQ(atlas->GetBuildProgress(), 0.0f);  // not started
    // With true the build is over when the call returns, so the checks can follow without a wait.
    atlas->Finish(true);
    ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(atlas->GetBuildProgress(), 1.0f);
    ASSERT_FALSE(atlas->GetPages().empty());
    // One proxy per image: none was left out and none was packed twice.
    EXPECT_EQ(atlas->GetProxies().size(), images.size());

    bool anyTurned = false;
    for (const auto& [name, expected] : images) {
        SCOPED_TRACE(name);
        TProxyTextureHandle proxy = CastToAsset<TProxyTexture>(TTexture::Find(name.c_str()));
        ASSERT_TRUE(proxy);
        anyTurned = anyTurned || proxy->IsRotated();
        const Image shown = ReadThroughProxy(proxy);
        // The sizes are checked first, since equal pixel vectors alone would not tell a 40 x 8
        // image from an 8 x 40 one.
        ASSERT_EQ(shown.width, expected.width);
        ASSERT_EQ(shown.height, expected.height);
        EXPECT_EQ(shown.pixels, expected.pixels);
    }
    // Guards the test itself: if a change to the packer stopped it from turning images, the turned
    // branch of ReadThroughProxy would go untested without notice.
    EXPECT_TRUE(anyTurned) << "the shape mix is meant to exercise turned copies";

    // Finish runs once.
    atlas->Finish(true);
    EXPECT_EQ(atlas->GetProxies().size(), images.size());
}

TEST_F(AtlasBuildTest, AnimationFramesArePackedOnceEachAndAdoptedByTheAnimation) {
    ::mkdir((root_ + "/anims").c_str(), 0755);
    WritePng("anims/walk.png", MakeImage(64, 32, Pattern));
    TAnimFileData file;
    file.nameAttribute = "walk";
    // The image name has no folder, as walk.png lies beside the xml file in anims.
    file.image = "walk.png";
    // The third frame repeats the first one's rectangle to exercise sharing. The second is 24 x
    // 20, so widest ends at 24 and tallest at 20.
    const TRect kFrames[] = {TRect(0, 0, 16, 16), TRect(16, 0, 40, 20), TRect(0, 0, 16, 16)};
    for (const TRect& r : kFrames) {
        TAnimatedTextureFrame frame;
        frame.x = r.left;
        frame.y = r.top;
        frame.width = r.Width();
        frame.height = r.Height();
        file.frames.push_back(frame);
        file.widest = std::max(file.widest, frame.width);
        file.tallest = std::max(file.tallest, frame.height);
    }
    ASSERT_TRUE(TAnimFileWriter::WriteXml("user:anims/walk.xml", file));

    TTextureAtlasHandle atlas = TTextureAtlas::Create("");
    atlas->AddImage("user:anims/walk.xml");
    // An animation is queued as such, never as a plain image of the same name.
    EXPECT_TRUE(atlas->GetData().textures.empty());
    ASSERT_EQ(atlas->GetData().animations.size(), 1u);
    // The handle is copied now because Finish empties this list, and the animation is needed again
    // at the end.
    const TAnimatedTextureHandle animation = atlas->GetData().animations.front();
    atlas->Finish(true);
    ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(atlas->GetBuildProgress(), 1.0f);
    EXPECT_TRUE(atlas->GetData().animations.empty());
    // The animation moves from the waiting list to the held one instead of being dropped.
    EXPECT_EQ(atlas->GetData().heldAnimations.size(), 1u);
    ASSERT_EQ(atlas->GetProxies().size(), 3u);  // two packed, one duplicate

    TProxyTextureHandle frames[3];
    for (int i = 0; i < 3; ++i) {
        // Frame proxies are registered under the animation's name with the frame index in
        // brackets, from 0.
        frames[i] =
            CastToAsset<TProxyTexture>(TTexture::Find(str::Format("user:anims/walk.xml[%d]", i)));
        ASSERT_TRUE(frames[i]) << i;
    }
    // The duplicate has a proxy of its own but shows the same place on the page, so its pixels are
    // stored once.
    EXPECT_EQ(frames[2]->GetRect(), frames[0]->GetRect());
    EXPECT_NE(frames[1]->GetRect(), frames[0]->GetRect());
    // Frame 2 shares the rectangle of frame 0, so reading these two covers all pixels. A frame's
    // pixels are compared at its offset in the sheet: pixel (0, 0) of frame 1 must be Pattern(16,
    // 0).
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const Image shown = ReadThroughProxy(frames[i]);
        ASSERT_EQ(shown.width, uint32_t(kFrames[i].Width()));
        ASSERT_EQ(shown.height, uint32_t(kFrames[i].Height()));
        for (uint32_t y = 0; y < shown.height; ++y)
            for (uint32_t x = 0; x < shown.width; ++x)
                ASSERT_EQ(shown.At(x, y), Pattern(kFrames[i].left + x, kFrames[i].top + y));
    }
    // The animation now shows its frames through the atlas's proxies.
    animation->SetCurrentFrame(1);
    // Compares handles, not pixels: the animation must use the very proxy the atlas made.
    EXPECT_EQ(animation->GetFrameTexture(), frames[1]);
}

TEST_F(AtlasBuildTest, DefaultNameIsRegisteredAndRemovedWithTheAtlas) {
    TTextureAtlasHandle atlas = TTextureAtlas::Create("");
    const str name = atlas->GetName();
    // rfind with position 0 can match at the start only, so this checks the prefix.
    EXPECT_EQ(std::string(name.c_str()).rfind("atlas:", 0), 0u);
    EXPECT_EQ(name, atlas->GetDefaultName());
    EXPECT_EQ(manager_->FindAsset(name), atlas);

    TTextureAtlasHandle named = TTextureAtlas::Create("menu");
    EXPECT_EQ(manager_->FindAsset("menu"), named);
    // Whatever name it was made with, destruction removes the default name only.
    manager_->AddAsset(named->GetDefaultName(), named, false);
    // The name is copied first, as the atlas cannot be asked for it after the reset.
    const str defaultName = named->GetDefaultName();
    named.reset();
    atlas.reset();
    EXPECT_FALSE(manager_->FindAsset(name));
    EXPECT_FALSE(manager_->FindAsset(defaultName));
}

TEST_F(AtlasBuildTest, ImagesThatNeverFitOrHaveNoPixelsEndTheBuild) {
    const Image small = MakeTinted(3, 10, 10);
    WritePng("small.png", small);
    // Turning does not help here: 10 x 3000 has the same long side.
    WritePng("wide.png", MakeTinted(4, 3000, 10));
    {
        // The block closes the stream, so the bytes are on disk before an atlas tries to read the
        // file.
        std::ofstream bad(root_ + "/broken.png", std::ios::binary);
        bad << "not an image";
    }
    // The last member is the number of images that still get a proxy. An image that cannot be
    // placed must not keep its neighbours out, so wide.png beside small.png gives 1.
    const struct {
        const char* label;
        std::vector<std::string> files;
        size_t proxies;
    } kCases[] = {
        {"too wide for any page", {"wide.png"}, 0},
        {"too wide beside a small one", {"wide.png", "small.png"}, 1},
        {"only an image without pixels", {"broken.png"}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TTextureAtlasHandle atlas = TTextureAtlas::Create("");
        for (const std::string& file : c.files) atlas->AddImage(Scratch(file).c_str());
        atlas->Finish(true);  // must return
        // Leaving images out is not a failed build, even when no image remains. Compare the
        // refused page further down, which ends in kLoadFailed.
        EXPECT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
        EXPECT_EQ(atlas->GetProxies().size(), c.proxies);
        // Images left out must count as handled, or progress would stop short of 1.
        EXPECT_EQ(atlas->GetBuildProgress(), 1.0f);
    }
    EXPECT_TRUE(LogHas("leaving out"));
}

// Takes the device's texture formats away: every texture made from now on fails.
void RefuseNewTextures() {
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    struct TNoFormats : public d3d9::IDirect3D9 {
        explicit TNoFormats(d3d9::IDirect3D9* real) : real_(real) {}
        d3d9::ULONG AddRef() override { return 1; }
        d3d9::ULONG Release() override { return 1; }
        d3d9::UINT GetAdapterCount() override { return 1; }
        // Adapter questions go to the real object, so the choice of formats sees the usual adapter
        // and display mode.
        d3d9::HRESULT GetAdapterIdentifier(d3d9::UINT a, d3d9::DWORD f,
                                           d3d9::D3DADAPTER_IDENTIFIER9* id) override {
            return real_->GetAdapterIdentifier(a, f, id);
        }
        d3d9::HRESULT GetAdapterDisplayMode(d3d9::UINT a, d3d9::D3DDISPLAYMODE* m) override {
            return real_->GetAdapterDisplayMode(a, m);
        }
        d3d9::HRESULT CheckDeviceType(d3d9::UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT,
                                      d3d9::D3DFORMAT, d3d9::BOOL) override {
            return d3d9::D3D_OK;
        }
        // Claims a format the recording device cannot make.
        d3d9::HRESULT CheckDeviceFormat(d3d9::UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT, d3d9::DWORD,
                                        d3d9::D3DRESOURCETYPE, d3d9::D3DFORMAT format) override {
            // With two formats offered and all others refused, ChooseFormats still succeeds, and
            // the failure comes later, when a texture is created.
            return format == d3d9::D3DFMT_A8B8G8R8 || format == d3d9::D3DFMT_X8B8G8R8
                       ? d3d9::D3D_OK
                       : d3d9::D3DERR_NOTAVAILABLE;
        }
        d3d9::HRESULT CheckDeviceMultiSampleType(d3d9::UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT,
                                                 d3d9::BOOL, d3d9::D3DMULTISAMPLE_TYPE,
                                                 d3d9::DWORD*) override {
            return d3d9::D3DERR_NOTAVAILABLE;
        }
        d3d9::HRESULT CheckDepthStencilMatch(d3d9::UINT, d3d9::D3DDEVTYPE, d3d9::D3DFORMAT,
                                             d3d9::D3DFORMAT, d3d9::D3DFORMAT) override {
            return d3d9::D3DERR_NOTAVAILABLE;
        }
        d3d9::HRESULT GetDeviceCaps(d3d9::UINT, d3d9::D3DDEVTYPE, d3d9::D3DCAPS9*) override {
            return d3d9::D3DERR_INVALIDCALL;
        }
        d3d9::HRESULT CreateDevice(d3d9::UINT, d3d9::D3DDEVTYPE, d3d9::HWND, d3d9::DWORD,
                                   d3d9::D3DPRESENT_PARAMETERS*,
                                   d3d9::IDirect3DDevice9**) override {
            return d3d9::D3DERR_NOTAVAILABLE;
        }
        d3d9::IDirect3D9* real_;
    } refusing(d3d);
    // The choice is made through a static call and outlasts this function, so it holds until
    // AcceptNewTexturesAgain chooses anew. ASSERT_TRUE needs a function that returns void, as this
    // one does.
    ASSERT_TRUE(
        TDxTextureData::ChooseFormats(&refusing, 0, d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
}

void AcceptNewTexturesAgain() {
    // The same call with the real Direct3D object replaces the refused formats with ones the
    // device can make.
    ASSERT_TRUE(TDxTextureData::ChooseFormats(d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION), 0,
                                              d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
}

TEST_F(AtlasBuildTest, APageTheDeviceRefusesEndsTheBuildAfterBoundedRetries) {
    WritePng("small.png", MakeTinted(5, 10, 10));
    // The image itself loads while the device still makes textures.
    const str name = str(Scratch("small.png").c_str());
    // The image is requested ahead, with options on its name, and kept in source. Once textures
    // are refused it could no longer be loaded, and the test would fail on the image instead of
    // the page.
    TTextureHandle source = TTexture::Get(AddAssetOptions(name, "slow,proxyload"));
    ASSERT_TRUE(source);
    // The loader thread may already have taken the request; loading is forced only while the image
    // is still unhandled.
    if (source->GetLoadState() == TAsset::kNotLoaded) source->EnsureLoaded();
    ASSERT_EQ(source->GetLoadState(), TAsset::kLoaded);

    RefuseNewTextures();
    TTextureAtlasHandle atlas = TTextureAtlas::Create("");
    atlas->AddImage(name);
    atlas->Finish(true);  // must return
    // Comes straight after the build, before any check, so that the refused formats do not leak
    // into later tests.
    AcceptNewTexturesAgain();
    // Unlike an image that does not fit, a page that cannot be made fails the whole atlas.
    EXPECT_EQ(atlas->GetLoadState(), TAsset::kLoadFailed);
    EXPECT_TRUE(atlas->GetProxies().empty());
    // The 10 x 10 image asks for a 32 x 32 page, and the message names that size.
    EXPECT_TRUE(LogHas("TTextureAtlasData::Build: cannot make a 32 x 32 page"));
}

TEST_F(AtlasBuildTest, AQueuedBuildFinishesOnTheLoaderThread) {
    TTextureAtlasHandle atlas = TTextureAtlas::Create("queued");
    for (uint32_t i = 0; i < 6; ++i) {
        const std::string name = "q" + std::to_string(i) + ".png";
        // The sizes run from 8 x 20 for the first image to 23 x 15 for the last, with seeds 20 to
        // 25.
        WritePng(name, MakeTinted(i + 20, 8 + i * 3, 20 - i));
        atlas->AddImage(Scratch(name).c_str());
    }
    // With false the build is queued and the call may return before it is done, so all images are
    // added first and the state is polled afterwards.
    atlas->Finish(false);
    (void)test_support::WaitUntil([&] { return atlas->GetLoadState() != TAsset::kNotLoaded; });
    // Also catches a timeout, whose result the wait above throws away: the state would still be
    // kNotLoaded.
    ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(atlas->GetBuildProgress(), 1.0f);
    EXPECT_EQ(atlas->GetProxies().size(), 6u);
}

TEST_F(AtlasBuildTest, TurnedCopyPutsTheFirstRowDownTheLeftColumn) {
    // A 20 x 50 image stored turned at page rectangle (0, 0, 50, 20).
    TTextureHandle source = TTexture::Create(20, 50, true, kTextureManaged);
    TTextureHandle page = TTexture::Create(64, 64, true, kTextureManaged);
    ASSERT_TRUE(source && page);
    ASSERT_TRUE(FillTexture(source, Pattern));
    // The destination comes first, then the source. The two rectangles have swapped sides: 50 x 20
    // on the page for 20 x 50 in the image.
    TTextureAtlasData::CopyPixelsRotated(TRect(0, 0, 50, 20), page, TRect(0, 0, 20, 50), source);
    const Image out = ReadTexture(page);
    // Image pixel (x, y) lands at (y, 19 - x). So (0, 0) goes to the bottom of the left column,
    // (19, 0) to the top left corner and (19, 49) to the top right one at (49, 0).
    EXPECT_EQ(out.At(0, 19), Pattern(0, 0));
    EXPECT_EQ(out.At(0, 0), Pattern(19, 0));
    EXPECT_EQ(out.At(49, 0), Pattern(19, 49));
    EXPECT_EQ(out.At(50, 0), 0u);  // nothing beyond the rectangle

    // A source rectangle reaching past the image is logged and shortened, not read past.
    TTextureAtlasData::CopyPixelsRotated(TRect(0, 30, 50, 50), page, TRect(10, 0, 30, 50), source);
    // The rectangle asks for columns 10 to 29 of an image that has columns 0 to 19, so its right
    // half does not exist.
    EXPECT_TRUE(LogHas("CopyPixelsRotated given bad source rect."));
}

TEST_F(AtlasBuildTest, BadSourceRectanglesAreClamped) {
    TTextureImageInfo info;
    info.texture = TTexture::Create(16, 8, true, kTextureManaged);
    info.name = "clamp.png";
    // Three sides lie outside the 16 x 8 texture: left -2 becomes 0, right 20 becomes 16 and
    // bottom 9 becomes 8. The top at 1 is valid and stays.
    info.sourceRect = TRect(-2, 1, 20, 9);
    // The rectangle is corrected in place, in the info passed in.
    TTextureAtlasData::ValidateImage(info);
    EXPECT_EQ(info.sourceRect, TRect(0, 1, 16, 8));
    // The message shows the rectangle as it was given, not the clamped one, so the faulty caller's
    // values can be read from the log.
    EXPECT_TRUE(LogHas("Bad TTextureInfo [clamp.png] sourceRect[-2,1][20,9] sourceTexture 16,8"));
}

TEST_F(AtlasBuildTest, PagesComeBackFromTheirPixelCopiesAfterADeviceReset) {
    TTextureAtlasHandle atlas = TTextureAtlas::Create("");
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string name = "r" + std::to_string(i) + ".png";
        WritePng(name, MakeTinted(i + 40, 12, 12));
        atlas->AddImage(Scratch(name).c_str());
    }
    atlas->Finish(true);
    ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
    const TTextureHandle page = atlas->GetPages().front();
    const Image before = ReadTexture(page);
    // Two empty reads would compare equal at the end, so the first one must have returned pixels.
    ASSERT_FALSE(before.pixels.empty());
    // Files gone: the pixels can only come from the copy.
    (void)std::system(("rm -f '" + root_ + "'/r*.png").c_str());
    // The order matters: Clear wipes the page between release and restore, so a restore that did
    // nothing would leave a blank page and fail the comparison.
    atlas->ReleaseResources();
    page->Clear();
    atlas->RestoreResources();
    // The page is read through the handle taken before the reset, so the restore must refill that
    // same texture object.
    EXPECT_EQ(ReadTexture(page).pixels, before.pixels);
}

}  // namespace
}  // namespace texture_test
