// Change tracking of the back buffer: a backend in front of the GL one that keeps each frame's
// clears and draws into the back buffer until the present, compares them with the frame before
// and draws only the rectangles where something differs; the window is then updated in those
// rectangles only where the framework can show parts of it.
//
// Why it gives the same pixels: a pixel outside every changed rectangle is covered, in both
// frames, by the same draws in the same order (a draw that differs marks both its old and its new
// bounds), so drawing it again would give what it holds. Draws are matched by their place in the
// frame. A render target is known by a number the tracker gives it anew after each clear or draw
// into it (every write into a target passes here), so a baked picture drawn again unchanged
// matches; a draw that samples another default-pool texture counts as changed every frame, since
// its pixels can change without a lock the tracker sees. Anything the tracker cannot
// keep in order (a draw into another target, a read-back) first draws what it holds, and the
// frame is then drawn whole.
//
// A pixel no draw of the frame overwrites keeps what the last present showed: Direct3D leaves
// the back buffer undefined after a present, so no caller may rely on anything else there.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "oslayer/d3d9/d3d9_changes.h"

namespace d3d9::detail {
namespace {

// Over this share of the back buffer, one whole pass costs less than several scissored ones.
constexpr double kWholeShare = 0.6;
// Each rectangle is one more pass over the frame's draws.
constexpr std::size_t kMaxParts = 6;
// After this many frames in a row drawn whole, the tracker rests (draws go through at once) for
// the given number of frames before it compares again.
constexpr int kWholeStreak = 10;
constexpr int kRestFrames = 120;
// How far apart two matching draws may lie when draws came or went between frames.
constexpr std::size_t kLookAhead = 8;
// A present that does not come (frames drawn and never shown) would hold draws without end: past
// this many the frame is drawn as it comes and the next one compares with nothing.
constexpr std::size_t kMaxHeld = 4096;
// A recycled op keeps vertex and index storage up to this size: kept whole, every spare would
// come to hold the largest draw it ever took.
constexpr std::size_t kKeptOpBytes = 16 * 1024;
// Rectangles closer than this are drawn as one.
constexpr LONG kJoinGap = 16;
// Around a draw's vertices: rounding, line end pixels and filtering at the edges.
constexpr LONG kMargin = 2;

// Drawn versions never repeat in the process, whichever device or tracker gives them.
std::uint64_t NextDrawnVersion() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

double Area(const RECT& r) {
    return Empty(r) ? 0.0 : double(r.right - r.left) * double(r.bottom - r.top);
}

bool Near(const RECT& a, const RECT& b) {
    return a.left <= b.right + kJoinGap && b.left <= a.right + kJoinGap &&
           a.top <= b.bottom + kJoinGap && b.top <= a.bottom + kJoinGap;
}

// Where a clear or draw with this state can write: the viewport, within the scissor when it is
// on, within the target.
RECT Reach(const State& s) {
    const D3DVIEWPORT9& vp = s.viewport;
    RECT r{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (s.rs[D3DRS_SCISSORTESTENABLE]) r = Intersect(r, s.scissor);
    if (s.target) r = Intersect(r, RECT{0, 0, LONG(s.target->width), LONG(s.target->height)});
    return r;
}

void Row(const D3DMATRIX& m, const double in[4], double out[4]) {
    for (int c = 0; c < 4; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    }
}

// The target pixels a draw can reach: its vertices' bounding box, or all it may reach when the
// position is not known here (vertex programs, points with their sizes).
RECT DrawBounds(const State& s, const DrawCall& call, const std::uint8_t* vertices) {
    const RECT reach = Reach(s);
    const VertexLayout& layout = call.layout;
    if (s.vs || layout.position < 0 || call.type == D3DPT_POINTLIST || call.vertexCount == 0) {
        return reach;
    }
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    const D3DVIEWPORT9& vp = s.viewport;
    for (UINT v = 0; v < call.vertexCount; ++v) {
        float p[3];
        std::memcpy(p, vertices + std::size_t(v) * call.stride + std::size_t(layout.position),
                    sizeof(p));
        double x = p[0];
        double y = p[1];
        if (!layout.pretransformed) {
            const double in[4] = {p[0], p[1], p[2], 1.0};
            double world[4], view[4], clip[4];
            Row(s.world, in, world);
            Row(s.view, world, view);
            Row(s.projection, view, clip);
            if (!(clip[3] > 1e-6)) return reach;  // behind the eye, or not a number
            x = vp.X + (clip[0] / clip[3] + 1.0) * 0.5 * vp.Width;
            y = vp.Y + (1.0 - clip[1] / clip[3]) * 0.5 * vp.Height;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return reach;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // Far outside the target: no pixel (and no overflow below).
    const double far = 1 << 24;
    if (maxX < -far || maxY < -far || minX > far || minY > far) return RECT{};
    minX = std::max(minX, -far);
    minY = std::max(minY, -far);
    maxX = std::min(maxX, far);
    maxY = std::min(maxY, far);
    const RECT box{LONG(std::floor(minX)) - kMargin, LONG(std::floor(minY)) - kMargin,
                   LONG(std::ceil(maxX)) + kMargin, LONG(std::ceil(maxY)) + kMargin};
    return Intersect(box, reach);
}

RECT ClearBounds(const State& s, const std::vector<D3DRECT>& rects) {
    const RECT reach = Reach(s);
    if (rects.empty()) return reach;
    RECT all{};
    bool any = false;
    for (const D3DRECT& r : rects) {
        const RECT one = Intersect(RECT{r.x1, r.y1, r.x2, r.y2}, reach);
        if (Empty(one)) continue;
        all = any ? Union(all, one) : one;
        any = true;
    }
    return all;
}

template <class T, std::size_t N>
bool SameArray(const T (&a)[N], const T (&b)[N]) {
    return std::memcmp(a, b, sizeof(a)) == 0;
}

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameLayout(const VertexLayout& a, const VertexLayout& b) {
    return a.pretransformed == b.pretransformed && a.position == b.position &&
           a.positionSize == b.positionSize && a.normal == b.normal && a.diffuse == b.diffuse &&
           a.specular == b.specular && SameArray(a.tex, b.tex) && SameArray(a.texSize, b.texSize);
}

// transformed: whether the draw's vertices go through the transforms and the lights (the
// transforms and lights left from other draws do not matter to pre-transformed vertices).
// The textures are compared by the caller. The large parts compare by the hashes the device
// keeps as it sets them (a draw-state comparison of their bytes was a good part of a frame).
bool SameState(const State& a, const State& b, bool transformed) {
    const StateKey& ka = a.key;
    const StateKey& kb = b.key;
    if (a.target != b.target || a.depth != b.depth || a.vs != b.vs || a.ps != b.ps ||
        a.decl != b.decl || a.fvf != b.fvf || ka.rs != kb.rs || ka.stages != kb.stages ||
        !SameBits(a.viewport, b.viewport) || !SameBits(a.scissor, b.scissor)) {
        return false;
    }
    if (a.ps && ka.psConst != kb.psConst) return false;
    if (!transformed) return true;
    return ka.world == kb.world && ka.view == kb.view && ka.projection == kb.projection &&
           ka.material == kb.material && ka.lights == kb.lights &&
           (!a.vs || ka.vsConst == kb.vsConst);
}

// dst = src, leaving out the large parts whose hashes say dst holds them already (an op reused
// for the draw at its place two frames before mostly does).
void CopyState(State& dst, const State& src, bool whole) {
    std::memcpy(dst.textures, src.textures, sizeof dst.textures);
    dst.viewport = src.viewport;
    dst.scissor = src.scissor;
    dst.fvf = src.fvf;
    dst.decl = src.decl;
    dst.vs = src.vs;
    dst.ps = src.ps;
    dst.target = src.target;
    dst.depth = src.depth;
    StateKey& k = dst.key;
    const StateKey& from = src.key;
    if (whole || k.rs != from.rs) std::memcpy(dst.rs, src.rs, sizeof dst.rs);
    if (whole || k.stages != from.stages) {
        std::memcpy(dst.tss, src.tss, sizeof dst.tss);
        std::memcpy(dst.samp, src.samp, sizeof dst.samp);
    }
    if (whole || k.world != from.world) dst.world = src.world;
    if (whole || k.view != from.view) dst.view = src.view;
    if (whole || k.projection != from.projection) dst.projection = src.projection;
    if (whole || k.material != from.material) dst.material = src.material;
    if (whole || k.lights != from.lights) dst.lights = src.lights;
    if (whole || k.vsConst != from.vsConst)
        std::memcpy(dst.vsConst, src.vsConst, sizeof dst.vsConst);
    if (whole || k.psConst != from.psConst)
        std::memcpy(dst.psConst, src.psConst, sizeof dst.psConst);
    k = from;
}

void AddRefState(State& s) {
    for (IDirect3DBaseTexture9* t : s.textures)
        if (t) t->AddRef();
    if (s.vs) s.vs->AddRef();
    if (s.ps) s.ps->AddRef();
    if (s.decl) s.decl->AddRef();
    if (s.target) s.target->AddRef();
    if (s.depth) s.depth->AddRef();
}

}  // namespace

struct ChangeTracker::Op {
    bool clear = false;
    bool held = false;      // holds a reference to every object its state names
    bool loose = false;     // kept for comparison only: targets and default-pool textures let go
    bool changing = false;  // counts as changed every frame
    bool drawn = false;
    bool stateSet = false;  // state holds a whole copy (an op made anew holds none)
    State state;
    std::uint64_t versions[kMaxStages] = {};
    std::uint64_t targets[kMaxStages] = {};  // a render target's drawn version, else 0
    RECT bounds{};
    // clear
    std::vector<D3DRECT> rects;
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 0.0f;
    DWORD stencil = 0;
    // draw
    DrawCall call;
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint16_t> indices;

    Op() = default;
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
    ~Op() { Release(); }

    void TakeState(const State& from) {
        CopyState(state, from, !stateSet);
        stateSet = true;
    }
    void Hold() {
        AddRefState(state);
        held = true;
    }
    // After the present: what a device reset must see released goes now.
    void Loosen() {
        if (!held || loose) return;
        if (state.target) state.target->Release();
        if (state.depth) state.depth->Release();
        for (IDirect3DBaseTexture9*& t : state.textures) {
            const TextureData* data = t ? DataOf(t) : nullptr;
            if (data && data->pool != D3DPOOL_MANAGED) {
                t->Release();
                // Render targets compare by their drawn version; the others never match.
                t = reinterpret_cast<IDirect3DBaseTexture9*>(std::uintptr_t(1));
            }
        }
        loose = true;
    }
    // Empty for another clear or draw (ops are kept for reuse: a frame holds hundreds, each
    // with a whole state, and making them anew every frame was much of the tracker's cost).
    void Reset() {
        Release();
        clear = loose = changing = drawn = false;
        std::memset(versions, 0, sizeof versions);
        std::memset(targets, 0, sizeof targets);
        bounds = RECT{};
        rects.clear();
        flags = 0;
        color = 0;
        z = 0.0f;
        stencil = 0;
        call = DrawCall{};
        vertices.clear();
        indices.clear();
        if (vertices.capacity() > kKeptOpBytes) decltype(vertices)().swap(vertices);
        if (indices.capacity() * sizeof(std::uint16_t) > kKeptOpBytes) {
            decltype(indices)().swap(indices);
        }
    }
    void Release() {
        if (!held) return;
        for (IDirect3DBaseTexture9* t : state.textures)
            if (t && std::uintptr_t(t) != 1) t->Release();
        if (state.vs) state.vs->Release();
        if (state.ps) state.ps->Release();
        if (state.decl) state.decl->Release();
        if (!loose) {
            if (state.target) state.target->Release();
            if (state.depth) state.depth->Release();
        }
        held = false;
    }
    bool SameTextures(const Op& o) const {
        for (std::size_t i = 0; i < std::size_t(kMaxStages); ++i) {
            if (targets[i] != o.targets[i]) return false;
            if (!targets[i] && state.textures[i] != o.state.textures[i]) return false;
        }
        return true;
    }
    // The same call with the same state and data: the same pixels, unless it is changing.
    bool Matches(const Op& o) const {
        const bool transformed = !clear && (state.vs || !call.layout.pretransformed);
        if (clear != o.clear || !SameState(state, o.state, transformed) || !SameTextures(o) ||
            !SameArray(versions, o.versions)) {
            return false;
        }
        if (clear) {
            return flags == o.flags && color == o.color && SameBits(z, o.z) &&
                   stencil == o.stencil && rects.size() == o.rects.size() &&
                   (rects.empty() ||
                    std::memcmp(rects.data(), o.rects.data(), rects.size() * sizeof(D3DRECT)) == 0);
        }
        return call.type == o.call.type && call.primitives == o.call.primitives &&
               call.vertexCount == o.call.vertexCount && call.stride == o.call.stride &&
               call.indexCount == o.call.indexCount && SameLayout(call.layout, o.call.layout) &&
               vertices == o.vertices && indices == o.indices;
    }
};

ChangeTracker::ChangeTracker(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

ChangeTracker::~ChangeTracker() {
    cur_.clear();
    prev_.clear();
}

bool ChangeTracker::Tracks(const State& state) const {
    return enabled_ && resting_ == 0 && state.target &&
           state.target->kind == SurfaceKind::kBackBuffer;
}

void ChangeTracker::Wrote(const State& state) {
    if (state.target && state.target->kind == SurfaceKind::kTextureLevel) {
        state.target->texture->drawnVersion = NextDrawnVersion();
    }
}

void ChangeTracker::Clear(const State& state, DWORD count, const D3DRECT* rects, DWORD flags,
                          D3DCOLOR color, float z, DWORD stencil) {
    if (!Tracks(state)) {
        Settle();
        inner_->Clear(state, count, rects, flags, color, z, stencil);
        Wrote(state);
        return;
    }
    std::unique_ptr<Op> op = NewOp();
    op->clear = true;
    op->TakeState(state);
    op->Hold();
    if (count) op->rects.assign(rects, rects + count);
    op->flags = flags;
    op->color = color;
    op->z = z;
    op->stencil = stencil;
    op->bounds = ClearBounds(state, op->rects);
    Add(std::move(op));
}

void ChangeTracker::Draw(const State& state, const DrawCall& call) {
    if (!Tracks(state)) {
        Settle();
        inner_->Draw(state, call);
        Wrote(state);
        return;
    }
    std::unique_ptr<Op> op = NewOp();
    op->TakeState(state);
    op->Hold();
    op->call = call;
    op->vertices.assign(call.vertices, call.vertices + std::size_t(call.vertexCount) * call.stride);
    op->call.vertices = op->vertices.data();
    if (call.indices) {
        op->indices.assign(call.indices, call.indices + call.indexCount);
        op->call.indices = op->indices.data();
    }
    for (std::size_t i = 0; i < std::size_t(kMaxStages); ++i) {
        TextureData* data = state.textures[i] ? DataOf(state.textures[i]) : nullptr;
        if (!data) continue;
        if (data->IsRenderTarget()) {
            if (!data->drawnVersion) data->drawnVersion = NextDrawnVersion();
            op->targets[i] = data->drawnVersion;
        } else if (data->pool != D3DPOOL_MANAGED) {
            op->changing = true;
        }
        std::lock_guard<std::mutex> lock(data->mutex);
        op->versions[i] = data->version;
    }
    // A depth surface of the caller's own can be filled elsewhere.
    if (state.rs[D3DRS_ZENABLE] && state.depth && !state.depth->isDeviceOwned) op->changing = true;
    op->bounds = DrawBounds(state, op->call, op->vertices.data());
    Add(std::move(op));
}

std::unique_ptr<ChangeTracker::Op> ChangeTracker::NewOp() {
    if (spare_.empty()) return std::make_unique<Op>();
    std::unique_ptr<Op> op = std::move(spare_.back());
    spare_.pop_back();
    return op;
}

void ChangeTracker::Recycle(std::vector<std::unique_ptr<Op>>& ops) {
    // Last first: NewOp takes from the back, so the next frame's draws get the ops of the same
    // places, which mostly hold their states already.
    for (auto it = ops.rbegin(); it != ops.rend() && spare_.size() < kMaxHeld; ++it) {
        (*it)->Reset();
        spare_.push_back(std::move(*it));
    }
    ops.clear();
}

void ChangeTracker::Add(std::unique_ptr<Op> op) {
    if (!overflow_ && cur_.size() >= kMaxHeld) {
        Settle();
        Recycle(cur_);
        overflow_ = true;
    }
    if (whole_) Run(*op);
    if (!overflow_) cur_.push_back(std::move(op));
}

void ChangeTracker::Run(Op& op) {
    if (op.clear) {
        inner_->Clear(op.state, DWORD(op.rects.size()),
                      op.rects.empty() ? nullptr : op.rects.data(), op.flags, op.color, op.z,
                      op.stencil);
    } else {
        inner_->Draw(op.state, op.call);
    }
    op.drawn = true;
}

void ChangeTracker::Settle() {
    // Between frames nothing is held back: the next frame can still be drawn in parts.
    if (whole_ || cur_.empty()) return;
    for (auto& op : cur_)
        if (!op->drawn) Run(*op);
    whole_ = true;
}

void ChangeTracker::BeforeWrite(const TextureData* texture) {
    if (whole_) return;
    for (const auto& op : cur_) {
        for (IDirect3DBaseTexture9* t : op->state.textures) {
            if (t && t == texture->self) {
                Settle();
                return;
            }
        }
    }
}

bool ChangeTracker::ReadTarget(SurfaceImpl* target, Image* out) {
    Settle();
    return inner_->ReadTarget(target, out);
}

void ChangeTracker::DropAll() {
    cur_.clear();
    prev_.clear();
    havePrev_ = false;
    whole_ = false;
    overflow_ = false;
    inner_->DropAll();
}

void ChangeTracker::SetEnabled(bool on) {
    Settle();
    enabled_ = on;
    havePrev_ = false;
    resting_ = 0;
    wholeStreak_ = 0;
}

std::vector<RECT> ChangeTracker::Changes(LONG width, LONG height) const {
    const RECT all{0, 0, width, height};
    if (!havePrev_) return {all};
    std::vector<RECT> parts;
    auto add = [&parts](const Op& op) {
        if (!Empty(op.bounds)) parts.push_back(op.bounds);
    };
    // The two frames' draws matched in order; a draw that came or went (a sprite shown in this
    // frame only) is skipped over, so the draws after it still match theirs.
    std::size_t c = 0;
    std::size_t p = 0;
    while (c < cur_.size() && p < prev_.size()) {
        if (cur_[c]->Matches(*prev_[p])) {
            if (cur_[c]->changing || prev_[p]->changing) {
                add(*cur_[c]);
                add(*prev_[p]);
            }
            ++c;
            ++p;
            continue;
        }
        std::size_t skip = 1;
        for (; skip <= kLookAhead; ++skip) {
            if (p + skip < prev_.size() && cur_[c]->Matches(*prev_[p + skip])) {
                for (std::size_t k = p; k < p + skip; ++k) add(*prev_[k]);
                p += skip;
                break;
            }
            if (c + skip < cur_.size() && cur_[c + skip]->Matches(*prev_[p])) {
                for (std::size_t k = c; k < c + skip; ++k) add(*cur_[k]);
                c += skip;
                break;
            }
        }
        if (skip > kLookAhead) {
            add(*cur_[c++]);
            add(*prev_[p++]);
        }
    }
    for (; c < cur_.size(); ++c) add(*cur_[c]);
    for (; p < prev_.size(); ++p) add(*prev_[p]);
    // Join neighbours until the rest lie apart, then the cheapest pairs down to the limit.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < parts.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                if (!Near(parts[i], parts[j])) continue;
                parts[i] = Union(parts[i], parts[j]);
                parts.erase(parts.begin() + std::ptrdiff_t(j));
                joined = true;
                break;
            }
        }
    }
    while (parts.size() > kMaxParts) {
        std::size_t bi = 0, bj = 1;
        double best = HUGE_VAL;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                const double extra =
                    Area(Union(parts[i], parts[j])) - Area(parts[i]) - Area(parts[j]);
                if (extra < best) {
                    best = extra;
                    bi = i;
                    bj = j;
                }
            }
        }
        parts[bi] = Union(parts[bi], parts[bj]);
        parts.erase(parts.begin() + std::ptrdiff_t(bj));
        // A union can reach a third rectangle: keep them apart.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i == bi || !Near(parts[i], parts[bi])) continue;
            parts[bi] = Union(parts[bi], parts[i]);
            parts.erase(parts.begin() + std::ptrdiff_t(i));
            if (i < bi) --bi;
            i = std::size_t(-1);
        }
    }
    double area = 0.0;
    for (RECT& r : parts) {
        r = Intersect(r, all);
        area += Area(r);
    }
    parts.erase(std::remove_if(parts.begin(), parts.end(), Empty), parts.end());
    if (area > kWholeShare * Area(all)) return {all};
    return parts;
}

void ChangeTracker::DrawParts(const std::vector<RECT>& parts) {
    for (const RECT& part : parts) {
        for (auto& op : cur_) {
            if (Empty(Intersect(op->bounds, part))) continue;
            State& s = op->state;
            const DWORD wasOn = s.rs[D3DRS_SCISSORTESTENABLE];
            const RECT was = s.scissor;
            s.scissor = wasOn ? Intersect(was, part) : part;
            s.rs[D3DRS_SCISSORTESTENABLE] = 1;
            Run(*op);
            s.rs[D3DRS_SCISSORTESTENABLE] = wasOn;
            s.scissor = was;
        }
    }
}

void ChangeTracker::PresentChanged(SurfaceImpl* backBuffer, bool partAllowed, Shown* shown) {
    shown->kind = Shown::kWhole;
    shown->windowRects.clear();
    const RECT all{0, 0, LONG(backBuffer->width), LONG(backBuffer->height)};
    const bool compared = havePrev_ && !whole_;
    if (whole_ || !enabled_ || resting_ > 0) {
        changed_ = {all};
    } else {
        changed_ = Changes(all.right, all.bottom);
        const bool everything = changed_.size() == 1 && SameBits(changed_[0], all);
        if (everything) {
            for (auto& op : cur_) Run(*op);
            // Frames that change all over (a level in play) pay the recording for nothing.
            if (compared && ++wholeStreak_ >= kWholeStreak) {
                wholeStreak_ = 0;
                resting_ = kRestFrames + 1;
            }
        } else {
            wholeStreak_ = 0;
            DrawParts(changed_);
        }
        if (!everything && partAllowed) {
            if (changed_.empty()) {
                shown->kind = Shown::kNothing;
            } else if (inner_->PresentPart(backBuffer, changed_, &shown->windowRects)) {
                shown->kind = Shown::kPart;
            }
        }
    }
    if (shown->kind == Shown::kWhole) inner_->Present(backBuffer);
    for (auto& op : cur_) op->Loosen();
    const std::size_t frameOps = cur_.size();
    Recycle(prev_);
    prev_.swap(cur_);
    if (resting_ > 0) {
        --resting_;
        Recycle(prev_);
        havePrev_ = false;
    } else if (overflow_) {
        Recycle(prev_);
        havePrev_ = false;
    } else {
        havePrev_ = enabled_;
    }
    whole_ = false;
    overflow_ = false;
    // Spares for one more frame like this one: a frame that once held far more draws (a whole
    // garden under a result card) does not keep its ops for the rest of the run.
    if (spare_.size() > frameOps) {
        spare_.erase(spare_.begin(), spare_.begin() + std::ptrdiff_t(spare_.size() - frameOps));
    }
}

void ChangeTracker::Present(SurfaceImpl* backBuffer) {
    Shown shown;
    PresentChanged(backBuffer, false, &shown);
}

}  // namespace d3d9::detail
