/*
 * Gathers small triangle lists into one vertex buffer and sends them to the renderer
 * implementation as a single draw. Add and AddIndexed settle the vertex type, then append a set
 * that fits; other non-empty sets are drawn at once, after a flush that keeps the drawing order.
 * Plain and indexed lists share the buffer but not a batch. The byte, vertex and index counters
 * are above zero only while a batch is pending.
 */
#include "platform/render/DrawCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/assets/RendererData.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/VertexSet.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureTracker.h"

namespace VR50 {

namespace {

constexpr int kTriangleList = 4;
constexpr int kTriangleFan = 6;

// Byte offset of the texture coordinates in a vertex of the type; -1 when not remapped.
int TexCoordOffset(int type) {
    switch (type) {
        case 0:
            return 24;
        case 1:
        case 2:
            return 16;
        case 3:
            return 20;
        default:
            return -1;
    }
}

}  // namespace

TDrawCache::TDrawCache(TRendererData* data, TRendererImpl* impl) : data_(data), impl_(impl) {}

TDrawCache::~TDrawCache() = default;

void TDrawCache::Init() {
    // The product is taken in 64 bits so that a large primitive limit cannot wrap. A limit of
    // 10000 gives 280000 bytes, room for 8750 vertices of 32 bytes; from 74899 primitives on, the
    // 2097152-byte cap decides.
    const uint64_t wanted = std::min<uint64_t>(
        uint64_t(impl_->GetMaxPrimitiveCount()) * kBytesPerPrimitive, kMaxBufferBytes);
    if (capacity_ >= wanted) return;
    // A pending batch lives in the old buffer: draw it before that goes.
    Flush();
    buffer_.reset(new uint8_t[wanted]);
    capacity_ = uint32_t(wanted);
    usedBytes_ = 0;
    vertexCount_ = 0;
    if (!indices_) {
        indices_.reset(new uint16_t[kMaxBatchVertices]);
        indexCapacity_ = kMaxBatchVertices;
        indexCount_ = 0;
    }
    // A type already taken keeps its size; its maximum grows with the buffer.
    maxVertices_ = std::min(capacity_ / vertexSize_, kMaxBatchVertices);
}

void TDrawCache::SetVertexType(int type) {
    if (type == vertexType_) return;
    // The waiting vertices must go out first: Flush describes them by vertexType_, and one batch
    // is laid out with a single vertex size.
    Flush();
    vertexType_ = type;
    // Every type takes its own size (type 4 and unknown types are drawn as 32-byte type 0):
    // keeping the previous type's size would copy the wrong number of bytes.
    vertexSize_ = GetVertexSize(type);
    maxVertices_ = std::min(capacity_ / vertexSize_, kMaxBatchVertices);
}

void TDrawCache::TouchTexture() {
    TTextureTracker::Instance().Touch(impl_->GetTexturePointer());
}

void TDrawCache::Flush() {
    if (!pending_) return;
    // Cleared before drawing, so a Flush reached from inside the draw returns at once instead of
    // sending the same batch again.
    pending_ = false;
    TVertexSet batch(vertexType_, buffer_.get(), vertexCount_);
    TouchTexture();
    if (indexed_) {
        impl_->DrawIndexedVertices(kTriangleList, batch, indices_.get(), indexCount_);
        indexCount_ = 0;
    } else {
        impl_->DrawVertices(kTriangleList, batch);
    }
    usedBytes_ = 0;
    vertexCount_ = 0;
}

void TDrawCache::CopyVertices(const TVertexSet& vertices, uint32_t count) {
    if (count == 0) return;
    std::memcpy(buffer_.get() + usedBytes_, vertices.GetData(), size_t(count) * vertexSize_);
    RemapTexCoords(buffer_.get() + usedBytes_, count);
}

void TDrawCache::RemapTexCoords(uint8_t* first, uint32_t count) {
    // The window comes from the texture requested at copy time, so coordinates already in the
    // batch stay mapped for that texture; a texture change needs a flush before more vertices are
    // added.
    const TTextureHandle texture = impl_->GetTexture();
    if (!texture) return;
    float window[4];
    bool rotated = false;
    if (!texture->GetUVRect(window, &rotated)) return;
    // A whole texture (no atlas window) maps every coordinate to itself: most batches, and the
    // text's tens of thousands of glyph corners a frame.
    if (window[0] == 0.0f && window[1] == 0.0f && window[2] == 1.0f && window[3] == 1.0f) return;
    const int offset = TexCoordOffset(vertexType_);
    if (offset < 0) return;
    uint8_t* p = first + offset;
    for (uint32_t i = 0; i < count; ++i, p += vertexSize_) {
        float uv[2];
        std::memcpy(uv, p, sizeof uv);
        // The window holds the offset in its first two values and the scale in the last two. With
        // 0.5, 0.25, 0.25, 0.5 the corner (1, 0) becomes (0.75, 0.25).
        uv[0] = uv[0] * window[2] + window[0];
        uv[1] = uv[1] * window[3] + window[1];
        std::memcpy(p, uv, sizeof uv);
    }
}

// Borrows the batch buffer for a set of at most maxVertices_ vertices. The flush empties it first
// and the counters stay at zero, so the next batch simply overwrites these bytes. The set starts
// at vertex 0, so its indices go out unshifted.
void TDrawCache::DrawNow(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                         unsigned indexCount) {
    Flush();
    const uint32_t count = vertices.GetCount();
    usedBytes_ = 0;
    CopyVertices(vertices, count);
    TVertexSet copy = TVertexSet::CopyWithData(vertices, buffer_.get());
    TouchTexture();
    if (indices) {
        impl_->DrawIndexedVertices(primitiveType, copy, indices, indexCount);
    } else {
        impl_->DrawVertices(primitiveType, copy);
    }
}

void TDrawCache::DrawOversized(int primitiveType, const TVertexSet& vertices,
                               const uint16_t* indices, unsigned indexCount) {
    Flush();
    const uint32_t count = vertices.GetCount();
    const uint8_t* source = static_cast<const uint8_t*>(vertices.GetData());
    // With room for 100 vertices the chunk is 99, and a list of 240 goes out as 99, 99 and 42.
    // With room for fewer than three the chunk would be 0 and the loop would not advance, so such
    // sets take the path below.
    if (!indices && primitiveType == kTriangleList && maxVertices_ >= 3) {
        // Whole triangles per chunk, each copied into the batch buffer and drawn at once.
        const uint32_t chunk = maxVertices_ - maxVertices_ % 3;
        for (uint32_t first = 0; first < count; first += chunk) {
            const uint32_t n = std::min(chunk, count - first);
            std::memcpy(buffer_.get(), source + size_t(first) * vertexSize_,
                        size_t(n) * vertexSize_);
            RemapTexCoords(buffer_.get(), n);
            TVertexSet part(vertexType_, buffer_.get(), n);
            TouchTexture();
            impl_->DrawVertices(kTriangleList, part);
        }
        return;
    }
    // Fans, strips and indexed sets cannot be cut: one copy of their own, drawn at once.
    std::vector<uint8_t> copy(size_t(count) * vertexSize_);
    std::memcpy(copy.data(), source, copy.size());
    RemapTexCoords(copy.data(), count);
    TVertexSet whole = TVertexSet::CopyWithData(vertices, copy.data());
    TouchTexture();
    if (indices) {
        impl_->DrawIndexedVertices(primitiveType, whole, indices, indexCount);
    } else {
        impl_->DrawVertices(primitiveType, whole);
    }
}

void TDrawCache::Add(int primitiveType, const TVertexSet& vertices) {
    SetVertexType(vertices.GetType());
    const uint32_t count = vertices.GetCount();
    if (count == 0 || capacity_ == 0) return;
    if (count > maxVertices_) {
        DrawOversized(primitiveType, vertices, nullptr, 0);
        return;
    }

    if (primitiveType == kTriangleList) {
        if (indexed_) {
            // Flush picks the draw call by indexed_, so the flag may change only afterwards.
            Flush();
            indexed_ = false;
        }
        if (count + vertexCount_ > maxVertices_) Flush();
        CopyVertices(vertices, count);
        usedBytes_ += count * vertexSize_;
        vertexCount_ += count;
        pending_ = true;
        return;
    }
    if (primitiveType == kTriangleFan && count == 4 && vertices.GetType() == 2) {
        // The two triangles of the fan, so quads join the batch.
        static TVertex2 scratch[6];
        // Corners 0, 1, 2 and 0, 2, 3 make the quad. The nested Add copies them before it returns,
        // so the shared scratch is free for the next quad.
        const TVertex2* v = static_cast<const TVertex2*>(vertices.GetData());
        scratch[0] = v[0];
        scratch[1] = v[1];
        scratch[2] = v[2];
        scratch[3] = v[0];
        scratch[4] = v[2];
        scratch[5] = v[3];
        Add(kTriangleList, TVertexSet::MakeType2(scratch, 6));
        return;
    }
    DrawNow(primitiveType, vertices, nullptr, 0);
}

void TDrawCache::AddIndexed(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                            unsigned indexCount) {
    SetVertexType(vertices.GetType());
    const uint32_t count = vertices.GetCount();
    if (count == 0 || capacity_ == 0) return;
    if (count > maxVertices_) {
        DrawOversized(primitiveType, vertices, indices, indexCount);
        return;
    }

    // A list with more indices than the index buffer holds falls through to DrawNow, which passes
    // the caller's own index array on.
    if (primitiveType == kTriangleList && indexCount <= indexCapacity_) {
        if (!indexed_) {
            Flush();
            indexed_ = true;
        }
        if (count + vertexCount_ > maxVertices_ || indexCount_ + indexCount > indexCapacity_) {
            Flush();
        }
        uint16_t* out = indices_.get() + indexCount_;
        std::memcpy(out, indices, size_t(indexCount) * sizeof(uint16_t));
        if (vertexCount_ != 0) {
            // Moves the set's own numbering behind the vertices already there: after 4 vertices,
            // 0, 1, 2 become 4, 5, 6. A batch has at most 65535 vertices, so a valid index still
            // fits 16 bits.
            for (unsigned i = 0; i < indexCount; ++i) out[i] = uint16_t(out[i] + vertexCount_);
        }
        indexCount_ += indexCount;
        CopyVertices(vertices, count);
        usedBytes_ += count * vertexSize_;
        vertexCount_ += count;
        pending_ = true;
        return;
    }
    DrawNow(primitiveType, vertices, indices, indexCount);
}

}  // namespace VR50
