// Textures drawn through the renderer on the GL device: batching by texture, and the placement
// cases of draw specifications checked against reference images.
#include "../d3d9/d3d9_test_util.h"
#include "RenderTestSupport.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace render_test {
namespace {

// A texture of w x h pixels in four quadrants: red, green / blue, white (opaque).
TTextureHandle MakeQuadrantTexture(uint32_t w, uint32_t h) {
    // A null handle stands for failure of either the creation or the lock, so the tests assert on
    // the result before they draw with it.
    TSurfaceTextureHandle t = TSurfaceTexture::Create(w, h, true, kTextureManaged, true, true);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The halves come from integer division and the edge belongs to the right and bottom
            // side: in a 16 x 8 texture, x = 7 is still red and x = 8 is already green, and the
            // lower colours start at y = 4. The row value is counted in pixels, not bytes, since
            // it indexes a uint32_t array.
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            pixels[y * row + x] =
                !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u) : (right ? 0xFFFFFFFFu : 0xFF0000FFu);
        }
    }
    t->Unlock();
    return t;
}

class TextureDrawing : public RendererTest {
protected:
    // The grey is opaque 0xFF202020, the value the pixel checks below use for places that no draw
    // has touched. Call it inside an open frame and before the draws, as it wipes the whole
    // target.
    void Clear() { device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0); }
};

TEST_F(TextureDrawing, QuadsOfOneTextureBecomeOneDrawCall) {
    TTextureHandle texture = MakeQuadrantTexture(8, 8);
    TTextureHandle other = MakeQuadrantTexture(4, 4);
    ASSERT_TRUE(texture && other);
    // The vary function may change the spec or replace the texture handle of draw i. The draws
    // list holds the expected size of each device draw, at two triangles per quad.
    struct Case {
        const char* name;
        std::function<void(int i, TDrawSpec& spec, TTextureHandle& t)> vary;
        std::vector<uint64_t> draws;
    };
    // Draw 500 alone has another blend mode, so the batch breaks before and after it: 500 quads
    // give 1000, one gives 2, and the remaining 499 give 998. In the last case 300 quads of the
    // first texture give 600 and 700 of the other give 1400.
    const Case cases[] = {
        {"one texture", [](int, TDrawSpec&, TTextureHandle&) {}, {2000}},
        {"one draw additive",
         [](int i, TDrawSpec& spec, TTextureHandle&) { spec.blendMode = i == 500 ? 2 : -1; },
         {1000, 2, 998}},
        {"texture switch",
         [&](int i, TDrawSpec&, TTextureHandle& t) { t = i < 300 ? texture : other; },
         {600, 1400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        // Recording starts after the 2D block is open and stops only after EndDraw, so the final
        // batch, which no later state change pushes out, is counted too.
        StartRecording();
        for (int i = 0; i < 1000; ++i) {
            TDrawSpec spec(TVec2(float(i % 120), float(i % 90)));
            // A fresh copy for each quad, so that a handle replaced by vary does not carry over
            // into the next draw or the next case.
            TTextureHandle t = texture;
            c.vary(i, spec, t);
            t->Draw(spec);
        }
        renderer_->End2d();
        renderer_->EndDraw(1);
        EXPECT_EQ(DrawSizes(StopRecording()), c.draws);
    }
}

TEST_F(TextureDrawing, FramesOfOneTextureShareTheBatch) {
    TTextureHandle sheet = MakeQuadrantTexture(16, 16);
    ASSERT_TRUE(sheet);
    // The two proxies are the left and right 8 x 16 halves of one 16 x 16 sheet. The loop
    // alternates between them, so every draw changes the proxy while the device texture stays the
    // same; ten quads in one batch make 20 triangles.
    auto left = TProxyTexture::Create("sheet-left", TRect(0, 0, 8, 16), sheet, false);
    auto right = TProxyTexture::Create("sheet-right", TRect(8, 0, 16, 16), sheet, false);
    ASSERT_TRUE(left && right);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    StartRecording();
    for (int i = 0; i < 10; ++i) {
        (i % 2 ? left : right)->Draw(TDrawSpec(TVec2(float(10 * i), 20.0f)));
    }
    renderer_->End2d();
    renderer_->EndDraw(1);
    EXPECT_EQ(DrawSizes(StopRecording()), std::vector<uint64_t>{20});
}

TEST_F(TextureDrawing, BatchedTexCoordsAreMappedIntoTheProxysWindow) {
    TTextureHandle sheet = MakeQuadrantTexture(16, 16);
    ASSERT_TRUE(sheet);
    auto frame = TProxyTexture::Create("sheet-frame", TRect(8, 0, 16, 8), sheet, false);
    ASSERT_TRUE(frame);
    // The window is an origin followed by a size: u, v, width, height. For the rectangle (8, 0,
    // 16, 8) in a 16 x 16 sheet, u starts at 8 / 16 = 0.5 and is 0.5 wide, so the far corner of
    // the quad lands at u = 1.0, v = 0.5.
    float window[4];
    bool rotated = false;
    ASSERT_TRUE(frame->GetUVRect(window, &rotated));
    // A cache of the test's own, so that its vertices can be read while they are still pending.
    // The proxy is set before Add, because the coordinates are mapped for the texture that is
    // current when the quad goes in.
    TDrawCache cache(renderer_->GetData(), impl_);
    cache.Init();
    impl_->SetTexture(frame);
    TVertex2 quad[4];
    MakeQuad(0, 0, 8, 8, 0xFFFFFFFF, quad);
    cache.Add(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    // The quad went in as type 2 vertices, so the batch can be read back as TVertex2. Vertices 0
    // and 2 are opposite corners of the fan, which is enough to pin down both the offset and the
    // scale.
    const auto* batch = reinterpret_cast<const TVertex2*>(cache.GetBatchData());
    EXPECT_FLOAT_EQ(batch[0].u, window[0]);
    EXPECT_FLOAT_EQ(batch[0].v, window[1]);
    EXPECT_FLOAT_EQ(batch[2].u, window[0] + window[2]);
    EXPECT_FLOAT_EQ(batch[2].v, window[1] + window[3]);
    EXPECT_FLOAT_EQ(window[0], 0.5f);
    EXPECT_FLOAT_EQ(window[3], 0.5f);
    EXPECT_EQ(quad[2].u, 1.0f);  // the caller's vertices keep their own
    EXPECT_EQ(quad[2].v, 1.0f);
    // The implementation object belongs to the fixture, so the proxy is taken off it again at the
    // end.
    impl_->SetTexture(nullptr);
}

TEST_F(TextureDrawing, SwitchingTexturesFlushesOnlyForANewDeviceTexture) {
    TTextureHandle sheet = MakeQuadrantTexture(16, 16);
    TTextureHandle other = MakeQuadrantTexture(8, 8);
    auto a = TProxyTexture::Create("switch-a", TRect(0, 0, 8, 8), sheet, false);
    auto b = TProxyTexture::Create("switch-b", TRect(8, 8, 16, 16), sheet, false);
    ASSERT_TRUE(sheet && other && a && b);
    TRendererData* data = renderer_->GetData();
    TVertex2 quad[4];
    MakeQuad(0, 0, 8, 8, 0xFFFFFFFF, quad);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    struct Step {
        TTextureHandle texture;
        bool flushes;
        TTextureHandle device;
    };
    // Each step starts from the texture the one before it left. Moving from a to b keeps the
    // batch, as both are proxies of the sheet. Moving from b to the sheet itself flushes although
    // the device texture stays the same, and setting the sheet a second time does not. Null
    // flushes as well and leaves no device texture.
    const Step steps[] = {
        {a, true, sheet},      {b, false, sheet},    {sheet, true, sheet},
        {sheet, false, sheet}, {other, true, other}, {nullptr, true, nullptr},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Every step needs a quad waiting first; with an empty cache, "not pending" after
        // SetTexture would say nothing about a flush.
        Cache()->Add(kTriangleFan, TVertexSet::MakeType2(quad, 4));
        ASSERT_TRUE(Cache()->IsPending());
        EXPECT_EQ(data->SetTexture(steps[i].texture), steps[i].texture);
        EXPECT_EQ(!Cache()->IsPending(), steps[i].flushes);
        EXPECT_EQ(data->GetDeviceTexture(), steps[i].device);
        EXPECT_EQ(data->GetCurrentTexture(), steps[i].texture);
    }
    renderer_->End2d();
    renderer_->EndDraw(1);
}

TEST_F(TextureDrawing, NoDeviceSkipsTheFrame) {
    // With the device gone, BeginDraw has to fail without keeping the render lock: a caller that
    // gets false does not go on to EndDraw, so nothing would release it.
    dxut::DXUTShutdown(0);
    EXPECT_FALSE(renderer_->BeginDraw());
    EXPECT_FALSE(renderer_->IsDrawing());
    EXPECT_FALSE(renderer_->GetData()->GetRenderLock().IsHeldByCurrentThread());
    EXPECT_FALSE(renderer_->Begin2d());
}

TEST_F(TextureDrawing, PlacementCasesMatchTheReference) {
    // Width and height differ on purpose of the checks: a draw that swaps the axes covers a
    // visibly different box.
    TTextureHandle texture = MakeQuadrantTexture(16, 8);
    ASSERT_TRUE(texture);
    // The flags add up: 1 mirrors left to right, 2 top to bottom, 4 goes with a source rectangle,
    // 8 places the image by the spec's centre instead of its middle, 16 keeps a mirrored image in
    // its own box, and 32 marks a source stored a quarter turn.
    auto spec = [](float x, float y, int flags) {
        return TDrawSpec(TVec2(x, y), 1.0f, 1.0f, flags);
    };
    std::vector<TDrawSpec> specs;
    specs.push_back(spec(16, 8, 0));           // centred on (16, 8)
    specs.push_back(spec(40, 4, 8));           // top-left corner at the origin
    specs.push_back(spec(80, 4, 1 + 8));       // flipped to the left of its origin
    specs.push_back(spec(96, 4, 1 + 8 + 16));  // mirrored in its own box
    specs.push_back(spec(16, 28, 2));          // mirrored vertically about its middle
    TDrawSpec source = spec(40, 24, 4 + 8);    // the right half only
    source.sourceRect = TRect(8, 0, 16, 8);
    specs.push_back(source);
    TDrawSpec turned = spec(64, 24, 4 + 8 + 32);  // stored a quarter turn: drawn 8 x 16
    turned.sourceRect = TRect(0, 0, 16, 8);
    specs.push_back(turned);
    // With the point (4, 2) of the 16 x 8 image placed on (96, 32), the draw covers x from 92 to
    // 107 and y from 30 to 37.
    TDrawSpec centre = spec(96, 32, 8);  // explicit centre (4, 2) at the origin
    centre.center = TVec2(4, 2);
    specs.push_back(centre);
    specs.push_back(TDrawSpec(TVec2(24, 60), 1.0f, 2.0f, 0));  // doubled
    TDrawSpec faded = spec(64, 60, 0);                         // half transparent, tinted
    faded.alpha = 0.5f;
    faded.tint = TColorF(1.0f, 0.5f, 0.5f, 1.0f);
    specs.push_back(faded);

    ASSERT_TRUE(renderer_->BeginDraw());
    Clear();
    ASSERT_TRUE(renderer_->Begin2d());
    for (const TDrawSpec& s : specs) texture->Draw(s);
    texture->DrawAt(100.0f, 70.0f, 1.0f, 1.0f, 3.14159265f / 2.0f, 0);  // a quarter turn
    renderer_->End2d();
    // Quads still in the cache are not in the target yet, so they are flushed before the read,
    // which itself comes before EndDraw closes the frame.
    renderer_->GetData()->FlushDrawCache();
    const d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    ASSERT_EQ(pixels.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(pixels, "texture_placement", 8, 24);

    // Spot checks that do not depend on the reference: corners of the plain centred draw.
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(8, 4), 0xFFFF0000u), 8);    // top-left red
    // Centred on (16, 8), the 16 x 8 image covers x from 8 to 23 and y from 4 to 11, so (23, 11)
    // is its last pixel and (7, 4) lies one column outside.
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(23, 11), 0xFFFFFFFFu), 8);  // bottom-right white
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(7, 4), 0xFF202020u), 8);    // outside
    // Flags 1 + 8: the image lies left of x = 80 with its red half on the right.
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(78, 5), 0xFFFF0000u), 8);
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(65, 5), 0xFF00FF00u), 8);
    // Flags 1 + 8 + 16: same box as flag 8 alone would give, green half first.
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(97, 5), 0xFF00FF00u), 8);
    EXPECT_LE(d3d9test::ColorDistance(pixels.At(110, 5), 0xFFFF0000u), 8);
}

TEST_F(TextureDrawing, FillRectMovesIntoTheViewportAndClipsToTheScreen) {
    ASSERT_TRUE(renderer_->BeginDraw());
    Clear();
    // Both rectangles are given relative to the viewport and cut to it. The first moves from (-10,
    // -10, 20, 20) to (10, 0, 40, 30) and keeps (20, 10, 40, 30). The second moves to (90, 50,
    // 220, 210) and keeps (90, 50, 100, 60). Right and bottom edges are exclusive, as the pixel
    // checks at the end show.
    renderer_->PushViewport(TRect(20, 10, 100, 60));
    ASSERT_TRUE(renderer_->Begin2d());
    renderer_->FillRect(TRect(-10, -10, 20, 20), TColorF(0.0f, 0.0f, 1.0f, 1.0f));
    renderer_->FillRect(TRect(70, 40, 200, 200), TColorF(1.0f, 1.0f, 0.0f, 1.0f));
    renderer_->End2d();
    renderer_->PopViewport();
    const d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    d3d9test::ExpectMatchesReference(pixels, "fill_rect_viewport", 2, 0);
    // Outside a 2D block the fill opens one of its own and gives the same pixels.
    ASSERT_TRUE(renderer_->BeginDraw());
    // Cleared again, so that the second frame cannot match merely through pixels left over from
    // the first.
    Clear();
    renderer_->PushViewport(TRect(20, 10, 100, 60));
    renderer_->FillRect(TRect(-10, -10, 20, 20), TColorF(0.0f, 0.0f, 1.0f, 1.0f));
    renderer_->FillRect(TRect(70, 40, 200, 200), TColorF(1.0f, 1.0f, 0.0f, 1.0f));
    renderer_->PopViewport();
    // The block that the fill opened for itself must be closed again when it returns.
    EXPECT_FALSE(renderer_->IsIn2dState());
    const d3d9test::Pixels again = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    EXPECT_EQ(again.argb, pixels.argb);
    EXPECT_EQ(pixels.At(20, 10), 0xFF0000FFu);
    EXPECT_EQ(pixels.At(39, 29), 0xFF0000FFu);
    EXPECT_EQ(pixels.At(40, 30), 0xFF202020u);
    EXPECT_EQ(pixels.At(19, 10), 0xFF202020u);
    EXPECT_EQ(pixels.At(99, 59), 0xFFFFFF00u);
    EXPECT_EQ(pixels.At(100, 59), 0xFF202020u);
}

TEST_F(TextureDrawing, FillRectIntoTextures) {
    // Pixels written straight into a plain texture, clipped to it.
    TSurfaceTextureHandle plain = TSurfaceTexture::Create(8, 8, true, kTextureManaged, true, true);
    ASSERT_TRUE(plain);
    // Cut to the 8 x 8 texture, the rectangle leaves columns 6 and 7 of rows 0 and 1. The pixels
    // read at column 5 and row 2 are its nearest neighbours and keep the zero they started with.
    renderer_->FillRect(TRect(6, -3, 20, 2), TColorF(1.0f, 0.0f, 0.0f, 1.0f), plain);
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    ASSERT_TRUE(plain->Lock(&pixels, &row, kLockReadOnly));
    EXPECT_EQ(pixels[0 * row + 6], 0xFFFF0000u);
    EXPECT_EQ(pixels[1 * row + 7], 0xFFFF0000u);
    EXPECT_EQ(pixels[1 * row + 5], 0u);
    EXPECT_EQ(pixels[2 * row + 6], 0u);
    plain->Unlock();

    // A render target is filled outside a frame; inside one the fill is refused with a message
    // and the stacks are left as they were.
    TSurfaceTextureHandle target =
        TSurfaceTexture::Create(16, 16, true, kTextureRenderTarget, true, true);
    ASSERT_TRUE(target);
    // Taken before both fills, so the comparison at the end covers the fill that succeeds as well
    // as the one that is refused.
    const int viewports = renderer_->GetViewportDepth();
    const int clips = renderer_->GetClipDepth();
    renderer_->FillRect(TRect(0, 0, 16, 16), TColorF(0.0f, 1.0f, 0.0f, 1.0f), target);
    // The fill opened the target by itself, so it must also have ended that drawing and put the
    // screen's viewport back.
    EXPECT_FALSE(renderer_->IsDrawing());
    EXPECT_EQ(renderer_->GetViewport(), TRect(0, 0, kWidth, kHeight));
    ASSERT_TRUE(target->Lock(&pixels, &row, kLockReadOnly));
    EXPECT_EQ(pixels[5 * row + 5], 0xFF00FF00u);
    EXPECT_EQ(pixels[15 * row + 15], 0xFF00FF00u);
    target->Unlock();
    ASSERT_TRUE(renderer_->BeginDraw());
    // The mark limits NewLog to what is written from here on, so an earlier message cannot satisfy
    // the check.
    MarkLog();
    renderer_->FillRect(TRect(0, 0, 16, 16), TColorF(1.0f, 0.0f, 0.0f, 1.0f), target);
    EXPECT_NE(NewLog().find("Attempt to draw to a render target texture with FillRect, and "
                            "BeginRenderTarget() failed"),
              std::string::npos);
    EXPECT_EQ(renderer_->GetViewportDepth(), viewports);
    EXPECT_EQ(renderer_->GetClipDepth(), clips);
    renderer_->EndDraw(1);
}

TEST_F(TextureDrawing, DrawingIntoARenderTarget) {
    TTextureHandle picture = MakeQuadrantTexture(8, 8);
    TSurfaceTextureHandle target =
        TSurfaceTexture::Create(16, 16, true, kTextureRenderTarget, true, true);
    ASSERT_TRUE(picture && target);
    TMutex& lock = renderer_->GetData()->GetRenderLock();
    // Opening a target needs no BeginDraw around it: it takes the render lock, counts as drawing
    // and replaces the viewport with the target's own size. EndRenderTarget undoes all of this.
    ASSERT_TRUE(renderer_->BeginRenderTarget(target));
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    EXPECT_TRUE(renderer_->IsDrawing());
    EXPECT_FALSE(renderer_->IsRenderingToScreen());
    EXPECT_EQ(renderer_->GetViewport(), TRect(0, 0, 16, 16));
    // The refused second call must leave the first one intact: the drawing below still reaches the
    // target, and a single EndRenderTarget releases the lock.
    EXPECT_FALSE(renderer_->BeginRenderTarget(target));  // targets do not nest
    ASSERT_TRUE(renderer_->Begin2d());
    // The spec's centre is left at its default, the top-left corner, so the 8 x 8 picture covers 4
    // to 11 in both directions. Pixel (13, 13) is therefore outside it.
    picture->Draw(TDrawSpec(TVec2(4.0f, 4.0f), 1.0f, 1.0f, kDrawExplicitCenter));
    renderer_->End2d();
    renderer_->EndRenderTarget();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    EXPECT_TRUE(renderer_->IsRenderingToScreen());
    EXPECT_EQ(renderer_->GetViewport(), TRect(0, 0, kWidth, kHeight));
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    ASSERT_TRUE(target->Lock(&pixels, &row, kLockReadOnly));
    EXPECT_EQ(pixels[5 * row + 5], 0xFFFF0000u);    // the picture's red corner at (4, 4)
    EXPECT_EQ(pixels[11 * row + 11], 0xFFFFFFFFu);  // its white corner
    EXPECT_EQ(pixels[13 * row + 13], 0u);           // the rest stays clear
    target->Unlock();
}

TEST_F(TextureDrawing, SlowTexturesAreNeverDrawn) {
    TSurfaceTextureHandle slow = TSurfaceTexture::Create(8, 8, true, kTextureSlow, true, true);
    ASSERT_TRUE(slow);
    ASSERT_TRUE(renderer_->BeginDraw());
    // SetTexture returns the texture that is really in use, so null here means that the slow
    // texture was turned down, not that the call was skipped.
    EXPECT_EQ(renderer_->GetData()->SetTexture(slow), nullptr);
    EXPECT_EQ(renderer_->GetData()->GetDeviceTexture(), nullptr);
    renderer_->EndDraw(1);
}

TEST_F(TextureDrawing, CaptureTextureMustMatchTheScreen) {
    TTextureHandle small = MakeQuadrantTexture(8, 8);
    // An 8 x 8 texture does not have the screen's size, so the request is dropped and the capture
    // texture stays empty.
    renderer_->SetCaptureTexture(small);
    EXPECT_EQ(renderer_->GetCaptureTexture(), nullptr);
}

}  // namespace
}  // namespace render_test
