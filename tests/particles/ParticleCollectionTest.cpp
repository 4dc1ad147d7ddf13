#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/particles/ParticleCollection.h"

namespace VR50 {
namespace {

std::vector<float*> Records(const TParticleCollection::TRecordList& list) {
    std::vector<float*> out;
    for (auto it = list.Begin(); it.Get() != nullptr; ++it) out.push_back(*it);
    return out;
}

TEST(ParticleCollection, BirthsTakeTheLastRecordFirst) {
    float buffer[3 * 4] = {};
    TParticleCollection c;
    ASSERT_TRUE(c.SetStorage(3, 4, buffer));
    EXPECT_EQ(c.GetCapacity(), 3);
    EXPECT_EQ(c.GetRecordSize(), 16);
    EXPECT_TRUE(c.IsBorrowed());
    EXPECT_EQ(c.GetCount(), 0);

    EXPECT_EQ(c.TakeFreeRecord(), buffer + 8);
    EXPECT_EQ(c.TakeFreeRecord(), buffer + 4);
    EXPECT_EQ(c.TakeFreeRecord(), buffer + 0);
    EXPECT_EQ(c.TakeFreeRecord(), nullptr);
}

TEST(ParticleCollection, RemovedRecordIsReusedFirst) {
    float buffer[3 * 2] = {};
    TParticleCollection c;
    ASSERT_TRUE(c.SetStorage(3, 2, buffer));
    for (int i = 0; i < 3; ++i) c.AddLiveRecord(c.TakeFreeRecord());
    EXPECT_EQ(c.GetCount(), 3);
    // Newest first.
    EXPECT_EQ(Records(c.GetLiveList()), (std::vector<float*>{buffer, buffer + 2, buffer + 4}));

    auto it = c.GetLiveList().Begin();
    ++it;  // the middle one
    c.Remove(it);
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(Records(c.GetLiveList()), (std::vector<float*>{buffer, buffer + 4}));
    EXPECT_EQ(Records(c.GetFreeList()), std::vector<float*>{buffer + 2});
    EXPECT_EQ(c.TakeFreeRecord(), buffer + 2);

    // An end position or another list's position changes nothing.
    c.Remove(c.GetLiveList().End());
    TParticleCollection::TRecordList other;
    ASSERT_TRUE(other.PushBack(buffer));
    c.Remove(other.Begin());
    EXPECT_EQ(c.GetCount(), 2);
}

// The walk of an animation pass: every live record once, newest first, removing the ones the
// visitor turns down as it goes (first, neighbours, last), each freed record going to the
// front of the free list.
TEST(ParticleCollection, WalkVisitsAllAndRemovesAsItGoes) {
    constexpr int kCount = 6;
    float buffer[kCount] = {};
    TParticleCollection c;
    ASSERT_TRUE(c.SetStorage(kCount, 1, buffer));
    for (int i = 0; i < kCount; ++i) c.AddLiveRecord(c.TakeFreeRecord());
    // Births take the last record first, so the newest is buffer + 0.
    std::vector<float*> seen;
    c.WalkLive([&](float* r) {
        seen.push_back(r);
        const long i = r - buffer;
        return !(i == 0 || i == 2 || i == 3 || i == 5);
    });
    EXPECT_EQ(seen, (std::vector<float*>{buffer, buffer + 1, buffer + 2, buffer + 3, buffer + 4,
                                         buffer + 5}));
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(Records(c.GetLiveList()), (std::vector<float*>{buffer + 1, buffer + 4}));
    EXPECT_EQ(Records(c.GetFreeList()),
              (std::vector<float*>{buffer + 5, buffer + 3, buffer + 2, buffer}));

    c.WalkLive([](float*) { return false; });
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_TRUE(c.GetLiveList().IsEmpty());
    int visits = 0;
    c.WalkLive([&](float*) { return ++visits, true; });
    EXPECT_EQ(visits, 0);
}

// The walk in two halves against the walk: the same records visited (each on the half its
// place in the buffer names), and the same live and free lists after it, whichever particles
// die: none, all, alternate ones, runs across the buffer's halves, the list's ends.
TEST(ParticleCollection, WalkInTwoHalvesEndsAsTheWalk) {
    constexpr int kCount = 64;
    auto offsets = [](const std::vector<float*>& records, const float* buffer) {
        std::vector<long> out;
        for (const float* r : records) out.push_back(r - buffer);
        return out;
    };
    const struct {
        const char* name;
        bool (*dies)(long record);
    } kCases[] = {
        {"none", [](long) { return false; }},
        {"all", [](long) { return true; }},
        {"alternate", [](long r) { return r % 2 == 0; }},
        {"across the halves", [](long r) { return r >= 20 && r < 44; }},
        {"ends", [](long r) { return r == 0 || r == kCount - 1 || r == 5; }},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        // Two collections with one history: records reborn out of their order in the buffer.
        float bufferA[kCount] = {};
        float bufferB[kCount] = {};
        TParticleCollection a;
        TParticleCollection b;
        ASSERT_TRUE(a.SetStorage(kCount, 1, bufferA));
        ASSERT_TRUE(b.SetStorage(kCount, 1, bufferB));
        for (TParticleCollection* c : {&a, &b}) {
            for (int i = 0; i < kCount; ++i) c->AddLiveRecord(c->TakeFreeRecord());
            const float* base = c->GetBuffer();
            c->WalkLive([base](float* r) { return (r - base) % 3 != 1; });
            while (float* r = c->TakeFreeRecord()) c->AddLiveRecord(r);
        }
        ASSERT_EQ(offsets(Records(a.GetLiveList()), bufferA),
                  offsets(Records(b.GetLiveList()), bufferB));

        std::vector<float*> seen;
        a.WalkLive([&](float* r) {
            seen.push_back(r);
            return !k.dies(r - bufferA);
        });
        std::vector<float*> seenHalf[2];
        b.WalkLiveInTwo([&](float* r, int half) {
            seenHalf[half].push_back(r);
            return !k.dies(r - bufferB);
        });
        std::vector<long> both = offsets(seenHalf[0], bufferB);
        for (long r : both) EXPECT_LT(r, kCount / 2);
        for (long r : offsets(seenHalf[1], bufferB)) {
            EXPECT_GE(r, kCount / 2);
            both.push_back(r);
        }
        std::vector<long> expected = offsets(seen, bufferA);
        std::sort(both.begin(), both.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(both, expected);
        EXPECT_EQ(b.GetCount(), a.GetCount());
        EXPECT_EQ(offsets(Records(b.GetLiveList()), bufferB),
                  offsets(Records(a.GetLiveList()), bufferA));
        EXPECT_EQ(offsets(Records(b.GetFreeList()), bufferB),
                  offsets(Records(a.GetFreeList()), bufferA));
    }
}

TEST(ParticleCollection, StorageLifecycle) {
    TParticleCollection c;
    EXPECT_EQ(c.GetCapacity(), 0);
    EXPECT_EQ(c.TakeFreeRecord(), nullptr);  // capacity 0: no birth possible

    // Its own buffer, zeroed, freed by Reset and by the next SetStorage (ASan checks).
    ASSERT_TRUE(c.SetStorage(4, 3, nullptr));
    EXPECT_FALSE(c.IsBorrowed());
    ASSERT_NE(c.GetBuffer(), nullptr);
    EXPECT_EQ(c.GetBuffer()[11], 0.0f);
    c.AddLiveRecord(c.TakeFreeRecord());
    ASSERT_TRUE(c.SetStorage(2, 3, nullptr));
    EXPECT_EQ(c.GetCount(), 0);  // every particle dropped
    EXPECT_EQ(c.GetFreeList().Size(), 2);
    c.Reset();
    EXPECT_EQ(c.GetBuffer(), nullptr);
    EXPECT_EQ(c.GetFreeList().Size(), 0);

    // A borrowed buffer stays with its owner (freeing a stack array would crash).
    float borrowed[8] = {};
    ASSERT_TRUE(c.SetStorage(2, 4, borrowed));
    c.Reset();
    EXPECT_EQ(c.GetCapacity(), 0);
    borrowed[7] = 1.0f;

    // A size past 32 bits is refused and leaves no storage.
    EXPECT_FALSE(c.SetStorage(0x40000000, 255, nullptr));
    EXPECT_EQ(c.GetCapacity(), 0);
    EXPECT_FALSE(c.SetStorage(-1, 4, nullptr));
}

}  // namespace
}  // namespace VR50
