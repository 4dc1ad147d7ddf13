#include "platform/text/GlyphCache.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/base/Log.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureData.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

namespace {

constexpr int kGlyphTriangleList = 4;
constexpr int64_t kTooLarge = -2;
constexpr uint32_t kClearTexel = 0x00FFFFFFu;  // white, so filtering never darkens an edge
constexpr uint32_t kSolidTexel = 0xFFFFFFFFu;
// A fully covered block in the top-left corner of every page; solid quads sample its middle.
constexpr int kSolidBlock = 4;
constexpr int kPadding = 1;

uint32_t MaskTexel(uint8_t value) {
    // value is the coverage in sixteenths minus 1; the lines use alpha A * 16 * (value + 1) / 256
    const int alpha = value <= 15 ? std::min(255, 16 * (int(value) + 1)) : 255;
    return uint32_t(alpha) << 24 | 0x00FFFFFFu;
}

// Tells a locked page's storage which texels the lock wrote, so that only those go to the device.
void MarkChanged(const TTextureHandle& page, const TRect& area) {
    if (const TSurfaceTextureHandle surface = ResolveSurfaceTexture(page)) {
        if (TTextureData* data = surface->GetData()) data->AddChangedArea(area);
    }
}

// Two triangles per quad of four vertices, for every quad a full queue holds.
const uint16_t* QuadIndices() {
    static const std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> v(size_t(TGlyphCache::kMaxQueuedQuads) * 6);
        for (size_t q = 0; q < size_t(TGlyphCache::kMaxQueuedQuads); ++q) {
            const uint16_t b = uint16_t(q * 4);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2),
                                      b, uint16_t(b + 2), uint16_t(b + 3)};
            std::copy(quad, quad + 6, v.begin() + std::ptrdiff_t(q * 6));
        }
        return v;
    }();
    return indices.data();
}

}  // namespace

TGlyphCache::TGlyphCache() = default;

TGlyphCache::~TGlyphCache() = default;

bool TGlyphCache::DrawShape(const TGlyphSpan* spans, size_t count, int x, int y,
                            const uint32_t colours[4], int64_t& handle) {
    if (handle == kTooLarge) return false;
    int index = -1;
    if (handle >= 0 && uint32_t(uint64_t(handle) >> 32) == generation_) {
        const uint32_t i = uint32_t(uint64_t(handle) & 0xFFFFFFFFu);
        if (i < entries_.size()) index = int(i);
    }
    if (index < 0) {
        index = AddShape(spans, count, -1);
        if (index == int(kTooLarge)) {
            handle = kTooLarge;
            return false;
        }
        if (index < 0) return false;
        handle = int64_t(uint64_t(generation_) << 32 | uint32_t(index));
    } else if (!IsPlaced(entries_[size_t(index)]) && AddShape(spans, count, index) < 0) {
        return false;
    } else if (BreaksRun(entries_[size_t(index)])) {
        ++movesThisFrame_;
        if (AddShape(spans, count, index) < 0) return false;
    }
    const TEntry& entry = entries_[size_t(index)];
    ++useClock_;
    constexpr float kTexel = 1.0f / float(kPageSize);
    // Rows in the order the lines take: strokes under the other colours, the text on top.
    for (int r = 0; r < 4; ++r) {
        const TRegion& g = entry.rows[r];
        if (g.page < 0 || (colours[r] >> 24) == 0) continue;
        UsePage(g.page);
        pages_[size_t(g.page)].lastUse = useClock_;
        // Pixel centres lie on integers: the quad's edges half a pixel out cover exactly the
        // mask's pixels, and each pixel centre samples its texel's centre.
        const float x0 = float(x + g.left) - 0.5f, y0 = float(y + g.top) - 0.5f;
        PushQuad(x0, y0, x0 + float(g.w), y0 + float(g.h), float(g.u) * kTexel, float(g.v) * kTexel,
                 float(g.u + g.w) * kTexel, float(g.v + g.h) * kTexel, colours[r]);
    }
    return true;
}

bool TGlyphCache::BreaksRun(const TEntry& entry) const {
    // Once a page has started over, a text's shapes lie on two pages, and every change of page
    // in the queue is a draw of its own: after a few restarts, frames of hundreds of small
    // draws, whose driver memory faulted in fresh took 20-30 ms. A shape from the other page
    // that would end the queue's run on the page being filled is placed there again instead;
    // a few a frame, since placing a whole screen of text again at once is as slow.
    if (queued_ == 0 || queuePage_ != current_ || movesThisFrame_ >= kMaxMovesPerFrame) {
        return false;
    }
    for (const TRegion& g : entry.rows) {
        if (g.page >= 0 && g.page != current_) return true;
    }
    return false;
}

void TGlyphCache::BeginFrame() {
    movesThisFrame_ = 0;
    MakeRemainingPages();
}

bool TGlyphCache::IsPlaced(const TEntry& entry) const {
    for (const TRegion& g : entry.rows) {
        if (g.page >= 0 && pages_[size_t(g.page)].round != g.round) return false;
    }
    return true;
}

int TGlyphCache::AddShape(const TGlyphSpan* spans, size_t count, int index) {
    int minC[4], maxC[4], minR[4], maxR[4];
    bool used[4] = {false, false, false, false};
    for (int r = 0; r < 4; ++r) {
        minC[r] = minR[r] = INT_MAX;
        maxC[r] = maxR[r] = INT_MIN;
    }
    for (size_t i = 0; i < count; ++i) {
        const TGlyphSpan& s = spans[i];
        if (s.c2 <= s.c1) continue;
        const int r = s.coverageRow & 3;
        used[r] = true;
        minC[r] = std::min(minC[r], int(s.c1));
        maxC[r] = std::max(maxC[r], int(s.c2));
        minR[r] = std::min(minR[r], int(s.row));
        maxR[r] = std::max(maxR[r], int(s.row) + 1);
    }
    for (int r = 0; r < 4; ++r) {
        if (!used[r]) continue;
        if (maxC[r] - minC[r] > kMaxShapeSide || maxR[r] - minR[r] > kMaxShapeSide)
            return int(kTooLarge);
    }

    // A page that starts over while the shape's later rows are placed may take its earlier
    // rows with it (a single page); the second round then finds room on the fresh page.
    TEntry entry;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 2) return -1;
        entry = TEntry();
        bool placed = true;
        for (int r = 0; r < 4 && placed; ++r) {
            if (!used[r]) continue;
            const int w = maxC[r] - minC[r], h = maxR[r] - minR[r];
            int page = 0, u = 0, v = 0;
            if (!Allocate(w + kPadding, h + kPadding, &page, &u, &v)) return -1;
            TRegion& g = entry.rows[r];
            g.page = int16_t(page);
            g.u = uint16_t(u);
            g.v = uint16_t(v);
            g.w = uint16_t(w);
            g.h = uint16_t(h);
            g.left = int16_t(minC[r]);
            g.top = int16_t(minR[r]);
            g.round = pages_[size_t(page)].round;
        }
        if (IsPlaced(entry)) break;
    }

    // A page that started over still holds its old shapes: the region and its padding are
    // cleared before the covered texels are written.
    int lockedPage = -1;
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    bool ok = true;
    for (int r = 0; r < 4 && ok; ++r) {
        const TRegion& g = entry.rows[r];
        if (g.page < 0) continue;
        if (g.page != lockedPage) {
            if (lockedPage >= 0) pages_[size_t(lockedPage)].texture->Unlock();
            lockedPage = -1;
            if (!pages_[size_t(g.page)].texture->Lock(&pixels, &rowLength, kLockReadWrite)) {
                ok = false;
                break;
            }
            lockedPage = g.page;
        }
        const int right = std::min(g.u + g.w + kPadding, kPageSize);
        const int bottom = std::min(g.v + g.h + kPadding, kPageSize);
        for (int y = g.v; y < bottom; ++y) {
            uint32_t* row = pixels + size_t(y) * rowLength;
            std::fill(row + g.u, row + right, kClearTexel);
        }
        for (size_t i = 0; i < count; ++i) {
            const TGlyphSpan& s = spans[i];
            if ((s.coverageRow & 3) != r || s.c2 <= s.c1) continue;
            uint32_t* row = pixels + size_t(g.v + (s.row - g.top)) * rowLength + g.u - g.left;
            std::fill(row + s.c1, row + s.c2, MaskTexel(s.value));
        }
        MarkChanged(pages_[size_t(g.page)].texture, TRect(g.u, g.v, right, bottom));
    }
    if (lockedPage >= 0) pages_[size_t(lockedPage)].texture->Unlock();
    if (!ok) {
        if (!lockFailed_) LogError(__func__, "cannot lock a glyph page; glyphs are drawn as lines");
        lockFailed_ = true;
        return -1;
    }
    if (index >= 0) {
        entries_[size_t(index)] = entry;
        return index;
    }
    entries_.push_back(entry);
    return int(entries_.size()) - 1;
}

bool TGlyphCache::Allocate(int w, int h, int* page, int* u, int* v) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (current_ >= 0) {
            TPage& p = pages_[size_t(current_)];
            if (p.shelfX + w > kPageSize) {
                p.shelfY += p.shelfHeight;
                p.shelfX = 0;
                p.shelfHeight = 0;
            }
            if (p.shelfX + w <= kPageSize && p.shelfY + h <= kPageSize) {
                *page = current_;
                *u = p.shelfX;
                *v = p.shelfY;
                p.shelfX += w;
                p.shelfHeight = std::max(p.shelfHeight, h);
                p.lastUse = ++useClock_;
                return true;
            }
        }
        if (pagesInUse_ < kMaxPages && NewPage()) continue;
        if (pagesInUse_ == 0) return false;  // no texture can be made
        ReusePage();
    }
    return false;
}

void TGlyphCache::MakeRemainingPages() {
    // A page made when the one before fills, in the middle of a level, cost that frame the
    // driver's new storage and a whole upload (15-20 ms on a software renderer).
    if (pages_.empty() || lockFailed_) return;
    while (pages_.size() < size_t(kMaxPages) && MakePage()) {
    }
}

bool TGlyphCache::NewPage() {
    if (size_t(pagesInUse_) >= pages_.size() && !MakePage()) return false;
    TPage& p = pages_[size_t(pagesInUse_)];
    if (!p.fresh && !FillPage(p)) return false;
    p.fresh = false;
    StartOver(p);
    current_ = pagesInUse_;
    ++pagesInUse_;
    return true;
}

bool TGlyphCache::MakePage() {
    TPage page;
    page.texture =
        TTexture::Create(uint32_t(kPageSize), uint32_t(kPageSize), true, kTextureManaged);
    if (!page.texture) {
        if (!lockFailed_) LogError(__func__, "cannot make a glyph page");
        lockFailed_ = true;
        return false;
    }
    if (!FillPage(page)) return false;
    page.fresh = true;
    // Its GPU copy now too, not at the first draw from it.
    if (const TSurfaceTextureHandle surface = ResolveSurfaceTexture(page.texture)) {
        if (TTextureData* data = surface->GetData()) data->PreLoad();
    }
    pages_.push_back(std::move(page));
    return true;
}

bool TGlyphCache::FillPage(TPage& p) {
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!p.texture->Lock(&pixels, &rowLength, kLockReadWrite)) {
        if (!lockFailed_) LogError(__func__, "cannot lock a glyph page");
        lockFailed_ = true;
        return false;
    }
    for (int y = 0; y < kPageSize; ++y) {
        uint32_t* row = pixels + size_t(y) * rowLength;
        std::fill(row, row + kPageSize, kClearTexel);
        if (y < kSolidBlock) std::fill(row, row + kSolidBlock, kSolidTexel);
    }
    p.texture->Unlock();
    return true;
}

void TGlyphCache::ReusePage() {
    int oldest = 0;
    for (int i = 1; i < pagesInUse_; ++i) {
        if (pages_[size_t(i)].lastUse < pages_[size_t(oldest)].lastUse) oldest = i;
    }
    // Queued and batched quads may still point into the page: they are drawn before its
    // texels change under them.
    const int page = queuePage_;
    Flush();
    queuePage_ = page;
    if (TRenderer* renderer = TRenderer::Existing()) renderer->GetData()->FlushDrawCache();
    StartOver(pages_[size_t(oldest)]);
    current_ = oldest;
    ++pageResets_;
}

void TGlyphCache::StartOver(TPage& page) {
    page.shelfX = kSolidBlock + kPadding;
    page.shelfY = 0;
    page.shelfHeight = kSolidBlock + kPadding;
    ++page.round;
    page.lastUse = ++useClock_;
}

void TGlyphCache::NextGeneration() {
    // Kept below 2^31 so that a handle never turns negative.
    generation_ = (generation_ + 1) & 0x7FFFFFFFu;
}

void TGlyphCache::UsePage(int page) {
    if (page == queuePage_) return;
    Flush();
    queuePage_ = page;
}

void TGlyphCache::PushQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                           float v1, uint32_t argb) {
    if (queued_ >= kMaxQueuedQuads) {
        const int page = queuePage_;
        Flush();
        queuePage_ = page;
    }
    if (queue_.empty()) queue_.resize(size_t(kMaxQueuedQuads) * 4);
    TVertex3* q = queue_.data() + size_t(queued_) * 4;
    ++queued_;
    q[0] = {x0, y0, 0.1f, 0.5f, argb, u0, v0};
    q[1] = {x1, y0, 0.1f, 0.5f, argb, u1, v0};
    q[2] = {x1, y1, 0.1f, 0.5f, argb, u1, v1};
    q[3] = {x0, y1, 0.1f, 0.5f, argb, u0, v1};
}

bool TGlyphCache::QueueLines(const TVecLine* lines, int count, float startXOffset, float endXOffset,
                             float yOffset) {
    if (count <= 0) return true;
    if (pagesInUse_ == 0 && !NewPage()) return false;
    if (queuePage_ < 0) queuePage_ = 0;
    // The middle of the solid block: every filter reads full coverage there.
    constexpr float kSolid = float(kSolidBlock / 2) / float(kPageSize);
    for (int i = 0; i < count; ++i) {
        const TVecLine& line = lines[i];
        // The offsets are exact quarters: taking them back lands on the pixel writer's columns.
        const float row = std::floor(line.y - yOffset + 0.001f);
        const float c1 = std::floor(line.x1 - startXOffset + 0.001f);
        const float c2 = std::floor(line.x2 - endXOffset + 0.001f);
        if (!(c2 > c1)) continue;
        PushQuad(c1 - 0.5f, row - 0.5f, c2 - 0.5f, row + 0.5f, kSolid, kSolid, kSolid, kSolid,
                 line.argb);
    }
    return true;
}

void TGlyphCache::Flush() {
    if (queued_ == 0) return;
    TRenderer* renderer = TRenderer::Existing();
    if (renderer && renderer->IsDrawing() && queuePage_ >= 0 && queuePage_ < pagesInUse_) {
        const bool opened =
            !renderer->IsIn2dState() && !renderer->IsIn3dState() && renderer->Begin2d();
        if (renderer->IsIn2dState() || renderer->IsIn3dState()) {
            // Left on the effect: the next text's quads then continue the same batch.
            if (auto* effect = dynamic_cast<TBasicEffect*>(renderer->Get2dEffect().get()))
                effect->SetTexture(pages_[size_t(queuePage_)].texture);
            const unsigned quads = unsigned(queued_);
            renderer->DrawIndexedVertices(kGlyphTriangleList,
                                          TVertexSet::MakeType3(queue_.data(), quads * 4),
                                          QuadIndices(), int(quads * 6));
            quadsDrawn_ += quads;
        }
        if (opened) renderer->End2d();
    }
    queued_ = 0;
}

void TGlyphCache::ShapesDropped() {
    Flush();
    Reset();
}

void TGlyphCache::ShapesRestarted() {
    // Queued and batched quads sample the pages: they are drawn before any texel changes.
    Flush();
    if (TRenderer* renderer = TRenderer::Existing()) renderer->GetData()->FlushDrawCache();
    queuePage_ = -1;
    entries_.clear();
    for (int i = 0; i < pagesInUse_; ++i) StartOver(pages_[size_t(i)]);
    current_ = pagesInUse_ > 0 ? 0 : -1;
    NextGeneration();
}

void TGlyphCache::Reset() {
    queued_ = 0;
    queuePage_ = -1;
    entries_.clear();
    pages_.clear();
    pagesInUse_ = 0;
    current_ = -1;
    NextGeneration();
}

}  // namespace VR50
