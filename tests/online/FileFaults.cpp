#include "FileFaults.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

namespace online_test {
namespace {

struct TArmed {
    FileCall call = FileCall::kRead;
    std::string pathEnd;
    int error = 0;
    std::size_t readBytes = 0;  // left to pass before a read fails
    int failed = 0;
};

std::atomic<bool> g_armed{false};
std::mutex g_mutex;
TArmed g_fault;

// The C library's own call. Looked up without a static guard: the lookup never calls back here.
template <class Fn>
Fn Real(std::atomic<Fn>& cache, const char* name) {
    Fn fn = cache.load();
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
        cache.store(fn);
    }
    return fn;
}

using ReadFn = ssize_t (*)(int, void*, size_t);
using IntFn = int (*)(int);
std::atomic<ReadFn> g_read{nullptr};
std::atomic<IntFn> g_fsync{nullptr};
std::atomic<IntFn> g_close{nullptr};

bool Names(int fd, const std::string& pathEnd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof(path) - 1);
    if (n <= 0) return false;
    // The writer's temporary files carry a unique ending ("<name>.new-<pid>-<n>").
    std::string name(path, std::size_t(n));
    const std::size_t unique = name.rfind(".new-");
    if (unique != std::string::npos) name.resize(unique + 4);
    return name.size() >= pathEnd.size() &&
           name.compare(name.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0;
}

// The armed fault for this call on this descriptor, with the lock held; null when none.
TArmed* Armed(FileCall call, int fd, std::unique_lock<std::mutex>& lock) {
    if (!g_armed.load()) return nullptr;
    lock = std::unique_lock<std::mutex>(g_mutex);
    if (!g_armed.load() || g_fault.call != call || !Names(fd, g_fault.pathEnd)) {
        lock.unlock();  // another file's call may block (a pipe): never under the lock
        return nullptr;
    }
    return &g_fault;
}

}  // namespace

TFileFault::TFileFault(FileCall call, const std::string& pathEnd, int error,
                       std::size_t readBytes) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_fault = TArmed{call, pathEnd, error, readBytes, 0};
    g_armed.store(true);
}

TFileFault::~TFileFault() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_armed.store(false);
}

int TFileFault::Failed() const {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_fault.failed;
}

}  // namespace online_test

using online_test::FileCall;

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    const auto real = online_test::Real(online_test::g_read, "read");
    std::unique_lock<std::mutex> lock;
    online_test::TArmed* fault = online_test::Armed(FileCall::kRead, fd, lock);
    if (fault == nullptr) return real(fd, buffer, count);
    if (fault->readBytes == 0) {
        ++fault->failed;
        errno = fault->error;
        return -1;
    }
    const ssize_t n = real(fd, buffer, count < fault->readBytes ? count : fault->readBytes);
    if (n > 0) fault->readBytes -= std::size_t(n);
    return n;
}

extern "C" int fsync(int fd) {
    const auto real = online_test::Real(online_test::g_fsync, "fsync");
    std::unique_lock<std::mutex> lock;
    online_test::TArmed* fault = online_test::Armed(FileCall::kFsync, fd, lock);
    if (fault == nullptr) return real(fd);
    ++fault->failed;
    errno = fault->error;
    return -1;
}

// Like the kernel's close, a failing one still releases the descriptor.
extern "C" int close(int fd) {
    const auto real = online_test::Real(online_test::g_close, "close");
    std::unique_lock<std::mutex> lock;
    online_test::TArmed* fault = online_test::Armed(FileCall::kClose, fd, lock);
    if (fault == nullptr) return real(fd);
    (void)real(fd);
    ++fault->failed;
    errno = fault->error;
    return -1;
}
