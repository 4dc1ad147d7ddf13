// One blocking HTTP or HTTPS exchange over libcurl, and the metrics transport built on it. The
// engine's HTTP client takes this over when it exists; callers see only TMetricsTransport.
// Certificates and host names are verified, redirects are not followed, only http and https are
// spoken, and every request has a connect and a total time-out. Any thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/files/Settings.h"

namespace VR50 {

struct THttpExchange {
    std::string url;
    bool post = false;
    std::vector<std::pair<std::string, std::string>> form;  // sent url-encoded, in this order
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    size_t maxReplyBytes = size_t(1) << 20;  // a longer reply fails the exchange
};

// Status 0 (logged) when no complete reply arrived: no connection, a refused certificate, a
// time-out, an oversized reply.
TMetricsReply HttpExchange(const THttpExchange& request);

std::shared_ptr<TMetricsTransport> MakeHttpMetricsTransport();

}  // namespace VR50
