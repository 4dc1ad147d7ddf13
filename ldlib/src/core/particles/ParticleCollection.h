// The storage of one particle effect: a fixed number of records of stride floats, split between
// a live list (newest first) and a free list (last freed, first taken). Records never move, so a
// particle is identified by its record pointer. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/LdList.h"

namespace VR50 {

class TParticleCollection {
public:
    using TRecordList = TLdLinkList<float*>;
    using TIterator = TRecordList::TIterator;

    TParticleCollection();
    virtual ~TParticleCollection();
    TParticleCollection(const TParticleCollection&) = delete;
    TParticleCollection& operator=(const TParticleCollection&) = delete;

    // Frees an owned buffer; no storage, both lists empty.
    void Reset();
    // Drops every particle and lays out capacity records of stride floats, all free. With a
    // buffer the collection borrows it (capacity x stride floats, owned by the caller);
    // without one it allocates its own. False (no storage left) when the size cannot be
    // allocated or the arguments are negative.
    [[nodiscard]] bool SetStorage(int capacity, int stride, float* buffer);

    int GetCount() const { return liveCount_; }
    int GetCapacity() const { return capacity_; }
    int GetRecordSize() const { return recordSize_; }
    bool IsBorrowed() const { return borrowed_; }
    float* GetBuffer() const { return buffer_; }
    const TRecordList& GetLiveList() const { return *live_; }
    const TRecordList& GetFreeList() const { return *free_; }
    TRecordList& GetLiveList() { return *live_; }

    // Takes the front of the free list; null when none is left.
    float* TakeFreeRecord();
    // Puts a record taken with TakeFreeRecord at the front of the live list.
    void AddLiveRecord(float* record);
    // The particle at a live-list position dies: its record goes to the front of the free list.
    // The position must come from this collection's live list.
    void Remove(const TIterator& position);

    // Walks the live list front to back (newest first) and calls visit(record) for each
    // particle; a false answer removes that particle as Remove does, the walk going on with the
    // next one. The records ahead are prefetched: the list's order has nothing to do with their
    // places in memory once particles have died and been reborn.
    template <class Visit>
    void WalkLive(Visit visit);

private:
    using TNode = detail::TLdLinkNode<float*>;
    using TNodeBase = detail::TLdLinkNodeBase;
    // The node of a forward live-list position; null when it is not one.
    static TNodeBase* NodeOf(const TIterator& position);
    void RemoveNode(TNodeBase* node);
    void FreeBuffer();

    float* buffer_ = nullptr;
    int capacity_ = 0;
    int recordSize_ = 0;
    bool borrowed_ = false;
    std::unique_ptr<TRecordList> live_;
    std::unique_ptr<TRecordList> free_;
    int liveCount_ = 0;
};

template <class Visit>
void TParticleCollection::WalkLive(Visit visit) {
    TNodeBase* node = NodeOf(live_->Begin());
    TNodeBase* const end = NodeOf(live_->End());
    if (node == nullptr || end == nullptr) return;
    while (node != end) {
        TNodeBase* const next = node->next;
        if (next != end) {
            // The next record (it may span two cache lines; a prefetch never faults) and the
            // node after it are wanted soon.
            const float* ahead = static_cast<TNode*>(next)->value;
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 15);
            __builtin_prefetch(next->next);
        }
        if (!visit(static_cast<TNode*>(node)->value)) RemoveNode(node);
        node = next;
    }
}

}  // namespace VR50
