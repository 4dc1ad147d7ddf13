#include "core/text/GlyphRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MvecTestFont.h"
#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "core/text/VectorFont.h"

namespace VR50 {
namespace {

using test::BuildMvec;
using test::PolygonOutline;

// A pixel buffer with guard pixels around the target: anything written outside the target's
// rectangle lands on a guard and is caught.
class Canvas {
public:
    static constexpr int kGuard = 8;
    Canvas(int width, int height)
        : width_(width),
          height_(height),
          stride_(width + 2 * kGuard),
          pixels_(size_t(stride_) * size_t(height + 2 * kGuard), 0u) {
        target_.pixels = &pixels_[size_t(kGuard) * size_t(stride_) + kGuard];
        target_.pitch = stride_ * 4;
        target_.width = width;
        target_.height = height;
    }
    TPixelTarget* Target() { return &target_; }
    uint32_t At(int x, int y) const { return pixels_[size_t(y + kGuard) * stride_ + x + kGuard]; }
    int Alpha(int x, int y) const { return int(At(x, y) >> 24); }
    bool GuardsClean() const {
        for (int y = -kGuard; y < height_ + kGuard; ++y) {
            for (int x = -kGuard; x < width_ + kGuard; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
                if (!inside && At(x, y) != 0) return false;
            }
        }
        return true;
    }
    void Clear() { std::fill(pixels_.begin(), pixels_.end(), 0u); }

private:
    int width_, height_, stride_;
    std::vector<uint32_t> pixels_;
    TPixelTarget target_;
};

class GlyphRasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        draw_ = TLdMiniVecDraw::Create();
        draw_->SetReplaceMode(true);  // pixels take the line's colour: alpha reads as coverage
        draw_->SetColor(1, TColorF(1, 1, 1, 1), 1.0f);
        // one font unit = 4 quarter pixels = 1 pixel
        draw_->SetTransform(4.0f, 4.0f);
        draw_->SetStrokes(0, 0);
    }
    void TearDown() override { TLdMiniVecDraw::Destroy(); }

    void Draw(const TVecFont& font, int index, Canvas& canvas, float x, float y, int qx = 0,
              int qy = 0) {
        draw_->BeginText(x, y, canvas.Target());
        draw_->DrawGlyph(font, index, qx, qy);
        draw_->EndText();
    }

    TLdMiniVecDraw* draw_ = nullptr;
    TVecFont font_{BuildMvec({
        {'A', 0, 2, -2, 0, 2, PolygonOutline({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}})},  // 2x2 square
        {'B', 0, 2, 0, 1, 2, PolygonOutline({{{0, 0}, {1.5f, 0}, {1.5f, 1}, {0, 1}}})},
        {'C', 0, 4, 0, 4, 4, PolygonOutline({{{0, 0}, {4, 0}, {0, 4}}})},  // right triangle
        // a ring: outer 4x4 square with a 2x2 hole, even-odd
        {'D', 0, 4, 0, 4, 4,
         PolygonOutline({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}})},
    })};
};

TEST_F(GlyphRasterTest, SquareCoversExactlyItsPixels) {
    Canvas canvas(16, 16);
    Draw(font_, 0, canvas, 5.0f, 5.0f);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x < 7 && y >= 5 && y < 7;
            EXPECT_EQ(canvas.Alpha(x, y), inside ? 255 : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.At(5, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(canvas.GuardsClean());
}

TEST_F(GlyphRasterTest, PartialCoverageScalesAlpha) {
    struct Case {
        const char* name;
        int glyph;
        float x, y;
        int qx, qy;
        std::vector<std::vector<int>> sixteenths;  // rows from (4, 4)
    };
    const Case cases[] = {
        {"1.5 pixels wide", 1, 4, 4, 0, 0, {{16, 8, 0}, {0, 0, 0}}},
        {"square half a pixel right", 0, 4.5f, 4, 0, 0, {{8, 16, 8, 0}, {8, 16, 8, 0}}},
        {"square a quarter down by pen", 0, 4, 4, 0, 1, {{12, 12, 0}, {16, 16, 0}, {4, 4, 0}}},
        {"ring",
         3,
         4,
         4,
         0,
         0,
         {{16, 16, 16, 16, 0}, {16, 0, 0, 16, 0}, {16, 0, 0, 16, 0}, {16, 16, 16, 16, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        Draw(font_, c.glyph, canvas, c.x, c.y, c.qx, c.qy);
        for (size_t row = 0; row < c.sixteenths.size(); ++row) {
            for (size_t col = 0; col < c.sixteenths[row].size(); ++col) {
                const int want = (255 * 16 * c.sixteenths[row][col]) >> 8;
                EXPECT_NEAR(canvas.Alpha(4 + int(col), 4 + int(row)), want, 1)
                    << "pixel " << col << "," << row;
            }
        }
        EXPECT_TRUE(canvas.GuardsClean());
    }
}

TEST_F(GlyphRasterTest, TriangleMatchesItsAreaWithinASampleRow) {
    Canvas canvas(16, 16);
    Draw(font_, 2, canvas, 2.0f, 2.0f);
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) {
            // area of the pixel under x + y < 4
            double area = 0.0;
            for (int sy = 0; sy < 64; ++sy)
                for (int sx = 0; sx < 64; ++sx)
                    area += (i + (sx + 0.5) / 64.0) + (j + (sy + 0.5) / 64.0) < 4.0 ? 1 : 0;
            area /= 64.0 * 64.0;
            EXPECT_NEAR(canvas.Alpha(2 + i, 2 + j) / 255.0, area, 2.5 / 16.0) << i << "," << j;
        }
    }
}

TEST_F(GlyphRasterTest, BlendAndOverModesMixWithThePixels) {
    Canvas canvas(8, 8);
    draw_->SetReplaceMode(false);
    draw_->SetBlendMode(false);
    draw_->SetColor(1, TColorF(1, 0, 0, 1), 1.0f);
    *reinterpret_cast<uint32_t*>(canvas.Target()->pixels) = 0x800000FFu;
    Draw(font_, 1, canvas, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), 0x80FF0000u);  // full coverage: colour replaces, alpha kept
    EXPECT_EQ(canvas.At(1, 0), 0x007F0000u);  // half coverage over nothing

    canvas.Clear();
    draw_->SetBlendMode(true);
    *reinterpret_cast<uint32_t*>(canvas.Target()->pixels) = 0xFF0000FFu;
    Draw(font_, 1, canvas, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), 0xFF7F007Fu);  // equal weights, alpha saturates
    EXPECT_EQ(canvas.At(1, 0), 0x7FFF0000u);  // empty pixel takes the colour
    draw_->SetBlendMode(false);
}

TEST_F(GlyphRasterTest, CachedShapesReplayWithTheCurrentColour) {
    Canvas first(16, 16), second(16, 16);
    const int before = draw_->GetRasteriseCount();
    Draw(font_, 3, first, 3, 3);
    draw_->SetColor(1, TColorF(1, 0, 0, 0.5f), 1.0f);
    Draw(font_, 3, second, 3, 3);
    EXPECT_EQ(draw_->GetRasteriseCount(), before + 1);
    EXPECT_EQ(draw_->GetCachedShapeCount(), 1);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t a = first.At(x, y), b = second.At(x, y);
            EXPECT_EQ(a == 0, b == 0) << x << "," << y;
            if (a) {
                EXPECT_EQ(a, 0xFFFFFFFFu);  // the ring has only full pixels
                EXPECT_EQ(b, 0x7FFF0000u);
            }
        }
    }
    EXPECT_EQ(second.At(3, 3), 0x7FFF0000u);

    // sixteen phases, sixteen shapes; a new transform is another shape
    for (int qy = 0; qy < 4; ++qy)
        for (int qx = 0; qx < 4; ++qx) Draw(font_, 0, first, 0, 0, qx, qy);
    EXPECT_EQ(draw_->GetCachedShapeCount(), 1 + 16);
    draw_->SetTransform(8.0f, 8.0f);
    Draw(font_, 0, first, 0, 0);
    EXPECT_EQ(draw_->GetCachedShapeCount(), 1 + 17);
}

TEST_F(GlyphRasterTest, CacheIsKeyedByFontAndDroppedWithTheFonts) {
    Canvas canvas(16, 16);
    auto other = std::make_unique<TVecFont>(
        BuildMvec({{'A', 0, 1, -1, 0, 1, PolygonOutline({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}})}}));
    Draw(font_, 0, canvas, 0, 0);
    Draw(*other, 0, canvas, 0, 0);
    EXPECT_EQ(draw_->GetCachedShapeCount(), 2);

    ReleaseFonts();
    EXPECT_EQ(draw_->GetCachedShapeCount(), 0);

    // A font made where the last one was freed is still a new font to the cache.
    other.reset();
    other = std::make_unique<TVecFont>(
        BuildMvec({{'A', 0, 3, -3, 0, 3, PolygonOutline({{{0, 0}, {3, 0}, {3, 3}, {0, 3}}})}}));
    Draw(*other, 0, canvas, 0, 0);
    canvas.Clear();
    Draw(*other, 0, canvas, 0, 0);
    EXPECT_EQ(canvas.Alpha(2, 2), 255);
}

// Shapes at ever new scales fill the record past its budget; it then starts over, and a shape
// drawn afterwards is recorded and replayed as before.
TEST_F(GlyphRasterTest, CacheStaysWithinItsBudget) {
    // Large enough that the shapes are whole: a clipped shape is not recorded.
    Canvas large(512, 512);
    int most = 0;
    bool restarted = false;
    for (int i = 0; i < 100000 && !restarted; ++i) {
        draw_->SetTransform(60.0f + float(i) * 0.01f, 60.0f);
        Draw(font_, 3, large, 100, 400);
        restarted = draw_->GetCachedShapeCount() < most;
        most = std::max(most, draw_->GetCachedShapeCount());
    }
    EXPECT_TRUE(restarted) << most << " shapes recorded";
    Canvas canvas(16, 16);
    draw_->SetTransform(4.0f, 4.0f);
    Draw(font_, 0, canvas, 1, 1);
    Draw(font_, 0, canvas, 1, 1);  // replayed after the record started over
    EXPECT_EQ(canvas.Alpha(2, 2), 255);
}

// Records what the rasteriser hands to a shape sink, and the order of shapes and lines.
class RecordingSink : public TGlyphShapeSink {
public:
    struct Call {
        size_t count;
        int x, y;
        uint32_t colours[4];
        int64_t handleSeen;
    };
    bool DrawShape(const TGlyphSpan* spans, size_t count, int x, int y, const uint32_t colours[4],
                   int64_t& handle) override {
        Call call{count, x, y, {colours[0], colours[1], colours[2], colours[3]}, handle};
        calls.push_back(call);
        order += 'S';
        lastSpans.assign(spans, spans + count);
        if (handle < 0) handle = ++nextHandle;
        return accept;
    }
    void Flush() override { order += 'F'; }
    void ShapesDropped() override { ++dropped; }

    std::vector<Call> calls;
    std::vector<TGlyphSpan> lastSpans;
    std::string order;
    int64_t nextHandle = 100;
    int dropped = 0;
    bool accept = true;
};

TEST_F(GlyphRasterTest, ScreenShapesGoToTheShapeSink) {
    RecordingSink sink;
    std::vector<TVecLine> lines;
    draw_->SetLineSink([&](const TVecLine* l, int n) {
        lines.insert(lines.end(), l, l + n);
        sink.order += 'L';
    });
    draw_->SetShapeSink(&sink);
    draw_->SetReplaceMode(false);
    draw_->SetColor(1, TColorF(1, 0, 0, 0.5f), 1.0f);

    // A 2x2 square at pixel (5, 7): rasterised once, recorded, and handed over without lines.
    const int before = draw_->GetRasteriseCount();
    draw_->BeginText(5.0f, 7.0f, nullptr);
    draw_->DrawGlyph(font_, 0, 0, 0);
    draw_->DrawGlyph(font_, 0, 8, 0);  // two pixels on: same phase, same shape
    draw_->EndText();
    EXPECT_EQ(draw_->GetRasteriseCount(), before + 1);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].x, 5);
    EXPECT_EQ(sink.calls[0].y, 7);
    EXPECT_EQ(sink.calls[1].x, 7);
    EXPECT_EQ(sink.calls[0].handleSeen, -1);
    EXPECT_EQ(sink.calls[1].handleSeen, 101);          // the sink's note is kept with the shape
    EXPECT_EQ(sink.calls[0].colours[3], 0x7FFF0000u);  // text colour at full coverage
    ASSERT_EQ(sink.lastSpans.size(), 2u);              // one full run per pixel row
    for (const TGlyphSpan& span : sink.lastSpans) {
        EXPECT_EQ(span.c1, 0);
        EXPECT_EQ(span.c2, 2);
        EXPECT_EQ(span.value, 15);
        EXPECT_EQ(span.coverageRow, 3);
    }
    EXPECT_EQ(sink.order, "SSF");

    // Run-time outlines (bars) stay lines, drawn before a glyph that follows them.
    sink.order.clear();
    draw_->BeginText(0.0f, 0.0f, nullptr);
    DrawTextBox(*draw_, 0, 0, 2, 2, 0, 0);
    draw_->DrawGlyph(font_, 0, 0, 0);
    draw_->EndText();
    EXPECT_EQ(sink.order, "LSF");

    // A refused shape is drawn as its lines, in the colour of this draw.
    sink.accept = false;
    lines.clear();
    draw_->SetColor(1, TColorF(0, 1, 0, 1), 1.0f);
    draw_->BeginText(5.0f, 7.0f, nullptr);
    draw_->DrawGlyph(font_, 0, 0, 0);
    draw_->EndText();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].argb, 0xFF00FF00u);

    // Pixel targets never reach the sink.
    const size_t calls = sink.calls.size();
    Canvas canvas(16, 16);
    Draw(font_, 0, canvas, 5, 7);
    EXPECT_EQ(sink.calls.size(), calls);
    EXPECT_EQ(canvas.At(5, 7), 0x0000FF00u);  // over mode: colour mixed in, alpha kept

    // Dropping the shapes tells the sink that its notes are gone.
    draw_->ClearGlyphCache();
    EXPECT_EQ(sink.dropped, 1);
    draw_->SetShapeSink(nullptr);
    draw_->SetLineSink(nullptr);
}

TEST_F(GlyphRasterTest, StrokeLiesUnderTheFillAndShowsAroundIt) {
    Canvas canvas(16, 16);
    draw_->SetColor(255, TColorF(0, 0, 1, 1), 1.0f);
    draw_->SetStrokes(2.0f, 0.0f);
    Draw(font_, 0, canvas, 6, 6);
    EXPECT_EQ(canvas.At(6, 6), 0xFFFFFFFFu);  // fill on top
    EXPECT_EQ(canvas.At(7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(5, 6), 0xFF0000FFu);  // ring one and two pixels out
    EXPECT_EQ(canvas.At(4, 6), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(6, 9), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(2, 6), 0u);
    EXPECT_EQ(canvas.At(6, 12), 0u);
}

TEST_F(GlyphRasterTest, BarsStayInsideRowsBucketsAndTarget) {
    struct Case {
        const char* name;
        float sx, sy, degrees;
        bool italic;
        float stroke;
    };
    const Case cases[] = {
        {"long underline", 9000.0f, 1.0f, 0.0f, false, 0.0f},
        {"rotated underline", 9000.0f, 1.0f, 30.0f, false, 0.0f},
        {"steep underline", 2000.0f, 1.0f, 89.0f, false, 0.0f},
        {"rotated cursor bar", 1.0f, 400.0f, 200.0f, true, 3.0f},
        {"upside-down wide bar", 5000.0f, 300.0f, 180.0f, true, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(64, 48);
        const float r = c.degrees * 3.14159265f / 180.0f;
        draw_->SetTransform(c.sx, c.sy, std::cos(r), std::sin(r), c.italic);
        draw_->SetStrokes(c.stroke, 0.0f);
        draw_->SetColor(255, TColorF(0, 1, 0, 1), 1.0f);
        draw_->BeginText(32, 24, canvas.Target());
        DrawTextBox(*draw_, 0, 8, 1, 11, 0, 0);
        DrawTextBox(*draw_, -1, -3, 4, 2, -9000, 3000);
        draw_->EndText();
        EXPECT_TRUE(canvas.GuardsClean());
        EXPECT_EQ(draw_->GetCachedShapeCount(), 0);  // run-time outlines are not cached
    }
    // drawn to the line sink, a long bar is clipped at 1600 pixels either side of the pen
    float lo = 1e9f, hi = -1e9f;
    draw_->SetLineSink([&](const TVecLine* lines, int n) {
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, lines[i].x1);
            hi = std::max(hi, lines[i].x2);
        }
    });
    draw_->SetTransform(9000.0f, 1.0f);
    draw_->SetStrokes(0, 0);
    draw_->BeginText(0, 0, nullptr);
    DrawTextBox(*draw_, -1, 8, 1, 11, 0, 0);
    draw_->EndText();
    EXPECT_GE(lo, -1600.0f);
    EXPECT_LE(hi, 1600.5f);
    EXPECT_LT(lo, -1500.0f);
}

// Rows outside a pixel target are not scanned, and the rows inside come out as they would
// from the whole shape; a shape cut short is not kept for replay elsewhere.
TEST_F(GlyphRasterTest, WorkStaysInsideTheTargetRows) {
    struct Case {
        const char* name;
        float stroke;
        float x, y;
    };
    const Case cases[] = {
        {"huge stroke", 600.0f, 40.0f, 20.0f},
        {"stroke reaching past the top", 30.0f, 20.0f, 2.0f},
        {"glyph below the target", 0.0f, 10.0f, 60.0f},
        {"glyph inside", 2.0f, 30.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw_->SetColor(255, TColorF(0, 0, 1, 1), 1.0f);
        draw_->SetStrokes(c.stroke, 0.0f);
        // The reference: the same drawing into a target tall enough for all of it, cropped.
        constexpr int kTall = 1400;
        Canvas whole(96, kTall);
        Draw(font_, 3, whole, c.x, c.y + 700.0f);
        draw_->ClearGlyphCache();  // the small target must scan the shape itself
        const int64_t before = draw_->GetScannedSubRows();
        const int shapesBefore = draw_->GetCachedShapeCount();
        Canvas small(96, 48);
        Draw(font_, 3, small, c.x, c.y);
        const int64_t scanned = draw_->GetScannedSubRows() - before;
        EXPECT_LE(scanned, 48 * 4);
        int differing = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 96; ++x) differing += small.At(x, y) != whole.At(x, y + 700);
        }
        EXPECT_EQ(differing, 0);
        EXPECT_TRUE(small.GuardsClean());
        const bool cut = c.stroke > 4.0f || c.y > 48.0f;
        EXPECT_EQ(draw_->GetCachedShapeCount() - shapesBefore, cut ? 0 : 1);
    }
}

TEST_F(GlyphRasterTest, RealGlyphsRenderInkWithinTheirBox) {
    TVecFont font(
        std::vector<uint8_t>(GetBuiltinFontData(), GetBuiltinFontData() + GetBuiltinFontSize()));
    const int w = font.FindGlyph('W');
    ASSERT_GE(w, 0);
    Canvas canvas(64, 64);
    const float scale = 0.8f * 32 * 4 / (font.GetAscent() + font.GetDescent());
    draw_->SetTransform(scale, scale);
    Draw(font, w, canvas, 10, 40);
    int ink = 0, minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (!canvas.Alpha(x, y)) continue;
            ++ink;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    EXPECT_GT(ink, 50);
    EXPECT_NEAR(minX, 10 + font.GetLeft(w) * scale / 4, 1.0);
    EXPECT_NEAR(maxX + 1, 10 + font.GetRight(w) * scale / 4, 1.0);
    EXPECT_NEAR(minY, 40 + font.GetTop(w) * scale / 4, 1.0);
    EXPECT_EQ(maxY, 39);
}

int gTargetWrites = 0;

TEST_F(GlyphRasterTest, WritingATargetRaisesTheHookOnce) {
    gTargetWrites = 0;
    TLdMiniVecDraw::SetTargetWrittenHook([] { ++gTargetWrites; });
    Canvas canvas(8, 8);
    draw_->BeginText(0, 0, canvas.Target());
    draw_->DrawGlyph(font_, 0, 0, 0);
    draw_->DrawGlyph(font_, 99, 0, 0);  // no such glyph: nothing
    draw_->BeginText(2, 2, canvas.Target());
    draw_->DrawGlyph(font_, 0, 0, 0);
    draw_->EndText();
    EXPECT_EQ(gTargetWrites, 1);
    draw_->BeginText(0, 0, nullptr);
    draw_->EndText();
    EXPECT_EQ(gTargetWrites, 1);
    TLdMiniVecDraw::SetTargetWrittenHook(nullptr);
    EXPECT_EQ(canvas.Alpha(3, 3), 255);
}

// A device that lights, for a line from x1 to x2 on row y, the pixels whose integer centres
// lie in [x1, x2) on row round(y): the rule of a Direct3D 9 line list.
class FakeSurface : public TCalibrationSurface {
public:
    bool Begin(int width, int height) override {
        ++begins;
        if (failBegin) return false;
        width_ = width;
        pixels_.assign(size_t(width) * size_t(height), 0u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < width; ++x) pixels_[size_t(y * width + x)] = 0xFF000000u;
        return true;
    }
    void DrawLines(const TVecLine* lines, int count) override {
        batches.push_back(count);
        if (dropEverything) return;
        for (int i = 0; i < count; ++i) {
            const int row = int(std::lround(lines[i].y));
            for (int x = int(std::ceil(lines[i].x1)); x < lines[i].x2; ++x)
                if (x >= 0 && x < width_ && row >= 0)
                    pixels_[size_t(row * width_ + x)] |= 0xFFFFFFu;
        }
    }
    bool ReadPixels(std::vector<uint32_t>& out) override {
        out = pixels_;
        return true;
    }
    void End() override { ++ends; }

    bool failBegin = false, dropEverything = false;
    int begins = 0, ends = 0;
    std::vector<int> batches;

private:
    int width_ = 0;
    std::vector<uint32_t> pixels_;
};

TEST_F(GlyphRasterTest, CalibrationPicksOffsetsThatHitSinglePixels) {
    FakeSurface surface;
    TLdMiniVecDraw::SetCalibrationSurface(&surface);
    draw_->Calibrate();
    TLdMiniVecDraw::SetCalibrationSurface(nullptr);
    EXPECT_EQ(surface.begins, 1);
    EXPECT_EQ(surface.ends, 1);
    EXPECT_FLOAT_EQ(draw_->GetStartXOffset(), -0.75f);
    EXPECT_FLOAT_EQ(draw_->GetEndXOffset(), -0.75f);
    EXPECT_FLOAT_EQ(draw_->GetYOffset(), 0.0f);
    for (int n : surface.batches) EXPECT_LE(n * 2, 256);

    // pixel targets still land on whole pixels with the new offsets
    Canvas canvas(16, 16);
    Draw(font_, 0, canvas, 5.0f, 5.0f);
    EXPECT_EQ(canvas.Alpha(5, 5), 255);
    EXPECT_EQ(canvas.Alpha(6, 6), 255);
    EXPECT_EQ(canvas.Alpha(7, 5), 0);
    EXPECT_EQ(canvas.Alpha(4, 5), 0);
}

TEST_F(GlyphRasterTest, CalibrationFallsBack) {
    FakeSurface noTarget;
    noTarget.failBegin = true;
    draw_->SetPixelOffsets(2, 3, 1);
    TLdMiniVecDraw::SetCalibrationSurface(&noTarget);
    draw_->Calibrate();
    EXPECT_FLOAT_EQ(draw_->GetStartXOffset(), -0.5f);  // unchanged
    EXPECT_FLOAT_EQ(draw_->GetEndXOffset(), -0.25f);

    FakeSurface blank;
    blank.dropEverything = true;
    TLdMiniVecDraw::SetCalibrationSurface(&blank);
    draw_->Calibrate();
    TLdMiniVecDraw::SetCalibrationSurface(nullptr);
    EXPECT_EQ(blank.begins, 2);  // a second pass with short batches
    EXPECT_EQ(draw_->GetBatchSize(), 64);
    EXPECT_FLOAT_EQ(draw_->GetStartXOffset(), -0.75f);
    EXPECT_FLOAT_EQ(draw_->GetEndXOffset(), -0.75f);
    EXPECT_FLOAT_EQ(draw_->GetYOffset(), 0.25f);
    ASSERT_FALSE(blank.batches.empty());
    EXPECT_LE(blank.batches.back() * 2, 64);
}

TEST_F(GlyphRasterTest, CalibrationWritesItsDebugLines) {
    std::string dir = ::testing::TempDir() + "calibXXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    OpenLogFile(dir.c_str());
    SetSetting("debugtextcalibration", "1");
    FakeSurface surface;
    TLdMiniVecDraw::SetCalibrationSurface(&surface);
    draw_->Calibrate();
    TLdMiniVecDraw::SetCalibrationSurface(nullptr);
    SetSetting("debugtextcalibration", "0");
    OpenLogFile(nullptr);
    std::ifstream f(dir + "/logfile.txt");
    std::stringstream text;
    text << f.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("TEXT CALIBRATION pass 1"), std::string::npos);
    EXPECT_NE(log.find("TEXT CALIBRATION PIXELS x1: -0.750000 x2: -0.750000 y: 0.000000: "
                       "00ffffff 00ffffff 00000000 00000000 00000000 00000000 00000000 00000000"),
              std::string::npos);
    EXPECT_NE(log.find("TEXT CALIBRATION SUCCESS: -0.750000 -0.750000 0.000000"),
              std::string::npos);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace VR50
