// Draw blocks, their misordering messages, the render lock, the stacks and the options.
#include <regex>
#include <string>

#include "RenderTestSupport.h"

namespace render_test {
namespace {

// Checks the rules the renderer keeps around drawing: the order of frame, render target, 2D and 3D
// blocks, the lock held meanwhile, the clip and viewport stacks, the current effect, options,
// statistics and light equality. Most tests run on the null device, make a call and then look at
// the new log lines, the recorded calls or the renderer's state. A draw takes effect only in an
// open 2D or 3D block with a current effect. The block test walks one renderer through a table of
// steps, each starting from the state the one before left.
TEST_F(NullDeviceRendererTest, MisorderedBlocksLogTheirMessageAndAreRefused) {
    struct Step {
        const char* name;
        std::function<bool(TRenderer*)> call;  // answers the call's result (true for void)
        bool want;
        const char* message;  // nullptr: nothing logged
    };
    auto begin2d = [](TRenderer* r) { return r->Begin2d(); };
    auto begin3d = [](TRenderer* r) { return r->Begin3d(); };
    auto end2d = [](TRenderer* r) {
        r->End2d();
        return true;
    };
    auto end3d = [](TRenderer* r) {
        r->End3d();
        return true;
    };
    auto beginDraw = [](TRenderer* r) { return r->BeginDraw(); };
    auto endDraw = [](TRenderer* r) {
        r->EndDraw(1);
        return true;
    };
    // The order of the rows is part of the test: "2d twice" needs the block opened by the row
    // before, and "end2d" logs nothing because the two refused calls in between left that block
    // open.
    const Step steps[] = {
        {"2d outside", begin2d, false,
         "ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!"},
        {"3d outside", begin3d, false,
         "ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!"},
        {"end2d unopened", end2d, true, "End2d called when not in Begin2d state"},
        {"end3d unopened", end3d, true, "End3d called when not in Begin3d state"},
        {"frame", beginDraw, true, nullptr},
        {"2d", begin2d, true, nullptr},
        {"2d twice", begin2d, false, "Begin2d called when already in Begin2d state"},
        {"3d inside 2d", begin3d, false, "Begin3d called when already in Begin2d state"},
        {"end2d", end2d, true, nullptr},
        {"3d", begin3d, true, nullptr},
        {"3d twice", begin3d, false, "Begin3d called when already in Begin3d state"},
        {"2d inside 3d", begin2d, false, "Begin2d called when already in Begin3d state"},
        {"end frame with 3d open", endDraw, true, nullptr},
        {"end3d after frame", end3d, true, "Calling End3d after EndDraw or EndRenderTarget!"},
        {"frame again", beginDraw, true, nullptr},
        {"2d again", begin2d, true, nullptr},
        {"end frame with 2d open", endDraw, true, nullptr},
        {"end2d after frame", end2d, true,
         "ERROR: Calling End2d after EndDraw or EndRenderTarget!"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        MarkLog();
        EXPECT_EQ(s.call(renderer_), s.want);
        const std::string log = NewLog();
        if (s.message) {
            EXPECT_NE(log.find(s.message), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
    // Both frames above ended with a block still open; the late End calls log a complaint, yet
    // nothing remains open afterwards.
    EXPECT_FALSE(renderer_->IsIn2dState());
    EXPECT_FALSE(renderer_->IsIn3dState());
    EXPECT_FALSE(renderer_->IsDrawing());
}

TEST_F(NullDeviceRendererTest, DrawingOutsideA2dOr3dBlockDrawsNothing) {
    TVertex2 quad[4];
    MakeQuad(0, 0, 10, 10, 0xFFFFFFFF, quad);
    ASSERT_TRUE(renderer_->BeginDraw());
    StartRecording();
    MarkLog();
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    const uint16_t indices[] = {0, 1, 2};
    renderer_->DrawIndexedVertices(kTriangleList, TVertexSet::MakeType2(quad, 4), indices, 3);
    EXPECT_NE(NewLog().find("DrawVertices called when not in Begin2d or Begin3d state"),
              std::string::npos);
    EXPECT_NE(NewLog().find("DrawIndexedVertices called when not in Begin2d or Begin3d state"),
              std::string::npos);
    // A refused draw must leave no trace in the cache either, or a later flush would draw it; the
    // recording runs past EndDraw to catch such a late draw.
    EXPECT_FALSE(Cache()->IsPending());
    renderer_->EndDraw(1);
    EXPECT_TRUE(DrawSizes(StopRecording()).empty());
}

TEST_F(NullDeviceRendererTest, DrawingInside3dIsAccepted) {
    TVertex2 quad[4];
    MakeQuad(0, 0, 10, 10, 0xFFFFFFFF, quad);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());  // makes the 2D effect current
    renderer_->End2d();
    ASSERT_TRUE(renderer_->Begin3d());
    StartRecording();
    MarkLog();
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    renderer_->End3d();
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(DrawSizes(StopRecording()), std::vector<uint64_t>{2});
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, A3dBlockBeforeAnyEffectDrawsNothing) {
    TVertex2 quad[4];
    MakeQuad(0, 0, 10, 10, 0xFFFFFFFF, quad);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin3d());  // no 2D block and no SetEffect yet: no effect is current
    StartRecording();
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    const uint16_t indices[] = {0, 1, 2};
    renderer_->DrawIndexedVertices(kTriangleList, TVertexSet::MakeType2(quad, 4), indices, 3);
    // Without a current effect there is no pass to draw with, so both calls are dropped although
    // the block itself was opened.
    EXPECT_FALSE(Cache()->IsPending());
    renderer_->End3d();
    EXPECT_TRUE(DrawSizes(StopRecording()).empty());
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, RenderLockIsHeldForTheFrameOnly) {
    TMutex& lock = renderer_->GetData()->GetRenderLock();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    ASSERT_TRUE(renderer_->BeginDraw());
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    // BeginDraw takes the counted lock exactly once, so a single release in EndDraw frees it for
    // other threads.
    EXPECT_EQ(lock.GetLockCount(), 1);
    renderer_->EndDraw(1);
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    // An EndDraw with no frame open gives back nothing it does not hold.
    MarkLog();
    renderer_->EndDraw(1);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(NullDeviceRendererTest, RenderTargetInsideAFrameIsRefusedSilently) {
    ASSERT_TRUE(renderer_->BeginDraw());
    MarkLog();
    TMutex& lock = renderer_->GetData()->GetRenderLock();
    EXPECT_FALSE(renderer_->BeginRenderTarget(TTextureHandle()));
    // The frame's own hold is the only one: a refused call that kept a second would leave the lock
    // held after EndDraw.
    EXPECT_EQ(lock.GetLockCount(), 1);
    EXPECT_EQ(NewLog(), "");
    EXPECT_TRUE(renderer_->IsRenderingToScreen());
    renderer_->EndDraw(1);
}

// An EndRenderTarget with no target open leaves the frame that is open as it was: its lock, its
// drawing flag and its target.
TEST_F(NullDeviceRendererTest, EndRenderTargetWithoutATargetChangesNothing) {
    TMutex& lock = renderer_->GetData()->GetRenderLock();
    renderer_->EndRenderTarget();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    ASSERT_TRUE(renderer_->BeginDraw());
    MarkLog();
    renderer_->EndRenderTarget();
    // Undoing a target that was not begun would take the frame's lock count down to 0 and clear
    // its drawing flag.
    EXPECT_EQ(lock.GetLockCount(), 1);
    EXPECT_TRUE(renderer_->IsDrawing());
    EXPECT_TRUE(renderer_->IsRenderingToScreen());
    EXPECT_EQ(NewLog(), "");
    renderer_->EndDraw(1);
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
}

TEST_F(NullDeviceRendererTest, RenderTargetThatCannotBeMadeReleasesTheLock) {
    EXPECT_FALSE(renderer_->BeginRenderTarget(TTextureHandle()));
    // A failed begin gets no matching EndRenderTarget, so it has to undo by itself whatever it
    // took, or the lock would stay held.
    EXPECT_FALSE(renderer_->GetData()->GetRenderLock().IsHeldByCurrentThread());
    EXPECT_FALSE(renderer_->IsDrawing());
    EXPECT_TRUE(renderer_->IsRenderingToScreen());
}

TEST_F(NullDeviceRendererTest, ClipAndViewportStacksKeepTheirLastEntry) {
    // The fixture pushed one clip rectangle and one viewport on top of the first copy.
    EXPECT_EQ(renderer_->GetClipRect(), TRect(0, 0, kWidth, kHeight));
    // The depth goes from 2 to 1 and stays there at the second pop. Both entries hold the same
    // rectangle, so only the depth shows the difference.
    renderer_->PopClipRect();
    EXPECT_EQ(renderer_->GetClipDepth(), 1);
    renderer_->PopClipRect();
    EXPECT_EQ(renderer_->GetClipDepth(), 1);
    EXPECT_EQ(renderer_->GetClipRect(), TRect(0, 0, kWidth, kHeight));
    renderer_->PushClipRect(TRect(1, 2, 30, 40));
    EXPECT_EQ(impl_->GetScissorRect(), TRect(1, 2, 30, 40));
    renderer_->PopClipRect();
    EXPECT_EQ(impl_->GetScissorRect(), TRect(0, 0, kWidth, kHeight));

    renderer_->PushViewport(TRect(10, 10, 50, 50));
    EXPECT_EQ(renderer_->GetViewport(), TRect(10, 10, 50, 50));
    renderer_->PopViewport();
    EXPECT_EQ(renderer_->GetViewport(), TRect(0, 0, kWidth, kHeight));
}

TEST(RendererStacks, EmptyStacks) {
    // A fresh renderer: no clip rectangle (all zero), and a pushed viewport stays in force.
    TRenderer* renderer = TRenderer::Instance();
    EXPECT_EQ(renderer->GetClipRect(), TRect());
    // On an empty stack the pushed viewport becomes the only entry, which the pop then keeps, so
    // the depth is 1 and not 0.
    renderer->PushViewport(TRect(0, 0, 20, 20));
    renderer->PopViewport();
    EXPECT_EQ(renderer->GetViewportDepth(), 1);
    // The renderer is a singleton, so it is destroyed here for the next test to start with a new
    // one; a plain TEST has no fixture to do that.
    TRenderer::DestroyInstance();
    ClearSettings();
}

TEST_F(NullDeviceRendererTest, SameViewportKeepsTheBatchAndThe2dProjection) {
    TVertex2 quad[4];
    MakeQuad(0, 0, 10, 10, 0xFFFFFFFF, quad);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    // A viewport equal to the present one is no change, so the quad stays pending instead of being
    // drawn early.
    renderer_->SetViewport(TRect(0, 0, kWidth, kHeight));
    EXPECT_TRUE(Cache()->IsPending());
    renderer_->End2d();
    StartRecording();
    ASSERT_TRUE(renderer_->Begin2d());  // nothing changed: no transform is set again
    const auto calls = StopRecording();
    EXPECT_EQ(CountCalls(calls, "SetTransform"), 0);
    // The 2D projection depends on the viewport, so the next Begin2d has to set it again; the
    // other transforms stay as they were.
    renderer_->SetViewport(TRect(0, 0, 64, 64));
    EXPECT_FALSE(Cache()->IsPending());
    renderer_->End2d();
    StartRecording();
    ASSERT_TRUE(renderer_->Begin2d());
    EXPECT_EQ(CountCalls(StopRecording(), "SetTransform"), 1);  // the projection only
    renderer_->End2d();
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, EffectsCannotChangeInside2d) {
    TEffectHandle other = std::make_shared<TBasicEffect>();
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    // Inside the block the 2D effect stays current; the caller has to set its own effect again
    // once End2d has closed the block.
    renderer_->SetEffect(other);
    EXPECT_EQ(renderer_->GetEffect(), renderer_->Get2dEffect());
    renderer_->End2d();
    renderer_->SetEffect(other);
    EXPECT_EQ(renderer_->GetEffect(), other);
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, Begin2dPutsThe2dEffectIntoItsConfiguration) {
    TBasicEffect* effect = Effect2d();
    effect->SetBlendMode(kBlendAdditive);
    effect->SetDepthTest(true);
    effect->SetAddressModes(1, 2);
    effect->SetCullMode(kCullClockwise);
    (void)effect->HasChanged();
    // The flag was just read and so cleared, which means that a change reported after Begin2d
    // comes from Begin2d itself.
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    EXPECT_EQ(effect->GetBlendMode(), kBlendAlpha);
    EXPECT_EQ(effect->GetAlphaRef(), 1);
    EXPECT_FALSE(effect->GetDepthTest());
    EXPECT_EQ(effect->GetAddressU(), 0);
    EXPECT_EQ(effect->GetAddressV(), 0);
    EXPECT_EQ(effect->GetCullMode(), kCullNone);
    EXPECT_EQ(effect->GetFilter(), 1);
    EXPECT_TRUE(effect->HasChanged());
    renderer_->End2d();
    ASSERT_TRUE(renderer_->Begin2d());
    EXPECT_FALSE(effect->HasChanged());  // rewriting present values is no change
    renderer_->End2d();
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, Options) {
    // "initcache" only sizes the cache; "width" sets the screen size and reaches the device side.
    renderer_->SetOption("width", "1024");
    EXPECT_EQ(renderer_->GetScreenWidth(), 1024);
    renderer_->SetOption("height", "768");
    EXPECT_EQ(renderer_->GetScreenHeight(), 768);
    const uint32_t capacity = Cache()->GetCapacity();
    EXPECT_GT(capacity, 0u);
    EXPECT_LE(capacity, TDrawCache::kMaxBufferBytes);
    // Asking again for the cache to be sized gives the same capacity, so the option may be
    // repeated, as the device reset test does.
    renderer_->SetOption("initcache", "1");
    EXPECT_EQ(Cache()->GetCapacity(), capacity);
    MarkLog();
    renderer_->SetOption("failure", "boom");
    EXPECT_NE(NewLog().find("DirectX Failure: boom"), std::string::npos);
    EXPECT_EQ(renderer_->GetAmbientColor(), TColorF(0.0f, 0.0f, 0.0f, -1.0f));
}

TEST_F(NullDeviceRendererTest, StatsDisplayToggles) {
    // ToggleStatsDisplay answers the state before the switch: false when it turns the display on,
    // true when it turns it off again, which leaves it hidden.
    EXPECT_FALSE(renderer_->ToggleStatsDisplay());
    EXPECT_TRUE(renderer_->ToggleStatsDisplay());
    EXPECT_FALSE(renderer_->IsStatisticsShown());
}

TEST_F(NullDeviceRendererTest, StatsOverlayDrawsInsideTheFrame) {
    // The sprite count in the overlay text comes from this setting, so it must show up there as
    // "Sprites: 17".
    SetSetting("current_sprite_count", "17");
    (void)renderer_->ToggleStatsDisplay();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(renderer_->BeginDraw());
        renderer_->EndDraw(1);
    }
    const std::string text = renderer_->GetOverlayString().c_str();
    EXPECT_EQ(text.rfind("Vireo Version 5.0.12.0 <br>", 0), 0u) << text;
    // The memory figures are the process's resident memory, now and at its peak.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(text, m, std::regex("Sprites: 17<br>Mem: (\\d+)kB.*MaxMem: (\\d+)kB")))
        << text;
    EXPECT_GT(std::stol(m[1]), 1024) << "a process with a renderer holds more than 1 MB";
    EXPECT_GE(std::stol(m[2]), std::stol(m[1]));
    // The overlay must leave no 2D block open behind it, or the next Begin2d would be refused.
    EXPECT_FALSE(renderer_->IsIn2dState());
    EXPECT_NE(renderer_->GetData()->GetOverlayText(), nullptr);
}

TEST(RendererStatistics, FramesPerSecondAndThrash) {
    TRendererData data;
    uint32_t lastReport = 0;
    // 60 frames exactly 16 ms apart: the oldest stamp is 59 intervals old.
    for (uint32_t i = 0; i < 60; ++i) data.UpdateStatistics(2000 + 16 * i, 1024 * i, lastReport);
    EXPECT_EQ(data.GetRingIndex(), 0u);
    EXPECT_FLOAT_EQ(data.GetFramesPerSecond(), 60000.0f / 944.0f);
    EXPECT_EQ(data.GetLastFrameTime(), 16u);
    EXPECT_EQ(data.GetMaximumThrash(), 1024u * 59);
    EXPECT_FLOAT_EQ(data.GetAverageThrash(), 1024.0f * 59 / 2);
    EXPECT_EQ(lastReport, 2000u + 16 * 59);
    EXPECT_EQ(data.GetFpsLine().Find("fps: 63.56 | avg thrash:      29.5kB  max thrash: 59kB"), 0)
        << data.GetFpsLine().c_str();
    // Within a second of that report only the rate is recomputed.
    for (uint32_t i = 0; i < 60; ++i) data.UpdateStatistics(3000 + 10 * i, 0, lastReport);
    EXPECT_FLOAT_EQ(data.GetFramesPerSecond(), 60000.0f / 590.0f);
    EXPECT_EQ(data.GetMaximumThrash(), 1024u * 59);

    // Sixty frames stamped with one time (a timer that did not move): no rate, not an
    // infinite one.
    TRendererData stalled;
    uint32_t stalledReport = 0;
    // The first and last stamps are equal, so the span is 0 and a plain division would give
    // infinity.
    for (uint32_t i = 0; i < 60; ++i) stalled.UpdateStatistics(5000, 0, stalledReport);
    EXPECT_EQ(stalled.GetRingIndex(), 0u);
    EXPECT_EQ(stalled.GetFramesPerSecond(), 0.0f);
}

TEST(Light, EqualityCoversEveryField) {
    TLight a;
    TLight b;
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(a.range, 1.8446743e19f);
    b.attenuation[2] = 0.5f;
    EXPECT_NE(a, b);
    // Making the two equal again leaves the enabled flag as the only difference in the next check.
    b = a;
    b.enabled = false;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace render_test
