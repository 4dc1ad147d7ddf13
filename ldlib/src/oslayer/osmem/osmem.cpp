/*
 * Hands out large zeroed blocks aligned to 2 MiB and asks the kernel to back them with huge pages.
 * Each block is entered in a locked set, and freeing consults that set to tell these blocks from
 * the caller's ordinary ones. The size given on release must match the one allocated, since the
 * mapped length is computed from it again.
 */
#include "oslayer/osmem/osmem.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace osmem {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::atomic<bool> gHugeAllowed{true};

std::mutex& HugeMutex() {
    static std::mutex mutex;
    return mutex;
}

// The blocks AllocateHuge made: a calloc'd block of the same size may be aligned as well.
std::unordered_set<void*>& HugeBlocks() {
    static std::unordered_set<void*> blocks;
    return blocks;
}

// Rounds up to whole huge pages: 5 MiB becomes 6 MiB.
std::size_t HugeLength(std::size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void SetHugePagesAllowed(bool allowed) {
    gHugeAllowed.store(allowed);
}

bool HugePagesAllowed() {
    return gHugeAllowed.load();
}

void* AllocateHuge(std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes < 2 * kHugePage || !gHugeAllowed.load()) return nullptr;
    const std::size_t length = HugeLength(bytes);
    // Over-mapped by one huge page, then trimmed to an aligned start.
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    // With a 6 MiB length and a mapping at 5 MiB, the block starts at 6 and ends at 12; 1 MiB is
    // unmapped on each side.
    const std::uintptr_t start = (base + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (start > base) munmap(mapped, start - base);
    const std::uintptr_t end = start + length;
    if (base + length + kHugePage > end)
        munmap(reinterpret_cast<void*>(end), base + length + kHugePage - end);
    void* block = reinterpret_cast<void*>(start);
    (void)madvise(block, length, MADV_HUGEPAGE);
    std::lock_guard<std::mutex> lock(HugeMutex());
    HugeBlocks().insert(block);
    return block;
#else
    (void)bytes;
    return nullptr;
#endif
}

bool FreeHuge(void* block, std::size_t bytes) {
    if (block == nullptr || bytes < 2 * kHugePage) return false;
    {
        std::lock_guard<std::mutex> lock(HugeMutex());
        // Erased before the unmapping: afterwards another thread could get the same address and
        // enter it.
        if (HugeBlocks().erase(block) == 0) return false;
    }
    munmap(block, HugeLength(bytes));
    return true;
}

}  // namespace osmem
