/*
 * Replaces the C library's file calls with wrappers that count a step when a named file is about
 * to change, then hand the call to the real function. Arm sets the shared names, counter and kill
 * step that the wrappers consult; while disarmed they count nothing. At the chosen step SIGKILL
 * ends the process before the real call is made, so that change never reaches the file.
 */
#include "support/StepKill.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMostPrefixes = 4;
char gPrefixes[kMostPrefixes][64];
int gPrefixCount = 0;
std::atomic<bool> gArmed{false};
std::atomic<int> gSteps{0};
int gKillAt = 0;

// Compares the last path component only: with the prefix "save", "/tmp/a/save.db-journal" matches
// and "/tmp/save/other" does not.
bool Named(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    for (int i = 0; i < gPrefixCount; ++i) {
        if (std::strncmp(name, gPrefixes[i], std::strlen(gPrefixes[i])) == 0) return true;
    }
    return false;
}

// A descriptor carries no name, so the kernel's link for it under /proc gives the path. readlink
// adds no terminator, hence the byte kept free for it.
bool FileNamed(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return Named(path);
}

// One step on a named file: the kill comes before the step is taken.
void Step() {
    // The atomic increment gives each step its own number even when threads write at once. Numbers
    // start at 1, so a gKillAt of 0 never matches.
    const int step = ++gSteps;
    if (step == gKillAt) ::syscall(SYS_kill, ::getpid(), SIGKILL);
}

void StepOnFile(int fd) {
    if (gArmed.load() && FileNamed(fd)) Step();
}

void StepOnPath(const char* path) {
    if (gArmed.load() && path != nullptr && Named(path)) Step();
}

template <class F>
F Next(const char* name) {
    // RTLD_NEXT looks past this program's own definition; calling the function by name would enter
    // the wrapper again.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace VR50::test {

void TStepKill::Arm(std::initializer_list<const char*> prefixes, int killAt) {
    gPrefixCount = 0;
    for (const char* prefix : prefixes) {
        if (gPrefixCount == kMostPrefixes) break;
        std::snprintf(gPrefixes[gPrefixCount++], sizeof gPrefixes[0], "%s", prefix);
    }
    gSteps = 0;
    gKillAt = killAt;
    // Raised last: a thread that sees the flag also sees the names and kill step stored before it.
    gArmed = true;
}

void TStepKill::Disarm() {
    gArmed = false;
}

int TStepKill::Steps() {
    return gSteps.load();
}

}  // namespace VR50::test

// The C library's calls, each counted as a step when it changes a named file.
extern "C" {

ssize_t write(int fd, const void* bytes, size_t count) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    StepOnFile(fd);
    return next(fd, bytes, count);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t at) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    StepOnFile(fd);
    return next(fd, bytes, count, at);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    StepOnFile(fd);
    return next(fd, bytes, count, at);
}

int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    StepOnFile(fd);
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    StepOnFile(fd);
    return next(fd);
}

int ftruncate64(int fd, off64_t length) {
    static const auto next = Next<int (*)(int, off64_t)>("ftruncate64");
    StepOnFile(fd);
    return next(fd, length);
}

int ftruncate(int fd, off_t length) {
    static const auto next = Next<int (*)(int, off_t)>("ftruncate");
    StepOnFile(fd);
    return next(fd, length);
}

// A stream's buffered bytes reach its file inside the C library, past the calls above: its flush
// is the step.
int fflush(FILE* stream) {
    static const auto next = Next<int (*)(FILE*)>("fflush");
    if (stream != nullptr && __fpending(stream) > 0) StepOnFile(::fileno(stream));
    return next(stream);
}

int fclose(FILE* stream) {
    static const auto next = Next<int (*)(FILE*)>("fclose");
    // Closing writes out what is still buffered. After an fflush nothing is pending, so the same
    // bytes are not counted twice.
    if (stream != nullptr && __fpending(stream) > 0) StepOnFile(::fileno(stream));
    return next(stream);
}

int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    // One step even when both names match, as when a temporary replaces its target.
    if (gArmed.load() && ((from != nullptr && Named(from)) || (to != nullptr && Named(to)))) {
        Step();
    }
    return next(from, to);
}

int unlink(const char* path) {
    static const auto next = Next<int (*)(const char*)>("unlink");
    StepOnPath(path);
    return next(path);
}

}  // extern "C"
