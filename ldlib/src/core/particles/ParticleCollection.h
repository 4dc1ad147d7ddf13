// The storage of one particle effect: a fixed number of records of stride floats, split between
// a live list (newest first) and a free list (last freed, first taken). Records never move, so a
// particle is identified by its record pointer. Main thread only (WalkLiveInTwo visits on a
// second thread of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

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
    // WalkLive with the back half of the list visited on another thread while this one visits
    // the front half: visit(record, half) runs for both halves at once (half 0 front, 1 back),
    // so each call may touch only its record and what belongs to its half. The particles whose
    // visit answers false leave the list afterwards, in list order, so the lists end as
    // WalkLive leaves them. Without a second thread both halves are visited here.
    template <class Visit>
    void WalkLiveInTwo(Visit visit);
    // WalkLiveInTwo handing each half's records over in blocks of up to Block, in list order:
    // visit(records, n, half, keep) sets keep[i] to 0 for each of the n records that dies.
    template <int Block, class Visit>
    void WalkLiveInTwoBlocks(Visit visit);

private:
    using TNode = detail::TLdLinkNode<float*>;
    using TNodeBase = detail::TLdLinkNodeBase;
    // The node of a forward live-list position; null when it is not one.
    static TNodeBase* NodeOf(const TIterator& position);
    void RemoveNode(TNodeBase* node);
    // Runs walk(1) on a second thread (here when none can be made) beside walk(0), then
    // removes the dead nodes of both halves (lists of {index, node} in list order) in list
    // order.
    template <class Walk, class Dead>
    void RunHalvesAndRemove(Walk& walk, const Dead& a, const Dead& b);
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

template <class Visit>
void TParticleCollection::WalkLiveInTwo(Visit visit) {
    // One record a block: the halves, the split and the removal are the block walk's.
    WalkLiveInTwoBlocks<1>([&visit](float* const* records, int n, int half, uint8_t* keep) {
        for (int i = 0; i < n; ++i) keep[i] = visit(records[i], half) ? 1 : 0;
    });
}

template <int Block, class Visit>
void TParticleCollection::WalkLiveInTwoBlocks(Visit visit) {
    TNodeBase* const first = NodeOf(live_->Begin());
    TNodeBase* const end = NodeOf(live_->End());
    if (first == nullptr || end == nullptr || buffer_ == nullptr) return;
    // The halves are of the buffer, not of the list: a record's neighbours in memory are then
    // written by the same thread, where halves of the list (the young and the old particles,
    // whose records lie side by side once particles have died and been reborn) had both
    // threads writing the cache lines records share.
    const float* const split = reinterpret_cast<const float*>(
        reinterpret_cast<const char*>(buffer_) + static_cast<size_t>(capacity_ / 2) * recordSize_);
    struct TDead {
        int index;
        TNodeBase* node;
    };
    struct alignas(64) TDeadList {
        std::vector<TDead> nodes;
    };
    TDeadList dead[2];
    auto walk = [&visit, &dead, first, end, split](int half) {
        const bool back = half == 1;
        float* records[Block];
        TDead nodes[Block];
        uint8_t keep[Block];
        int n = 0;
        auto flush = [&]() {
            visit(static_cast<float* const*>(records), n, half, keep);
            for (int i = 0; i < n; ++i) {
                if (!keep[i]) dead[half].nodes.push_back(nodes[i]);
            }
            n = 0;
        };
        int index = 0;
        for (TNodeBase* node = first; node != end; node = node->next, ++index) {
            float* const record = static_cast<TNode*>(node)->value;
            if ((record >= split) != back) continue;
            __builtin_prefetch(record);
            __builtin_prefetch(record + 15);
            records[n] = record;
            nodes[n] = TDead{index, node};
            if (++n == Block) flush();
        }
        if (n > 0) flush();
    };
    RunHalvesAndRemove(walk, dead[0].nodes, dead[1].nodes);
}

template <class Walk, class Dead>
void TParticleCollection::RunHalvesAndRemove(Walk& walk, const Dead& a, const Dead& b) {
    std::thread back;
    try {
        back = std::thread(walk, 1);
    } catch (const std::system_error&) {
        walk(1);
    }
    walk(0);
    if (back.joinable()) back.join();
    // In list order, as WalkLive removes them: the free list's order follows.
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        const bool fromA = j == b.size() || (i < a.size() && a[i].index < b[j].index);
        RemoveNode(fromA ? a[i++].node : b[j++].node);
    }
}

}  // namespace VR50
