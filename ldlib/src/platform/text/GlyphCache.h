// TGlyphCache: keeps the rasteriser's recorded glyph shapes as coverage masks in texture pages
// and draws every glyph as one textured quad per coverage row, queued and handed to the renderer
// at the end of each text block, so that the draw cache joins the quads of many texts into a few
// draw calls. Lines that are not cached shapes (cursor bars, underlines) become quads over a
// fully covered block of the same page, so they do not break the batch.
//
// A mask texel holds white with the alpha of its coverage (16 per sixteenth, 255 at full); the
// quad's vertex colour is the coverage row's colour at full coverage, and the device's modulate
// stage multiplies them, which gives the pixels the lines would give (within one step of
// rounding). Quads lie on whole pixels and sample texel centres.
//
// Bounds: at most kMaxPages pages of kPageSize squared texels. When they are full, the page
// drawn from least recently starts over (the queue and the renderer's batch are drawn first):
// its shapes are placed again, on the page being filled, when they are next drawn. Text that
// meets new variants (outlines at new scales or phases) thus reuses pages instead of adding
// them, and the shapes of a steady screen stay where they are. The pages are dropped when the
// rasteriser drops its shapes because fonts were released and when the text renderer is
// installed again or removed; when its shape record starts over at its budget they start
// over. Shapes wider or taller than kMaxShapeSide are left to the line path. Main thread, inside
// the renderer's draw blocks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/text/GlyphRaster.h"
#include "platform/render/VertexSet.h"

namespace VR50 {

class TTexture;
using TTextureHandle = std::shared_ptr<TTexture>;

class TGlyphCache final : public TGlyphShapeSink {
public:
    static constexpr int kPageSize = 1024;
    static constexpr int kMaxPages = 2;
    static constexpr int kMaxShapeSide = 256;
    // Quads queued before the queue goes to the renderer even inside a text block.
    static constexpr int kMaxQueuedQuads = 4096;
    // Shapes a frame may place again on the page being filled rather than end a run there.
    static constexpr int kMaxMovesPerFrame = 24;

    TGlyphCache();
    ~TGlyphCache() override;
    TGlyphCache(const TGlyphCache&) = delete;
    TGlyphCache& operator=(const TGlyphCache&) = delete;

    bool DrawShape(const TGlyphSpan* spans, size_t count, int x, int y, const uint32_t colours[4],
                   int64_t& handle) override;
    void Flush() override;
    // Draws the queue, then drops everything (Reset).
    void ShapesDropped() override;
    // Draws the queue and forgets every shape; the pages stay and start over, their texels
    // cleared only where new shapes go (no page made or uploaded whole again).
    void ShapesRestarted() override;

    // Queues lines as quads over pixel columns [c1, c2) of their row, the offsets taken back as
    // the pixel writer does, over the solid block of the current page; drawn at the next Flush.
    // False when no page can be made.
    [[nodiscard]] bool QueueLines(const TVecLine* lines, int count, float startXOffset,
                                  float endXOffset, float yOffset);

    // Drops the queue, the pages and every handle given out (nothing is drawn).
    void Reset();
    // Once a first page exists, makes every other page the maximum allows, cleared and on the
    // device, ready to be opened without cost. Between frames.
    void MakeRemainingPages();
    // Between frames: MakeRemainingPages, and the frame's moves (see kMaxMovesPerFrame) start
    // again.
    void BeginFrame();

    int GetPageCount() const { return pagesInUse_; }
    // Shapes held in the pages now.
    int GetShapeCount() const { return int(entries_.size()); }
    // Times a page started over because every page was full.
    uint64_t GetPageResets() const { return pageResets_; }
    // Quads handed to the renderer since the last ResetCounters.
    uint64_t GetQuadsDrawn() const { return quadsDrawn_; }
    void ResetCounters() { quadsDrawn_ = 0; }

private:
    struct TRegion {
        int16_t page = -1;  // -1: the shape has nothing in this coverage row
        uint16_t u = 0, v = 0, w = 0, h = 0;
        int16_t left = 0, top = 0;  // of the mask relative to the shape's origin
        uint32_t round = 0;         // the page's round it was placed in
    };
    struct TEntry {
        TRegion rows[4];
    };
    struct TPage {
        TTextureHandle texture;
        int shelfX = 0, shelfY = 0, shelfHeight = 0;
        uint32_t round = 0;    // bumped when the page starts over: its regions are gone
        uint64_t lastUse = 0;  // of useClock_, when last drawn from or written
        bool fresh = false;    // made cleared and never opened
    };

    // Places the shape's masks in entry `index` (a new entry when -1) and answers its index; -1
    // when it cannot be held (too large, no texture).
    int AddShape(const TGlyphSpan* spans, size_t count, int index);
    // Whether every region of the entry is still on its page.
    bool IsPlaced(const TEntry& entry) const;
    // Whether the entry lies on another page than the one being filled while the queue holds a
    // run on that one, and the frame may still move a shape.
    bool BreaksRun(const TEntry& entry) const;
    // A free w x h rectangle (padding included) on the current page's shelves; when it is full,
    // another page is opened while there are fewer than the maximum, else the least recently
    // used page starts over. False when no page can be made.
    bool Allocate(int w, int h, int* page, int* u, int* v);
    // Opens another page (made, or a kept texture cleared) with its solid block.
    bool NewPage();
    // A page texture, cleared with its solid block and on the device, appended to the pages.
    bool MakePage();
    bool FillPage(TPage& page);
    // The least recently used page starts over and becomes the current one; the queue and the
    // renderer's batch are drawn first, since they may still sample its texels.
    void ReusePage();
    // Empties the page's shelves: its regions are gone, its texels cleared as new ones go in.
    void StartOver(TPage& page);
    void NextGeneration();
    void UsePage(int page);
    void PushQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  uint32_t argb);

    std::vector<TPage> pages_;
    int pagesInUse_ = 0;
    int current_ = -1;  // the page being filled
    uint64_t useClock_ = 0;
    // Grows without moving what it holds: a vector's growth copied every entry within one frame
    // (10 ms of a frame of level 11 on two busy cores).
    std::deque<TEntry> entries_;
    uint32_t generation_ = 1;      // handles of an older generation are stale
    std::vector<TVertex3> queue_;  // room for kMaxQueuedQuads quads once the first is queued
    int queued_ = 0;
    int queuePage_ = -1;
    uint64_t pageResets_ = 0;
    uint64_t quadsDrawn_ = 0;
    bool lockFailed_ = false;
    int movesThisFrame_ = 0;
};

}  // namespace VR50
