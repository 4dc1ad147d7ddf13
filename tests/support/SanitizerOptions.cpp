// Linked into every test executable: the AddressSanitizer options the programs start with,
// whatever runs them (ASAN_OPTIONS, read after these, can still change them).
//
// intercept_tls_get_addr=0: the runtime (clang 14's) takes a thread-local block that a loaded
// library gets from malloc for an old glibc's block with a header in front of it whenever the
// block starts 16 bytes into a page, and reads two words of the allocator's own chunk header as
// the block's place and size. LeakSanitizer's tracer then scans that bogus range and dies (signal
// 11 at a small address) after every test has passed, so nothing is leak-checked; which run hits
// it depends only on the heap layout (the length of GTEST_FILTER was enough to move it). With
// glibc 2.25 and later those blocks are ordinary heap chunks, reached from the thread's vector of
// blocks, so the leak check scans them without the interceptor.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
