// Textures found and loaded by name: image kinds, options, masks, missing and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TextureTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureSurface.h"

namespace texture_test {
namespace {

using VR50::str;
using VR50::TAsset;
using VR50::TSurfaceTexture;
using VR50::TTexture;
using VR50::TTextureHandle;

// Decodes an image file directly, without the texture code, to give the tests their expected
// pixels. The extension is looked for anywhere in the path and in lower case only; a path with
// neither .png nor .jpg goes to the JP2 decoder. A failed decode returns an empty Image, which
// shows up in the callers' size checks.
Image Decode(const std::string& path) {
    Image image;
    uint8_t* pixels = nullptr;
    int w = 0;
    int h = 0;
    bool alpha = false;
    bool ok = false;
    if (path.find(".png") != std::string::npos) {
        ok = VR50::LoadPngImage(path.c_str(), pixels, w, h, alpha);
    } else if (path.find(".jpg") != std::string::npos) {
        ok = VR50::LoadJpegImage(path.c_str(), pixels, w, h);
    } else {
        ok = VR50::LoadJp2Image(path.c_str(), pixels, w, h, alpha);
    }
    if (!ok) return image;
    image.width = uint32_t(w);
    image.height = uint32_t(h);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(pixels);
    // The pixels are copied out before the decoder's buffer is released, and size_t keeps the
    // product from being worked out in int.
    image.pixels.assign(words, words + size_t(w) * size_t(h));
    // The buffer has to go to the free function that belongs to its decoder, so the same choice by
    // path is made again.
    if (path.find(".png") != std::string::npos) {
        VR50::FreePngImage(pixels);
    } else if (path.find(".jpg") != std::string::npos) {
        VR50::FreeJpegImage(pixels);
    } else {
        VR50::FreeJp2Image(pixels);
    }
    return image;
}

// Loads through the manager and compares with a separate decode of the same file, so the loader
// may not change a single pixel on the way into the texture.
TEST_F(TextureTest, ImagesOfEachKindLoadByNameThroughTheAssetManager) {
    struct Case {
        const char* file;
        bool alpha;
    };
    const Case cases[] = {
        {"rgb.png", false}, {"rgba.png", true}, {"rgb.jpg", false},
        {"rgb.jp2", false}, {"rgba.jp2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = CodecFixture(c.file);
        VR50::TAssetHandle asset = manager_->LoadAsset(path.c_str(), true, false);
        TTextureHandle texture = VR50::CastToTexture<TTexture>(asset);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetLoadState(), TAsset::kLoaded);
        EXPECT_EQ(texture->HasAlpha(), c.alpha);
        const Image expected = Decode(path);
        const Image actual = ReadTexture(texture);
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        for (size_t i = 0; i < expected.pixels.size(); ++i) {
            ASSERT_EQ(actual.pixels[i], expected.pixels[i]) << "pixel " << i;
        }
        // Also found by its short name (no extension), without looking at any file.
        const std::string bare = path.substr(0, path.rfind('.'));
        // rgb.png, rgb.jpg and rgb.jp2 share one bare name, so in each pass it must answer with
        // the asset loaded last.
        EXPECT_EQ(manager_->FindAsset(bare.c_str()), asset);
        EXPECT_EQ(TTexture::Find(path.c_str()), texture);
    }
}

TEST_F(TextureTest, GetRegistersANewTextureAtOnceAndTheLoaderFillsIt) {
    const str name = CodecFixture("rgba.png").c_str();
    TTextureHandle first = TTexture::Get(name);
    ASSERT_TRUE(first);
    // Registered before it has loaded: a second Get answers the same object.
    EXPECT_EQ(TTexture::Get(name), first);
    // Get may return before loading is done, so the state and the size are read after this wait.
    ASSERT_TRUE(WaitLoaded(first));
    EXPECT_EQ(first->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(first->GetWidth(), 5u);
    EXPECT_EQ(first->GetHeight(), 4u);
}

// The part before the question mark is matched against files on disk, and the options are put back
// behind the result. b exists as both .png and .jpg, which makes the order of the extensions
// visible.
TEST_F(TextureTest, FindImageFileAddsTheFirstExistingExtensionAndKeepsOptions) {
    WritePng("a.png", MakeImage(2, 2, Pattern));
    WritePng("b.png", MakeImage(2, 2, Pattern));
    WriteJpeg("b.jpg", MakeImage(2, 2, Pattern));
    WritePng("c.PNG", MakeImage(2, 2, Pattern));
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {Scratch("a?mipmap"), Scratch("a.png?mipmap")},
        {Scratch("b?mipmap"), Scratch("b.jpg?mipmap")},  // ".jpg" is tried before ".png"
        {Scratch("a.png?alpha"), Scratch("a.png?alpha")},
        {Scratch("c.PNG"), Scratch("c.PNG")},  // extensions compare without case
        {Scratch("missing"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(TSurfaceTexture::FindImageFile(c.name.c_str()).c_str()), c.expected);
    }
    // And the decoder is chosen without case too.
    TTextureHandle upper = TSurfaceTexture::Get(Scratch("c.PNG").c_str(), true);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(upper->GetWidth(), 2u);
}

TEST_F(TextureTest, AlphaOptionsOverrideTheImage) {
    struct Case {
        const char* options;
        bool alpha;
    };
    // When both options are given, noalpha wins over alpha. The slow option leaves the answer to
    // the image, which has an alpha channel here.
    const Case cases[] = {
        {"", true},      {"?noalpha", false},     {"?alpha,noalpha", false},
        {"?slow", true}, {"?alpha,mipmap", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TTextureHandle t =
            TSurfaceTexture::Get((CodecFixture("rgba.png") + c.options).c_str(), true);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->HasAlpha(), c.alpha);
    }
    // rgb.png has no alpha channel of its own, so a true answer has to come from the option.
    TTextureHandle opaque =
        TSurfaceTexture::Get((CodecFixture("rgb.png") + "?alpha").c_str(), true);
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->HasAlpha());
    TTextureHandle slow = TSurfaceTexture::Get((CodecFixture("rgb.png") + "?slow").c_str(), true);
    EXPECT_TRUE(slow->IsSlow());
    TTextureHandle norotate =
        TSurfaceTexture::Get((CodecFixture("rgb.png") + "?norotate").c_str(), true);
    EXPECT_TRUE(norotate->IsNoRotate());
}

// Only red varies; green is 0xFF and blue 0, so a merge that read another channel would give a
// constant alpha. MaskColour(7, 5) has red 280 + 35 = 315, cut to 59.
uint32_t MaskColour(uint32_t x, uint32_t y) {
    return 0xFF000000u | (((x * 40u + y * 7u) & 0xFFu) << 16) | 0x0000FF00u;
}

// The mask reaches the loader by two routes that must give the same pixels: named in the options,
// or passed to GetWithMask as a separate name.
TEST_F(TextureTest, AMaskImageGivesTheAlphaChannel) {
    const Image colour = MakeImage(8, 6, Pattern);
    const Image mask = MakeImage(8, 6, MaskColour);
    WritePng("c.png", colour);
    WritePng("m.png", mask);

    struct Case {
        std::string name;
        bool viaGetWithMask;
    };
    // The option after the mask's path checks that the comma ends the path; the mipmap flag is
    // tested below for this case.
    const Case cases[] = {{Scratch("c.png?mask=") + Scratch("m.png") + ",mipmap", false},
                          {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viaGetWithMask ? "GetWithMask" : c.name);
        TTextureHandle t = c.viaGetWithMask
                               ? TSurfaceTexture::GetWithMask(Scratch("c.png").c_str(),
                                                              Scratch("m.png").c_str(), true)
                               : TSurfaceTexture::Get(c.name.c_str(), true);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->HasAlpha());
        const Image got = ReadTexture(t);
        ASSERT_EQ(got.pixels.size(), colour.pixels.size());
        for (size_t i = 0; i < got.pixels.size(); ++i) {
            // Colour bits come from the image and the top byte from the mask's red; the shift
            // binds tighter than the bar. At (7, 5) the mask's red 59 becomes alpha 0x3B.
            const uint32_t expected =
                (colour.pixels[i] & 0x00FFFFFFu) | ((mask.pixels[i] >> 16) & 0xFFu) << 24;
            ASSERT_EQ(got.pixels[i], expected) << "pixel " << i;
        }
        if (!c.viaGetWithMask) {
            auto surface = VR50::CastToSurfaceTexture(t.get());
            EXPECT_TRUE(surface->GetData()->Has(VR50::TTextureData::kMipmap));
        }
    }
    // GetWithMask registers the combined name.
    EXPECT_TRUE(TTexture::Find((Scratch("c.png") + "?mask=" + Scratch("m.png")).c_str()));
}

TEST_F(TextureTest, AJpegTakesItsAlphaFromAMaskPngBesideIt) {
    const Image mask = MakeImage(16, 16, MaskColour);
    // The mask is found by its name alone: b.jpg without its extension, plus .mask.png. One index
    // reads mask and photo below, so 16 by 16 has to be the size of rgb.jpg too.
    WritePng("b.mask.png", mask);
    const Image colour = Decode(CodecFixture("rgb.jpg"));
    WriteJpeg("b.jpg", colour);
    // JPEG loses detail, so the expected colours come from decoding the written file again, not
    // from the pixels given to WriteJpeg.
    const Image jpeg = Decode(Scratch("b.jpg"));

    TTextureHandle t = TSurfaceTexture::Get(Scratch("b.jpg").c_str(), true);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->HasAlpha());
    Image got = ReadTexture(t);
    ASSERT_EQ(got.pixels.size(), jpeg.pixels.size());
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        ASSERT_EQ(got.pixels[i] >> 24, (mask.pixels[i] >> 16) & 0xFFu) << "pixel " << i;
        ASSERT_EQ(got.pixels[i] & 0xFFFFFFu, jpeg.pixels[i] & 0xFFFFFFu) << "pixel " << i;
    }

    // "noalpha": the mask is still merged, but the texture has no alpha channel.
    TTextureHandle opaque = TSurfaceTexture::Get((Scratch("b.jpg") + "?noalpha").c_str(), true);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->HasAlpha());
}

TEST_F(TextureTest, AMaskOfAnotherSizeIsMergedWhereTheyOverlapAndLogged) {
    const Image colour = MakeImage(8, 6, Pattern);
    // Narrower and taller than the image: the two overlap in 4 by 6 pixels, so one mask tests both
    // missing columns on the right and four surplus rows at the bottom.
    const Image mask = MakeImage(4, 10, MaskColour);
    WritePng("c.png", colour);
    WritePng("small.png", mask);
    const std::string name = Scratch("c.png?mask=") + Scratch("small.png");
    TTextureHandle t = TSurfaceTexture::Get(name.c_str(), true);
    ASSERT_TRUE(t);
    EXPECT_TRUE(
        LogHas("ERROR: Attempting to merge two textures that don't have identical "
               "dimensions! [" +
               name + "]["));
    const Image got = ReadTexture(t);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Inside the overlap alpha is the mask's red, at (3, 5) for example 120 + 35 = 155;
            // from column 4 on it stays 255.
            const uint32_t alpha = x < 4 ? (mask.At(x, y) >> 16) & 0xFFu : 0xFFu;
            ASSERT_EQ(got.At(x, y) >> 24, alpha) << x << "," << y;
        }
    }
}

TEST_F(TextureTest, AMissingFileIsLoggedAndGivesNoTexture) {
    const std::string missing = Scratch("nothing");
    VR50::TAssetHandle asset = manager_->LoadAsset(missing.c_str(), true, false);
    // A name with no file behind it gives no asset at all, unlike a damaged file, which leaves a
    // registered texture in state kLoadFailed.
    EXPECT_FALSE(asset);
    EXPECT_TRUE(LogHas("TAssetManager::LoadAsset: Failed to find assetName " + missing +
                       " with any standard extension"));
    EXPECT_FALSE(TTexture::Get(missing.c_str()));
    // Neither the failed load nor the failed Get may leave an entry behind under this name.
    EXPECT_FALSE(TTexture::Find(missing.c_str()));
    // Where a texture must stand in for the missing one, the shared null texture does, drawing
    // nothing and answering zero sizes.
    TTextureHandle null = VR50::GetNullTexture();
    ASSERT_TRUE(null);
    EXPECT_EQ(null, VR50::GetNullTexture());
    EXPECT_TRUE(null->IsKindOf(TTexture::ClassId()));
    EXPECT_TRUE(null->IsKindOf(TNullTexture::ClassId()));
    EXPECT_FALSE(null->IsKindOf(TSurfaceTexture::ClassId()));
    EXPECT_EQ(null->GetWidth(), 0u);
    EXPECT_EQ(null->GetHeight(), 0u);
    EXPECT_TRUE(null->IsNoRotate());
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    EXPECT_FALSE(null->Lock(&pixels, &row, VR50::kLockReadOnly));
    EXPECT_FALSE(manager_->FindAsset(""));
}

TEST_F(TextureTest, ADamagedFileFailsWithALogLine) {
    const char* const files[] = {"notpng.png", "truncated.png", "corrupt.jpg", "notimage.jp2"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = CodecFixture(file);
        // The test is on the log's growth, not its wording, so one check serves the PNG, JPEG and
        // JP2 decoders.
        const size_t before = LogText().size();
        EXPECT_FALSE(TSurfaceTexture::Get(path.c_str(), true));
        EXPECT_GT(LogText().size(), before);
        // Through the asset manager the failed texture stays registered with state "failed".
        TTextureHandle viaManager =
            VR50::CastToTexture<TTexture>(manager_->LoadAsset(path.c_str(), true, false));
        // The handle is not null although loading failed: code that loads through the manager has
        // to look at GetLoadState as well.
        ASSERT_TRUE(viaManager);
        EXPECT_EQ(viaManager->GetLoadState(), TAsset::kLoadFailed);
    }
}

uint32_t Grey(uint32_t, uint32_t) {
    return 0xFF808080u;
}

TEST_F(TextureTest, ImagesBeyondTheSideLimitFailUnlessAutoslow) {
    // One flat colour will do, as only sizes and flags are looked at.
    WritePng("wide.png", MakeImage(3000, 100, Grey));
    EXPECT_FALSE(TSurfaceTexture::Get(Scratch("wide.png").c_str(), true));
    // The same file loads at its full width once it is marked slow, so the limit does not apply to
    // slow textures.
    TTextureHandle slow = TSurfaceTexture::Get(Scratch("wide.png?slow").c_str(), true);
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->IsSlow());
    EXPECT_EQ(slow->GetWidth(), 3000u);

    VR50::SetSetting("autoslow", "1");
    // The name differs from the two above, so this is a texture of its own. Its options don't say
    // slow; the setting makes it slow instead of letting the load fail.
    TTextureHandle auto_ = TSurfaceTexture::Get(Scratch("wide.png?alpha").c_str(), true);
    ASSERT_TRUE(auto_);
    EXPECT_TRUE(auto_->IsSlow());
    uint32_t tw = 0;
    uint32_t th = 0;
    auto_->GetTextureSize(&tw, &th);
    EXPECT_EQ(tw, 3000u);  // memory only: no rounding for the device
    EXPECT_EQ(th, 100u);
}

TEST_F(TextureTest, NoqueueTexturesAreNotRegisteredAndLoadOnFirstUse) {
    const std::string name = CodecFixture("rgb.png") + "?noqueue";
    TTextureHandle a = TSurfaceTexture::Get(name.c_str(), false);
    ASSERT_TRUE(a);
    // The state has to be checked before GetWidth is called, since the size query sets off the
    // load.
    EXPECT_EQ(a->GetLoadState(), TAsset::kNotLoaded);
    EXPECT_FALSE(TTexture::Find(name.c_str()));
    TTextureHandle b = TSurfaceTexture::Get(name.c_str(), false);
    // With no registry entry to hand back, a second Get of the same name builds another object,
    // where a registered texture would be shared.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetWidth(), 5u);  // the size query loads it here
    EXPECT_EQ(a->GetLoadState(), TAsset::kLoaded);
}

TEST_F(TextureTest, CreatedTexturesLiveUnderGeneratedNamesUntilDestroyed) {
    TTextureHandle a = TTexture::Create(4, 4, true, VR50::kTextureManaged);
    TTextureHandle b = TTexture::Create(800, 512, true, VR50::kTextureManaged);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->GetLoadState(), TAsset::kLoaded);
    // The names are kept in variables of their own because they are looked up again after the
    // textures are gone.
    const str nameA = VR50::CastToSurfaceTexture(a.get())->GetGeneratedName();
    const str nameB = VR50::CastToSurfaceTexture(b.get())->GetGeneratedName();
    EXPECT_NE(nameA, nameB);
    char expected[64];
    // The generated name is the object's address in lower-case hex followed by :tex:r, so an
    // object at 0x7f10 would be 7f10:tex:r. Two live textures can't share an address, but a name
    // may come back once its texture is destroyed.
    std::snprintf(expected, sizeof expected, "%lx:tex:r",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a.get())));
    EXPECT_EQ(std::string(nameA.c_str()), expected);
    EXPECT_EQ(TTexture::Find(nameA), a);
    EXPECT_EQ(TTexture::Find(nameB), b);
    // Cleared on creation.
    const Image pixels = ReadTexture(b);
    for (uint32_t p : pixels.pixels) ASSERT_EQ(p, 0u);
    a.reset();
    // Counted after the first texture has gone, so the difference of one belongs to the second.
    // The registry does not keep created textures alive: dropping the last handle takes the entry
    // out at once.
    const size_t before = manager_->GetRegistrySize();
    b.reset();
    EXPECT_EQ(manager_->GetRegistrySize(), before - 1);
    EXPECT_FALSE(manager_->FindAsset(nameA));
    EXPECT_FALSE(manager_->FindAsset(nameB));
}

TEST_F(TextureTest, CreateFailsWhenTheDeviceRefusesTheTexture) {
    // The count is taken first to show that a refused texture leaves no entry in the registry.
    const size_t before = manager_->GetRegistrySize();
    // This device refuses sides above 4096.
    EXPECT_FALSE(TTexture::Create(5000, 8, true, VR50::kTextureManaged));
    EXPECT_TRUE(LogHas("DX Error: "));
    EXPECT_EQ(manager_->GetRegistrySize(), before);
}

// An asset of another kind registered under a texture-like name.
class TOtherAsset : public TAsset {};

TEST_F(TextureTest, FindAnswersTexturesOnly) {
    auto other = std::make_shared<TOtherAsset>();
    // The name ends like an image file, so Find has to go by the asset's kind and not by its name.
    manager_->AddAsset("sound.png", other, false);
    EXPECT_FALSE(TTexture::Find("sound.png"));
    EXPECT_FALSE(TTexture::Find("never-registered.png"));
}

TEST_F(TextureTest, SaveWritesPngAndJpegOnly) {
    TTextureHandle t = TTexture::Create(6, 5, true, VR50::kTextureManaged);
    ASSERT_TRUE(FillTexture(t, Pattern));
    EXPECT_TRUE(t->Save(Scratch("out.png").c_str(), 1.0f));
    const Image back = Decode(Scratch("out.png"));
    // PNG keeps pixels exactly, so the file can be compared word for word; for the JPEG only
    // success is checked. The count, 6 * 5 = 30, also catches a decode that failed.
    ASSERT_EQ(back.pixels.size(), 30u);
    const Image expected = MakeImage(6, 5, Pattern);
    EXPECT_EQ(back.pixels, expected.pixels);
    EXPECT_TRUE(t->Save(Scratch("out.jpg").c_str(), 0.9f));
    EXPECT_FALSE(t->Save(Scratch("out.bmp").c_str(), 1.0f));
    EXPECT_TRUE(LogHas("TSurfaceTexture::Save only supports .jpg and .png files"));
    // No lock may be left on the texture, neither by the two saves that worked nor by the refused
    // .bmp.
    EXPECT_FALSE(t->IsLocked());
}

TEST_F(TextureTest, CopyToClipsToBothTextures) {
    TTextureHandle source = TTexture::Create(20, 10, true, VR50::kTextureManaged);
    ASSERT_TRUE(FillTexture(source, Pattern));
    // x and y place the copied area's top left corner on the destination. Without a rectangle,
    // destination (dx, dy) takes source (dx - x, dy - y); a rectangle adds its own corner, so (4,
    // 4) in the fourth case takes (10, 2).
    struct Case {
        int x, y;
        VR50::TRect rect;
        bool useRect;
        // Destination pixel (dx, dy) expected to hold source pixel (sx, sy).
        uint32_t dx, dy, sx, sy;
    };
    const Case cases[] = {
        {0, 0, {}, false, 3, 2, 3, 2},
        {-5, 0, {}, false, 0, 0, 5, 0},  // starts 5 pixels further right
        {2, -3, {}, false, 2, 0, 0, 3},
        {4, 4, {10, 2, 14, 6}, true, 4, 4, 10, 2},
        {14, 6, {}, false, 15, 7, 1, 1},  // cut at the destination's edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        // A fresh, cleared destination in each pass keeps the pixels of an earlier copy from
        // satisfying a later case.
        TTextureHandle dest = TTexture::Create(16, 8, true, VR50::kTextureManaged);
        source->CopyTo(c.x, c.y, c.useRect ? &c.rect : nullptr, dest);
        const Image got = ReadTexture(dest);
        EXPECT_EQ(got.At(c.dx, c.dy), Pattern(c.sx, c.sy));
    }
    // A rectangle reaching beyond the source is cut to it.
    TTextureHandle dest = TTexture::Create(16, 8, true, VR50::kTextureManaged);
    // The rectangle is cut, not moved: if its corner at (-4, -4) still counted, destination (15,
    // 7) would take source (11, 3) instead of (15, 7).
    const VR50::TRect beyond(-4, -4, 40, 40);
    source->CopyTo(0, 0, &beyond, dest);
    EXPECT_EQ(ReadTexture(dest).At(15, 7), Pattern(15, 7));
}

TEST_F(TextureTest, LockRules) {
    TTextureHandle t = TTexture::Create(4, 4, true, VR50::kTextureManaged);
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    // Mode 5 is refused, and the refusal must leave the texture free for the lock on the next
    // line.
    EXPECT_FALSE(t->Lock(&pixels, &row, 5));
    ASSERT_TRUE(t->Lock(&pixels, &row, VR50::kLockReadWrite));
    EXPECT_TRUE(t->IsLocked());
    uint32_t* again = nullptr;
    EXPECT_FALSE(t->Lock(&again, &row, VR50::kLockReadOnly));
    // One Unlock is enough, since the refused second lock is not counted.
    t->Unlock();
    EXPECT_FALSE(t->IsLocked());

    TTextureHandle target = TTexture::Create(8, 8, true, VR50::kTextureRenderTarget);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->IsRenderTarget());
    // A render target can be read through a lock but not written. Both writing modes are refused,
    // and that does not block the read-only lock after them.
    EXPECT_FALSE(target->Lock(&pixels, &row, VR50::kLockReadWrite));
    EXPECT_FALSE(target->Lock(&pixels, &row, VR50::kLockWriteOnly));
    ASSERT_TRUE(target->Lock(&pixels, &row, VR50::kLockReadOnly));
    EXPECT_TRUE(target->IsLocked());
    target->Unlock();
}

TEST_F(TextureTest, PvrImagesFailWithTheirLogLine) {
    Image one = MakeImage(2, 2, Pattern);
    // A readable p.png lies beside p.pvr, so falling back to another extension would show up as a
    // loaded texture.
    WritePng("p.png", one);
    // A file named .pvr holding any bytes: this platform never decodes it.
    std::string raw = root_ + "/p.pvr";
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the load.
    std::ofstream(raw) << "PVR!";
    EXPECT_FALSE(TSurfaceTexture::Get(Scratch("p.pvr").c_str(), true));
    EXPECT_TRUE(LogHas("PVR textures can not be loaded on devices other than iPhone. Color = " +
                       Scratch("p.pvr")));
}

}  // namespace
}  // namespace texture_test
