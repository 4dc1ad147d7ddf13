// Batches vertex sets so that runs of small draws (sprites, glyphs, particles) reach the device
// as one draw call. Only triangle lists are batched (a four-vertex fan of 2D vertices becomes a
// triangle list first); anything else is drawn at once. Vertices are always copied into the
// cache's own buffer, with their texture coordinates mapped into the sub-rectangle that the
// requested texture occupies in its device texture; the caller's data is never changed.
//
// The renderer owns one and flushes it whenever something the batched vertices depend on
// changes. Main thread, inside draw blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace VR50 {

class TRendererData;
class TRendererImpl;
class TVertexSet;

class TDrawCache {
public:
    static constexpr uint32_t kMaxBatchVertices = 65535;
    static constexpr uint32_t kMaxBufferBytes = 2097152;
    static constexpr uint32_t kBytesPerPrimitive = 28;

    TDrawCache(TRendererData* data, TRendererImpl* impl);
    TDrawCache(const TDrawCache&) = delete;
    TDrawCache& operator=(const TDrawCache&) = delete;
    virtual ~TDrawCache();

    // Sizes the buffers from the device's primitive limit; until then every set with vertices
    // is refused. A later call that wants no more capacity changes nothing.
    void Init();
    // Batches a vertex set, or draws it at once when it cannot be batched (other primitives,
    // sets larger than one batch).
    void Add(int primitiveType, const TVertexSet& vertices);
    void AddIndexed(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                    unsigned indexCount);
    // Draws the pending batch, if any, and empties it.
    void Flush();
    void SetVertexType(int type);

    bool IsPending() const { return pending_; }
    bool IsIndexed() const { return indexed_; }
    uint32_t GetVertexCount() const { return vertexCount_; }
    uint32_t GetIndexCount() const { return indexCount_; }
    uint32_t GetMaxVertices() const { return maxVertices_; }
    uint32_t GetCapacity() const { return capacity_; }
    int GetVertexType() const { return vertexType_; }
    // The batch's bytes and indices so far.
    const uint8_t* GetBatchData() const { return buffer_.get(); }
    const uint16_t* GetIndexData() const { return indices_.get(); }

private:
    // Copies count vertices of the set to the buffer at used bytes and remaps them; does not
    // advance the counters.
    void CopyVertices(const TVertexSet& vertices, uint32_t count);
    void RemapTexCoords(uint8_t* first, uint32_t count);
    // A set larger than one batch: drawn at once, in whole-triangle chunks when it is a plain
    // triangle list.
    void DrawOversized(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                       unsigned indexCount);
    void TouchTexture();
    void DrawNow(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                 unsigned indexCount);

    [[maybe_unused]] TRendererData* data_;  // the facade it was made for
    TRendererImpl* impl_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t capacity_ = 0;
    uint32_t vertexSize_ = 32;
    uint32_t maxVertices_ = 0;
    uint32_t usedBytes_ = 0;
    bool pending_ = false;
    uint32_t vertexCount_ = 0;
    std::unique_ptr<uint16_t[]> indices_;
    uint32_t indexCapacity_ = 0;
    uint32_t indexCount_ = 0;
    bool indexed_ = false;
    int vertexType_ = 4;  // no type yet: the first real set flushes nothing
};

}  // namespace VR50
