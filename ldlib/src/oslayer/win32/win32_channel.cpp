// The host channel: WM_USER messages to and from a hosting wrapper over a Unix seqpacket socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_backend.h"

namespace win32 {
namespace detail {
namespace {

// Lets the program post to a hosting process as if it were a window: a channel's address, cast to
// HWND, is its handle. OpenHostChannel connects, lists the channel and starts its reader thread,
// which turns incoming records into posts to a window; SendToHostChannel writes on the caller's
// thread. One mutex guards the list of channels. Closing takes a channel off the list under that
// mutex, then joins its reader with the mutex released. A record is three 32-bit words, low byte
// first: message, wParam, lParam.
constexpr std::size_t kRecordBytes = 12;

struct Channel {
    int fd = -1;
    // Atomic because the reader loads it without the registry lock while SetHostChannelTarget
    // stores it. Null means the first window.
    std::atomic<HWND> target{nullptr};
    std::thread reader;
};

struct Channels {
    std::mutex mu;
    // Held by pointer so that a channel keeps its address when the vector grows: both the handle
    // and the reader thread rely on it.
    std::vector<std::unique_ptr<Channel>> open;

    // Channels still open when the process ends are closed here, so no reader outlives them.
    ~Channels() {
        std::vector<std::unique_ptr<Channel>> left;
        {
            std::lock_guard<std::mutex> lock(mu);
            left.swap(open);
        }
        for (auto& channel : left) Stop(*channel);
    }

    // The order matters: shutdown wakes a blocked reader, join waits until it has returned, and
    // only then is the descriptor closed, so its number cannot be reused while recv still uses it.
    // It blocks, so call it without the registry lock and never from the reader itself.
    static void Stop(Channel& channel) {
        ::shutdown(channel.fd, SHUT_RDWR);  // ends the reader's recv
        if (channel.reader.joinable()) channel.reader.join();
        ::close(channel.fd);
    }
};

Channels& TheChannels() {
    static Channels channels;
    return channels;
}

HWND HandleOf(Channel* channel) {
    return reinterpret_cast<HWND>(channel);
}

// Fixes the byte order whatever the machine's own: 0x0400 is written as 00 04 00 00.
void PutWord(unsigned char* out, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(word >> (8 * i));
}

std::uint32_t GetWord(const unsigned char* in) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= std::uint32_t(in[i]) << (8 * i);
    return word;
}

void ReadRecords(Channel* channel) {
    // The spare byte exposes oversized records: recv cuts a longer one to 13 bytes, which fails
    // the size test, where a 12-byte buffer would make it look valid.
    unsigned char record[kRecordBytes + 1];
    for (;;) {
        const ssize_t n = ::recv(channel->fd, record, sizeof(record), 0);
        if (n == 0) return;  // the wrapper closed the connection
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A record of any other size, or any other message, is not the wrapper's command.
        if (std::size_t(n) != kRecordBytes || GetWord(record) != WM_USER) continue;
        HWND target = channel->target.load();
        // Looked up afresh for each record, so a window made after the channel opened is still
        // found.
        if (!target) {
            WindowRec* first = FirstWindowRec();
            target = first ? first->handle : nullptr;
        }
        if (!target) continue;  // no window yet: as on Windows, the post is lost
        const auto wParam = static_cast<WPARAM>(GetWord(record + 4));
        // The signed step keeps negative values: 0xFFFFFFFF becomes -1 even where LPARAM is 64
        // bits wide, while wParam is widened with zeros.
        const auto lParam = static_cast<LPARAM>(static_cast<std::int32_t>(GetWord(record + 8)));
        PostMessage(target, WM_USER, wParam, lParam);
    }
}

// Caller holds the registry lock.
Channel* FindLocked(Channels& channels, HWND hwnd) {
    // Compares addresses and never follows hwnd, so an ordinary window's handle or a closed
    // channel's is simply not found.
    for (auto& channel : channels.open) {
        if (HandleOf(channel.get()) == hwnd) return channel.get();
    }
    return nullptr;
}

}  // namespace

bool IsHostChannel(HWND hwnd) {
    if (!hwnd) return false;
    Channels& channels = TheChannels();
    std::lock_guard<std::mutex> lock(channels.mu);
    return FindLocked(channels, hwnd) != nullptr;
}

BOOL SendToHostChannel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    unsigned char record[kRecordBytes];
    PutWord(record, message);
    // Only the low 32 bits of each parameter travel; a wider value, such as a 64-bit pointer, does
    // not survive.
    PutWord(record + 4, static_cast<std::uint32_t>(wParam));
    PutWord(record + 8, static_cast<std::uint32_t>(lParam));
    Channels& channels = TheChannels();
    // Held through the send so that CloseHostChannel cannot close the descriptor midway. The send
    // does not wait, so a full socket does not hold up other callers.
    std::lock_guard<std::mutex> lock(channels.mu);
    Channel* channel = FindLocked(channels, hwnd);
    if (!channel) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Fire and forget, as a post is: a wrapper that stopped reading loses the message.
    if (::send(channel->fd, record, sizeof(record), MSG_DONTWAIT | MSG_NOSIGNAL) !=
        ssize_t(sizeof(record))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace detail

HWND OpenHostChannel(const char* socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, hence >= rather than >; the strcpy below
    // relies on this test.
    if (!socketPath || !*socketPath || std::strlen(socketPath) >= sizeof(address.sun_path)) {
        detail::Log("win32: host channel: no usable socket path");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::strcpy(address.sun_path, socketPath);
    // SOCK_SEQPACKET keeps record boundaries, so one recv yields one whole record and the reader
    // needs no reassembly.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        detail::Log("win32: host channel: cannot make a socket");
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const std::string line = std::string("win32: host channel: cannot reach '") + socketPath +
                                 "': " + std::strerror(errno);
        detail::Log(line.c_str());
        ::close(fd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto channel = std::make_unique<detail::Channel>();
    channel->fd = fd;
    detail::Channel* raw = channel.get();
    {
        detail::Channels& channels = detail::TheChannels();
        std::lock_guard<std::mutex> lock(channels.mu);
        channels.open.push_back(std::move(channel));
    }
    // The pointer is still good after the move, since the list now owns the same object. The
    // descriptor is set before the thread starts, so the reader needs no lock to read it.
    raw->reader = std::thread(detail::ReadRecords, raw);
    return detail::HandleOf(raw);
}

// A null target restores the first-window default; an unknown channel is ignored.
void SetHostChannelTarget(HWND channelHandle, HWND target) {
    detail::Channels& channels = detail::TheChannels();
    std::lock_guard<std::mutex> lock(channels.mu);
    if (detail::Channel* channel = detail::FindLocked(channels, channelHandle)) {
        channel->target = target;
    }
}

BOOL CloseHostChannel(HWND channelHandle) {
    std::unique_ptr<detail::Channel> closing;
    {
        detail::Channels& channels = detail::TheChannels();
        std::lock_guard<std::mutex> lock(channels.mu);
        for (auto it = channels.open.begin(); it != channels.open.end(); ++it) {
            if (detail::HandleOf(it->get()) == channelHandle) {
                // Once off the list, the handle is unknown to senders before the socket goes down,
                // and a second close of it returns FALSE.
                closing = std::move(*it);
                channels.open.erase(it);
                break;
            }
        }
    }
    if (!closing) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    detail::Channels::Stop(*closing);
    return TRUE;
}

}  // namespace win32
