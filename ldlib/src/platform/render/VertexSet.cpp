/*
 * Pairs a caller's vertex array with its layout type and count, and gives the byte size of one
 * vertex in each layout. The factories all end in the one constructor, which stores the pointer as
 * given, so the vertices must outlive the set.
 */
#include "platform/render/VertexSet.h"

namespace VR50 {

unsigned GetVertexSize(int type) {
    switch (type) {
        case 1:
        case 2:
            return 24;
        case 3:
            return 28;
        default:
            return 32;
    }
}

TVertexSet::TVertexSet(int type, const void* data, unsigned count)
    : record_(std::make_unique<TRecord>()) {
    record_->type = type;
    record_->data = data;
    record_->count = count;
}

TVertexSet::~TVertexSet() = default;

TVertexSet TVertexSet::MakeType0(const void* data, unsigned count) {
    return TVertexSet(0, data, count);
}
TVertexSet TVertexSet::MakeType1(const void* data, unsigned count) {
    return TVertexSet(1, data, count);
}
TVertexSet TVertexSet::MakeType2(const void* data, unsigned count) {
    return TVertexSet(2, data, count);
}
TVertexSet TVertexSet::MakeType3(const void* data, unsigned count) {
    return TVertexSet(3, data, count);
}
// Only the pointer changes, so the new array needs at least other.GetCount() vertices in the same
// layout.
TVertexSet TVertexSet::CopyWithData(const TVertexSet& other, const void* data) {
    return TVertexSet(other.GetType(), data, other.GetCount());
}

}  // namespace VR50
