/*
 * Runs one blocking HTTP transfer over a libcurl handle that is made and freed within the call,
 * and offers it to the metrics code as a transport. The transport copies its arguments into a
 * THttpExchange; HttpExchange escapes the address, encodes the form of a POST and lets Collect
 * gather the reply under a size limit. The caller gets either a complete reply with its HTTP
 * status or an empty one with status 0.
 */
#include "platform/hosting/HttpExchange.h"

#include <cstdio>

#include "core/base/Log.h"
#include "oslayer/inet/curl_api.h"

namespace VR50 {

namespace {

struct TReplyBuffer {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

// libcurl calls this for each piece of the body as it arrives. A body of exactly limit bytes still
// passes; a piece that would go beyond is dropped whole, and the short count makes easy_perform
// fail.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<TReplyBuffer*>(user);
    const size_t bytes = size * count;
    if (reply->body->size() + bytes > reply->limit) {
        reply->overflow = true;
        return 0;  // ends the transfer
    }
    reply->body->append(data, bytes);
    return bytes;
}

// Blanks and bytes outside printable ASCII are escaped; everything else of the URL stays as the
// caller wrote it (a query may hold a game name with blanks).
std::string EscapeUrl(const std::string& url) {
    std::string out;
    for (unsigned char c : url) {
        // A blank becomes "%20". '%' itself passes unchanged, so an address that is already
        // escaped is not escaped twice.
        if (c <= 0x20 || c >= 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string EncodeForm(const inet::CurlApi& api, CURL* curl,
                       const std::vector<std::pair<std::string, std::string>>& form) {
    std::string body;
    for (const auto& [name, value] : form) {
        char* n = api.easy_escape(curl, name.c_str(), int(name.size()));
        char* v = api.easy_escape(curl, value.c_str(), int(value.size()));
        if (!body.empty()) body += '&';
        // easy_escape answers null when it fails; that name or value is then sent empty, and the
        // pair keeps its place.
        body += n ? n : "";
        body += '=';
        body += v ? v : "";
        api.free(n);
        api.free(v);
    }
    return body;
}

class THttpMetricsTransport : public TMetricsTransport {
public:
    TMetricsReply Get(const str& url) override {
        THttpExchange request;
        request.url = std::string(url.View());
        return HttpExchange(request);
    }

    TMetricsReply PostForm(const str& url,
                           const std::vector<std::pair<str, str>>& params) override {
        THttpExchange request;
        request.url = std::string(url.View());
        request.post = true;
        for (const auto& [name, value] : params) {
            request.form.emplace_back(std::string(name.View()), std::string(value.View()));
        }
        return HttpExchange(request);
    }
};

}  // namespace

TMetricsReply HttpExchange(const THttpExchange& request) {
    TMetricsReply reply;
    const inet::CurlApi* api = inet::Curl();
    CURL* curl = api != nullptr ? api->easy_init() : nullptr;
    VR50_FAIL_IF(!curl, reply, "cannot make an HTTP request");
    const std::string url = EscapeUrl(request.url);
    TReplyBuffer buffer{&reply.body, request.maxReplyBytes};
    // libcurl keeps only a pointer to the POST body, so the string is declared outside the branch
    // that fills it: it must outlive easy_perform, as buffer must.
    std::string form;
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx answer therefore reaches the caller as the status.
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: any thread
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    if (request.post) {
        form = EncodeForm(*api, curl, request.form);
        api->easy_setopt(curl, CURLOPT_POST, 1L);
        api->easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    }
    const CURLcode result = api->easy_perform(curl);
    if (result == CURLE_OK) {
        // An HTTP error such as 404 is still a complete exchange and keeps its body.
        api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        // The address may carry a query; the log gets the failure, not the address.
        LogWarning("HTTP %s failed: %s", request.post ? "POST" : "GET",
                   buffer.overflow ? "reply too long" : api->easy_strerror(result));
        // Drops the part of the body that Collect had already stored.
        reply = TMetricsReply{};
    }
    api->easy_cleanup(curl);
    return reply;
}

std::shared_ptr<TMetricsTransport> MakeHttpMetricsTransport() {
    return std::make_shared<THttpMetricsTransport>();
}

}  // namespace VR50
