/*
 * Turns vector glyph outlines into horizontal coloured lines and sends them to a pixel target, a
 * line sink, a shape sink or the calibration surface. BeginText splits the position into whole
 * pixels and quarter-pixel phases, and DrawGlyph either replays a cached shape or has Rasterise
 * turn the outline into edges, which ScanConvert samples on a grid of 4 by 4 per pixel. Coverage
 * collects in four delta rows, FlushRows turns each finished pixel row into runs, and EmitLine
 * batches them until FlushBatch. Cached spans hold coverage and positions relative to the glyph,
 * not colours, so one record serves many places and colours. Transform, strokes and phases belong
 * to the cache key and must be set before a glyph is drawn.
 */
#include "core/text/GlyphRaster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "core/text/VectorFont.h"

namespace VR50 {

namespace {

TLdMiniVecDraw* gInstance = nullptr;
TCalibrationSurface* gCalibrationSurface = nullptr;
void (*gTargetWrittenHook)() = nullptr;

// Layers 0 and 1 are the two strokes; the outline's own layers take 2 to 7.
constexpr int kMaxLayers = 8;
// Sub-scanlines kept on either side of the glyph origin (16384 pixels): far beyond any target,
// and it bounds the bucket array whatever scale or rotation a bar is drawn with.
constexpr int kSubLimit = 1 << 16;
// Bounds x before the cast to int, and leaves room for PlotSpan to add the row centre without
// overflow.
constexpr float kCoordLimit = 1.0e7f;
// Marks the end of a record in spans_. It cannot clash with a real span: a running value of 255
// means no coverage, and FlushRows never records such a run.
constexpr uint8_t kSpanEnd = 0xFF;
// Room past the budget for the shape that crosses it.
constexpr size_t kRecordSlack = size_t(1) << 16;

// Alpha factors out of 256 for a pixel of which 1, 2, 3 or 4 quarters are covered, used by
// DrawSubpixelHLine through edgeColours_.
const int kEdgeAlpha[4] = {17, 40, 73, 128};

// Cache keys hold raw outline addresses, so the records must not outlive the font data they point
// to.
void ReleaseHook() {
    if (gInstance) gInstance->ClearGlyphCache();
}

int RoundToSample(float x) {
    // the first quarter-pixel sample whose centre lies at or right of x
    x = std::clamp(x, -kCoordLimit, kCoordLimit);
    // Sample i has its centre at i + 0.5, so x = 2.5 gives 2 and x = 2.6 gives 3. Using the same
    // rule for the left and right end of a span means that touching shapes neither share a sample
    // nor leave one out.
    return int(std::ceil(x - 0.5f));
}

uint8_t ClampByte(float v) {
    // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer is
    // undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

}  // namespace

size_t TLdMiniVecDraw::TKey::Bucket() const {
    // Every field that makes a variant goes in: the phases, scales, strokes and rotations of one
    // glyph would otherwise share a bucket, and a lookup would walk them all. It runs for every
    // glyph drawn, so the fields are folded with rotations and mixed twice, not once each.
    auto bits = [](float f) {
        uint32_t u = 0;
        // The hash has to agree with operator==, which treats the two zeros as equal; without
        // this, equal keys could land in different buckets.
        f += 0.0f;  // -0 becomes +0: they compare equal
        std::memcpy(&u, &f, sizeof u);
        return uint64_t(u);
    };
    auto rotate = [](uint64_t v, int n) { return v << n | v >> (64 - n); };
    const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(outline)) ^
                       rotate(uint64_t(font) | uint64_t(phaseX) << 32 | uint64_t(phaseY) << 40 |
                                  uint64_t(italic) << 48,
                              13) ^
                       rotate(bits(sx) | bits(sy) << 32, 29) ^
                       rotate(bits(stroke0) | bits(stroke1) << 32, 41) ^
                       rotate(bits(cosine) | bits(sine) << 32, 53);
    uint64_t m = (h ^ h >> 31) * 0xFF51AFD7ED558CCDull;
    m = (m ^ m >> 29) * 0xC4CEB9FE1A85EC53ull;
    return size_t((m ^ m >> 32) % uint64_t(kCacheBuckets));
}

bool TLdMiniVecDraw::TKey::operator==(const TKey& o) const {
    return font == o.font && outline == o.outline && phaseX == o.phaseX && phaseY == o.phaseY &&
           sx == o.sx && sy == o.sy && stroke0 == o.stroke0 && stroke1 == o.stroke1 &&
           italic == o.italic && cosine == o.cosine && sine == o.sine;
}

TLdMiniVecDraw* TLdMiniVecDraw::Create() {
    if (!gInstance) {
        gInstance = new TLdMiniVecDraw();
        // Installed together with the instance and removed by its destructor, so the hook finds a
        // live instance or does nothing.
        SetFontReleaseHook(ReleaseHook);
        // Calibration needs a surface that was set before this first call; later calls return the
        // existing instance without calibrating again.
        gInstance->Calibrate();
    }
    return gInstance;
}

void TLdMiniVecDraw::Destroy() {
    // gInstance must still point at the object during the delete: the destructor compares it with
    // this to decide whether the release hook is its own to remove.
    delete gInstance;
    gInstance = nullptr;
}

void TLdMiniVecDraw::SetCalibrationSurface(TCalibrationSurface* surface) {
    gCalibrationSurface = surface;
}

void TLdMiniVecDraw::SetTargetWrittenHook(void (*hook)()) {
    gTargetWrittenHook = hook;
}

TLdMiniVecDraw::TLdMiniVecDraw() {
    edges_.reserve(512);
    for (auto& row : rows_) row.assign(size_t(kRowColumns + 2), 0);
    // Maps a colour slot to one of the four coverage rows: 255 (stroke 0) to row 0, 254 (stroke 1)
    // to row 1, slot 1 to row 3 and the rest to row 2. Slots that share a row also share its
    // colour table, so the last SetColor among them decides the row's colour.
    for (int s = 0; s < 256; ++s) slotRow_[s] = 2;
    slotRow_[255] = 0;
    slotRow_[254] = 1;
    slotRow_[1] = 3;
    cache_.resize(kCacheBuckets);
    // The batch limit counts vertices, and a line has two.
    batch_.reserve(size_t(batchVertices_ / 2));
}

TLdMiniVecDraw::~TLdMiniVecDraw() {
    if (gInstance == this) SetFontReleaseHook(nullptr);
    if (shapeSink_) shapeSink_->ShapesDropped();
}

bool TLdMiniVecDraw::BeginText(float x, float y, TPixelTarget* target) {
    originX_ = int(x);
    originY_ = int(y);
    // The phase is the part of x below a pixel, in quarters: 10.75 gives origin 10 and phase 3.
    // Truncation goes towards zero, so -0.25 gives origin 0 and phase -1; DrawGlyph's shift and
    // mask then turn that into column -1 with phase 3, the same place.
    phaseX_ = int(4.0f * x) % 4;
    phaseY_ = int(4.0f * y) % 4;
    if (target != target_) {
        // Lines batched so far belong to the old target and must be written before target_
        // changes. With an unchanged target the batch simply goes on.
        EndText();
        target_ = target;
    }
    return true;
}

void TLdMiniVecDraw::EndText() {
    // The line batch goes out before the shape sink is flushed, and both before target_ is
    // cleared, since FlushBatch chooses its destination by target_.
    FlushBatch();
    if (shapeSink_) shapeSink_->Flush();
    if (target_ && gTargetWrittenHook) gTargetWrittenHook();
    target_ = nullptr;
}

void TLdMiniVecDraw::SetTransform(float sx, float sy, float cosine, float sine, bool italic) {
    sx_ = sx;
    sy_ = sy;
    cos_ = cosine;
    sin_ = sine;
    italic_ = italic;
}

void TLdMiniVecDraw::SetStrokes(float radius0, float radius1) {
    // AddSegment stops at the first zero radius, so a zero radius0 switches off both strokes.
    stroke_[0] = radius0;
    stroke_[1] = radius1;
}

void TLdMiniVecDraw::SetColor(int slot, const TColorF& colour, float alphaScale) {
    slot &= 0xFF;
    const int a = ClampByte(colour.a * 255.0f);
    const int alpha = ClampByte(float(a) * alphaScale);
    const TColor rgb(TColorF(colour.r, colour.g, colour.b, 1.0f));
    for (int k = 0; k < 4; ++k) {
        edgeColours_[slot][k] = rgb;
        // Even four quarters give only about half the slot's alpha: 255 * 128 >> 8 is 127, and one
        // quarter gives 255 * 17 >> 8, which is 16.
        edgeColours_[slot][k].SetA(uint8_t((alpha * kEdgeAlpha[k]) >> 8));
    }
    TColor* table = colourTable_[slotRow_[slot]];
    for (int j = 0; j < 32; ++j) {
        table[j] = rgb;
        // The index is the number of covered samples minus one. With alpha 255, 4 of 16 samples
        // (index 3) give 255 * 64 >> 8 = 63, and all 16 (index 15) give the factor 256 and thus
        // the full 255. Higher indexes stay opaque.
        table[j].SetA(uint8_t((alpha * (j <= 15 ? 16 * (j + 1) : 255)) >> 8));
    }
}

void TLdMiniVecDraw::DrawGlyph(const TVecFont& font, int index, int x, int y) {
    const uint8_t* outline = font.GetOutline(index);
    if (!outline) return;
    // Positions are in quarter pixels. The low two bits select the cached variant and the rest the
    // pixel column, so a glyph moved by whole pixels uses the same record.
    const int gx = x + phaseX_;
    gy_ = y + phaseY_;
    glyphPhaseX_ = gx & 3;
    penColumn_ = gx >> 2;

    const TKey key{font.GetSerial(),
                   outline,
                   uint8_t(glyphPhaseX_),
                   uint8_t(gy_ & 3),
                   sx_,
                   sy_,
                   stroke_[0],
                   stroke_[1],
                   uint8_t(italic_),
                   cos_,
                   sin_};
    const size_t bucket = key.Bucket();
    TKeyRecord* record = nullptr;
    for (TKeyRecord& rec : cache_[bucket]) {
        if (rec.key == key) {
            record = &rec;
            break;
        }
    }
    // Shapes go to the sink only when no pixel target is set and no calibration is running;
    // otherwise the glyph is drawn as lines.
    const bool toSink = shapeSink_ && !target_ && !calibrating_;
    if (!record) {
        // Checked only before a new shape is added, so the last shape may run past the budget. The
        // restart must come before the bucket is filled, because it empties every bucket.
        if (spans_.size() > kMaxCachedSpans) RestartRecord();
        // The whole budget at once: a record that doubled as it grew moved megabytes and
        // faulted in fresh pages inside one frame. Untouched, the reserve costs no memory.
        if (spans_.capacity() < kMaxCachedSpans + kRecordSlack) {
            spans_.reserve(kMaxCachedSpans + kRecordSlack);
        }
        std::vector<TKeyRecord>& list = cache_[bucket];
        list.insert(list.begin(), TKeyRecord{key, spans_.size(), 0, -1});
        ++cachedShapes_;
        // With a shape sink the outline is only recorded here; the shape is handed over whole
        // below. Without one, the lines are emitted while they are being recorded.
        recordOnly_ = toSink;
        Rasterise(outline, font.GetOutlineSize(index), true);
        recordOnly_ = false;
        record = &list.front();
        if (clipped_) {
            // Only the part inside the target was made: no shape to replay elsewhere.
            spans_.resize(record->firstSpan);
            list.erase(list.begin());
            --cachedShapes_;
            return;
        }
        // Leaves out the end marker that ScanConvert appends even to an empty shape, so a blank
        // glyph gets a count of 0 and later draws return early.
        record->spanCount = spans_.size() - 1 - record->firstSpan;
        // The glyph was already drawn during rasterising; replaying it here would blend it twice.
        if (!toSink) return;
    }
    if (record->spanCount == 0) return;
    if (toSink) {
        // Lines already batched (bars, uncached outlines) go first: the sink draws in call order.
        FlushBatch();
        uint32_t colours[4];
        RowColours(colours);
        if (shapeSink_->DrawShape(spans_.data() + record->firstSpan, record->spanCount,
                                  penColumn_ + originX_, (gy_ >> 2) + originY_, colours,
                                  record->sinkHandle)) {
            return;
        }
    }
    // Reached on a cache hit without a sink, and also when the sink refuses the shape.
    Replay(record->firstSpan);
}

void TLdMiniVecDraw::RowColours(uint32_t colours[4]) const {
    // Entry 15 of a row's table is the slot colour at full coverage.
    for (int r = 0; r < 4; ++r) colours[r] = colourTable_[r][15].GetARGB();
}

void TLdMiniVecDraw::SetShapeSink(TGlyphShapeSink* sink) {
    if (sink == shapeSink_) return;
    // Everything drawn so far goes out before the switch, so that the old sink receives its shapes
    // and the drawing order holds.
    FlushBatch();
    if (shapeSink_) shapeSink_->Flush();
    shapeSink_ = sink;
}

void TLdMiniVecDraw::DrawGlyph(const uint8_t* outline, size_t size, int x, int y) {
    if (!outline) return;
    const int gx = x + phaseX_;
    gy_ = y + phaseY_;
    glyphPhaseX_ = gx & 3;
    penColumn_ = gx >> 2;
    // Neither looked up nor recorded, so the outline may be temporary memory that is freed right
    // after the call.
    Rasterise(outline, size, false);
}

void TLdMiniVecDraw::ClearGlyphCache() {
    for (auto& bucket : cache_) bucket.clear();
    spans_.clear();
    // Gives the memory back, whereas RestartRecord keeps the capacity because it is refilled at
    // once.
    spans_.shrink_to_fit();
    cachedShapes_ = 0;
    // The sink's handles lived in the records.
    if (shapeSink_) shapeSink_->ShapesDropped();
}

void TLdMiniVecDraw::RestartRecord() {
    for (auto& bucket : cache_) bucket.clear();
    spans_.clear();
    cachedShapes_ = 0;
    if (shapeSink_) shapeSink_->ShapesRestarted();
}

void TLdMiniVecDraw::Replay(size_t firstSpan) {
    const int baseRow = gy_ >> 2;
    for (size_t i = firstSpan; i < spans_.size() && spans_[i].value != kSpanEnd; ++i) {
        const TSpan& s = spans_[i];
        // The colour is looked up at replay time, so a record made in one colour is drawn in the
        // present one. Rows are stored relative to the glyph's own pixel row and moved by baseRow.
        EmitLine(s.c1, s.c2, s.row + baseRow,
                 colourTable_[s.coverageRow][std::min<int>(s.value, 31)].GetARGB());
    }
}

void TLdMiniVecDraw::Rasterise(const uint8_t* outline, size_t size, bool record) {
    ++rasteriseCount_;
    edges_.clear();
    // These start as an empty range and are widened by AddEdge; ScanConvert tests for an empty
    // edge list before it relies on them.
    lowestSub_ = INT_MAX;
    highestSub_ = INT_MIN;
    SetColor(0, TColorF(0, 0, 0, 0), 1.0f);

    // Colour numbers in an outline count from the colours defined before the current layer. If two
    // were defined when a layer starts, its fill 1 means slot 3; fill 0 means no fill.
    int layer = 2, colourBase = 0, defined = 0;
    uint8_t fillA = 0, fillB = 0;
    float cx = 0.0f, cy = 0.0f;
    TOutlineReader reader(outline, size);
    TOutlineCommand cmd;
    while (reader.Next(cmd)) {
        switch (cmd.op) {
            case kOutlineLayer:
                // more layers than the slot table holds stay on the last one
                if (layer < kMaxLayers - 1) ++layer;
                colourBase = defined;
                fillA = fillB = 0;
                break;
            case kOutlineFillA:
                fillA = cmd.c[0] ? uint8_t(cmd.c[0] + colourBase) : 0;
                break;
            case kOutlineFillB:
                fillB = cmd.c[0] ? uint8_t(cmd.c[0] + colourBase) : 0;
                break;
            // A move does not close the previous contour; an outline must draw its closing line
            // itself.
            case kOutlineMove:
                cx = cmd.v[0] * kVecFontUnit;
                cy = cmd.v[1] * kVecFontUnit;
                break;
            case kOutlineLine: {
                const float x = cmd.v[0] * kVecFontUnit, y = cmd.v[1] * kVecFontUnit;
                AddSegment(cx, cy, x, y, fillA, fillB, layer);
                cx = x;
                cy = y;
                break;
            }
            case kOutlineQuad: {
                const float kx = cmd.v[0] * kVecFontUnit, ky = cmd.v[1] * kVecFontUnit;
                const float ex = cmd.v[2] * kVecFontUnit, ey = cmd.v[3] * kVecFontUnit;
                const float x0 = cx, y0 = cy;
                // A curve becomes three chords, at t = 1/3, 2/3 and 1. With start 0, control 9 and
                // end 0 the points are 4, 4 and 0, so the last chord ends exactly on the curve's
                // end point.
                for (int i = 1; i <= 3; ++i) {
                    const float t = float(i) / 3.0f;
                    const float x = x0 + 2 * t * (kx - x0) + t * t * (x0 - 2 * kx + ex);
                    const float y = y0 + 2 * t * (ky - y0) + t * t * (y0 - 2 * ky + ey);
                    AddSegment(cx, cy, x, y, fillA, fillB, layer);
                    cx = x;
                    cy = y;
                }
                break;
            }
            case kOutlineDefColour:
                if (defined < 255) {
                    ++defined;
                    SetColor(defined, TColorF(cmd.c[0], cmd.c[1], cmd.c[2], uint8_t(255)), 1.0f);
                }
                break;
            default:
                break;
        }
    }
    ScanConvert(record);
}

void TLdMiniVecDraw::AddSegment(float x1, float y1, float x2, float y2, uint8_t a, uint8_t b,
                                int layer) {
    // Each segment gets its own closed stroke outline. The pieces overlap at the joints, and the
    // winding count in ScanConvert merges them into one area.
    for (int l = 0; l < 2 && stroke_[l] != 0.0f; ++l) AddStroke(x1, y1, x2, y2, l, stroke_[l]);
    AddEdge(x1, y1, x2, y2, a ? a : b, layer);
}

void TLdMiniVecDraw::AddStroke(float x1, float y1, float x2, float y2, int l, float w) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction, and a zero scale would divide by zero below.
    if (!(length > 0.0f) || sx_ == 0.0f || sy_ == 0.0f) return;
    // AddEdge multiplies by the scale later, so dividing by it here keeps the radius at w pixels,
    // or 4 * w quarter-pixel samples, whatever the glyph size.
    const float a = (4.0f * w / sx_) * (dx / length);
    const float b = (4.0f * w / sy_) * (dy / length);
    // Wider strokes get rounder ends: 3, 5 or 7 points per end. The largest ring has 14 points,
    // which fits the arrays of 16.
    const int step = w > 4.0f ? 30 : w >= 2.0f ? 45 : 90;
    float px[16], py[16];
    int n = 0;
    constexpr float kDeg = 3.14159265358979f / 180.0f;
    for (int end = 0; end < 2; ++end) {
        const float ox = end ? x2 : x1, oy = end ? y2 : y1;
        // The first half circle runs behind the start point and the second ahead of the end point,
        // so joining the points in order gives a closed ring that turns the same way for each
        // segment.
        for (int deg = 90 + 180 * end; deg <= 270 + 180 * end; deg += step) {
            const float t0 = std::cos(float(deg) * kDeg), t1 = std::sin(float(deg) * kDeg);
            px[n] = ox + a * t0 + b * t1;
            py[n] = oy + b * t0 - a * t1;
            ++n;
        }
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        AddEdge(px[i], py[i], px[j], py[j], 0, l);
    }
}

void TLdMiniVecDraw::AddEdge(float x1, float y1, float x2, float y2, uint8_t colour, int layer) {
    // The slant comes first, then scale, then rotation. Stroke edges pass through here too and so
    // slant and turn with the glyph.
    if (italic_) {
        x1 -= y1 / 3.0f;
        x2 -= y2 / 3.0f;
    }
    x1 *= sx_;
    x2 *= sx_;
    y1 *= sy_;
    y2 *= sy_;
    if (sin_ != 0.0f) {
        const float rx1 = x1 * cos_ - y1 * sin_, ry1 = x1 * sin_ + y1 * cos_;
        const float rx2 = x2 * cos_ - y2 * sin_, ry2 = x2 * sin_ + y2 * cos_;
        x1 = rx1, y1 = ry1, x2 = rx2, y2 = ry2;
    }
    // Checked before the casts to int, which are undefined for NaN and infinity.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    bool reversed = false;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        reversed = true;
    }
    // Sub-scanline ys samples at ys + 0.5; the edge crosses those with y1 <= ys + 0.5 < y2.
    const float lo = float(-kSubLimit), hi = float(kSubLimit);
    // With y1 = 1.2 and y2 = 3.5 this gives r1 = 1 and r2 = 3: the edge crosses the sample lines
    // at 1.5 and 2.5, while 3.5 belongs to the next edge. Half-open ranges keep a shared vertex
    // from being counted twice.
    const int r1 = int(std::ceil(std::clamp(y1, lo, hi) - 0.5f));
    const int r2 = int(std::ceil(std::clamp(y2, lo, hi) - 0.5f));
    // Drops horizontal edges and those that fall between two sample lines; past this point y2 >
    // y1, so the division for the step is valid.
    if (r1 == r2) return;
    TEdge e{};
    e.x1 = x1;
    e.y1 = y1;
    e.x2 = x2;
    e.y2 = y2;
    e.step = (x2 - x1) / (y2 - y1);
    e.r1 = r1;
    e.r2 = r2;
    e.nextInBucket = -1;
    // For strokes this field holds the edge's direction, used for winding; for fills it holds the
    // colour slot.
    e.colour = layer < 2 ? uint8_t(reversed ? 1 : 0) : colour;
    e.layer = uint8_t(layer);
    edges_.push_back(e);
    lowestSub_ = std::min(lowestSub_, r1);
    highestSub_ = std::max(highestSub_, r2);
}

void TLdMiniVecDraw::ScanConvert(bool record) {
    clipped_ = false;
    int firstSub = lowestSub_, endSub = highestSub_;
    if (target_ && !calibrating_ && !edges_.empty()) {
        // Rows outside a pixel target are never written: scanning them is wasted work, which
        // for a huge stroke is nearly all of it. Pixel row p lands on target row p + originY_.
        const int64_t top = int64_t(-originY_) * 4 - gy_;
        const int64_t bottom = int64_t(target_->height - originY_) * 4 - gy_;
        if (firstSub < top) firstSub = int(std::min<int64_t>(top, endSub));
        if (endSub > bottom) endSub = int(std::max<int64_t>(bottom, firstSub));
        clipped_ = firstSub != lowestSub_ || endSub != highestSub_;
    }
    if (!edges_.empty() && firstSub < endSub) {
        // Buckets cover exactly the sub-scanlines scanned; an edge that starts above the first
        // one joins at it, and its x is taken there.
        buckets_.assign(size_t(endSub - firstSub), -1);
        // Runs backwards because each edge is put at the head of its list, which leaves the lists
        // in the order the edges were added.
        for (int i = int(edges_.size()) - 1; i >= 0; --i) {
            TEdge& e = edges_[size_t(i)];
            if (e.r2 <= firstSub || e.r1 >= endSub) continue;
            int& head = buckets_[size_t(std::max(e.r1, firstSub) - firstSub)];
            e.nextInBucket = head;
            head = i;
        }
        std::vector<int>& active = active_;
        active.clear();
        int lastPixelRow = 0;
        bool pending = false;
        scannedSubRows_ += endSub - firstSub;
        for (int ys = firstSub; ys < endSub; ++ys) {
            size_t keep = 0;
            for (int idx : active) {
                TEdge& e = edges_[size_t(idx)];
                if (e.r2 <= ys) continue;
                // Edges that stay active move on by their slope; the sort afterwards is needed
                // because edges may have crossed since the last sub-scanline.
                e.x += e.step;
                active[keep++] = idx;
            }
            active.resize(keep);
            std::stable_sort(active.begin(), active.end(), [this](int a, int b) {
                return edges_[size_t(a)].x < edges_[size_t(b)].x;
            });
            for (int idx = buckets_[size_t(ys - firstSub)]; idx >= 0;) {
                TEdge& e = edges_[size_t(idx)];
                // Only the horizontal phase is added to the edges. The vertical one comes in
                // through gy_ + ys when sub-scanlines are grouped into pixel rows.
                e.x = (float(ys) + 0.5f - e.y1) * e.step + e.x1 + float(glyphPhaseX_);
                auto at = std::find_if(active.begin(), active.end(),
                                       [&](int other) { return !(edges_[size_t(other)].x < e.x); });
                active.insert(at, idx);
                idx = e.nextInBucket;
            }

            uint8_t slots[kMaxLayers] = {0};
            int winding[2] = {0, 0};
            uint8_t currentSlot = 0;
            int start = 0, end = 0;
            for (int idx : active) {
                const TEdge& e = edges_[size_t(idx)];
                uint8_t colour = 0;
                // The colour found here covers the stretch to the left of this edge, as the slots
                // are updated only afterwards. The highest filled layer wins, so fills lie over
                // strokes and stroke 1 over stroke 0.
                for (int l = kMaxLayers - 1; l >= 0; --l) {
                    if (slots[l]) {
                        colour = slots[l];
                        break;
                    }
                }
                const int xi = RoundToSample(e.x);
                if (colour == 0) {
                    if (start != end) PlotSpan(start, end);
                    start = end = xi;
                } else if (colour != currentSlot) {
                    // The finished span must be plotted before currentRow_ changes, since PlotSpan
                    // adds to that row. The new span starts where the old one ended.
                    if (start != end) PlotSpan(start, end);
                    start = end;
                    currentSlot = colour;
                    currentRow_ = slotRow_[colour];
                    end = xi;
                } else {
                    end = xi;
                }
                if (e.layer < 2) {
                    winding[e.layer] += e.colour == 1 ? 1 : -1;
                    // A stroke covers wherever its winding is not zero, so overlapping pieces do
                    // not cancel each other as they would with the toggling used for fills.
                    slots[e.layer] = winding[e.layer] != 0 ? uint8_t(255 - e.layer) : 0;
                } else {
                    // A second edge of the same colour closes the fill; an edge of another colour
                    // switches to it directly.
                    slots[e.layer] = slots[e.layer] == e.colour ? 0 : e.colour;
                }
            }
            if (start != end) PlotSpan(start, end);
            lastPixelRow = (gy_ + ys) >> 2;
            pending = true;
            if (((gy_ + ys) & 3) == 3) {
                FlushRows(lastPixelRow, record);
                pending = false;
            }
        }
        // The last pixel row may have fewer than four sub-scanlines; without this its coverage
        // would leak into the next glyph.
        if (pending) FlushRows(lastPixelRow, record);
    }
    if (record) spans_.push_back(TSpan{0, 0, 0, kSpanEnd, 0});
}

void TLdMiniVecDraw::PlotSpan(int x1, int x2) {
    int a = x1 + kRowCentre * 4;
    int b = x2 + kRowCentre * 4;  // end sample excluded
    if (b <= a || b <= 0 || a >= kRowColumns * 4) return;
    // Clipped to the row: the deltas touch at most column kRowColumns + 1, which the row holds.
    a = std::max(a, 0);
    b = std::min(b, kRowColumns * 4);
    const int c1 = a >> 2, f1 = a & 3, c2 = b >> 2, f2 = b & 3;
    // Stores changes in coverage, which FlushRows sums up. Samples 5 to 14 (end excluded) add 3,
    // 1, -2 and -2 to columns 1 to 4; the running sums are 3, 4, 2 and 0, nine samples in all.
    // Negative changes wrap in the byte and cancel out in the sum.
    uint8_t* row = rows_[currentRow_].data();
    row[c1] = uint8_t(row[c1] + 4 - f1);
    row[c1 + 1] = uint8_t(row[c1 + 1] + f1);
    row[c2] = uint8_t(row[c2] + f2 - 4);
    row[c2 + 1] = uint8_t(row[c2 + 1] - f2);
    lowColumn_ = std::min(lowColumn_, c1);
    highColumn_ = std::max(highColumn_, c2);
    rowDirty_[currentRow_] = true;
}

void TLdMiniVecDraw::FlushRows(int pixelRow, bool record) {
    const int relativeRow = pixelRow - (gy_ >> 2);
    for (int r = 0; r < 4; ++r) {
        if (!rowDirty_[r]) continue;
        rowDirty_[r] = false;
        uint8_t* row = rows_[r].data();
        // The sum starts at 255, which is -1 in a byte, so v is the number of covered samples
        // minus one: an empty pixel reads 255 and a full one 15, matching the index of
        // colourTable_.
        uint8_t v = 255, runValue = 255;
        int runStart = lowColumn_;
        // One column past highColumn_ holds the last change, which brings the sum back to 255 and
        // so closes the final run. The column range is shared by all four rows, and each delta is
        // zeroed as it is read.
        for (int c = lowColumn_; c <= highColumn_ + 1; ++c) {
            v = uint8_t(v + row[c]);
            row[c] = 0;
            if (v != runValue) {
                if (runValue != 255) {
                    const int value = std::min<int>(runValue, 31);
                    EmitLine(runStart - kRowCentre, c - kRowCentre, pixelRow,
                             colourTable_[r][value].GetARGB());
                    if (record) {
                        spans_.push_back(TSpan{
                            int16_t(runStart - kRowCentre), int16_t(c - kRowCentre),
                            int16_t(std::clamp(relativeRow, -32768, 32767)), runValue, uint8_t(r)});
                    }
                }
                runStart = c;
                runValue = v;
            }
        }
    }
    lowColumn_ = kRowColumns - 1;
    highColumn_ = 0;
}

void TLdMiniVecDraw::EmitLine(int c1, int c2, int pixelRow, uint32_t argb) {
    if (recordOnly_) return;
    TVecLine line;
    // The offsets are stored into the line here, so changing them later does not affect lines
    // already batched.
    line.x1 = float(c1 + penColumn_ + originX_) + startXOffset_;
    line.x2 = float(c2 + penColumn_ + originX_) + endXOffset_;
    line.y = float(pixelRow + originY_) + yOffset_;
    line.argb = argb;
    batch_.push_back(line);
    if (int(batch_.size()) * 2 >= batchVertices_) FlushBatch();
}

void TLdMiniVecDraw::FlushBatch() {
    if (batch_.empty()) return;
    // Calibration comes first, so its lines reach the surface even if a target is set. With no
    // receiver at all the lines are discarded.
    if (calibrating_) {
        if (calibrationSurface_) calibrationSurface_->DrawLines(batch_.data(), int(batch_.size()));
    } else if (target_) {
        WriteLinesToTarget(batch_.data(), int(batch_.size()));
    } else if (sink_) {
        sink_(batch_.data(), int(batch_.size()));
    }
    batch_.clear();
}

void TLdMiniVecDraw::WriteLinesToTarget(const TVecLine* lines, int count) {
    const TPixelTarget& t = *target_;
    if (!t.pixels || t.width <= 0 || t.height <= 0) return;
    for (int i = 0; i < count; ++i) {
        const TVecLine& line = lines[i];
        // The offsets are exact quarters, so taking them back lands on whole pixels.
        const int row = int(std::floor(line.y - yOffset_ + 0.001f));
        if (row < 0 || row >= t.height) continue;
        int c1 = int(std::floor(line.x1 - startXOffset_ + 0.001f));
        // The right end is exclusive, matching the pixel loop below. The small addition keeps
        // rounding in the float sums from dropping a line to the pixel before.
        int c2 = int(std::floor(line.x2 - endXOffset_ + 0.001f));
        if (c1 >= t.width || c2 <= 0) continue;
        c1 = std::max(c1, 0);
        c2 = std::min(c2, t.width);
        const uint32_t col = line.argb;
        const uint32_t a = col >> 24;
        uint32_t* px = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(t.pixels) +
                                                   size_t(row) * size_t(t.pitch));
        for (int c = c1; c < c2; ++c) {
            const uint32_t p = px[c];
            const uint32_t pa = p >> 24;
            if (replaceMode_) {
                px[c] = col;
            } else if (blendMode_) {
                if (a == 0) continue;
                uint32_t out = std::min<uint32_t>(255, pa + a) << 24;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint32_t ch = (p >> shift) & 0xFF, cc = (col >> shift) & 0xFF;
                    // Colours are weighted by both alphas. With old alpha 64 and new alpha 192, a
                    // channel going from 0 to 200 becomes 200 * 192 / 256 = 150. The skip for a ==
                    // 0 also keeps the divisor from being zero.
                    out |= ((ch * pa + cc * a) / (pa + a)) << shift;
                }
                px[c] = out;
            } else {
                // Plain mixing keeps the target's own alpha: with a = 128, a channel going from 0
                // to 200 becomes 100.
                uint32_t out = p & 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint32_t ch = (p >> shift) & 0xFF, cc = (col >> shift) & 0xFF;
                    out |= ((ch * (255 - a) + cc * a) / 255) << shift;
                }
                px[c] = out;
            }
        }
    }
}

void TLdMiniVecDraw::SetPixelOffsets(int a, int b, int c) {
    // Steps of a quarter pixel: 0 to 3 for a gives -1 to -0.25, 0 to 7 for b gives -1 to 0.75, and
    // 0 to 3 for c gives 0 to 0.75.
    startXOffset_ = float(a) / 4.0f - 1.0f;
    endXOffset_ = float(b) / 4.0f - 1.0f;
    yOffset_ = float(c) / 4.0f;
}

void TLdMiniVecDraw::DrawSubpixelHLine(int slot, int x1, int x2, int y) {
    slot &= 0xFF;
    const int p1 = x1 >> 2, p2 = x2 >> 2, row = y >> 2;
    auto pixels = [&](int from, int to, int quarters) {
        TVecLine line;
        line.x1 = float(from) + startXOffset_;
        line.x2 = float(to) + endXOffset_;
        line.y = float(row) + yOffset_;
        line.argb = edgeColours_[slot][std::clamp(quarters, 1, 4) - 1].GetARGB();
        batch_.push_back(line);
        if (int(batch_.size()) * 2 >= batchVertices_) FlushBatch();
    };
    if (x2 < x1) return;
    if (p1 == p2) {
        pixels(p1, p1 + 1, x2 - x1 + 1);
        return;
    }
    // Both ends are inclusive. From 5 to 14 the first pixel gets 3 quarters, the middle one 4 and
    // the last one 3, together the 10 samples of the range.
    pixels(p1, p1 + 1, 4 - (x1 & 3));
    if (p2 > p1 + 1) pixels(p1 + 1, p2, 4);
    pixels(p2, p2 + 1, (x2 & 3) + 1);
}

void TLdMiniVecDraw::Calibrate() {
    TCalibrationSurface* surface = gCalibrationSurface;
    if (!surface) return;  // no device yet: the offsets stay as they are
    RunCalibration(*surface, IsSettingOn("debugtextcalibration"));
}

void TLdMiniVecDraw::RunCalibration(TCalibrationSurface& surface, bool debug) {
    constexpr int kWidth = 800, kHeight = 512, kCandidates = 128;
    calibrating_ = true;
    calibrationSurface_ = &surface;
    if (!surface.Begin(kWidth, kHeight)) {
        calibrating_ = false;
        calibrationSurface_ = nullptr;
        return;
    }
    SetColor(0, TColorF(1, 1, 1, 1), 1.0f);
    for (int i = 0; i < kCandidates; ++i) {
        // The candidate number packs the three offsets: bits 0 to 2 for the line end, 3 and 4 for
        // the line start, 5 and 6 for y, 128 combinations in all.
        SetPixelOffsets((i >> 3) & 3, i & 7, i >> 5);
        // Each candidate draws two one-pixel lines, meant for column 1 + 4 * i in row 1 and the
        // column right of it in row 2. All candidates can share a batch because each line carries
        // its own offsets.
        DrawSubpixelHLine(0, 4 + 16 * i, 7 + 16 * i, 4);
        DrawSubpixelHLine(0, 8 + 16 * i, 11 + 16 * i, 8);
    }
    // The last partly filled batch must reach the surface before the pixels are read back.
    FlushBatch();
    if (debug) WriteLogLine("TEXT CALIBRATION pass 1");

    std::vector<uint32_t> pixels;
    int best = -1, empties = 0;
    uint64_t bestSum = 0;
    if (surface.ReadPixels(pixels) && pixels.size() >= size_t(kWidth) * kHeight) {
        auto at = [&](int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu; };
        for (int i = 0; i < kCandidates; ++i) {
            const int x = 1 + 4 * i;
            const uint32_t got[8] = {at(x, 1), at(x + 1, 2), at(x - 1, 1), at(x + 1, 1),
                                     at(x, 0), at(x, 2),     at(x + 2, 2), at(x + 1, 3)};
            // Sets this candidate's offsets again only so that the log shows them; the final
            // choice is set after the loop.
            SetPixelOffsets((i >> 3) & 3, i & 7, i >> 5);
            if (debug) {
                WriteLogLine(str::Format(
                    "TEXT CALIBRATION PIXELS x1: %f x2: %f y: %f: %08x %08x %08x %08x %08x %08x "
                    "%08x %08x",
                    double(startXOffset_), double(endXOffset_), double(yOffset_), got[0], got[1],
                    got[2], got[3], got[4], got[5], got[6], got[7]));
            }
            bool allEmpty = true;
            for (uint32_t g : got) allEmpty = allEmpty && g == 0;
            if (allEmpty) ++empties;
            // A candidate succeeds when exactly its two pixels are lit and the six checked
            // neighbours are black. Among those the brightest pair wins, and the first one on a
            // tie.
            bool success = got[0] != 0 && got[1] != 0;
            for (int n = 2; n < 8; ++n) success = success && got[n] == 0;
            if (!success) continue;
            if (debug) {
                WriteLogLine(str::Format("TEXT CALIBRATION SUCCESS: %f %f %f",
                                         double(startXOffset_), double(endXOffset_),
                                         double(yOffset_)));
            }
            const uint64_t sum = uint64_t(got[0]) + got[1];
            if (best < 0 || sum > bestSum) {
                best = i;
                bestSum = sum;
            }
        }
    }
    surface.End();
    calibrating_ = false;
    calibrationSurface_ = nullptr;
    if (best >= 0) {
        SetPixelOffsets((best >> 3) & 3, best & 7, best >> 5);
        return;
    }
    SetPixelOffsets(1, 1, 1);
    // The limit becomes 64 before the second pass, so this condition cannot hold again and the
    // recursion ends after one repeat.
    if (empties > 75 && batchVertices_ != 64) {
        // Some drivers drop lines from long batches; shorter batches and another pass.
        batchVertices_ = 64;
        RunCalibration(surface, debug);
    }
}

void DrawTextBox(TLdMiniVecDraw& draw, int x0, int y0, int x1, int y1, int x, int y) {
    std::vector<uint8_t> outline;
    // The product must fit 16 bits: -256 to 255 pass unchanged, while 256 would give 32768 and is
    // clamped to 32767.
    auto q = [](int v) { return int16_t(std::clamp(v * 128, -32768, 32767)); };
    TOutlineCommand cmd;
    cmd.op = kOutlineFillA;
    cmd.c[0] = 1;
    PutOutlineCommand(outline, cmd);
    // The first corner is repeated at the end because the rasteriser does not close contours. The
    // box is filled with colour slot 1.
    const int px[5] = {x0, x1, x1, x0, x0}, py[5] = {y0, y0, y1, y1, y0};
    for (int i = 0; i < 5; ++i) {
        cmd.op = i == 0 ? kOutlineMove : kOutlineLine;
        cmd.v[0] = q(px[i]);
        cmd.v[1] = q(py[i]);
        PutOutlineCommand(outline, cmd);
    }
    cmd.op = kOutlineEnd;
    PutOutlineCommand(outline, cmd);
    // Uses the uncached overload: the outline vector dies on return, so its address could not
    // serve as a cache key.
    draw.DrawGlyph(outline.data(), outline.size(), x, y);
}

}  // namespace VR50
