// The WinINet-shaped calls over libcurl: each request owns one easy handle for its transfer.
#include "oslayer/inet/inet.h"

#include "oslayer/inet/curl_api.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

namespace inet {
namespace {

// Written on failure only: a successful call leaves the older code in place, so it means something
// only right after a failed call on the same thread.
thread_local DWORD tLastError = 0;

// Records the code and returns the failure value in one step, so callers can write return
// Fail(...). FailHandle does the same for calls that answer a handle.
BOOL Fail(DWORD code) {
    tLastError = code;
    return 0;
}
HINTERNET FailHandle(DWORD code) {
    tLastError = code;
    return nullptr;
}

// The options are atomics because InternetSetOption may store them while Perform loads them on
// another thread. The agent needs none: InternetOpen fills it in before Add publishes the session.
struct Session {
    std::string agent;
    std::atomic<long> connectTimeoutMs{15000};
    std::atomic<long> totalTimeoutMs{60000};
    // 16 << 20 is 16777216 bytes, or 16 MiB.
    std::atomic<std::size_t> maxReplyBytes{std::size_t(16) << 20};
};

// Remembers the target for HttpOpenRequest; no socket belongs to it. The shared session stays
// alive through it even after the session's own handle is closed.
struct Connection {
    std::shared_ptr<Session> session;
    std::string host;
    INTERNET_PORT port = 0;
};

// Carries one request from its URL to its buffered reply: Perform fills it and the query and read
// calls consume it. The fields have no lock, so calls on the same request must not overlap.
struct Request {
    std::shared_ptr<Session> session;
    std::string url;
    bool post = false;
    std::string headers;  // lines added with HttpAddRequestHeaders, CR LF separated
    // Set once a transfer has ended with CURLE_OK. Until then the query and read calls answer
    // ERROR_INTERNET_INCORRECT_HANDLE_STATE.
    bool sent = false;
    long status = 0;
    std::string reply;
    // Stays at or below reply.size(), so the unsigned subtraction in the read calls cannot wrap.
    // Whatever clears the reply for a new transfer must reset this too.
    std::size_t readPos = 0;
    std::size_t limit = 0;  // reply limit of this transfer
    bool overLimit = false;
};

using Object =
    std::variant<std::shared_ptr<Session>, std::shared_ptr<Connection>, std::shared_ptr<Request>>;

struct Table {
    std::mutex mu;
    // Starts at 1 so that a null handle, which converts to 0, matches no entry.
    std::uintptr_t next = 1;
    std::unordered_map<std::uintptr_t, Object> live;
};

Table& TheTable() {
    static Table* table = new Table;  // never destroyed: detached workers may outlive statics
    return *table;
}

// The handle is a counter value in pointer form, not an address, and must not be dereferenced. Ids
// count up and are not handed out again after a close, so a stale handle is not mistaken for a
// newer object.
HINTERNET Add(Object object) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.mu);
    const std::uintptr_t id = t.next++;
    t.live.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

// Looks up a handle and checks its kind: an unknown id and a session handle passed where a request
// is wanted both give null. The shared pointer is copied under the lock, so the object outlives a
// close on another thread while the caller works with it.
template <class T>
std::shared_ptr<T> Find(HINTERNET handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.mu);
    auto it = t.live.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.live.end()) return nullptr;
    if (auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
    return nullptr;
}

bool IsWebScheme(const std::string& url) {
    auto starts = [&](const char* prefix) {
        const std::size_t n = std::strlen(prefix);
        if (url.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

// curl calls this for each piece of the body, and any return value other than the piece's size
// ends the transfer. The check comes before the append, so the reply never exceeds the limit: with
// limit 10 and 8 bytes held, 2 more are taken but 3 are refused.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const std::size_t n = size * count;
    if (r->reply.size() + n > r->limit) {
        r->overLimit = true;
        return 0;  // curl stops the transfer with a write error
    }
    r->reply.append(data, n);
    return n;
}

DWORD ErrorOf(CURLcode code, const Request& r) {
    // Must come first: curl reports the refused piece as a plain write error, which the switch
    // would turn into ERROR_INTERNET_CONNECTION_ABORTED.
    if (r.overLimit) return ERROR_NOT_ENOUGH_MEMORY;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        // Certificate and TLS handshake failures share one code, so a caller cannot tell them
        // apart.
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
            return ERROR_INTERNET_SEC_CERT_ERRORS;
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Runs the request's whole transfer on the calling thread.
BOOL Perform(Request& r, const void* body, DWORD bodyLength) {
    // Blocks until the reply is complete or the transfer fails. On failure the error is already
    // recorded for GetLastError, so callers just pass the result on.
    const CurlApi* curl = Curl();
    CURL* easy = curl != nullptr ? curl->easy_init() : nullptr;
    if (easy == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    // Clears what an earlier send on the same request left behind; the added headers are kept and
    // go out again.
    r.reply.clear();
    r.readPos = 0;
    r.status = 0;
    r.overLimit = false;
    // Copied once, so changing the session's option during the transfer does not move the limit
    // OnBody checks.
    r.limit = r.session->maxReplyBytes.load();
    curl_slist* headerList = nullptr;
    std::size_t start = 0;
    // Splits the header text at CR LF. For "A: 1\r\nB: 2" the first line ends at 4 and the next
    // starts at 6; no further break is found, so the end becomes 10, start becomes 12 and the loop
    // stops.
    while (start < r.headers.size()) {
        std::size_t end = r.headers.find("\r\n", start);
        if (end == std::string::npos) end = r.headers.size();
        // Skips empty pieces, such as the one left when added text already ended in CR LF. The
        // append copies the string, so the temporary may go at once.
        if (end > start)
            headerList =
                curl->slist_append(headerList, r.headers.substr(start, end - start).c_str());
        start = end + 2;
    }
    curl->easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    // Holds curl itself to the two schemes, whatever the URL says.
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // time-outs must not raise signals in threads
    curl->easy_setopt(easy, CURLOPT_USERAGENT, r.session->agent.c_str());
    // curl takes 0 here as its built-in connect time-out, and 0 for the total time-out below as no
    // limit.
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, r.session->connectTimeoutMs.load());
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, r.session->totalTimeoutMs.load());
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, &r);
    // curl keeps a pointer to the list and does not copy it, so it must live until the transfer is
    // over.
    if (headerList != nullptr) curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    if (r.post) {
        curl->easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets a body contain zero bytes. A null body is sent as "" with size 0,
        // because a null POSTFIELDS would make curl ask a read callback for the data. curl does
        // not copy the body; the caller's buffer has to last until easy_perform returns.
        curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body != nullptr ? bodyLength : 0));
        curl->easy_setopt(easy, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
    }
    const CURLcode code = curl->easy_perform(easy);
    long status = 0;
    // Has to be read before the cleanup, which destroys the handle holding it.
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl->easy_cleanup(easy);
    curl->slist_free_all(headerList);
    // Concerns the transfer, not the HTTP answer: a 404 still arrives as CURLE_OK, and the caller
    // finds it through HttpQueryInfo.
    if (code != CURLE_OK) {
        // Drops a partly received body so that it cannot be read as a whole one.
        r.reply.clear();
        return Fail(ErrorOf(code, r));
    }
    r.status = status;
    r.sent = true;
    return 1;
}

}  // namespace

DWORD GetLastError() {
    return tLastError;
}

// Succeeds even when libcurl cannot be loaded; that shows up later, when Perform or
// InternetCrackUrl finds no library and fails with ERROR_NOT_ENOUGH_MEMORY. Access type, proxy and
// flags are ignored.
HINTERNET InternetOpen(const char* agent, DWORD, const char*, const char*, DWORD) {
    (void)Curl();  // loads and sets up libcurl once, before any request
    auto session = std::make_shared<Session>();
    session->agent = agent != nullptr ? agent : "";
    return Add(session);
}

// Fetches the URL with GET and returns after the whole reply is in memory. The handle is created
// only on success, so InternetReadFile can be called on it straight away.
HINTERNET InternetOpenUrl(HINTERNET internet, const char* url, const char*, DWORD, DWORD,
                          DWORD_PTR) {
    std::shared_ptr<Session> session = Find<Session>(internet);
    if (!session) return FailHandle(ERROR_INVALID_HANDLE);
    if (url == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
    auto request = std::make_shared<Request>();
    request->session = session;
    request->url = url;
    if (!IsWebScheme(request->url)) return FailHandle(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    // Perform has set the error code already.
    if (!Perform(*request, nullptr, 0)) return nullptr;
    return Add(request);
}

// Splits a URL with curl's own parser. The output is written only when all required parts were
// found, so a failed call leaves the caller's structure as it was.
BOOL InternetCrackUrl(const char* url, URL_COMPONENTS* parts) {
    if (url == nullptr || parts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const CurlApi* curl = Curl();
    CURLU* u = curl != nullptr ? curl->url() : nullptr;
    if (u == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    BOOL ok = 0;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    if (curl->url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
        (void)curl->url_get(u, CURLUPART_QUERY, &query, 0);
        parts->scheme = scheme;
        parts->hostName = host;
        parts->port = INTERNET_PORT(std::atoi(port));
        parts->urlPath = path;
        if (query != nullptr) parts->urlPath += std::string("?") + query;
        ok = 1;
    }
    curl->free(scheme);
    curl->free(host);
    curl->free(port);
    curl->free(path);
    curl->free(query);
    curl->url_cleanup(u);
    return ok ? 1 : Fail(ERROR_INTERNET_INVALID_URL);
}

// Makes no network contact, so a wrong host name shows up only when a request is sent.
// HttpOpenRequest relies on the host being non-empty, as checked here.
HINTERNET InternetConnect(HINTERNET internet, const char* serverName, INTERNET_PORT port,
                          const char*, const char*, DWORD service, DWORD, DWORD_PTR) {
    std::shared_ptr<Session> session = Find<Session>(internet);
    if (!session) return FailHandle(ERROR_INVALID_HANDLE);
    if (serverName == nullptr || *serverName == '\0' || service != INTERNET_SERVICE_HTTP) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    auto connection = std::make_shared<Connection>();
    connection->session = session;
    connection->host = serverName;
    connection->port = port;
    return Add(connection);
}

// Builds the full URL and sends nothing. Only the exact verb "POST" selects a post; anything else,
// null included, becomes a GET.
HINTERNET HttpOpenRequest(HINTERNET connection, const char* verb, const char* objectName,
                          const char*, const char*, const char**, DWORD flags, DWORD_PTR) {
    std::shared_ptr<Connection> c = Find<Connection>(connection);
    if (!c) return FailHandle(ERROR_INVALID_HANDLE);
    auto request = std::make_shared<Request>();
    request->session = c->session;
    request->post = verb != nullptr && std::strcmp(verb, "POST") == 0;
    const bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
    std::string host = c->host;
    // A colon in the host marks an IPv6 literal, which needs brackets to keep its colons apart
    // from the port's: "::1" becomes "[::1]".
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    INTERNET_PORT port = c->port;
    if (port == INTERNET_INVALID_PORT_NUMBER) {
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    }
    std::string path = objectName != nullptr && *objectName != '\0' ? objectName : "/";
    if (path.front() != '/') path = "/" + path;
    request->url =
        std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    return Add(request);
}

// Adds to the headers already stored, without replacing lines of the same name; Perform sends them
// with the next transfer. A length of DWORD(-1) means the text is zero-terminated, otherwise
// exactly that many characters are taken.
BOOL HttpAddRequestHeaders(HINTERNET request, const char* headers, DWORD length, DWORD) {
    std::shared_ptr<Request> r = Find<Request>(request);
    if (!r) return Fail(ERROR_INVALID_HANDLE);
    if (headers == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t n = length == DWORD(-1) ? std::strlen(headers) : length;
    std::string text(headers, n);
    if (!r->headers.empty()) r->headers += "\r\n";
    r->headers += text;
    return 1;
}

// Runs the transfer on the calling thread and returns when the reply is buffered. The optional
// data goes out only with a POST.
BOOL HttpSendRequest(HINTERNET request, const char*, DWORD, const void* optional,
                     DWORD optionalLength) {
    std::shared_ptr<Request> r = Find<Request>(request);
    if (!r) return Fail(ERROR_INVALID_HANDLE);
    return Perform(*r, optional, optionalLength);
}

BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD*) {
    std::shared_ptr<Request> r = Find<Request>(request);
    if (!r) return Fail(ERROR_INVALID_HANDLE);
    if (!r->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // The numeric status code is the one query served.
    if (infoLevel != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || buffer == nullptr ||
        bufferLength == nullptr || *bufferLength < sizeof(DWORD)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD status = DWORD(r->status);
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(buffer, &status, sizeof(status));
    *bufferLength = sizeof(DWORD);
    return 1;
}

BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* available, DWORD, DWORD_PTR) {
    std::shared_ptr<Request> r = Find<Request>(file);
    if (!r) return Fail(ERROR_INVALID_HANDLE);
    if (!r->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (available == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The reply is already complete, so this never waits; 0 means everything has been read.
    const std::size_t left = r->reply.size() - r->readPos;
    *available = DWORD(std::min<std::size_t>(left, 0x7fffffff));
    return 1;
}

// Copies the next part of the buffered reply and moves the read position on. At the end it still
// succeeds with a count of 0, which is how a read loop knows to stop: 10 bytes read in fours give
// 4, 4, 2, 0.
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD toRead, DWORD* read) {
    std::shared_ptr<Request> r = Find<Request>(file);
    if (!r) return Fail(ERROR_INVALID_HANDLE);
    if (!r->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (read == nullptr || (buffer == nullptr && toRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t n = std::min<std::size_t>(toRead, r->reply.size() - r->readPos);
    // Skipped for zero bytes, because the buffer may then be null.
    if (n > 0) std::memcpy(buffer, r->reply.data() + r->readPos, n);
    r->readPos += n;
    *read = DWORD(n);
    return 1;
}

BOOL InternetQueryOption(HINTERNET handle, DWORD option, void* buffer, DWORD* length) {
    if (buffer == nullptr || length == nullptr || *length < sizeof(DWORD)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD value = 0;
    // This option is asked of a request handle, all others of a session handle; the wrong kind
    // gives ERROR_INVALID_HANDLE.
    if (option == INTERNET_OPTION_SECURITY_FLAGS) {
        std::shared_ptr<Request> r = Find<Request>(handle);
        if (!r) return Fail(ERROR_INVALID_HANDLE);
        value = r->url.rfind("https:", 0) == 0 ? SECURITY_FLAG_SECURE : 0;
    } else {
        std::shared_ptr<Session> s = Find<Session>(handle);
        if (!s) return Fail(ERROR_INVALID_HANDLE);
        switch (option) {
            case INTERNET_OPTION_CONNECT_TIMEOUT:
                value = DWORD(s->connectTimeoutMs.load());
                break;
            case INTERNET_OPTION_RECEIVE_TIMEOUT:
                value = DWORD(s->totalTimeoutMs.load());
                break;
            case INTERNET_OPTION_MAX_REPLY_BYTES:
                // Capped because the stored size may be wider than the 32 bits of the answer.
                value = DWORD(std::min<std::size_t>(s->maxReplyBytes.load(), 0xffffffffu));
                break;
            default:
                return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    std::memcpy(buffer, &value, sizeof(value));
    *length = sizeof(DWORD);
    return 1;
}

// Takes session handles only. Perform loads the values when a transfer begins, so a change affects
// later transfers and not one already running.
BOOL InternetSetOption(HINTERNET handle, DWORD option, const void* buffer, DWORD length) {
    if (buffer == nullptr || length < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof(value));
    std::shared_ptr<Session> s = Find<Session>(handle);
    if (!s) return Fail(ERROR_INVALID_HANDLE);
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            s->connectTimeoutMs = long(value);
            return 1;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            s->totalTimeoutMs = long(value);
            return 1;
        case INTERNET_OPTION_MAX_REPLY_BYTES:
            s->maxReplyBytes = value;
            return 1;
        default:
            // Security flags that would turn certificate checks off are not served.
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

// Removes the handle but cancels nothing: a call still working on the object holds its own
// reference and finishes normally. Connections and requests likewise keep their session after its
// handle is closed.
BOOL InternetCloseHandle(HINTERNET handle) {
    Object doomed;  // released outside the lock
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> hold(t.mu);
        auto it = t.live.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.live.end()) return Fail(ERROR_INVALID_HANDLE);
        doomed = std::move(it->second);
        t.live.erase(it);
    }
    return 1;
}

}  // namespace inet
