// Shared pieces of the hosting tests: a recording game-state handler, a wrapper's end of the host
// channel, and a fake platform timer with a fixed local time.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oslayer/win32/win32.h"
#include "platform/hosting/GameStateHandler.h"

namespace hosting_test {

// Writes "<name>:<key>=<value>" for every change it is offered and takes the keys in takes.
class Recorder : public TGameStateHandler {
public:
    Recorder(std::vector<std::string>* log, std::string name, std::set<std::string> takes = {})
        : log_(log), name_(std::move(name)), takes_(std::move(takes)) {}

    bool SetState(const char* key, const char* value) override {
        log_->push_back(name_ + ":" + key + "=" + value);
        return takes_.count(key) != 0;
    }
    // Appends its name to the answer for "chain", so the order of the handlers shows.
    const char* GetState(const char* key, const char* current) override {
        if (std::string(key) != "chain") return current;
        answer_ = std::string(current) + name_;
        return answer_.c_str();
    }
    bool QueryJumpToMenu() override {
        log_->push_back(name_ + ":jump?");
        const bool was = pendingJump;
        pendingJump = false;
        return was;
    }
    void Flush() override {
        log_->push_back(name_ + ":flush");
        TGameStateHandler::Flush();
    }
    ~Recorder() override { log_->push_back(name_ + ":deleted"); }

    bool pendingJump = false;

private:
    std::vector<std::string>* log_;
    std::string name_;
    std::set<std::string> takes_;
    std::string answer_;
};

inline std::string MakeTempDir() {
    std::string pattern = ::testing::TempDir() + "vr50_hosting_XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

inline void RemoveDir(const std::string& dir) {
    if (dir.empty()) return;
    const std::string rm = "rm -rf '" + dir + "'";
    (void)std::system(rm.c_str());
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The wrapper's end of the host channel: a listening seqpacket socket and the one connection
// the game makes to it. Every wait is bounded.
class WrapperEnd {
public:
    using Record = std::array<std::uint32_t, 3>;  // message, wParam, lParam

    explicit WrapperEnd(const std::string& dir) : path_(dir + "/wrapper.sock") {
        listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listen_, 4), 0);
    }
    ~WrapperEnd() {
        if (game_ >= 0) ::close(game_);
        if (listen_ >= 0) ::close(listen_);
    }

    const std::string& Path() const { return path_; }

    // Takes the game's connection (after the game opened its channel).
    bool Accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return false;
        game_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return game_ >= 0;
    }

    // The next record the game posted, or false after waitMs without one.
    bool Take(Record* out, int waitMs = 1000) {
        pollfd p{game_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1) return false;
        unsigned char bytes[16];
        if (::recv(game_, bytes, sizeof(bytes), 0) != 12) return false;
        for (int word = 0; word < 3; ++word) {
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i) value |= std::uint32_t(bytes[word * 4 + i]) << (8 * i);
            (*out)[word] = value;
        }
        return true;
    }

    void Send(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
        unsigned char bytes[12];
        const std::uint32_t words[3] = {message, wParam, lParam};
        for (int word = 0; word < 3; ++word) {
            for (int i = 0; i < 4; ++i) bytes[word * 4 + i] = (words[word] >> (8 * i)) & 0xff;
        }
        ASSERT_EQ(::send(game_, bytes, sizeof(bytes), MSG_NOSIGNAL), 12);
    }

    void SendRaw(const void* bytes, size_t size) {
        ASSERT_EQ(::send(game_, bytes, size, MSG_NOSIGNAL), ssize_t(size));
    }

private:
    std::string path_;
    int listen_ = -1;
    int game_ = -1;
};

// The text carried by a run of records: each gives 8 bytes, wParam's first.
inline std::string TextOf(const std::vector<WrapperEnd::Record>& records) {
    std::string bytes;
    for (const auto& r : records) {
        for (int word = 1; word <= 2; ++word) {
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((r[word] >> (8 * i)) & 0xff);
        }
    }
    return bytes;
}

// A platform timer the test moves by hand.
inline unsigned& FakeNow() {
    static unsigned now = 0;
    return now;
}
inline unsigned FakeTimer() {
    return FakeNow();
}

// 7 March 2011, 14:03:09.
inline void FixedLocalTime(std::tm* out) {
    *out = std::tm{};
    out->tm_year = 111;
    out->tm_mon = 2;
    out->tm_mday = 7;
    out->tm_hour = 14;
    out->tm_min = 3;
    out->tm_sec = 9;
}

}  // namespace hosting_test
