// Zeroed memory for the stand-in layers' large buffers (surface pixels, sound buffers).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace osmem {

// Large blocks: zeroed pages of their own, in huge pages where the system gives them on
// request (a page fault per 2 MiB instead of per 4 KiB when the block is first written). Null
// below the size or when the system has no such memory; FreeHuge answers false for those.
void* AllocateHuge(std::size_t bytes);
bool FreeHuge(void* block, std::size_t bytes);

// Whether AllocateHuge may take huge pages (on unless set off; any thread). A program's start
// sets it off until its first frame is shown: the first huge pages a process touches are often
// memory that a virtual machine's balloon driver had reported free to the host, and touching one
// again costs the host's fault (a 4 MiB block filled in two huge pages: 0.3-0.6 ms warm, 53 ms
// cold; in 4 KiB pages 2 ms).
void SetHugePagesAllowed(bool allowed);
bool HugePagesAllowed();

// Storage that starts zeroed: calloc takes large blocks straight from the kernel's zero pages
// instead of writing every word, and the pages are touched only where the owner writes (a
// texture's copy right after it is made; a sound buffer where sound goes, often a small part).
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (void* block = AllocateHuge(n * sizeof(T))) return static_cast<T*>(block);
        void* block = std::calloc(n, sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) {
        if (!FreeHuge(p, n * sizeof(T))) std::free(p);
    }
    // Value-initialisation without arguments leaves the calloc'd zeros as they are.
    template <class U>
    void construct(U*) {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const ZeroedAllocator<U>&) const {
        return false;
    }
};

}  // namespace osmem
