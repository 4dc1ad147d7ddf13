// TLdMiniVecDraw: the glyph rasteriser. Scan-converts outline command streams (see
// VectorFont.h) with four sub-scanlines per pixel row and quarter-pixel horizontal samples,
// accumulates coverage in byte delta rows and emits every run of equal coverage on a pixel row
// as one horizontal line whose alpha encodes the coverage. Lines go either to a locked pixel
// target (written here) or, batched, to a line sink that the renderer installs.
//
// Sampling: a sample sits at the centre of its quarter-pixel cell, so a shape covering whole
// pixels fills them completely and nothing next to them.
//
// Glyph shapes are recorded per (font, glyph, phase, transform) and replayed afterwards; the
// record is dropped when fonts are released and when it grows past a fixed budget. A shape sink
// (the renderer's glyph cache) may take recorded shapes instead of their lines: it keeps them as
// coverage masks in textures and draws each as a textured quad per coverage row.
//
// Threads: main thread only, inside a draw block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/Color.h"

namespace VR50 {

class TVecFont;

// One emitted line: from x1 to x2 (end exclusive after the offsets are taken back) on row y,
// in target pixels; colour packed ARGB.
struct TVecLine {
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y = 0.0f;
    uint32_t argb = 0;
};

// 32-bit ARGB pixels of a locked texture.
struct TPixelTarget {
    uint32_t* pixels = nullptr;
    int pitch = 0;  // bytes per row
    int width = 0;
    int height = 0;
};

// One recorded run of equal coverage: columns [c1, c2) relative to the glyph's pen pixel column,
// pixel row relative to the glyph's base row, coverage value (coverage in sixteenths minus 1)
// and coverage row (0 and 1 strokes, 2 other colours, 3 text colour).
struct TGlyphSpan {
    int16_t c1, c2, row;
    uint8_t value, coverageRow;
};

// Takes recorded glyph shapes for drawing on the screen instead of their lines (not used for
// pixel targets or the calibration pass).
class TGlyphShapeSink {
public:
    virtual ~TGlyphShapeSink() = default;
    // Draws the shape with its span column 0 at pixel column x and its row 0 at pixel row y,
    // coverage row r in colours[r] (ARGB, the alpha being that of full coverage). handle is the
    // sink's own note for this shape, -1 until the sink sets it, kept with the shape's record.
    // False: not drawn; the rasteriser then emits the shape's lines.
    virtual bool DrawShape(const TGlyphSpan* spans, size_t count, int x, int y,
                           const uint32_t colours[4], int64_t& handle) = 0;
    // Draws whatever the sink holds back; called at the end of every text block.
    virtual void Flush() = 0;
    // Every recorded shape was dropped, with every handle the sink gave out.
    virtual void ShapesDropped() = 0;
    // The record started over at its budget: every shape and handle is gone, but the fonts stay,
    // so a sink may keep its storage for the shapes that come back.
    virtual void ShapesRestarted() { ShapesDropped(); }
};

// The device side of the calibration pass: a render target in which lines are drawn by the
// GPU's own line rasterisation and read back.
class TCalibrationSurface {
public:
    virtual ~TCalibrationSurface() = default;
    // Creates the width x height target and fills (0, 0, width, 4) with opaque black; false
    // when no target can be made.
    [[nodiscard]] virtual bool Begin(int width, int height) = 0;
    virtual void DrawLines(const TVecLine* lines, int count) = 0;
    // The target's pixels, row-major ARGB, width x height; false when it cannot be read.
    [[nodiscard]] virtual bool ReadPixels(std::vector<uint32_t>& pixels) = 0;
    // Releases the target and clears the screen to transparent black.
    virtual void End() = 0;
};

class TLdMiniVecDraw {
public:
    static TLdMiniVecDraw* Create();
    static void Destroy();
    // The surface the calibration pass draws into (the renderer's); null leaves the offsets
    // as they are. Not owned.
    static void SetCalibrationSurface(TCalibrationSurface* surface);
    // Called after text was written into a pixel target, so that windows showing that texture
    // are drawn again (the window manager's layout-changed flag).
    static void SetTargetWrittenHook(void (*hook)());

    virtual ~TLdMiniVecDraw();
    TLdMiniVecDraw(const TLdMiniVecDraw&) = delete;
    TLdMiniVecDraw& operator=(const TLdMiniVecDraw&) = delete;

    // Pixel origin trunc(x), trunc(y) and the quarter-pixel phase. A different target finishes
    // the current one first. Null target: lines go to the line sink.
    bool BeginText(float x, float y, TPixelTarget* target = nullptr);
    // Flushes the batch and lets go of the target (running the target-written hook).
    void EndText();

    // Where screen lines go (the renderer draws them as a line list).
    void SetLineSink(std::function<void(const TVecLine*, int)> sink) { sink_ = std::move(sink); }
    // Where cached screen glyphs go instead of their lines; null: lines. Not owned.
    void SetShapeSink(TGlyphShapeSink* sink);
    TGlyphShapeSink* GetShapeSink() const { return shapeSink_; }

    // Transform of following glyphs: scales from font units to quarter pixels, rotation,
    // italic shear and stroke radii in pixels (0 = none).
    void SetTransform(float sx, float sy, float cosine = 1.0f, float sine = 0.0f,
                      bool italic = false);
    void SetStrokes(float radius0, float radius1);
    void SetReplaceMode(bool on) { replaceMode_ = on; }
    void SetBlendMode(bool on) { blendMode_ = on; }

    // Slot 1 text colour, 255 first stroke, 254 second stroke.
    void SetColor(int slot, const TColorF& colour, float alphaScale);

    // x, y in quarter pixels relative to the pixel origin. The font form caches the shape.
    void DrawGlyph(const TVecFont& font, int index, int x, int y);
    // An outline made at draw time (boxes, bars): rasterised every time, never cached.
    void DrawGlyph(const uint8_t* outline, size_t size, int x, int y);

    void Calibrate();
    // start-x offset a/4 - 1, end-x offset b/4 - 1, y offset c/4.
    void SetPixelOffsets(int a, int b, int c);
    // A line with quarter-pixel ends (both inclusive) on quarter row y in the slot's edge
    // colours: partial end pixels, one full middle line.
    void DrawSubpixelHLine(int slot, int x1, int x2, int y);

    // Drops every recorded glyph shape and the record's storage.
    void ClearGlyphCache();
    int GetCachedShapeCount() const { return cachedShapes_; }
    // Bytes the shape record holds (its reserve, resident as it fills).
    size_t GetRecordBytes() const { return spans_.capacity() * sizeof(TSpan); }
    int GetRasteriseCount() const { return rasteriseCount_; }
    // Sub-scanlines scan-converted so far: the rasteriser's work.
    int64_t GetScannedSubRows() const { return scannedSubRows_; }
    int GetBatchSize() const { return batchVertices_; }
    float GetStartXOffset() const { return startXOffset_; }
    float GetEndXOffset() const { return endXOffset_; }
    float GetYOffset() const { return yOffset_; }

    static constexpr int kRowColumns = 3200;
    static constexpr int kRowCentre = 1600;
    static constexpr int kCacheBuckets = 2039;
    // Budget of the shape record; past it the record starts over. A level's text fills it and
    // starts it over (level 50 at 1 << 20 spans: within 40 s, about 10,700 shapes a time), so
    // the whole reserve is resident for the rest of the session: 8.9 MB of a level's 250 MB
    // peak at 1 << 20 spans.
    static constexpr size_t kMaxCachedSpans = size_t(1) << 19;

private:
    TLdMiniVecDraw();

    struct TEdge {
        float x1, y1, x2, y2;
        float x, step;
        int r1, r2;  // first and past-last sub-scanline
        int nextInBucket;
        uint8_t colour;
        uint8_t layer;
    };
    struct TKey {
        uint32_t font;
        const uint8_t* outline;
        uint8_t phaseX, phaseY;
        float sx, sy, stroke0, stroke1;
        uint8_t italic;
        float cosine, sine;
        size_t Bucket() const;
        bool operator==(const TKey& o) const;
    };
    struct TKeyRecord {
        TKey key;
        size_t firstSpan;
        size_t spanCount;
        int64_t sinkHandle;
    };
    using TSpan = TGlyphSpan;

    // The record starts over at its budget, keeping its storage.
    void RestartRecord();
    void Rasterise(const uint8_t* outline, size_t size, bool record);
    void Replay(size_t firstSpan);
    void AddSegment(float x1, float y1, float x2, float y2, uint8_t a, uint8_t b, int layer);
    void AddStroke(float x1, float y1, float x2, float y2, int l, float w);
    void AddEdge(float x1, float y1, float x2, float y2, uint8_t colour, int layer);
    void ScanConvert(bool record);
    void PlotSpan(int x1, int x2);
    void FlushRows(int pixelRow, bool record);
    void EmitLine(int c1, int c2, int pixelRow, uint32_t argb);
    void FlushBatch();
    // Colours of full coverage per coverage row, as the sink draws them.
    void RowColours(uint32_t colours[4]) const;
    void WriteLinesToTarget(const TVecLine* lines, int count);
    void RunCalibration(TCalibrationSurface& surface, bool debug);

    // transform
    float sx_ = 1.0f, sy_ = 1.0f, cos_ = 1.0f, sin_ = 0.0f;
    bool italic_ = false;
    float stroke_[2] = {0.0f, 0.0f};

    // placement
    int originX_ = 0, originY_ = 0, phaseX_ = 0, phaseY_ = 0;
    int penColumn_ = 0;
    int gy_ = 0;
    int glyphPhaseX_ = 0;

    std::vector<TEdge> edges_;
    std::vector<int> buckets_;
    std::vector<int> active_;  // edges crossing the current sub-scanline, by x
    int lowestSub_ = 0, highestSub_ = 0;

    std::vector<uint8_t> rows_[4];
    bool rowDirty_[4] = {false, false, false, false};
    int lowColumn_ = kRowColumns - 1, highColumn_ = 0;
    int currentRow_ = 0;

    TColor edgeColours_[256][4];
    TColor colourTable_[4][32];
    uint8_t slotRow_[256];

    std::vector<TVecLine> batch_;
    int batchVertices_ = 256;
    float startXOffset_ = 0.25f, endXOffset_ = 0.25f, yOffset_ = 0.25f;

    std::vector<std::vector<TKeyRecord>> cache_;
    std::vector<TSpan> spans_;
    int cachedShapes_ = 0;
    int rasteriseCount_ = 0;
    int64_t scannedSubRows_ = 0;
    // The last scan left out rows outside the pixel target: its spans are no whole shape.
    bool clipped_ = false;

    TPixelTarget* target_ = nullptr;
    bool replaceMode_ = false, blendMode_ = false;
    bool calibrating_ = false;
    TCalibrationSurface* calibrationSurface_ = nullptr;
    std::function<void(const TVecLine*, int)> sink_;
    TGlyphShapeSink* shapeSink_ = nullptr;
    bool recordOnly_ = false;  // rasterising for the shape sink: record spans, emit no lines
};

// Fills the rectangle (x0, y0)-(x1, y1), given in font units, as a glyph in colour 1 at the
// quarter-pixel pen position x, y (cursor bar, underline).
void DrawTextBox(TLdMiniVecDraw& draw, int x0, int y0, int x1, int y1, int x, int y);

}  // namespace VR50
