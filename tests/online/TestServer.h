// Test-only: a real HTTP server on the loopback address, started by the test. Each request is
// answered by the handler the test sets; the server stops after kMaxRequests requests or when
// the fixture ends, and a handler that is told to stall wakes up when the server stops.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/Waiting.h"

namespace online_test {

// Runs a loopback HTTP server on a thread of its own, so a test can script the replies and read
// back what arrived. The constructor installs one callback for GET and POST on any path, binds a
// free port, starts the listening thread and waits until it runs. Counting, recording and the
// test's handler share one mutex with the setters and getters, while a delay gives that mutex up.
// The destructor raises the stop flag, wakes delayed replies, stops the server and joins the
// thread, in that order.
struct TReply {
    int status = 200;
    std::string body;
    int delayMs = 0;  // the reply is held back this long (cut short when the server stops)
};

class TTestServer {
public:
    // Request 200 still reaches the handler; from 201 on the reply is a bare 503 and the
    // last-request fields keep their old values.
    static constexpr int kMaxRequests = 200;

    TTestServer() {
        server_.set_read_timeout(2, 0);
        server_.set_write_timeout(2, 0);
        server_.set_keep_alive_max_count(1);
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            TReply reply;
            {
                std::lock_guard<std::mutex> hold(mu_);
                if (++requests_ > kMaxRequests) {
                    res.status = 503;
                    return;
                }
                lastBody_ = req.body;
                lastPath_ = req.path;
                lastContentType_ = req.get_header_value("Content-Type");
                lastQuery_.clear();
                for (const auto& p : req.params) lastQuery_ += p.first + "=" + p.second + ";";
                // The handler runs with mu_ held, so it must not call SetHandler or a getter of
                // this server: the mutex is not recursive and would deadlock.
                reply = handler_ ? handler_(req) : TReply{};
            }
            if (reply.delayMs > 0) {
                std::unique_lock<std::mutex> hold(mu_);
                // wait_for releases mu_ while it sleeps, so other requests and the getters go on.
                // The predicate also covers a stop flag set before the wait began.
                wake_.wait_for(hold, std::chrono::milliseconds(reply.delayMs),
                               [this] { return stopping_; });
            }
            res.status = reply.status;
            res.set_content(reply.body, "text/xml");
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        // Bound before the thread starts and not changed later, so Port and Url read port_ without
        // the lock.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        (void)test_support::WaitUntil([&] { return server_.is_running(); },
                                      std::chrono::milliseconds(1));
    }
    ~TTestServer() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            // Set under the lock, so a handler between testing the flag and going to sleep cannot
            // miss the wake-up.
            stopping_ = true;
        }
        wake_.notify_all();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void SetHandler(std::function<TReply(const httplib::Request&)> handler) {
        std::lock_guard<std::mutex> hold(mu_);
        handler_ = std::move(handler);
    }
    void Reply(int status, const std::string& body, int delayMs = 0) {
        // Captures by value, because the handler outlives the caller's body string.
        SetHandler([=](const httplib::Request&) { return TReply{status, body, delayMs}; });
    }
    // The body is recorded before any delay, so it can be read while the reply is still held back.
    std::string LastBody() {
        std::lock_guard<std::mutex> hold(mu_);
        return lastBody_;
    }
    std::string LastPath() {
        std::lock_guard<std::mutex> hold(mu_);
        return lastPath_;
    }
    std::string LastContentType() {
        std::lock_guard<std::mutex> hold(mu_);
        return lastContentType_;
    }
    int Requests() {
        std::lock_guard<std::mutex> hold(mu_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int requests_ = 0;
    std::function<TReply(const httplib::Request&)> handler_;
    std::string lastBody_;
    std::string lastPath_;
    std::string lastContentType_;
    std::string lastQuery_;
};

}  // namespace online_test
