#include "platform/app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Hash.h"
#include "core/base/Log.h"
#include "oslayer/win32/win32.h"

namespace VR50 {

namespace {

// An abstract socket address (no file to leave behind) named after the user and a hash of the
// mutex's lock file, whose path may be longer than an address can hold. The lock file's folder
// is the session's (XDG_RUNTIME_DIR): named after the mutex alone, a second start in another
// session would ask the other session's game to show itself and leave its own unasked.
socklen_t MakeAddress(const str& name, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    const std::string lock = win32::MutexLockPath(name.c_str());
    const std::uint64_t hash = Fnv1a(lock);
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    const std::string path = "vr50-" + std::to_string(::getuid()) + "-" + hex;
    std::memcpy(addr->sun_path + 1, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
}

constexpr char kShowRequest[] = "show";

}  // namespace

TSingleInstance::TSingleInstance(const str& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_un addr;
    const socklen_t len = MakeAddress(name, &addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        LogWarning("single instance: no request channel (%s)", std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
    }
}

TSingleInstance::~TSingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

int TSingleInstance::TakeRequests() {
    if (fd_ < 0) return 0;
    int count = 0;
    char buffer[16];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0) break;
        if (static_cast<size_t>(n) == sizeof(kShowRequest) - 1 &&
            std::memcmp(buffer, kShowRequest, sizeof(kShowRequest) - 1) == 0) {
            ++count;
        }
    }
    return count;
}

bool TSingleInstance::RequestShow(const str& name) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr;
    const socklen_t len = MakeAddress(name, &addr);
    const ssize_t sent = ::sendto(fd, kShowRequest, sizeof(kShowRequest) - 1, 0,
                                  reinterpret_cast<sockaddr*>(&addr), len);
    ::close(fd);
    return sent == static_cast<ssize_t>(sizeof(kShowRequest) - 1);
}

}  // namespace VR50
