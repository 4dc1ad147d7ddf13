/*
 * Runs an HTTP request on a detached thread while its owner polls for the outcome. Open, AddParam
 * and Send work on the owner's thread; Send copies the prepared URL and body into a shared record,
 * and RunWorker calls Transfer, passes a finished in-memory reply to the optional reader, then
 * stores the final state. The owner may read the reply only after seeing kHttpFinished. The
 * internet handle, the limits and the worker count are atomics shared by the whole process.
 * Abandoning a request only sets a flag; the thread ends by itself.
 */
#include "platform/online/SimpleHttp.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "oslayer/inet/inet.h"

namespace VR50 {

// The record shared by one worker and its client. Send fills the request fields before the thread
// starts and nothing writes them afterwards; reply belongs to the worker until state leaves
// kHttpRunning.
class TSimpleHttpWorker {
public:
    std::string url;
    std::string outputPath;
    std::string body;
    bool post = false;
    int flags = 0;
    TSimpleHttp::TReplyReader reader;
    std::vector<char> reply;  // always ends in a NUL byte once complete
    std::atomic<int> state{kHttpRunning};
    std::atomic<bool> abandoned{false};
};

namespace {

constexpr const char* kAgent = "ldlib";
constexpr inet::DWORD kChunkBytes = 32768;
constexpr const char* kFormHeader = "Content-Type: application/x-www-form-urlencoded";

// The process-wide internet handle; a worker may replace it when it has gone stale.
std::atomic<inet::HINTERNET> gInternet{nullptr};
std::atomic<int> gConnectTimeoutMs{THttpLimits{}.connectTimeoutMs};
std::atomic<int> gTotalTimeoutMs{THttpLimits{}.totalTimeoutMs};
std::atomic<int> gMaxReplyBytes{THttpLimits{}.maxReplyBytes};
std::atomic<int> gLiveWorkers{0};

// Null is accepted because SetLimits may run before the first Open has created a handle;
// OpenInternet then applies the stored values.
void ApplyLimits(inet::HINTERNET internet) {
    if (internet == nullptr) return;
    const inet::DWORD connect = inet::DWORD(gConnectTimeoutMs.load());
    const inet::DWORD total = inet::DWORD(gTotalTimeoutMs.load());
    const inet::DWORD bytes = inet::DWORD(gMaxReplyBytes.load());
    (void)inet::InternetSetOption(internet, inet::INTERNET_OPTION_CONNECT_TIMEOUT, &connect,
                                  sizeof(connect));
    (void)inet::InternetSetOption(internet, inet::INTERNET_OPTION_RECEIVE_TIMEOUT, &total,
                                  sizeof(total));
    (void)inet::InternetSetOption(internet, inet::INTERNET_OPTION_MAX_REPLY_BYTES, &bytes,
                                  sizeof(bytes));
}

inet::HINTERNET OpenInternet() {
    inet::HINTERNET internet =
        inet::InternetOpen(kAgent, inet::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ApplyLimits(internet);
    return internet;
}

// A stale process-wide handle is replaced once and the call repeated.
template <class Call>
inet::HINTERNET WithFreshHandle(inet::HINTERNET& internet, const char* route, Call call) {
    inet::HINTERNET result = call(internet);
    if (result != nullptr) return result;
    const inet::DWORD error = inet::GetLastError();
    // Only an invalid handle earns a second try; for other errors a new handle is not attempted
    // and the caller gets null at once.
    if (error != inet::ERROR_INVALID_HANDLE) {
        WriteLogLine(str::Format("Error creating connection (%s) %u", route, error));
        return nullptr;
    }
    (void)inet::InternetCloseHandle(internet);
    internet = OpenInternet();
    // The reference gives the repeated call below the new handle, while this store gives it to
    // requests sent later.
    gInternet.store(internet);
    return call(internet);
}

// The URL without its query, for log lines: form values never reach the log.
std::string WithoutQuery(const std::string& url) {
    return url.substr(0, url.find('?'));
}

// Returns the request's final state. Handles come out through the references so that RunWorker can
// close whatever was opened, whichever return is taken here.
int Transfer(TSimpleHttpWorker& w, inet::HINTERNET internet, inet::HINTERNET& connection,
             inet::HINTERNET& request) {
    // Case-insensitive: "HTTPS:" must not fall back to a plain connection that carries the
    // form in clear.
    const bool secure = w.url.size() >= 6 && strncasecmp(w.url.c_str(), "https:", 6) == 0;
    // Only a plain GET takes the one-call route. A POST has a form body to send and HTTPS needs
    // the secure flag, so both connect, open and send in separate steps.
    if (!secure && !w.post) {
        const inet::DWORD flags = (w.flags & 1) != 0 ? inet::INTERNET_FLAG_NO_CACHE_WRITE : 0;
        request = WithFreshHandle(internet, "InternetOpenUrl", [&](inet::HINTERNET h) {
            return inet::InternetOpenUrl(h, w.url.c_str(), nullptr, 0, flags, 0);
        });
        if (request == nullptr) return kHttpFailed;
    } else {
        inet::URL_COMPONENTS parts;
        if (!inet::InternetCrackUrl(w.url.c_str(), &parts) || parts.hostName.empty()) {
            WriteLogLine(
                str::Format("HTTP request to an unusable URL: %s", WithoutQuery(w.url).c_str()));
            return kHttpFailed;
        }
        connection = WithFreshHandle(internet, secure ? "HTTPS" : "POST", [&](inet::HINTERNET h) {
            return inet::InternetConnect(h, parts.hostName.c_str(), parts.port, nullptr, nullptr,
                                         inet::INTERNET_SERVICE_HTTP, 0, 0);
        });
        if (connection == nullptr) return kHttpFailed;
        const inet::DWORD openFlags = inet::INTERNET_FLAG_NO_CACHE_WRITE |
                                      inet::INTERNET_FLAG_PRAGMA_NOCACHE |
                                      (secure ? inet::INTERNET_FLAG_SECURE : 0);
        request = inet::HttpOpenRequest(connection, w.post ? "POST" : "GET", parts.urlPath.c_str(),
                                        nullptr, nullptr, nullptr, openFlags, 0);
        if (request == nullptr) return kHttpFailed;
        bool sent;
        if (w.post) {
            (void)inet::HttpAddRequestHeaders(request, kFormHeader, inet::DWORD(-1),
                                              inet::HTTP_ADDREQ_FLAG_ADD);
            sent = inet::HttpSendRequest(request, nullptr, 0, w.body.data(),
                                         inet::DWORD(w.body.size())) != 0;
        } else {
            sent = inet::HttpSendRequest(request, nullptr, 0, nullptr, 0) != 0;
        }
        if (!sent) {
            WriteLogLine(str::Format("HTTP request to %s failed (%u)", WithoutQuery(w.url).c_str(),
                                     inet::GetLastError()));
            (void)inet::InternetCloseHandle(request);
            // Cleared so that RunWorker does not close the handle a second time.
            request = nullptr;
            return kHttpFailed;
        }
    }

    // An error page is not the answer the caller asked for.
    inet::DWORD status = 0;
    inet::DWORD size = sizeof(status);
    if (!inet::HttpQueryInfo(request, inet::HTTP_QUERY_STATUS_CODE | inet::HTTP_QUERY_FLAG_NUMBER,
                             &status, &size, nullptr) ||
        status < 200 || status > 299) {
        WriteLogLine(str::Format("HTTP request to %s answered status %u",
                                 WithoutQuery(w.url).c_str(), status));
        return kHttpFailed;
    }

    std::vector<char> chunk(kChunkBytes);
    TFile file;
    const bool toFile = !w.outputPath.empty();
    // Opened only after the status was accepted, so an error answer leaves an existing output file
    // untouched.
    if (toFile && !file.Open(str(w.outputPath.c_str()), kFileWrite)) return kHttpNoOutputFile;
    // Starts as the closing NUL alone, and chunks are inserted before it. An empty reply therefore
    // has size 1 and length 0.
    std::vector<char> reply(1, '\0');
    std::size_t received = 0;
    const std::size_t limit = std::size_t(gMaxReplyBytes.load());
    // The flag is tested between batches, so an abandoned worker ends at its next pass here, not
    // inside a blocking call.
    while (!w.abandoned.load(std::memory_order_acquire)) {
        inet::DWORD available = 0;
        if (!inet::InternetQueryDataAvailable(request, &available, 0, 0)) return kHttpFailed;
        if (available == 0) {
            if (toFile && !file.Close()) return kHttpFailed;
            w.reply = std::move(reply);
            return kHttpFinished;
        }
        while (available > 0) {
            inet::DWORD got = 0;
            // A batch larger than the buffer is read in pieces: 70000 available bytes take reads
            // of 32768, 32768 and 4464 when each read fills its request.
            const inet::DWORD want = available < kChunkBytes ? available : kChunkBytes;
            if (!inet::InternetReadFile(request, chunk.data(), want, &got) || got == 0) {
                return kHttpFailed;
            }
            // Checked before the chunk is stored, so neither memory nor file grows past the limit;
            // a reply of exactly limit bytes still passes.
            if (received + got > limit) {
                WriteLogLine(str::Format("HTTP reply from %s exceeds %zu bytes",
                                         WithoutQuery(w.url).c_str(), limit));
                return kHttpFailed;
            }
            if (toFile) {
                if (file.Write(chunk.data(), int(got)) != int(got)) return kHttpFailed;
            } else {
                reply.insert(reply.end() - 1, chunk.begin(), chunk.begin() + got);
            }
            received += got;
            available -= got;
        }
    }
    return kHttpFailed;  // abandoned: nobody reads the result
}

void RunWorker(std::shared_ptr<TSimpleHttpWorker> w, inet::HINTERNET internet) {
    inet::HINTERNET connection = nullptr;
    inet::HINTERNET request = nullptr;
    const int result = Transfer(*w, internet, connection, request);
    if (request != nullptr) (void)inet::InternetCloseHandle(request);
    if (connection != nullptr) (void)inet::InternetCloseHandle(connection);
    // The reader gets the reply without its closing NUL, and only for a finished reply kept in
    // memory. Abandoning the request after this test does not stop the reader.
    if (result == kHttpFinished && w->outputPath.empty() && w->reader &&
        !w->abandoned.load(std::memory_order_acquire)) {
        w->reader(std::string_view(w->reply.data(), w->reply.size() - 1));
    }
    // The reply is complete before the owner may see the final state.
    w->state.store(result, std::memory_order_release);
    // Dropped before the count falls, so a count of 0 means that no worker thread still holds a
    // record.
    w.reset();
    gLiveWorkers.fetch_sub(1);
}

bool IsEncoded(unsigned char c) {
    static const char kReserved[] = " \"#$%&+,/:;<=>?@[\\]^`{|}";
    // strchr also finds the string's own terminator, so NUL has to be ruled out first; UrlEncode
    // copies it unchanged.
    return c != '\0' && std::strchr(kReserved, c) != nullptr;
}

}  // namespace

str UrlEncode(const str& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text.View()) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsEncoded(c)) {
            out += '%';
            // High half of the byte first, then the low half: '&' is 0x26 and becomes "%26", '/'
            // is 0x2F and becomes "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return str(std::string_view(out));
}

TSimpleHttp::TSimpleHttp() = default;

TSimpleHttp::~TSimpleHttp() {
    Abandon();
}

// Does not wait for the thread. A running worker is left as the record's last holder and frees it
// when it ends; after a worker has ended, the record is freed here.
void TSimpleHttp::Abandon() {
    if (worker_) worker_->abandoned.store(true, std::memory_order_release);
    worker_.reset();
}

void TSimpleHttp::Open(const str& url, bool post, const str& outputPath) {
    if (gInternet.load() == nullptr) {
        inet::HINTERNET internet = OpenInternet();
        inet::HINTERNET expected = nullptr;
        // If another thread has installed a handle in the meantime, the exchange fails and the
        // spare one is closed, so one handle stays in use.
        if (!gInternet.compare_exchange_strong(expected, internet)) {
            (void)inet::InternetCloseHandle(internet);
        }
    }
    Abandon();
    url_ = url;
    post_ = post;
    outputPath_ = outputPath;
    body_ = str();
    firstParam_ = true;
}

void TSimpleHttp::AddParam(const str& name, const str& value) {
    // The separator depends on the method: a GET of "page" with a=1 and b=2 becomes
    // "page?a=1&b=2", while a POST body becomes "a=1&b=2".
    str& target = post_ ? body_ : url_;
    if (post_) {
        if (!firstParam_) target += "&";
    } else {
        target += firstParam_ ? "?" : "&";
    }
    target += name;
    target += "=";
    target += UrlEncode(value);
    firstParam_ = false;
}

void TSimpleHttp::AddParam(const str& name, int value) {
    AddParam(name, str::Format("%d", value));
}

void TSimpleHttp::Send(int flags) {
    Send(flags, TReplyReader());
}

void TSimpleHttp::Send(int flags, TReplyReader reader) {
    Abandon();
    auto worker = std::make_shared<TSimpleHttpWorker>();
    // The worker gets copies, so a later Open or AddParam cannot change a request under way. The
    // client keeps its own texts, and a second Send repeats the same request.
    worker->url = std::string(url_.View());
    worker->outputPath = std::string(outputPath_.View());
    worker->body = std::string(body_.View());
    worker->post = post_;
    worker->flags = flags;
    worker->reader = std::move(reader);
    // Counted before the thread starts, so that the worker's decrement cannot come first.
    gLiveWorkers.fetch_add(1);
    try {
        std::thread(RunWorker, worker, gInternet.load()).detach();
    } catch (const std::system_error& e) {
        gLiveWorkers.fetch_sub(1);
        LogError(__func__, "cannot start the HTTP worker thread: %s", e.what());
        // The record is kept although no thread runs, so GetStatus reports this like a failed
        // transfer.
        worker->state.store(kHttpFailed, std::memory_order_release);
    }
    worker_ = std::move(worker);
}

int TSimpleHttp::GetStatus() const {
    if (!worker_) return kHttpFailed;
    // Acquire pairs with the release store in RunWorker: whoever sees kHttpFinished also sees the
    // complete reply.
    return worker_->state.load(std::memory_order_acquire);
}

const char* TSimpleHttp::GetContents() const {
    if (GetStatus() != kHttpFinished || !worker_->outputPath.empty()) return nullptr;
    return worker_->reply.data();
}

int TSimpleHttp::GetContentsLength() const {
    if (GetContents() == nullptr) return 0;
    return int(worker_->reply.size()) - 1;
}

void TSimpleHttp::SetLimits(const THttpLimits& limits) {
    gConnectTimeoutMs = limits.connectTimeoutMs;
    gTotalTimeoutMs = limits.totalTimeoutMs;
    gMaxReplyBytes = limits.maxReplyBytes;
    // Reaches the current handle, if there is one. A transfer that is already reading keeps the
    // reply limit it loaded for its own size check.
    ApplyLimits(gInternet.load());
}

THttpLimits TSimpleHttp::GetLimits() {
    THttpLimits limits;
    limits.connectTimeoutMs = gConnectTimeoutMs.load();
    limits.totalTimeoutMs = gTotalTimeoutMs.load();
    limits.maxReplyBytes = gMaxReplyBytes.load();
    return limits;
}

int TSimpleHttp::GetLiveWorkerCount() {
    return gLiveWorkers.load();
}

}  // namespace VR50
