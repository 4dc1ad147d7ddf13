// Text through the device: screen lines on the offscreen GL driver against reference images and
// against the CPU writer, the viewport origin, render-target and pixel targets, and calibration.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "core/text/GlyphRaster.h"
#include "core/text/TextLayout.h"
#include "core/text/VectorFont.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowHost.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr uint32_t kBackground = 0xFF000000u;

// A real GL renderer on the offscreen driver, the text renderer installed on it, and the debug
// log in a temporary folder.
class TextDrawTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_textdraw_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        logDir_ = pattern;
        OpenLogFile(logDir_.c_str());
        device_ = test::OpenGlRenderer("text draw test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        TLdMiniVecDraw::Destroy();
        TTextRenderer::Install();  // makes the rasteriser; it calibrates on the line path
    }
    void TearDown() override {
        TTextRenderer::Uninstall();
        TLdMiniVecDraw::Destroy();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        const std::string rm = "rm -rf '" + logDir_ + "'";
        (void)std::system(rm.c_str());
    }

    std::string LogText() const {
        std::ifstream in(logDir_ + "/logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Log lines written from now on.
    void MarkLog() { logMark_ = LogText().size(); }
    std::string NewLog() const { return LogText().substr(logMark_); }

    static std::unique_ptr<TTextGraphic> MakeText(const char* text, int size,
                                                  const TColorF& colour) {
        return std::unique_ptr<TTextGraphic>(
            TTextGraphic::Create(str(text), 120, 90, 0, str(""), size, &colour));
    }

    // Draws on the screen cleared to the background and reads it back.
    template <class F>
    d3d9test::Pixels DrawScreen(F&& draw) {
        EXPECT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        EXPECT_TRUE(renderer_->Begin2d());
        draw();
        renderer_->End2d();
        renderer_->GetData()->FlushDrawCache();
        d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    static int CountDifferent(const d3d9test::Pixels& a, const d3d9test::Pixels& b, int tolerance) {
        int n = 0;
        for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) {
            n += d3d9test::ColorDistance(a.argb[i], b.argb[i]) > tolerance ? 1 : 0;
        }
        return n;
    }
    // The text drawn on the screen and by the CPU writer into a pixel target.
    std::pair<d3d9test::Pixels, d3d9test::Pixels> DrawBoth(TTextGraphic& text, const TVec2& at) {
        const d3d9test::Pixels gpu = DrawScreen([&] { text.Draw(at, 1000, 1.0f, 1.0f, nullptr); });
        d3d9test::Pixels cpu;
        cpu.width = uint32_t(kWidth);
        cpu.height = uint32_t(kHeight);
        cpu.argb.assign(size_t(kWidth) * kHeight, kBackground);
        TPixelTarget target;
        target.pixels = cpu.argb.data();
        target.pitch = kWidth * 4;
        target.width = kWidth;
        target.height = kHeight;
        text.Draw(at, 1000, 1.0f, 1.0f, &target);
        return {gpu, cpu};
    }

    // Device draw calls of one frame.
    template <class F>
    int CountDrawCalls(F&& draw) {
        d3d9::SetRecording(device_, true);
        (void)DrawScreen(draw);
        int calls = 0;
        for (const d3d9::RecordedCall& call : d3d9::RecordedCalls(device_)) {
            calls += call.name == "DrawPrimitiveUP" || call.name == "DrawIndexedPrimitiveUP";
        }
        d3d9::SetRecording(device_, false);
        return calls;
    }

    static int CountLit(const d3d9test::Pixels& p) {
        int n = 0;
        for (uint32_t c : p.argb) n += (c & 0xFFFFFFu) != 0 ? 1 : 0;
        return n;
    }

    std::string logDir_;
    size_t logMark_ = 0;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
};

// Only the line path places lines by the offsets, so the pass (a render target, a program
// compiled, a read-back: a start-up's largest cost before its first frame) waits for it.
TEST_F(TextDrawTest, CalibrationWaitsForTheLinePathAndFindsOffsetsOnTheDevice) {
    SetSetting("debugtextcalibration", "1");
    MarkLog();
    TTextRenderer::Calibrate();
    (void)DrawScreen([] {});  // the glyph cache: no pass
    EXPECT_EQ(NewLog().find("TEXT CALIBRATION"), std::string::npos);
    // A platform's teardown destroys the rasteriser and leaves the text renderer installed; the
    // next platform in the process installs it again, which makes a new rasteriser.
    MarkLog();
    TLdMiniVecDraw::Destroy();
    TTextRenderer::Install();
    (void)DrawScreen([] {});
    EXPECT_EQ(NewLog().find("TEXT CALIBRATION"), std::string::npos);
    MarkLog();
    TTextRenderer::SetDrawPath(TTextDrawPath::kLines);
    (void)DrawScreen([] {});  // the pass runs as the next draw block on the line path opens
    const std::string log = NewLog();
    TTextRenderer::SetDrawPath(TTextDrawPath::kGlyphCache);
    EXPECT_NE(log.find("TEXT CALIBRATION pass 1"), std::string::npos);
    EXPECT_NE(log.find("TEXT CALIBRATION SUCCESS"), std::string::npos) << log.substr(0, 2000);
    // A success keeps the full batch; the short batch is only for devices that drop lines.
    EXPECT_EQ(TLdMiniVecDraw::Create()->GetBatchSize(), 256);
}

TEST_F(TextDrawTest, ScreenTextMatchesReference) {
    auto combo = MakeText("Combo 015838 x3", 14, TColorF(1, 1, 1, 1));
    auto big = MakeText("Rally 42%", 24, TColorF(1.0f, 0.8f, 0.2f, 1.0f));
    auto faded = MakeText("faded <u>under</u>", 14, TColorF(0.4f, 0.8f, 1.0f, 1.0f));
    ASSERT_TRUE(combo && big && faded);
    const d3d9test::Pixels pixels = DrawScreen([&] {
        combo->Draw(TVec2(4, 4), 96, 1.0f, 1.0f, nullptr);
        big->Draw(TVec2(6.5f, 26.25f), 96, 1.0f, 1.0f, nullptr);
        faded->Draw(TVec2(4, 60), 96, 1.0f, 0.5f, nullptr);
    });
    ASSERT_EQ(pixels.width, uint32_t(kWidth));
    EXPECT_GT(CountLit(pixels), 200);
    d3d9test::ExpectMatchesReference(pixels, "screen_text", 3, 4);
}

// The device draws the same pixels the CPU writer puts into a locked target: calibration lines
// the GPU's line rules up with the pixel grid; quads cover those pixels by construction.
TEST_F(TextDrawTest, ScreenLinesCoverTheSamePixelsAsTheCpuWriter) {
    struct Case {
        const char* text;
        int size;
        TVec2 position;
    };
    const Case cases[] = {
        {"Combo 015838 x3", 14, TVec2(3, 5)},
        {"Wg@ 9", 30, TVec2(10.25f, 20.75f)},
        {"<b>bold</b> <i>italic</i>", 16, TVec2(0.5f, 40)},
        // bars are lines among the glyphs
        {"<u>under</u> ab<cursor>cd", 15, TVec2(2.5f, 30.25f)},
        // stroke rows under the fill: three masks per glyph, drawn in row order
        {"<outline color=\"ff4020\">Out</outline><b><outline>l!</outline></b>", 20,
         TVec2(6, 12.5f)},
        // a shape larger than a page takes: the line path, through the same batch
        {"W", 300, TVec2(-70, -90)},
        // 180 glyph quads in one draw: the device hands them to the driver as rectangles
        {"Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 "
         "Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 "
         "Combo 015838 x3 Combo 015838 x3 Combo 015838 x3 Combo 015838 x3",
         8, TVec2(1, 1)},
    };
    const std::pair<TTextDrawPath, const char*> paths[] = {
        {TTextDrawPath::kGlyphCache, " from the glyph cache"},
        {TTextDrawPath::kLines, " as lines"},
        {TTextDrawPath::kQuads, " as quads"},
    };
    for (const auto& [path, pathName] : paths) {
        TTextRenderer::SetDrawPath(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + pathName);
            auto text = MakeText(c.text, c.size, TColorF(1, 1, 1, 1));
            const d3d9test::Pixels gpu =
                DrawScreen([&] { text->Draw(c.position, 1000, 1.0f, 1.0f, nullptr); });
            d3d9test::Pixels cpu;
            cpu.width = uint32_t(kWidth);
            cpu.height = uint32_t(kHeight);
            cpu.argb.assign(size_t(kWidth) * kHeight, kBackground);
            TPixelTarget target;
            target.pixels = cpu.argb.data();
            target.pitch = kWidth * 4;
            target.width = kWidth;
            target.height = kHeight;
            text->Draw(c.position, 1000, 1.0f, 1.0f, &target);
            EXPECT_GT(CountLit(cpu), 50);
            EXPECT_LE(CountDifferent(gpu, cpu, 2), 0);
        }
    }
    TTextRenderer::SetDrawPath(TTextDrawPath::kGlyphCache);
}

// The peers' scene in small: many texts, one texture page, a handful of draw calls.
TEST_F(TextDrawTest, ManyTextsShareOneBatch) {
    std::vector<std::unique_ptr<TTextGraphic>> texts;
    for (int i = 0; i < 60; ++i) {
        texts.push_back(
            MakeText(i % 2 ? "Combo 015838 x3" : "Lives 7 <u>x2</u>", 12, TColorF(1, 1, 1, 1)));
    }
    auto frame = [&] {
        for (size_t i = 0; i < texts.size(); ++i) {
            texts[i]->Draw(TVec2(float(i % 3) * 40.0f, float(i / 3) * 5.0f), 96, 1.0f, 1.0f,
                           nullptr);
        }
    };
    (void)DrawScreen(frame);  // shapes enter the page
    EXPECT_EQ(CountDrawCalls(frame), 1);
    EXPECT_EQ(TTextRenderer::GetGlyphCache().GetPageCount(), 1);
    TTextRenderer::SetDrawPath(TTextDrawPath::kLines);
    EXPECT_GT(CountDrawCalls(frame), 60);
    TTextRenderer::SetDrawPath(TTextDrawPath::kGlyphCache);
}

// The glyph page goes to the device only when a shape is added to it: a steady screen sends
// nothing, and a text with a new glyph sends only that glyph's texels, the old ones staying as
// they were.
TEST_F(TextDrawTest, GlyphPagesUploadOnlyWhenAGlyphIsAdded) {
    auto steady = MakeText("Score 120", 14, TColorF(1, 1, 1, 1));
    auto frame = [&] { steady->Draw(TVec2(2, 10), 1000, 1.0f, 1.0f, nullptr); };
    (void)DrawScreen(frame);
    (void)DrawScreen(frame);  // the frame after the first page makes the others
    const int uploads = d3d9::UploadCount(device_);
    const int rasterised = TLdMiniVecDraw::Create()->GetRasteriseCount();
    for (int i = 0; i < 3; ++i) (void)DrawScreen(frame);
    EXPECT_EQ(d3d9::UploadCount(device_), uploads);
    EXPECT_EQ(TLdMiniVecDraw::Create()->GetRasteriseCount(), rasterised);

    auto more = MakeText("Score 120 Wk", 14, TColorF(1, 1, 1, 1));
    auto [gpu, cpu] = DrawBoth(*more, TVec2(2, 40));
    EXPECT_EQ(d3d9::UploadCount(device_), uploads + 1);
    EXPECT_GT(CountLit(cpu), 50);
    EXPECT_EQ(CountDifferent(gpu, cpu, 2), 0);
}

// Full pages start over; the text drawn afterwards is still right, and released fonts take
// the pages with them.
TEST_F(TextDrawTest, GlyphPagesStayBoundedAndFollowTheFonts) {
    TGlyphCache& cache = TTextRenderer::GetGlyphCache();
    const uint64_t resets = cache.GetPageResets();
    auto wide = std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 100, 90,
                             kNoWrap, str(""), 100, nullptr));
    for (int size = 90; size <= 250 && cache.GetPageResets() == resets; size += 10) {
        wide->SetSize(size);
        (void)DrawScreen([&] { wide->Draw(TVec2(-40, -30), 1000, 1.0f, 1.0f, nullptr); });
        EXPECT_LE(cache.GetPageCount(), TGlyphCache::kMaxPages);
    }
    EXPECT_GT(cache.GetPageResets(), resets);

    auto text = MakeText("Combo 015838 x3", 14, TColorF(0.9f, 0.7f, 0.3f, 1));
    auto [gpu, cpu] = DrawBoth(*text, TVec2(2, 40));
    EXPECT_GT(CountLit(cpu), 50);
    EXPECT_EQ(CountDifferent(gpu, cpu, 2), 0);
    EXPECT_GT(cache.GetShapeCount(), 0);

    ReleaseFonts();
    EXPECT_EQ(cache.GetShapeCount(), 0);
    EXPECT_EQ(cache.GetPageCount(), 0);
    text = MakeText("Combo 015838 x3", 14, TColorF(0.9f, 0.7f, 0.3f, 1));
    auto [gpu2, cpu2] = DrawBoth(*text, TVec2(2, 40));
    EXPECT_EQ(CountDifferent(gpu2, cpu, 2), 0);
    EXPECT_EQ(CountDifferent(gpu2, cpu2, 2), 0);
}

// The frame after the first glyph page, every other page the cache may open is made and put on
// the device: a page opened later (text meeting many variants mid-level) makes no texture.
TEST_F(TextDrawTest, GlyphPagesAreAllMadeTheFrameAfterTheFirst) {
    TGlyphCache& cache = TTextRenderer::GetGlyphCache();
    auto text = MakeText("Combo 015838 x3", 14, TColorF(0.9f, 0.7f, 0.3f, 1));
    const auto [first, cpu] = DrawBoth(*text, TVec2(2, 40));
    EXPECT_EQ(CountDifferent(first, cpu, 2), 0);
    ASSERT_EQ(cache.GetPageCount(), 1);
    (void)DrawScreen([&] { text->Draw(TVec2(2, 40), 1000, 1.0f, 1.0f, nullptr); });
    d3d9::SetRecording(device_, true);
    auto wide = std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 100, 90,
                             kNoWrap, str(""), 100, nullptr));
    for (int size = 90; size <= 250 && cache.GetPageCount() < 2; size += 10) {
        wide->SetSize(size);
        (void)DrawScreen([&] { wide->Draw(TVec2(-40, -30), 1000, 1.0f, 1.0f, nullptr); });
    }
    EXPECT_EQ(cache.GetPageCount(), 2);
    int made = 0;
    for (const auto& call : d3d9::RecordedCalls(device_)) made += call.name == "CreateTexture";
    d3d9::SetRecording(device_, false);
    EXPECT_EQ(made, 0);
    const auto [again, cpu2] = DrawBoth(*text, TVec2(2, 40));
    EXPECT_EQ(CountDifferent(again, cpu2, 2), 0);
}

// The rasteriser's shape record starting over at its budget keeps the glyph pages: no page is
// made again (nor uploaded whole), and the text drawn afterwards looks as it did. The record's
// storage, filled by a level's text and resident from then on, stays within 4.5 MiB.
TEST_F(TextDrawTest, TheShapeRecordStartingOverKeepsTheGlyphPages) {
    TGlyphCache& cache = TTextRenderer::GetGlyphCache();
    TLdMiniVecDraw* raster = TLdMiniVecDraw::Create();
    auto text = MakeText("Combo 015838 x3", 14, TColorF(0.9f, 0.7f, 0.3f, 1));
    const auto [first, cpu] = DrawBoth(*text, TVec2(2, 40));
    ASSERT_EQ(cache.GetPageCount(), 1);
    (void)DrawScreen([&] { text->Draw(TVec2(2, 40), 1000, 1.0f, 1.0f, nullptr); });
    d3d9::SetRecording(device_, true);
    // Letters too large for the pages, at ever new sizes, fill the record past its budget.
    auto large = MakeText("W", 300, TColorF(1, 1, 1, 1));
    int most = 0;
    bool restarted = false;
    for (int size = 300; size < 300 + 20000 && !restarted; size += 2) {
        large->SetSize(size);
        (void)DrawScreen([&] { large->Draw(TVec2(-10, -10), 1000, 1.0f, 1.0f, nullptr); });
        restarted = raster->GetCachedShapeCount() < most;
        most = std::max(most, raster->GetCachedShapeCount());
    }
    EXPECT_TRUE(restarted) << most << " shapes recorded";
    EXPECT_LE(raster->GetRecordBytes(), size_t(4608) << 10);
    EXPECT_EQ(cache.GetPageCount(), 1);
    const auto [again, cpu2] = DrawBoth(*text, TVec2(2, 40));
    int made = 0;
    for (const auto& call : d3d9::RecordedCalls(device_)) made += call.name == "CreateTexture";
    d3d9::SetRecording(device_, false);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(CountDifferent(again, first, 2), 0);
    EXPECT_EQ(CountDifferent(again, cpu2, 2), 0);
}

// New variants reuse the pages instead of adding them: when every page is full, the page drawn
// from least recently starts over, and a glyph whose page started over is placed again the
// next time it is drawn, looking as it did.
TEST_F(TextDrawTest, FullGlyphPagesAreReusedAndTheirGlyphsPlacedAgain) {
    TGlyphCache& cache = TTextRenderer::GetGlyphCache();
    auto text = MakeText("Combo 015838 x3", 14, TColorF(0.9f, 0.7f, 0.3f, 1));
    const auto [first, cpu] = DrawBoth(*text, TVec2(2, 40));
    EXPECT_EQ(CountDifferent(first, cpu, 2), 0);
    const uint64_t resets = cache.GetPageResets();
    auto wide = std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 100, 90,
                             kNoWrap, str(""), 100, nullptr));
    // Two start-overs at least: both pages, the text's own among them, begin again.
    for (int size = 90; size <= 250 && cache.GetPageResets() < resets + 2; size += 10) {
        wide->SetSize(size);
        (void)DrawScreen([&] { wide->Draw(TVec2(-40, -30), 1000, 1.0f, 1.0f, nullptr); });
        EXPECT_LE(cache.GetPageCount(), TGlyphCache::kMaxPages);
    }
    EXPECT_GE(cache.GetPageResets(), resets + 2);
    const auto [again, cpu2] = DrawBoth(*text, TVec2(2, 40));
    EXPECT_EQ(CountDifferent(again, cpu, 2), 0);
    EXPECT_EQ(CountDifferent(again, cpu2, 2), 0);
}

// Once a second page is being filled, a text whose glyphs lie on both (old ones on the first,
// new ones on the second) is not drawn with one draw per change of page: a glyph from the
// first page that would end a run on the page being filled is placed again there, and looks
// as it did.
TEST_F(TextDrawTest, AGlyphRunSpreadOverTwoPagesStaysInFewBatches) {
    TGlyphCache& cache = TTextRenderer::GetGlyphCache();
    auto old = MakeText("Combo", 14, TColorF(1, 1, 1, 1));
    (void)DrawScreen([&] { old->Draw(TVec2(2, 10), 1000, 1.0f, 1.0f, nullptr); });
    ASSERT_EQ(cache.GetPageCount(), 1);
    auto wide = std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 100, 90,
                             kNoWrap, str(""), 100, nullptr));
    const uint64_t resets = cache.GetPageResets();
    for (int size = 90; size <= 250 && cache.GetPageCount() < 2; size += 10) {
        wide->SetSize(size);
        (void)DrawScreen([&] { wide->Draw(TVec2(-40, -30), 1000, 1.0f, 1.0f, nullptr); });
    }
    ASSERT_EQ(cache.GetPageCount(), 2);
    ASSERT_EQ(cache.GetPageResets(), resets);

    // C, o, m, b and o from the first page between X, Y and Z, new on the second: seven runs
    // drawn as they lie; the first page's C and o, then the rest on the second.
    auto mixed = MakeText("CoXmYbZo", 14, TColorF(1, 1, 1, 1));
    auto frame = [&] { mixed->Draw(TVec2(2, 40), 1000, 1.0f, 1.0f, nullptr); };
    EXPECT_LE(CountDrawCalls(frame), 2);
    EXPECT_LE(CountDrawCalls(frame), 2);
    auto [gpu, cpu] = DrawBoth(*mixed, TVec2(2, 40));
    EXPECT_GT(CountLit(cpu), 50);
    EXPECT_EQ(CountDifferent(gpu, cpu, 2), 0);
    // The first page's copies stay drawable where they are.
    auto [gpuOld, cpuOld] = DrawBoth(*old, TVec2(2, 10));
    EXPECT_EQ(CountDifferent(gpuOld, cpuOld, 2), 0);
}

// Text written into a texture changes what windows showing that texture look like: the window
// manager's layout-changed flag goes up. Text on the screen leaves it alone.
TEST_F(TextDrawTest, TextIntoATextureRaisesTheLayoutChangedFlag) {
    auto text = MakeText("Combo 01", 14, TColorF(1, 1, 1, 1));
    TWindowHost* host = TWindowHost::Get();
    host->ClearDirty();
    (void)DrawScreen([&] { text->Draw(TVec2(1, 1), 96, 1.0f, 1.0f, nullptr); });
    EXPECT_FALSE(host->IsDirty());

    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {{"render target", kTextureRenderTarget},
                          {"locked texture", kTextureDynamic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextureHandle texture = TTexture::Create(64, 32, true, c.kind);
        ASSERT_TRUE(texture);
        host->ClearDirty();
        ASSERT_TRUE(DrawText(*text, TVec2(1, 2), 32, 1.0f, 1.0f, texture));
        EXPECT_TRUE(host->IsDirty());
    }
    // Drawn straight into pixels by the layout, as windows do for their own textures.
    uint32_t pixels[16 * 16] = {};
    TPixelTarget target{pixels, 16 * 4, 16, 16};
    host->ClearDirty();
    text->Draw(TVec2(0, 0), 16, 1.0f, 1.0f, &target);
    EXPECT_TRUE(host->IsDirty());
    host->ClearDirty();
}

TEST_F(TextDrawTest, ScreenTextMovesWithTheViewportOrigin) {
    auto text = MakeText("Combo 015838 x3", 14, TColorF(1, 1, 1, 1));
    const d3d9test::Pixels placed =
        DrawScreen([&] { text->Draw(TVec2(21, 33), 96, 1.0f, 1.0f, nullptr); });
    const d3d9test::Pixels inViewport = DrawScreen([&] {
        renderer_->PushViewport(TRect(20, 30, kWidth, kHeight));
        text->Draw(TVec2(1, 3), 96, 1.0f, 1.0f, nullptr);
        renderer_->PopViewport();
    });
    EXPECT_GT(CountLit(placed), 50);
    const d3d9test::Pixels again =
        DrawScreen([&] { text->Draw(TVec2(21, 33), 96, 1.0f, 1.0f, nullptr); });
    EXPECT_EQ(CountDifferent(placed, again, 0), 0);
    // The device maps pre-transformed positions through the viewport in floats, so a line end
    // lying exactly on a pixel edge may round to either side once the viewport is moved.
    EXPECT_LE(CountDifferent(placed, inViewport, 0), 8);
}

TEST_F(TextDrawTest, DisplayScaleMapsTextToTheDeviceGrid) {
    auto text = MakeText("Combo 01", 12, TColorF(1, 1, 1, 1));
    const d3d9test::Pixels plain =
        DrawScreen([&] { text->Draw(TVec2(2, 2), 96, 1.0f, 1.0f, nullptr); });
    TTextGraphic::SetScreenPlacementHook([] {
        TTextScreenPlacement placement;
        placement.displayScale = 2.0f;
        return placement;
    });
    const d3d9test::Pixels scaled =
        DrawScreen([&] { text->Draw(TVec2(2, 2), 96, 1.0f, 1.0f, nullptr); });
    TTextRenderer::Install();
    auto extent = [](const d3d9test::Pixels& p, int* right, int* bottom) {
        *right = *bottom = -1;
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x) {
                if ((p.At(x, y) & 0xFFFFFFu) == 0) continue;
                *right = std::max(*right, int(x));
                *bottom = std::max(*bottom, int(y));
            }
        }
    };
    int right1 = 0, bottom1 = 0, right2 = 0, bottom2 = 0;
    extent(plain, &right1, &bottom1);
    extent(scaled, &right2, &bottom2);
    ASSERT_GT(right1, 10);
    // Twice the size from twice the position: the far edges roughly double.
    EXPECT_NEAR(right2, 2 * right1, 4);
    EXPECT_NEAR(bottom2, 2 * bottom1, 4);
}

// Into a render-target texture the text goes through the device; into any other texture it is
// written into the locked pixels. Both give the same image.
TEST_F(TextDrawTest, TextureTargetsGetTheSameImage) {
    auto text = MakeText("Combo 015838 x3", 14, TColorF(1, 1, 1, 1));
    const TColorF black(0, 0, 0, 1);
    TTextureHandle renderTarget = TTexture::Create(64, 32, true, kTextureRenderTarget);
    TTextureHandle plain = TTexture::Create(64, 32, true, kTextureDynamic);
    ASSERT_TRUE(renderTarget && plain);
    renderer_->FillRect(TRect(0, 0, 64, 32), black, renderTarget);
    renderer_->FillRect(TRect(0, 0, 64, 32), black, plain);
    ASSERT_TRUE(DrawText(*text, TVec2(1, 2), 32, 1.0f, 1.0f, renderTarget));
    ASSERT_TRUE(DrawText(*text, TVec2(1, 2), 32, 1.0f, 1.0f, plain));
    auto read = [](const TTextureHandle& t) {
        d3d9test::Pixels p;
        uint32_t* data = nullptr;
        uint32_t rowLength = 0;
        if (!t->Lock(&data, &rowLength, kLockReadOnly)) return p;
        p.width = t->GetWidth();
        p.height = t->GetHeight();
        for (uint32_t y = 0; y < p.height; ++y) {
            p.argb.insert(p.argb.end(), data + size_t(y) * rowLength,
                          data + size_t(y) * rowLength + p.width);
        }
        t->Unlock();
        return p;
    };
    const d3d9test::Pixels a = read(renderTarget), b = read(plain);
    ASSERT_EQ(a.argb.size(), size_t(64 * 32));
    ASSERT_EQ(b.argb.size(), size_t(64 * 32));
    EXPECT_GT(CountLit(b), 50);
    // Colour channels only: the device blend also writes alpha.
    int different = 0;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        different += d3d9test::ColorDistance(a.argb[i] | 0xFF000000u, b.argb[i] | 0xFF000000u) > 2;
    }
    EXPECT_EQ(different, 0);
}

TEST_F(TextDrawTest, LinesOutsideADrawBlockAreDropped) {
    TTextRenderer::ResetPrimitivesDrawn();
    const TVecLine line{1.0f, 10.0f, 1.0f, 0xFFFFFFFFu};
    TTextRenderer::DrawLines(&line, 1);
    EXPECT_EQ(TTextRenderer::GetPrimitivesDrawn(), 0u);
    auto text = MakeText("x", 14, TColorF(1, 1, 1, 1));
    text->Draw(TVec2(0, 0), 96, 1.0f, 1.0f, nullptr);  // no draw block: nothing, no crash
    EXPECT_EQ(TTextRenderer::GetPrimitivesDrawn(), 0u);
    (void)DrawScreen([&] { text->Draw(TVec2(0, 0), 96, 1.0f, 1.0f, nullptr); });
    EXPECT_GT(TTextRenderer::GetPrimitivesDrawn(), 0u);
}

TEST_F(TextDrawTest, CalibrationInsideADrawBlockKeepsTheOffsets) {
    TTextRenderer::SetDrawPath(TTextDrawPath::kLines);
    (void)DrawScreen([] {});  // the pass the set-up asked for runs as the first block opens
    TTextRenderer::SetDrawPath(TTextDrawPath::kGlyphCache);
    TLdMiniVecDraw* draw = TLdMiniVecDraw::Create();
    draw->SetPixelOffsets(2, 3, 1);
    ASSERT_TRUE(renderer_->BeginDraw());
    draw->Calibrate();  // no render target can be bound now
    renderer_->EndDraw(1);
    EXPECT_FLOAT_EQ(draw->GetStartXOffset(), 2.0f / 4.0f - 1.0f);
    EXPECT_FLOAT_EQ(draw->GetEndXOffset(), 3.0f / 4.0f - 1.0f);
    EXPECT_FLOAT_EQ(draw->GetYOffset(), 0.25f);
}

}  // namespace
