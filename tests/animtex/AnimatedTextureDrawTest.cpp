// Drawing animated textures and animated sprites through the renderer on the GL device (SDL's
// offscreen driver): a frame drawn about its registration point gives the same pixels as the
// loose image of that frame drawn at the same corner.
#include <gtest/gtest.h>

#include <algorithm>

#include "AnimTexSupport.h"
#include "core/assets/RendererData.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/render/DrawCache.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/sprite/AnimatedSprite.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/TextureTracker.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"
#include "system/ManualTimer.h"

namespace animtex_test {
namespace {

using namespace VR50;

// Draws into a 96 x 64 target and compares the pixels read back with the source picture or with a
// second drawing. SetUp writes the picture and its XML description into a scratch folder, opens
// the device and makes the asset manager. Tests load the texture by its "user:" path and pass
// their drawing to DrawFrame, which wraps it in one complete frame and returns the target. The
// picture kept in memory is the reference, so the files and the expected colours come from the
// same data.
constexpr int kWidth = 96;
constexpr int kHeight = 64;
// The picture's blue channel is 0x30 or 0xF0 and never 0x20, so no texel drawn exactly can be
// mistaken for the background.
constexpr uint32_t kBackground = 0xFF202020u;

// Device, asset manager and folder are made anew for each test, so no loaded texture or current
// frame carries over.
class AnimatedTextureDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer. root_ is set only
        // after it has succeeded.
        std::string pattern = ::testing::TempDir() + "vr50_animdraw_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ClearPathTable();
        // From here on "user:" paths lead into this test's folder; both the writers and the asset
        // manager depend on it.
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        OpenLogFile(root_.c_str());
        device_ = test::OpenGlRenderer("animated texture draw test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        manager_ = std::make_unique<TAssetManager>();
        RegisterAnimatedTextureAssetFactory();
        // Settings read by an earlier test in the same process may still be cached, so they are
        // dropped before the first description is read.
        TAnimFile::ResetCachedSettings();

        MakeAnimFolder(root_);
        picture_ = MakePicture();
        ASSERT_TRUE(SavePng("anims/walk.png", picture_));
        // The XML names its image without a folder, and it is found because both files lie in
        // "anims".
        ASSERT_TRUE(TAnimFileWriter::WriteXml("user:anims/walk.xml", MakeData("walk.png", true)));
    }

    // Goes from users to what they use: the manager lets go of its textures while renderer and
    // device still exist, then the renderer goes, then the backend. gtest calls this even when
    // SetUp stopped early, so it copes with a manager that was never made.
    void TearDown() override {
        manager_.reset();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        // An empty set of hooks replaces the current ones, so none of them is called for the next
        // test's device.
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        SetSpecialFolders(str(""), str(""), str(""));
        // The quotes keep a temporary folder with spaces in its name as one argument for the
        // shell.
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    // The row length is given in bytes, four per texel. Takes a name relative to the scratch
    // folder and adds the "user:" prefix itself.
    static bool SavePng(const std::string& name, const texture_test::Image& image) {
        const std::string path = "user:" + name;
        return SavePngImage(path.c_str(), 1.0f, int(image.width), int(image.height),
                            int(image.width * 4), image.pixels.data());
    }

    // The frame's rectangle of the picture as an image of its own.
    texture_test::Image Cut(const TRect& r) const {
        // Right and bottom are exclusive. Frame 1 spans x 16 to 40 and y 0 to 20, which gives 24 x
        // 20 = 480 texels, pushed row by row as the image layout expects.
        texture_test::Image image;
        image.width = uint32_t(r.right - r.left);
        image.height = uint32_t(r.bottom - r.top);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) image.pixels.push_back(picture_.At(x, y));
        return image;
    }

    // One frame with draw() run inside a 2D block.
    template <class F>
    d3d9test::Pixels DrawFrame(F draw) {
        // Stays empty if the frame cannot begin. Callers notice this through the width check, or
        // through Worst, which answers 1000 for empty pixels.
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) return pixels;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        if (renderer_->Begin2d()) {
            draw();
            renderer_->End2d();
        }
        // Vertices are collected in the draw cache, so whatever still waits there has to reach the
        // target before it is read.
        renderer_->GetData()->FlushDrawCache();
        // Reads the target while the frame is still open; EndDraw finishes the frame and comes
        // last.
        pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    // The largest difference over all pixels, so a single wrong texel is enough to fail. Empty or
    // unequal sizes give 1000, far above the tolerance of 2 used by the callers.
    static int Worst(const d3d9test::Pixels& a, const d3d9test::Pixels& b) {
        if (a.argb.size() != b.argb.size() || a.argb.empty()) return 1000;
        int worst = 0;
        for (size_t i = 0; i < a.argb.size(); ++i) {
            worst = std::max(worst, d3d9test::ColorDistance(a.argb[i], b.argb[i]));
        }
        return worst;
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    // Borrowed from the helper that opened it; the tests use it but do not release it.
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
    texture_test::Image picture_;
};

TEST_F(AnimatedTextureDrawTest, AFrameDrawsLikeItsLooseImage) {
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/walk.xml", true));
    ASSERT_TRUE(texture);
    for (int frame = 0; frame < texture->GetFrameCount(); ++frame) {
        SCOPED_TRACE(frame);
        const TRect rect = texture->GetFrameRect(frame);
        // Each frame gets a file name of its own, since a repeated name could be answered with the
        // texture already loaded for the frame before.
        const std::string looseName = "anims/frame" + std::to_string(frame) + ".png";
        ASSERT_TRUE(SavePng(looseName, Cut(rect)));
        TTextureHandle loose = TSurfaceTexture::Get(str(("user:" + looseName).c_str()), true);
        ASSERT_TRUE(loose);

        const d3d9test::Pixels expected = DrawFrame(
            [&] { loose->Draw(TDrawSpec(TVec2(20.0f, 12.0f), 1.0f, 1.0f, kDrawExplicitCenter)); });
        // Fatal on purpose: an empty result must stop here, before single pixels are looked up.
        ASSERT_EQ(expected.width, uint32_t(kWidth));
        // Checks the reference drawing itself, so that two equally wrong drawings cannot pass by
        // matching. The pixel to its left must still be background, which pins the corner to x =
        // 20 exactly.
        EXPECT_LE(d3d9test::ColorDistance(expected.At(20, 12), picture_.At(rect.left, rect.top)),
                  2);
        EXPECT_EQ(expected.At(19, 12), kBackground);

        texture->SetCurrentFrame(frame);
        int32_t regX = 0;
        int32_t regY = 0;
        // Frame 1 has the registration point (3, 4), so it is drawn at (23, 16) and its corner
        // falls on (20, 12), where the loose image lies.
        texture->GetRegistrationPoint(frame, regX, regY);
        // Without a centre of its own the registration point lands on the position.
        const d3d9test::Pixels aboutRegistration = DrawFrame(
            [&] { texture->Draw(TDrawSpec(TVec2(20.0f + float(regX), 12.0f + float(regY)))); });
        EXPECT_LE(Worst(aboutRegistration, expected), 2);
        // A centre the caller gives wins.
        const d3d9test::Pixels explicitCentre = DrawFrame([&] {
            // With the explicit centre flag the stored registration point is left out, so the
            // position is the frame's corner again, as for the loose image.
            texture->Draw(TDrawSpec(TVec2(20.0f, 12.0f), 1.0f, 1.0f, kDrawExplicitCenter));
        });
        EXPECT_LE(Worst(explicitCentre, expected), 2);
    }
    // No frame shown: nothing drawn.
    texture->SetCurrentFrame(-1);
    const d3d9test::Pixels none =
        DrawFrame([&] { texture->DrawAt(20.0f, 12.0f, 1.0f, 1.0f, 0.0f, 0); });
    EXPECT_TRUE(std::all_of(none.argb.begin(), none.argb.end(),
                            [](uint32_t p) { return p == kBackground; }));
}

// Made current, an animated texture stands for its current frame's proxy: frames of one image
// share its device texture, and a frame that is no proxy, or no frame at all, binds nothing.
TEST_F(AnimatedTextureDrawTest, MadeCurrentAnAnimatedTextureIsItsFramesProxy) {
    auto own = CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/walk.xml", true));
    ASSERT_TRUE(own);
    // An atlas hands frames over by name; here a plain texture took a frame's name.
    auto adopted =
        CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/walk.xml?proxyload", false));
    ASSERT_TRUE(adopted);
    // Asking for the count also loads the description, which "?proxyload" had left unread.
    ASSERT_GT(adopted->GetFrameCount(), 1);
    TTextureHandle plain = TTexture::Create(16, 16, true, kTextureManaged);
    ASSERT_TRUE(plain);
    // The name is the one under which adoption looks for frame 1. It therefore finds a texture
    // that exists but is not a proxy, which is the last case below.
    manager_->AddAsset(TAnimFile::AtlasFrameName("user:anims/walk.xml", 1), plain, false);
    adopted->AdoptFrameProxies();

    // The order matters: each case starts from the device texture left by the one before. The
    // second must find the first one's image still bound.
    const struct {
        const char* name;
        TAnimatedTextureHandle texture;
        int frame;
        bool drawn;  // the frame's proxy is current and its image the device texture
    } cases[] = {
        {"first frame", own, 0, true},
        {"next frame of the same image", own, 1, true},
        {"no frame shown", own, -1, false},
        {"a frame that is no proxy", adopted, 1, false},
    };
    TRendererData* data = renderer_->GetData();
    constexpr int kFan = 6;  // the device's triangle fan
    const TVertex2 quad[4] = {{0.0f, 0.0f, 0.1f, 0xFFFFFFFFu, 0.0f, 0.0f},
                              {8.0f, 0.0f, 0.1f, 0xFFFFFFFFu, 1.0f, 0.0f},
                              {8.0f, 8.0f, 0.1f, 0xFFFFFFFFu, 1.0f, 1.0f},
                              {0.0f, 8.0f, 0.1f, 0xFFFFFFFFu, 0.0f, 1.0f}};
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    // A texture of its own first, so every case changes the device texture or keeps the frame's.
    (void)data->SetTexture(plain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.texture->SetCurrentFrame(c.frame);
        const TTextureHandle frame = c.texture->GetFrameTexture();
        // Copied before the switch, as it is needed afterwards to tell whether the image changed.
        const TTextureHandle before = data->GetDeviceTexture();
        // Puts a quad in the cache so that there is a batch the texture change can end or leave
        // alone.
        data->GetDrawCache()->Add(kFan, TVertexSet::MakeType2(quad, 4));
        const TTextureHandle resolved = data->SetTexture(c.texture);
        EXPECT_EQ(data->GetCurrentTexture(), resolved);
        if (c.drawn) {
            ASSERT_TRUE(frame);
            EXPECT_EQ(resolved, frame);
            EXPECT_EQ(data->GetDeviceTexture(), c.texture->GetData().surface);
            // Only a change of image ends the batch.
            EXPECT_EQ(data->GetDrawCache()->IsPending(), before == data->GetDeviceTexture());
        } else {
            EXPECT_EQ(resolved, nullptr);
            EXPECT_EQ(data->GetDeviceTexture(), nullptr);
            // Binding nothing ends the batch as well, even in the last case, where the device
            // texture was already null.
            EXPECT_FALSE(data->GetDrawCache()->IsPending());
        }
    }
    renderer_->End2d();
    renderer_->EndDraw(1);
}

// An effect given the animated texture itself (not one of its frames) draws the frame it shows.
TEST_F(AnimatedTextureDrawTest, AnEffectGivenAnAnimatedTextureDrawsItsCurrentFrame) {
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/walk.xml", true));
    ASSERT_TRUE(texture);
    // The cast is not checked at run time, so the test relies on the renderer's 2D effect being a
    // TBasicEffect.
    auto* effect = static_cast<TBasicEffect*>(renderer_->Get2dEffect().get());
    for (int frame = 0; frame < texture->GetFrameCount(); ++frame) {
        SCOPED_TRACE(frame);
        texture->SetCurrentFrame(frame);
        const TRect rect = texture->GetFrameRect(frame);
        const float w = float(rect.right - rect.left);
        const float h = float(rect.bottom - rect.top);
        // Texture coordinates run from 0 to 1 over the frame, not over the whole picture. They
        // must be mapped to the frame's part of the image; otherwise the quad would show all 64 x
        // 32 texels squeezed together.
        const TVertex2 quad[4] = {{4.0f, 6.0f, 0.1f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                  {4.0f + w, 6.0f, 0.1f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                  {4.0f + w, 6.0f + h, 0.1f, 0xFFFFFFFFu, 1.0f, 1.0f},
                                  {4.0f, 6.0f + h, 0.1f, 0xFFFFFFFFu, 0.0f, 1.0f}};
        const d3d9test::Pixels pixels = DrawFrame([&] {
            effect->SetTexture(texture);
            // 6 is the triangle fan, named kFan in the test above; the four corners are listed in
            // order around the quad.
            renderer_->DrawVertices(6, TVertexSet::MakeType2(quad, 4));
            // Cleared inside the drawing, so the shared effect does not go on using this texture
            // in later frames.
            effect->SetTexture(nullptr);
        });
        ASSERT_EQ(pixels.width, uint32_t(kWidth));
        int worst = 0;
        for (int y = 0; y < int(h); ++y) {
            for (int x = 0; x < int(w); ++x) {
                // Quad and frame have the same size, so pixel (4 + x, 6 + y) shows exactly texel
                // (x, y) of the frame. Worst does not fit here, because only part of the target is
                // covered.
                worst = std::max(worst,
                                 d3d9test::ColorDistance(
                                     pixels.At(uint32_t(4 + x), uint32_t(6 + y)),
                                     picture_.At(uint32_t(rect.left + x), uint32_t(rect.top + y))));
            }
        }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(pixels.At(3, 6), kBackground);

        // The video memory model counts the frame's image for it, as for the frame itself.
        TTextureHandle frameTexture = texture->GetFrameTexture();
        ASSERT_TRUE(frameTexture);
        int thrash[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            // A new tracker for each round, since a second touch in the same one could find the
            // image already counted.
            TTextureTracker tracker;
            tracker.BeginFrame();
            tracker.Touch(i == 0 ? TTextureHandle(texture) : frameTexture);
            thrash[i] = tracker.GetFrameThrash();
        }
        // Rules out that the two counts match only because both are 0.
        EXPECT_GT(thrash[1], 0);
        EXPECT_EQ(thrash[0], thrash[1]);
    }
}

TEST_F(AnimatedTextureDrawTest, AnAnimatedSpriteDrawsTheFrameItsTimelineShows) {
    // Time moves only through Advance, so the frame shown at each step does not depend on how long
    // drawing takes.
    test::TManualTimer timer;
    TClockHandle clock = TClock::Create();
    clock->Resume();
    timer.Advance(10);
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/walk.xml", true));
    ASSERT_TRUE(texture);
    TAnimatedSpriteHandle sprite = TAnimatedSprite::Create(0);
    sprite->SetClock(clock);
    sprite->SetTexture(texture);
    EXPECT_EQ(sprite->GetFrameCount(), 3);
    sprite->PlayAnimation("main");
    ASSERT_TRUE(sprite->GetInstance());
    EXPECT_TRUE(sprite->IsAnimating(0));

    const TDrawSpec at(TVec2(40.0f, 30.0f));
    // "main" has three frames of 100 ms. Drawing comes before each advance, so the drawings fall
    // at 0, 100 and 200 ms after the start and show frames 0, 1 and 2.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const d3d9test::Pixels drawn = DrawFrame([&] { sprite->Draw(at, -1); });
        // Asked after drawing, because nothing else in the loop brings the sprite up to the
        // clock's time.
        EXPECT_EQ(sprite->GetFrame(), frame);
        // The frame's top-left texel sits at the position minus its registration point.
        int32_t regX = 0;
        int32_t regY = 0;
        texture->GetRegistrationPoint(frame, regX, regY);
        const TRect rect = texture->GetFrameRect(frame);
        // For frame 0, with registration point (8, 15), this looks at pixel (32, 15) and expects
        // the picture's texel (0, 0).
        EXPECT_LE(d3d9test::ColorDistance(drawn.At(uint32_t(40 - regX), uint32_t(30 - regY)),
                                          picture_.At(rect.left, rect.top)),
                  2);
        TRect bounds;
        // With a default draw spec the bounds are relative to the sprite's position, so the left
        // edge is minus the registration point, -8 for frame 0.
        sprite->GetBounds(bounds, TDrawSpec(), 0);
        EXPECT_EQ(bounds.right - bounds.left, rect.right - rect.left);
        EXPECT_EQ(bounds.left, -regX);
        timer.Advance(100);
    }
    (void)DrawFrame([&] { sprite->Draw(at, -1); });
    // The loop's last advance has brought the time to 300 ms, the end of the timeline. Animation
    // stops there, and the last frame stays instead of going back to 0.
    EXPECT_FALSE(sprite->IsAnimating(-1));
    EXPECT_EQ(sprite->GetFrame(), 2);

    // Playing a name the texture lacks stops the animation; a plain texture counts one frame.
    sprite->PlayAnimation("main");
    // A timeline that has run out can be played again by name.
    EXPECT_TRUE(sprite->IsAnimating(0));
    sprite->PlayAnimation("nosuch");
    EXPECT_FALSE(sprite->GetInstance());
    sprite->SetFrame(-2);
    // -2 is ignored, and nothing has been drawn since the replay, so the frame is still the last
    // one shown.
    EXPECT_EQ(sprite->GetFrame(), 2);
    sprite->SetTexture(TTexture::Create(8, 8, true, kTextureManaged));
    EXPECT_FALSE(sprite->GetAnimatedTexture());
    EXPECT_EQ(sprite->GetFrameCount(), 1);
}

}  // namespace
}  // namespace animtex_test

namespace animtex_test {
namespace {

// Drawn at twice its size from the corner (10, 10), the 16 x 16 frame covers 32 pixels each way,
// 10 to 41. The checks look at both end pixels and at the first pixel outside each.
TEST_F(AnimatedTextureDrawTest, AFramesOwnTransformAppliesFirst) {
    TAnimFileData data = MakeData("walk.png", false);
    // Only the first frame is kept; the others would play no part in this test.
    data.frames.resize(1);  // 16 x 16
    // Scales by 2 along both axes; the zeros in the last two places mean no shift, so the corner
    // stays where the position puts it.
    float scale2[6] = {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f};
    std::copy(scale2, scale2 + 6, data.frames[0].transform);
    ASSERT_TRUE(TAnimFileWriter::WriteXml("user:anims/big.xml", data));
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/big.xml", true));
    ASSERT_TRUE(texture);
    const d3d9test::Pixels drawn = DrawFrame(
        [&] { texture->Draw(TDrawSpec(TVec2(10.0f, 10.0f), 1.0f, 1.0f, kDrawExplicitCenter)); });
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    EXPECT_NE(drawn.At(10, 10), kBackground);
    EXPECT_NE(drawn.At(41, 41), kBackground);
    EXPECT_EQ(drawn.At(42, 42), kBackground);
    EXPECT_EQ(drawn.At(9, 9), kBackground);
}

}  // namespace
}  // namespace animtex_test
