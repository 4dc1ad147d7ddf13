// Test-only measure of what a program keeps: the bytes it holds from the heap now. Unlike the
// resident size it leaves out memory already freed (the sanitizer's allocator keeps freed blocks
// in quarantine, and the C library keeps freed pages), so a growth of it is what stayed.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VR50_TEST_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VR50_TEST_HEAP_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace VR50::test {

// The sanitizer's allocator replaces the C library's under AddressSanitizer.
inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(VR50_TEST_HEAP_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace VR50::test
