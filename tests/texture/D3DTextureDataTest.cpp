// Direct3D texture storage: device sizes, pixel conversion to and from every device format,
// format choice, locking rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TextureTestSupport.h"
#include "platform/texture/D3DTextureData.h"

namespace texture_test {
namespace {

using namespace d3d9;
using VR50::TDxTextureData;

TEST(D3DTextureSize, RoundsToWhatTheDeviceAccepts) {
    struct Case {
        uint32_t w, h;
        DWORD caps;
        bool slow;
        uint32_t tw, th;
    };
    // Worked rows: with POW2, 100 rises to 128 and 30 to 32; adding SQUAREONLY then gives both
    // sides the larger value, 128. A side that is already a power of two stays, as the 2 in 3x2
    // does, but 1 becomes 2, so 2 is the smallest side under POW2. The last row sets slow, which
    // makes both caps irrelevant: 3000x100 comes back unchanged.
    const Case cases[] = {
        {100, 30, 0, false, 100, 30},
        {100, 30, D3DPTEXTURECAPS_POW2, false, 128, 32},
        {100, 30, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, false, 128, 128},
        {1, 1, D3DPTEXTURECAPS_POW2, false, 2, 2},
        {3, 2, D3DPTEXTURECAPS_POW2, false, 4, 2},
        {64, 16, D3DPTEXTURECAPS_SQUAREONLY, false, 64, 64},
        {3000, 100, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, true, 3000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " caps " << c.caps);
        uint32_t tw = 0;
        uint32_t th = 0;
        TDxTextureData::ComputeTextureSize(c.w, c.h, c.caps, c.slow, &tw, &th);
        EXPECT_EQ(tw, c.tw);
        EXPECT_EQ(th, c.th);
    }
}

// A locked surface in plain memory.
struct Surface {
    D3DSURFACE_DESC desc;
    std::vector<uint8_t> bytes;
    D3DLOCKED_RECT locked;
    Surface(D3DFORMAT format, UINT w, UINT h, int bytesPerPixel) {
        desc.Format = format;
        desc.Width = w;
        desc.Height = h;
        locked.Pitch = int(w) * bytesPerPixel + 4;  // a padded pitch, as devices have
        // The 0xCD filler marks bytes that no conversion has touched; four of them read back as
        // the pixel 0xCDCDCDCD that later tests look for.
        bytes.assign(size_t(locked.Pitch) * h, 0xCD);
        // pBits points into the vector's own storage, so bytes must not be resized or reassigned
        // once the surface is built.
        locked.pBits = bytes.data();
    }
};

TEST(D3DTextureConversion, EveryFormatRoundTripsItsBits) {
    struct Case {
        D3DFORMAT format;
        int bytes;
        bool hasAlpha;
        uint32_t keep;  // bits of each 8-bit channel kept: a mask on the byte
        // The same kind of mask for alpha. It is 0 for formats without alpha, because extracting
        // them with the alpha argument true yields alpha 0.
        uint32_t alphaKeep;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, true, 0xFF, 0xFF},    {D3DFMT_X8R8G8B8, 4, false, 0xFF, 0},
        {D3DFMT_A8B8G8R8, 4, true, 0xFF, 0xFF},    {D3DFMT_X8B8G8R8, 4, false, 0xFF, 0},
        {D3DFMT_R8G8B8, 3, false, 0xFF, 0},        {D3DFMT_A2B10G10R10, 4, true, 0xFF, 0xC0},
        {D3DFMT_A2R10G10B10, 4, true, 0xFF, 0xC0}, {D3DFMT_R5G6B5, 2, false, 0xF8, 0},
        {D3DFMT_X1R5G5B5, 2, false, 0xF8, 0},      {D3DFMT_A1R5G5B5, 2, true, 0xF8, 0x80},
        {D3DFMT_A4R4G4B4, 2, true, 0xF0, 0xF0},    {D3DFMT_X4R4G4B4, 2, false, 0xF0, 0},
    };
    // The values mix full, empty and uneven channels, so swapped channels or lost low bits show
    // up. Alpha 0x80 and 0x7F lie on either side of the single alpha bit of A1R5G5B5: the first
    // survives as 0x80, the second becomes 0.
    const uint32_t source[4] = {0x80FF4010u, 0x00123456u, 0xFFFFFFFFu, 0x7F0080C3u};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Surface s(c.format, 2, 2, c.bytes);
        // The image fills the surface exactly, so neither edge repetition nor clipping plays a
        // part here.
        ASSERT_TRUE(VR50::CopyPixelsToSurface(s.locked, s.desc, 2, 2, true, source));
        uint32_t back[4] = {};
        ASSERT_TRUE(VR50::ExtractSurface(s.locked, c.format, 2, 2, true, back));
        for (int i = 0; i < 4; ++i) {
            const uint32_t p = source[i];
            // 6-bit green of R5G6B5 keeps one bit more.
            const uint32_t greenKeep = c.format == D3DFMT_R5G6B5 ? 0xFC : c.keep;
            // Narrow formats drop the low bits and extraction leaves them zero instead of scaling
            // back to 0xFF. In R5G6B5, 0xFFFFFFFF returns as 0x00F8FCF8 and 0x80FF4010 as
            // 0x00F84010; in A4R4G4B4, 0x7F0080C3 returns as 0x700080C0.
            const uint32_t expected = (((p >> 24) & c.alphaKeep) << 24) |
                                      (((p >> 16) & c.keep) << 16) | (((p >> 8) & greenKeep) << 8) |
                                      (p & c.keep);
            EXPECT_EQ(back[i], expected) << "pixel " << i;
        }
        // Converting without alpha sets the whole alpha mask; extracting a format that has
        // no alpha answers opaque pixels.
        ASSERT_TRUE(VR50::CopyPixelsToSurface(s.locked, s.desc, 2, 2, false, source));
        // The alpha argument now follows the format, unlike the first extraction, which passed
        // true for each of them.
        ASSERT_TRUE(VR50::ExtractSurface(s.locked, c.format, 2, 2, c.hasAlpha, back));
        for (int i = 0; i < 4; ++i) {
            const uint32_t alpha = back[i] >> 24;
            // A fully set alpha field reads back as its mask: 0xC0 for two bits, 0x80 for one,
            // 0xF0 for four. The source alpha, such as 0x00 in the second pixel, must leave no
            // trace.
            EXPECT_EQ(alpha, c.hasAlpha ? c.alphaKeep : 0xFFu) << "pixel " << i;
        }
    }
}

TEST(D3DTextureConversion, AnImageSmallerThanItsTextureRepeatsItsLastColumnAndRow) {
    // These are the sizes a 100x30 image gets on a power-of-two device, which leaves 28 spare
    // columns and 2 spare rows.
    Surface s(D3DFMT_A8R8G8B8, 128, 32, 4);
    std::vector<uint32_t> image(100 * 30);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 100; ++x) image[y * 100 + x] = Pattern(x, y);
    ASSERT_TRUE(VR50::CopyPixelsToSurface(s.locked, s.desc, 100, 30, true, image.data()));
    // Rows are stepped by Pitch in bytes, here 128 * 4 + 4 = 516, and not by width. Indexing the
    // buffer as a plain pixel array would drift by one pixel per row.
    auto at = [&](uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, s.bytes.data() + size_t(y) * s.locked.Pitch + x * 4, 4);
        return v;
    };
    for (uint32_t y = 0; y < 30; ++y) {
        EXPECT_EQ(at(100, y), Pattern(99, y)) << y;
        EXPECT_EQ(at(101, y), 0xCDCDCDCDu) << y;  // only one column is repeated
    }
    // Row 30 is the first one below the image and must equal row 29, the last image row.
    for (uint32_t x = 0; x < 100; ++x) EXPECT_EQ(at(x, 30), Pattern(x, 29)) << x;
    EXPECT_EQ(at(100, 30), 0xCDCDCDCDu);  // the repeated row has no extra pixel
    // Row 31 stays untouched, so just one row is repeated however many are spare.
    EXPECT_EQ(at(0, 31), 0xCDCDCDCDu);
}

// An image that claims more than its surface holds is written only inside the surface: the row
// padding and the memory below the last row stay as they were.
TEST(D3DTextureConversion, AnImageLargerThanItsSurfaceStaysInsideIt) {
    // The buffer really has six rows of 20 bytes, so a write past the third row lands in memory
    // the test can inspect instead of outside the vector.
    Surface s(D3DFMT_A8R8G8B8, 4, 6, 4);
    s.desc.Height = 3;  // the rows below belong to something else
    std::vector<uint32_t> image(5 * 5);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 5; ++x) image[y * 5 + x] = Pattern(x, y);
    // An oversized image is clipped and still counts as success; the caller gets no sign that
    // pixels were dropped.
    ASSERT_TRUE(VR50::CopyPixelsToSurface(s.locked, s.desc, 5, 5, true, image.data()));
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {  // x 4 is the row's padding
            uint32_t v;
            std::memcpy(&v, s.bytes.data() + size_t(y) * s.locked.Pitch + x * 4, 4);
            // Column 4 must keep its filler although the image has a pixel for it, and so must
            // rows 3 to 5. This also rules out a repeated edge column or row when there is no room
            // for one.
            const bool inside = x < 4 && y < 3;
            EXPECT_EQ(v, inside ? Pattern(x, y) : 0xCDCDCDCDu) << x << ", " << y;
        }
    }
}

TEST(D3DTextureConversion, UnknownFormats) {
    Surface s(D3DFMT_D24S8, 2, 2, 4);
    const uint32_t pixels[4] = {1, 2, 3, 4};
    // Conversion into an unknown format writes nothing and answers true.
    EXPECT_TRUE(VR50::CopyPixelsToSurface(s.locked, s.desc, 2, 2, true, pixels));
    EXPECT_EQ(s.bytes[0], 0xCD);
    uint32_t back[4];
    // Extraction answers false for the same format, so a caller has to check the result before
    // using the output pixels.
    EXPECT_FALSE(VR50::ExtractSurface(s.locked, D3DFMT_D24S8, 2, 2, true, back));
}

// A Direct3D object that accepts only the formats it is given.
class TFormatsOnly : public IDirect3D9 {
public:
    explicit TFormatsOnly(std::vector<D3DFORMAT> formats) : formats_(std::move(formats)) {}
    // The count is constant and nothing is ever deleted, because the object lives on the test's
    // stack; balanced or unbalanced calls cannot destroy it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    // Device types are accepted without looking at the formats, which leaves CheckDeviceFormat as
    // the one filter on the choice.
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override {
        return D3D_OK;
    }
    // Usage and display format are ignored, so a format in the list is accepted for a render
    // target just as for a plain texture.
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE type,
                              D3DFORMAT format) override {
        if (type != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
        for (D3DFORMAT f : formats_)
            if (f == format) return D3D_OK;
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                       DWORD*) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                         IDirect3DDevice9**) override {
        return D3DERR_NOTAVAILABLE;
    }

private:
    std::vector<D3DFORMAT> formats_;
};

TEST(D3DTextureFormats, TheFirstAcceptedCandidateOfEachListIsChosen) {
    struct Case {
        std::vector<D3DFORMAT> accepted;
        bool found;
        D3DFORMAT alpha, opaque;
    };
    // In the second row A8B8G8R8 wins over A4R4G4B4 as the alpha format, while R5G6B5 is the
    // opaque one. In the last row no opaque candidate is accepted: the call answers false and the
    // opaque format becomes D3DFMT_UNKNOWN, yet the alpha format found is still stored.
    const Case cases[] = {
        {{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, true, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8},
        {{D3DFMT_A8B8G8R8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, true, D3DFMT_A8B8G8R8, D3DFMT_R5G6B5},
        {{D3DFMT_A2R10G10B10, D3DFMT_X4R4G4B4}, true, D3DFMT_A2R10G10B10, D3DFMT_X4R4G4B4},
        {{D3DFMT_A8R8G8B8}, false, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        TFormatsOnly d3d(c.accepted);
        EXPECT_EQ(TDxTextureData::ChooseFormats(&d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8), c.found);
        EXPECT_EQ(TDxTextureData::GetAlphaFormat(), c.alpha);
        // Render targets share the alpha format; no separate candidate is expected for them.
        EXPECT_EQ(TDxTextureData::GetRenderTargetFormat(), c.alpha);
        EXPECT_EQ(TDxTextureData::GetOpaqueFormat(), c.opaque);
    }
    // The real device takes the usual formats again.
    EXPECT_TRUE(TDxTextureData::ChooseFormats(Direct3DCreate9(D3D_SDK_VERSION), 0, D3DDEVTYPE_HAL,
                                              D3DFMT_X8R8G8B8));
    // The chosen formats are static and outlive this test. The last table row left the opaque one
    // unknown, and the storage tests below expect these two values.
    EXPECT_EQ(TDxTextureData::GetAlphaFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(TDxTextureData::GetOpaqueFormat(), D3DFMT_X8R8G8B8);
}

class D3DTextureDataTest : public TextureTest {};

TEST_F(D3DTextureDataTest, StorageFollowsTheKind) {
    struct Case {
        int kind;
        bool alpha;
        D3DPOOL pool;
        D3DFORMAT format;
        DWORD usage;
    };
    // Render targets and dynamic textures sit in the default pool because Direct3D 9 does not
    // allow either usage in the managed pool. The row with alpha false differs from the first in
    // its format only. The bare 9 in the last row gets the same storage as kTextureManaged.
    const Case cases[] = {
        {VR50::kTextureManaged, true, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8, 0},
        {VR50::kTextureManaged, false, D3DPOOL_MANAGED, D3DFMT_X8R8G8B8, 0},
        {VR50::kTextureRenderTarget, true, D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET},
        {VR50::kTextureDynamic, true, D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8, D3DUSAGE_DYNAMIC},
        {VR50::kTextureSlow, true, D3DPOOL_SCRATCH, D3DFMT_A8R8G8B8, 0},
        {VR50::kTextureKeepPixels, true, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8, 0},
        {VR50::kTextureKeepPixelsDynamic, true, D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8, D3DUSAGE_DYNAMIC},
        {9, true, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        VR50::TTextureHandle t = VR50::TTexture::Create(100, 30, c.alpha, c.kind);
        ASSERT_TRUE(t);
        // Neither step of the static_cast is checked at run time, so this holds only while Create
        // returns surface textures backed by Direct3D data.
        auto* data = static_cast<TDxTextureData*>(VR50::CastToSurfaceTexture(t.get())->GetData());
        ASSERT_NE(data->GetDeviceTexture(), nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(data->GetDeviceTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Usage, c.usage);
        EXPECT_EQ(desc.Width, 100u);  // this device takes any size
        float window[4];
        bool rotated = true;
        // Only the answer is checked: false for each kind in the table. The window is never read.
        EXPECT_FALSE(t->GetUVRect(window, &rotated));
    }
}

TEST_F(D3DTextureDataTest, AnOpaqueTextureLocksThroughAConvertedCopy) {
    // Opaque textures use X8R8G8B8: Lock hands out an A8R8G8B8 copy and Unlock writes it back.
    VR50::TTextureHandle t = VR50::TTexture::Create(5, 3, false, VR50::kTextureManaged);
    ASSERT_TRUE(FillTexture(t, Pattern));
    const Image back = ReadTexture(t);
    // Whatever alpha Pattern supplies, an opaque texture reads back as 0xFF there, while the
    // colour bits survive unchanged.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(back.At(x, y), Pattern(x, y) | 0xFF000000u);

    // Write-only locks of such a texture start from a zeroed buffer without reading it.
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    ASSERT_TRUE(t->Lock(&pixels, &row, VR50::kLockWriteOnly));
    // The row length is counted in pixels, 5 for this width, not in bytes.
    EXPECT_EQ(row, 5u);
    // The texture still holds the pattern at this point, so the zero shows that a write-only lock
    // does not deliver the old content. A caller must write every pixel it cares about.
    EXPECT_EQ(pixels[0], 0u);
    t->Unlock();
}

TEST_F(D3DTextureDataTest, ClearMakesTheImageTransparentBlack) {
    // The texture needs alpha here: an opaque one would read back 0xFF000000 after clearing, not
    // 0. Filling it first makes sure the zeros come from Clear.
    VR50::TTextureHandle t = VR50::TTexture::Create(7, 3, true, VR50::kTextureManaged);
    ASSERT_TRUE(FillTexture(t, Pattern));
    t->Clear();
    for (uint32_t p : ReadTexture(t).pixels) EXPECT_EQ(p, 0u);
}

}  // namespace
}  // namespace texture_test
