/*
 * Hands out fixed records of one float buffer by moving their addresses between a live list and a
 * free list. SetStorage lays the buffer out and fills the free list; a birth is TakeFreeRecord
 * followed by AddLiveRecord, and Remove takes the address back. Between the two birth calls a
 * record is on neither list, so a caller that drops it there loses it until the next SetStorage.
 */
#include "core/particles/ParticleCollection.h"

#include <limits>
#include <new>

#include "core/base/Log.h"

namespace VR50 {

TParticleCollection::TParticleCollection()
    : live_(std::make_unique<TRecordList>()), free_(std::make_unique<TRecordList>()) {}

TParticleCollection::~TParticleCollection() {
    Reset();
}

void TParticleCollection::FreeBuffer() {
    if (!borrowed_) delete[] buffer_;
    buffer_ = nullptr;
    borrowed_ = false;
}

void TParticleCollection::Reset() {
    FreeBuffer();
    capacity_ = 0;
    recordSize_ = 0;
    liveCount_ = 0;
    (void)live_->Clear();
    (void)free_->Clear();
}

bool TParticleCollection::SetStorage(int capacity, int stride, float* buffer) {
    Reset();
    VR50_FAIL_IF(capacity < 0 || stride < 0, false, "bad particle storage %d x %d", capacity,
                 stride);
    // Multiplied in 64 bits, so two large ints cannot wrap before the size in bytes is checked
    // against the 32-bit limit.
    const uint64_t floats = static_cast<uint64_t>(capacity) * static_cast<uint64_t>(stride);
    VR50_FAIL_IF(floats * sizeof(float) > std::numeric_limits<uint32_t>::max(), false,
                 "particle storage of %d x %d floats is too large", capacity, stride);
    if (buffer != nullptr) {
        buffer_ = buffer;
        borrowed_ = true;
    } else if (floats > 0) {
        buffer_ = new (std::nothrow) float[floats]();
        VR50_FAIL_IF(buffer_ == nullptr, false, "cannot allocate %d particle records", capacity);
        borrowed_ = false;
    }
    recordSize_ = stride * 4;
    capacity_ = capacity;
    // Each push goes to the front, so records are first taken from the buffer's end: with a
    // capacity of 3, record 2, then 1, then 0.
    for (int i = 0; i < capacity; ++i) {
        if (!free_->PushFront(buffer_ + static_cast<size_t>(i) * static_cast<size_t>(stride))) {
            LogError(__func__, "out of memory laying out %d particle records", capacity);
            Reset();
            return false;
        }
    }
    return true;
}

float* TParticleCollection::TakeFreeRecord() {
    if (free_->IsEmpty()) return nullptr;
    float* record = free_->Front();
    (void)free_->PopFront();
    return record;
}

void TParticleCollection::AddLiveRecord(float* record) {
    if (live_->PushFront(record)) ++liveCount_;
}

TParticleCollection::TNodeBase* TParticleCollection::NodeOf(const TIterator& position) {
    const auto* at = dynamic_cast<const TLdLinkListIter<float*>*>(position.Data());
    return at != nullptr ? at->Node() : nullptr;
}

void TParticleCollection::RemoveNode(TNodeBase* node) {
    Remove(TIterator(new (std::nothrow) TLdLinkListIter<float*>(live_.get(), node)));
}

void TParticleCollection::Remove(const TIterator& position) {
    float* const* record = position.Get();
    if (record == nullptr) return;
    // Copied out first, because erasing the position ends the life of the list element that record
    // points to.
    float* const value = *record;
    if (!live_->Erase(position)) return;
    (void)free_->PushFront(value);
    --liveCount_;
}

}  // namespace VR50
