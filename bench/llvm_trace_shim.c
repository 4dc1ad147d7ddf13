// A timing shim for a first start's profile: preloaded into game_startup, it logs each call of
// libLLVM's entry points that llvmpipe makes code with (the module's name: which state's code),
// the GL draws that took over 1 ms, links, presents and context calls, with the time (ms, the
// monotonic clock), its length and the thread. Not part of the build:
//
//   gcc -O2 -shared -fPIC -o /tmp/llvm_trace_shim.so bench/llvm_trace_shim.c -ldl
//   rm -rf /tmp/fs && mkdir -p /tmp/fs && cd /tmp/fs
//   SHIM_OUT=/tmp/fs/trace.txt LD_PRELOAD=/tmp/llvm_trace_shim.so SDL_VIDEODRIVER=offscreen
//     SDL_AUDIODRIVER=dummy XDG_DATA_HOME=/tmp/fs/data XDG_CACHE_HOME=/tmp/fs/cache
//     <build>/game/game_startup      (one command over the last three lines)
//
// A line: start time, length, thread, event, name. A module with no "runpasses" after it on its
// thread came from Mesa's shader cache.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static FILE* out;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void note(const char* what, const char* name, double t0, double t1) {
    if (!out) {
        const char* path = getenv("SHIM_OUT");
        out = fopen(path ? path : "/tmp/llvm_trace.txt", "w");
        if (!out) return;
    }
    fprintf(out, "%.2f %.2f %ld %s %s\n", t0, t1 - t0, (long)syscall(SYS_gettid), what,
            name ? name : "");
    fflush(out);
}

#define NEXT(T, n)        \
    static T real;        \
    if (!real) real = (T)dlsym(RTLD_NEXT, n)

typedef void* (*module_t)(const char*, void*);
void* LLVMModuleCreateWithNameInContext(const char* name, void* context) {
    NEXT(module_t, "LLVMModuleCreateWithNameInContext");
    double t = now();
    void* r = real(name, context);
    note("module", name, t, now());
    return r;
}
typedef int (*passmanager_t)(void*, void*);
int LLVMRunPassManager(void* pm, void* m) {
    NEXT(passmanager_t, "LLVMRunPassManager");
    double t = now();
    int r = real(pm, m);
    note("runpasses", "", t, now());
    return r;
}
typedef void* (*passes_t)(void*, const char*, void*, void*);
void* LLVMRunPasses(void* m, const char* p, void* tm, void* o) {
    NEXT(passes_t, "LLVMRunPasses");
    double t = now();
    void* r = real(m, p, tm, o);
    note("runpasses", "", t, now());
    return r;
}
typedef void* (*pointer_t)(void*, void*);
void* LLVMGetPointerToGlobal(void* engine, void* global) {
    NEXT(pointer_t, "LLVMGetPointerToGlobal");
    double t = now();
    void* r = real(engine, global);
    double t1 = now();
    if (t1 - t > 0.5) note("jit", "", t, t1);
    return r;
}
typedef void (*elements_t)(unsigned, int, unsigned, const void*);
void glDrawElements(unsigned mode, int count, unsigned type, const void* indices) {
    NEXT(elements_t, "glDrawElements");
    double t = now();
    real(mode, count, type, indices);
    double t1 = now();
    if (t1 - t > 1.0) note("glDrawElements", "", t, t1);
}
typedef void (*arrays_t)(unsigned, int, int);
void glDrawArrays(unsigned mode, int first, int count) {
    NEXT(arrays_t, "glDrawArrays");
    double t = now();
    real(mode, first, count);
    double t1 = now();
    if (t1 - t > 1.0) note("glDrawArrays", "", t, t1);
}
typedef void (*link_t)(unsigned);
void glLinkProgram(unsigned program) {
    NEXT(link_t, "glLinkProgram");
    double t = now();
    real(program);
    note("glLinkProgram", "", t, now());
}
typedef void (*finish_t)(void);
void glFinish(void) {
    NEXT(finish_t, "glFinish");
    double t = now();
    real();
    note("glFinish", "", t, now());
}
typedef void (*swap_t)(void*);
void SDL_GL_SwapWindow(void* window) {
    NEXT(swap_t, "SDL_GL_SwapWindow");
    double t = now();
    real(window);
    note("swap", "", t, now());
}
typedef void* (*create_t)(void*);
void* SDL_GL_CreateContext(void* window) {
    NEXT(create_t, "SDL_GL_CreateContext");
    double t = now();
    void* r = real(window);
    note("createctx", "", t, now());
    return r;
}
typedef int (*current_t)(void*, void*);
int SDL_GL_MakeCurrent(void* window, void* context) {
    NEXT(current_t, "SDL_GL_MakeCurrent");
    double t = now();
    int r = real(window, context);
    note("makecurrent", "", t, now());
    return r;
}

__attribute__((constructor)) static void started(void) {
    double t = now();
    note("start", "", t, t);
}
