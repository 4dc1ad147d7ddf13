// A typed view of caller-owned vertices: which layout they have, where they are and how many.
// Every draw hands the renderer one of these; the vertex bytes are never owned or freed here.
#pragma once

#include <cstdint>
#include <memory>

namespace VR50 {

// Vertex layouts (all floats except the packed 0xAARRGGBB colour):
//   0: x y z, normal x y z, u v (32 bytes), lit meshes
//   1: x y z, colour, u v (24 bytes), unlit 3D geometry
//   2: x y z, colour, u v (24 bytes), 2D drawing
//   3: x y z rhw, colour, u v (28 bytes), pre-transformed
//   4: no type yet; drawn as type 0
struct TVertex0 {
    float x, y, z, nx, ny, nz, u, v;
};
struct TVertex2 {
    float x, y, z;
    uint32_t color;
    float u, v;
};
using TVertex1 = TVertex2;
struct TVertex3 {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// 24 for types 1 and 2, 28 for type 3, 32 for every other value.
unsigned GetVertexSize(int type);

class TVertexSet {
public:
    struct TRecord {
        int type = 4;
        const void* data = nullptr;
        uint32_t count = 0;
    };

    static TVertexSet MakeType0(const void* data, unsigned count);
    static TVertexSet MakeType1(const void* data, unsigned count);
    static TVertexSet MakeType2(const void* data, unsigned count);
    static TVertexSet MakeType3(const void* data, unsigned count);
    // The other set's type and count over different vertex data.
    static TVertexSet CopyWithData(const TVertexSet& other, const void* data);

    TVertexSet(int type, const void* data, unsigned count);
    TVertexSet(TVertexSet&&) noexcept = default;
    TVertexSet& operator=(TVertexSet&&) noexcept = default;
    TVertexSet(const TVertexSet&) = delete;
    TVertexSet& operator=(const TVertexSet&) = delete;
    ~TVertexSet();

    int GetType() const { return record_->type; }
    const void* GetData() const { return record_->data; }
    void SetCount(unsigned count) { record_->count = count; }
    unsigned GetCount() const { return record_->count; }

private:
    std::unique_ptr<TRecord> record_;
};

}  // namespace VR50
