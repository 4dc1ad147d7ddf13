// The engine's HTTP client: one request at a time, run on a short-lived worker thread of its own
// so that the main thread never waits on the network. Open, AddParam..., Send, then poll
// GetStatus until it is not 0, then GetContents.
//
// The worker and its owner share no lock: only the state word (written by the worker once the
// reply is complete) and the abandoned flag (written by the owner). Both hold the worker record,
// so whichever lets go last frees it. A reply with an HTTP status outside 200-299 is a failure,
// as is a reply larger than the reply limit or one that takes longer than the time-outs.
//
// Thread: a client belongs to one thread (the main thread); workers run on their own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/str.h"

namespace VR50 {

// The request states GetStatus answers.
constexpr int kHttpRunning = 0;
constexpr int kHttpFinished = 1;
constexpr int kHttpFailed = 2;
constexpr int kHttpNoOutputFile = 3;

// Percent-encodes the 24 reserved and unsafe characters of a form value; everything else,
// UTF-8 bytes above 127 included, is copied. A space becomes "%20", never "+".
str UrlEncode(const str& text);

// Limits every request of the process obeys (milliseconds and bytes).
struct THttpLimits {
    int connectTimeoutMs = 15000;
    int totalTimeoutMs = 60000;
    int maxReplyBytes = 16 << 20;
};

class TSimpleHttpWorker;

class TSimpleHttp {
public:
    TSimpleHttp();
    virtual ~TSimpleHttp();
    TSimpleHttp(const TSimpleHttp&) = delete;
    TSimpleHttp& operator=(const TSimpleHttp&) = delete;

    // Abandons the running request (its result is lost) and starts a new one; nothing is sent.
    // With an output path the reply is written to that file (file layer paths) instead.
    void Open(const str& url, bool post, const str& outputPath);
    // The name goes unchanged, the value URL-encoded: to the body of a POST, to the URL's query
    // of a GET.
    void AddParam(const str& name, const str& value);
    void AddParam(const str& name, int value);
    // Abandons the running request and starts the prepared one on a new worker thread. Flag 1
    // keeps a plain GET's reply out of caches. When no worker can start, GetStatus answers 2.
    void Send(int flags);
    // Runs on the worker thread with a complete reply kept in memory, before the state turns
    // kHttpFinished: where a reply the main thread must not spend time on is read. It may outlive
    // the client (an abandoned request), so it keeps what it reads in objects it shares.
    using TReplyReader = std::function<void(std::string_view reply)>;
    void Send(int flags, TReplyReader reader);

    // kHttpFailed when no request was sent; otherwise the request's state.
    int GetStatus() const;
    // The reply, NUL-terminated, once the state is kHttpFinished and the reply was kept in
    // memory; null otherwise. Valid until the next Open, Send or the destructor.
    const char* GetContents() const;
    // Bytes of GetContents (a reply may hold NUL bytes).
    int GetContentsLength() const;

    // What was prepared for the next Send (the URL with its query for a GET; the form body of a
    // POST).
    const str& GetUrl() const { return url_; }
    const str& GetBody() const { return body_; }

    static void SetLimits(const THttpLimits& limits);
    static THttpLimits GetLimits();
    // Worker threads that have not ended yet (shutdown and tests wait for 0).
    static int GetLiveWorkerCount();

private:
    void Abandon();

    str url_;
    str outputPath_;
    str body_;
    bool firstParam_ = true;
    bool post_ = false;
    std::shared_ptr<TSimpleHttpWorker> worker_;
};

}  // namespace VR50
