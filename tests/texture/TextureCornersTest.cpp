// Corner and texture-coordinate computation shared by every texture kind.
#include <gtest/gtest.h>

#include "platform/texture/Texture.h"

namespace {

using VR50::TDrawSpec;
using VR50::TRect;
using VR50::TVec2;

// A texture of a fixed size with nothing behind it.
class TSizedTexture : public VR50::TTexture {
public:
    TSizedTexture(uint32_t w, uint32_t h) : w_(w), h_(h) {}
    void Draw(const TDrawSpec&) override {}
    void CopyTo(int, int, const TRect*, const VR50::TTextureHandle&) override {}
    // Fails without setting the output pointers, so nothing can be read or written through this
    // texture.
    bool Lock(uint32_t**, uint32_t*, int) override { return false; }
    void Unlock() override {}
    // The two size getters supply the real input; with no source rectangle, corners and
    // coordinates follow from them.
    uint32_t GetWidth() const override { return w_; }
    uint32_t GetHeight() const override { return h_; }
    VR50::str GetName() const override { return VR50::str(); }
    bool IsSlow() const override { return false; }
    bool IsRenderTarget() const override { return false; }
    bool HasAlpha() const override { return false; }
    void Clear() override {}
    bool Save(const VR50::str&, float) override { return false; }
    bool GetUVRect(float[4], bool*) const override { return false; }

private:
    uint32_t w_;
    uint32_t h_;
};

struct CornerCase {
    const char* what;
    uint32_t w, h;
    // As the table below shows, the bits add up: 1 mirrors x, 2 mirrors y, 4 uses the source
    // rectangle, 8 puts the first corner at the origin, 16 keeps a mirrored image in place and 32
    // turns it.
    int flags;
    // Left, top, right, bottom in texture pixels; left empty in the cases without flag 4.
    TRect source;
    // Unmirrored order is top left, top right, bottom right, bottom left, with y growing
    // downwards.
    TVec2 corners[4];
    // The first and last corner of the sampled window, as fractions of the texture size.
    TVec2 uv[2];
};

void ExpectCorners(const CornerCase& c) {
    SCOPED_TRACE(c.what);
    TSizedTexture texture(c.w, c.h);
    TDrawSpec spec;
    spec.flags = c.flags;
    spec.sourceRect = c.source;
    TVec2 corners[4];
    TVec2 uv[2];
    texture.GetDrawCorners(spec, corners, uv);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(corners[i].x, c.corners[i].x) << "corner " << i;
        EXPECT_FLOAT_EQ(corners[i].y, c.corners[i].y) << "corner " << i;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(uv[i].x, c.uv[i].x) << "uv " << i;
        EXPECT_FLOAT_EQ(uv[i].y, c.uv[i].y) << "uv " << i;
    }
}

TEST(TextureCorners, FlagsPlaceMirrorAndTurnTheImage) {
    // Mirroring moves the corners and leaves uv alone: flags 1 + 8 turn x 64 into -64, and 16
    // shifts the result back by the width. The source rectangle 10, 20, 30, 60 is 20 x 40, hence
    // corners at 10 and 20 from the centre and uv 10/64 = 0.15625 to 60/64 = 0.9375. With 4 + 32
    // the 40 x 20 source is exchanged to 20 x 40, but its uv window stays 40/64 by 20/64.
    const CornerCase cases[] = {
        {"centred", 64, 32, 0, {}, {{-32, -16}, {32, -16}, {32, 16}, {-32, 16}}, {{0, 0}, {1, 1}}},
        {"centre at origin", 64, 32, 8, {}, {{0, 0}, {64, 0}, {64, 32}, {0, 32}}, {{0, 0}, {1, 1}}},
        {"mirror about origin",
         64,
         32,
         1 + 8,
         {},
         {{0, 0}, {-64, 0}, {-64, 32}, {0, 32}},
         {{0, 0}, {1, 1}}},
        {"mirror in place",
         64,
         32,
         1 + 8 + 16,
         {},
         {{64, 0}, {0, 0}, {0, 32}, {64, 32}},
         {{0, 0}, {1, 1}}},
        {"vertical mirror about origin",
         64,
         32,
         2 + 8,
         {},
         {{0, 0}, {64, 0}, {64, -32}, {0, -32}},
         {{0, 0}, {1, 1}}},
        {"source rectangle",
         64,
         64,
         4,
         {10, 20, 30, 60},
         {{-10, -20}, {10, -20}, {10, 20}, {-10, 20}},
         {{0.15625f, 0.3125f}, {0.46875f, 0.9375f}}},
        {"turned source rectangle",
         64,
         64,
         4 + 32,
         {0, 0, 40, 20},
         {{10, -20}, {10, 20}, {-10, 20}, {-10, -20}},
         {{0, 0}, {0.625f, 0.3125f}}},
        // Without flag 4 the size is not exchanged; flag 32 still turns the corner order.
        {"turned whole image",
         64,
         32,
         32,
         {},
         {{32, -16}, {32, 16}, {-32, 16}, {-32, -16}},
         {{0, 0}, {1, 1}}},
    };
    for (const CornerCase& c : cases) ExpectCorners(c);
}

TEST(TextureCorners, NoFlipCenterMirrorsInPlace) {
    // With this setting flags 1 + 8 give the corners that otherwise need 16 as well.
    VR50::TTexture::SetNoFlipCenter(true);
    ExpectCorners({"noflipcenter",
                   64,
                   32,
                   1 + 8,
                   {},
                   {{64, 0}, {0, 0}, {0, 32}, {64, 32}},
                   {{0, 0}, {1, 1}}});
    // The setting is static and would alter the mirrored cases of other tests. ExpectCorners uses
    // non-fatal checks, so a mismatch still reaches this reset.
    VR50::TTexture::SetNoFlipCenter(false);
}

TEST(TextureCorners, TheTransformMovesAndTurnsTheCorners) {
    TSizedTexture texture(4, 2);
    TDrawSpec spec(TVec2(100, 50), 1.0f, 2.0f, 0);
    spec.transform.Rotate(1.5707963f);  // a quarter turn about (100, 50)
    TVec2 corners[4];
    // Passing null for the coordinates is allowed when only the corners are wanted.
    texture.GetDrawCorners(spec, corners, nullptr);
    // Scaled to 8 x 4, centred, then turned: (-4, -2) -> (2, -4) relative to the position.
    EXPECT_NEAR(corners[0].x, 102.0f, 1e-4f);
    EXPECT_NEAR(corners[0].y, 46.0f, 1e-4f);
    // The opposite corner goes from (4, 2) to (-2, 4), which added to (100, 50) gives (98, 54).
    EXPECT_NEAR(corners[2].x, 98.0f, 1e-4f);
    EXPECT_NEAR(corners[2].y, 54.0f, 1e-4f);
}

TEST(TextureCorners, DrawAtOutsideA2dBlockDrawsNothing) {
    // A texture that records its draws.
    class TCounting : public TSizedTexture {
    public:
        TCounting() : TSizedTexture(4, 4) {}
        // Counts calls instead of drawing, so a DrawAt that got through to Draw would be visible.
        void Draw(const TDrawSpec&) override { ++draws; }
        int draws = 0;
    };
    auto texture = std::make_shared<TCounting>();
    // The test has opened no 2D block, so the call has to return before it reaches Draw.
    texture->DrawAt(10, 10, 1, 1, 0, 0);
    EXPECT_EQ(texture->draws, 0);
}

}  // namespace
