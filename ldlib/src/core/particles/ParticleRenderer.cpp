/*
 * Turns live 2D particle records into textured, coloured quads in one vertex array that all
 * renderers share. Draw hands the particle list to the installed backend, or builds the quads
 * itself when there is none. BuildQuads first grows the shared arrays, then walks the list and
 * appends a quad per record from vertex 0, so each build overwrites the one before, whichever
 * renderer made it. A renderer works either with four vertices per quad and an index list, or with
 * six vertices and none. Nothing here is locked.
 */
#include "core/particles/ParticleRenderer.h"

#include <cstring>
#include <new>

#include "core/base/Color.h"
#include "core/files/Settings.h"

namespace VR50 {

namespace {

// Shared by every 2D particle renderer; freed with the last one.
struct TSharedArrays {
    T2dParticleVertex* vertices = nullptr;
    int vertexCapacity = 0;
    uint16_t* indices = nullptr;
    // Counts live renderers, not array users: the arrays may still be null while this is above
    // zero.
    int renderers = 0;

    void Free() {
        delete[] vertices;
        delete[] indices;
        vertices = nullptr;
        indices = nullptr;
        vertexCapacity = 0;
    }
};

TSharedArrays& Shared() {
    static TSharedArrays shared;
    return shared;
}

T2dParticleBackend* gBackend = nullptr;

// Allocates 10 floats per particle in this order. The record offsets used in WriteQuad and the ten
// values of defaults_ must follow the same order.
constexpr const char* kChannelScript =
    "pPosition = Allocate(2);\npUp = Allocate(2);\npScale = Allocate(1);\n"
    "pColor = Allocate(4);\npFrame = Allocate(1);\n";

// Corner offsets from the quad's centre, in units of its size, with the texture coordinates of
// that corner.
constexpr float kQuadCorners[4][4] = {
    // cx, cy, u, v
    {-0.5f, -0.5f, 0.0f, 0.0f},
    {0.5f, -0.5f, 1.0f, 0.0f},
    {-0.5f, 0.5f, 0.0f, 1.0f},
    {0.5f, 0.5f, 1.0f, 1.0f},
};

}  // namespace

T2dParticleRenderer::T2dParticleRenderer()
    : defaults_{0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f} {
    noIndexList_ = GetSetting(str("brokenindexedverts"), str("")).ToInt() != 0;
    ++Shared().renderers;
}

T2dParticleRenderer::~T2dParticleRenderer() {
    // Pointers obtained from the shared array getters dangle once the last renderer is gone.
    if (--Shared().renderers == 0) Shared().Free();
}

str T2dParticleRenderer::GetInitScript() const {
    return str(kChannelScript);
}

void T2dParticleRenderer::SetTexture(const TAssetHandle& texture) {
    texture_ = texture;
    // The frame size follows the texture's pixel size; an empty handle keeps the previous one.
    TVec2 size;
    if (texture && gBackend != nullptr && gBackend->GetTextureSize(texture, &size)) {
        frameSize_ = size;
    }
}

void T2dParticleRenderer::SetOption(const str& name, const TVec4& value) {
    if (name == str("blendmode")) {
        const float x = value.x;
        // The x == x test rejects NaN, and the bounds keep the cast to int defined; anything
        // refused becomes mode 0. The fraction is dropped, so 2.9 gives 2.
        blendMode_ = (x == x && x > -2147483648.0f && x < 2147483647.0f) ? static_cast<int>(x) : 0;
    }
}

// Makes room for n particles, counted in quads rather than vertices. False means the size limit or
// an allocation stopped it, and the old arrays are then still in place.
bool T2dParticleRenderer::EnsureVertexCapacity(int n) {
    TSharedArrays& shared = Shared();
    const int perParticle = noIndexList_ ? 6 : 4;
    if (n <= 0) return true;
    // A renderer that draws through the index array also needs one (the arrays may have been
    // grown by a renderer in the no-index mode).
    if (static_cast<long long>(shared.vertexCapacity) >= static_cast<long long>(perParticle) * n &&
        (noIndexList_ || shared.indices != nullptr)) {
        return true;
    }
    // Allocates twice the need so that slow growth does not reallocate each time: n = 100 with
    // indices needs 400 vertices and gets 800, plus 1200 indices. The 64-bit product cannot
    // overflow before the limit is checked.
    const long long wanted = static_cast<long long>(perParticle) * 2 * n;
    if (wanted > (1 << 28)) return false;
    const int capacity = static_cast<int>(wanted);
    auto* vertices = new (std::nothrow) T2dParticleVertex[static_cast<size_t>(capacity)]();
    if (vertices == nullptr) return false;
    static constexpr float kUv6[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < capacity; ++i) {
        const int corner = i % perParticle;
        vertices[i].u = noIndexList_ ? kUv6[corner][0] : kQuadCorners[corner][2];
        vertices[i].v = noIndexList_ ? kUv6[corner][1] : kQuadCorners[corner][3];
    }
    uint16_t* indices = nullptr;
    if (!noIndexList_) {
        const int quads = 2 * n;
        indices = new (std::nothrow) uint16_t[static_cast<size_t>(quads) * 6];
        if (indices == nullptr) {
            delete[] vertices;
            return false;
        }
        // 16-bit vertex numbers cover 16384 quads; later quads wrap, so large collections must
        // be submitted in batches of at most that many.
        for (int q = 0; q < quads; ++q) {
            // Quad 1 starts at vertex 4 and gets indices 4, 5, 6, 5, 7, 6; quad 16384 wraps back
            // to vertex 0.
            const uint16_t b = static_cast<uint16_t>((4 * q) & 0xffff);
            uint16_t* out = indices + static_cast<size_t>(q) * 6;
            out[0] = b;
            out[1] = static_cast<uint16_t>(b + 1);
            out[2] = static_cast<uint16_t>(b + 2);
            out[3] = static_cast<uint16_t>(b + 1);
            out[4] = static_cast<uint16_t>(b + 3);
            out[5] = static_cast<uint16_t>(b + 2);
        }
    }
    // The old arrays go only after both allocations succeeded. Free also zeroes the capacity, so
    // the new values must be set after it. Old vertices are not copied, and a renderer without an
    // index list leaves indices null here.
    shared.Free();
    shared.vertices = vertices;
    shared.indices = indices;
    shared.vertexCapacity = capacity;
    return true;
}

void T2dParticleRenderer::WriteQuad(const float* record, const TVec3& origin, float alphaFactor,
                                    T2dParticleVertex* out) const {
    const float scale = record[kScale];
    const float sx = frameSize_.x * scale;
    const float sy = frameSize_.y * scale;
    const float cx = record[kPosition] + origin.x;
    const float cy = record[kPosition + 1] + origin.y;
    const float ux = record[kUp];
    const float uy = record[kUp + 1];
    TColor color(
        TColorF(record[kColor], record[kColor + 1], record[kColor + 2], record[kColor + 3]));
    const float alpha = static_cast<float>(color.GetA()) * alphaFactor;
    // Clamps before the narrowing cast; a NaN alpha fails the first test and becomes 0. Alpha 255
    // with factor 0.5 gives 127.5, stored as 127.
    color.SetA(alpha > 0.0f ? (alpha < 255.0f ? static_cast<uint8_t>(alpha) : 255) : 0);
    for (int i = 0; i < 4; ++i) {
        const float kx = kQuadCorners[i][0];
        const float ky = kQuadCorners[i][1];
        // Rotates and scales the corner by the up vector, which is not normalised, so its length
        // scales the quad too. With up (0, -1) and a 32 by 32 size, corner 0 lands at (cx - 16, cy
        // - 16) and corner 3 at (cx + 16, cy + 16).
        out[i].x = cx - uy * sx * kx - ux * sy * ky;
        out[i].y = cy + ux * sx * kx - uy * sy * ky;
        out[i].z = origin.z;
        out[i].color = color.GetARGB();
        out[i].u = kQuadCorners[i][2];
        out[i].v = kQuadCorners[i][3];
    }
}

// Returns the position after the new quad, or at unchanged when nothing was written.
int T2dParticleRenderer::AppendQuad(const float* record, const TVec3& origin, float alphaFactor,
                                    int at) {
    TSharedArrays& shared = Shared();
    const int perParticle = noIndexList_ ? 6 : 4;
    if (record == nullptr || at < 0 || at > shared.vertexCapacity - perParticle) return at;
    if (noIndexList_) {
        // Without an index list each quad is written as its two triangles (corners 0 1 2,
        // 1 3 2).
        static constexpr int kTriangleCorners[6] = {0, 1, 2, 1, 3, 2};
        T2dParticleVertex quad[4];
        WriteQuad(record, origin, alphaFactor, quad);
        for (int i = 0; i < 6; ++i) shared.vertices[at + i] = quad[kTriangleCorners[i]];
    } else {
        WriteQuad(record, origin, alphaFactor, shared.vertices + at);
    }
    return at + perParticle;
}

// Returns the number of vertices written, not quads; 0 also covers a refused capacity or a null
// origin.
int T2dParticleRenderer::BuildQuads(const float* origin, float alphaFactor,
                                    const TLdLinkList<float*>& liveList, int capacity) {
    if (capacity <= 0 || origin == nullptr || !EnsureVertexCapacity(capacity)) return 0;
    const TVec3 base(origin[0] - 0.5f, origin[1] - 0.5f, origin[2]);
    int k = 0;
    for (auto it = liveList.Begin(); it.Get() != nullptr; ++it) {
        const int next = AppendQuad(*it, base, alphaFactor, k);
        // An unchanged position means the array is full or the record is null, and either ends the
        // build.
        if (next == k) break;
        k = next;
    }
    return k;
}

void T2dParticleRenderer::Draw(const float* origin, float alphaFactor,
                               TLdLinkList<float*>* liveList, int capacity) {
    if (liveList == nullptr) return;
    if (gBackend != nullptr) {
        gBackend->Draw(*this, origin, alphaFactor, *liveList, capacity);
        return;
    }
    (void)BuildQuads(origin, alphaFactor, *liveList, capacity);
}

void T2dParticleRenderer::SetBackend(T2dParticleBackend* backend) {
    // Only the pointer is kept and nothing here deletes it, so the backend must outlive its use;
    // null returns Draw to building quads itself.
    gBackend = backend;
}

T2dParticleBackend* T2dParticleRenderer::GetBackend() {
    return gBackend;
}

// Null until the first growth, and invalid after the next one, so fetch it again after each build.
const T2dParticleVertex* T2dParticleRenderer::GetSharedVertices() {
    return Shared().vertices;
}

int T2dParticleRenderer::GetSharedVertexCapacity() {
    return Shared().vertexCapacity;
}

const uint16_t* T2dParticleRenderer::GetSharedIndices() {
    return Shared().indices;
}

}  // namespace VR50
