// WinINet-shaped HTTP and HTTPS calls over libcurl, one easy handle per request.
//
// The engine's HTTP client is written against these calls as it would be against WinINet:
// an internet (session) handle, a connection per host, a request per exchange, then
// InternetQueryDataAvailable / InternetReadFile until no data is left. Texts are UTF-8.
//
// What differs from WinINet, on purpose:
// - HttpSendRequest and InternetOpenUrl run the whole transfer before they return; the reply
//   body is then read from memory. Both therefore block the calling (worker) thread.
// - Every request has a connect time-out and a total time-out, and a reply larger than the
//   session's reply limit fails the transfer (ERROR_NOT_ENOUGH_MEMORY).
// - HTTPS always verifies the peer's certificate and host name (curl's defaults); the security
//   flags that would switch that off are not served.
// - Only http and https URLs are fetched.
//
// Handles are numbers in a locked table: a closed or unknown handle fails with
// ERROR_INVALID_HANDLE instead of being dereferenced, so a session closed by one thread while
// another still names it is harmless. Options of a session may be set from any thread.
//
// Thread: any thread; one request handle is used by one thread at a time. GetLastError is per
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace inet {

using DWORD = std::uint32_t;
using BOOL = int;
using INTERNET_PORT = std::uint16_t;
using DWORD_PTR = std::uintptr_t;

struct HINTERNET__;
using HINTERNET = HINTERNET__*;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;

// Options. Time-outs are in milliseconds; the receive time-out bounds the whole transfer.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_SECURITY_FLAGS = 31;
// This layer's own: the largest reply body a request of the session keeps, in bytes.
constexpr DWORD INTERNET_OPTION_MAX_REPLY_BYTES = 0x10001;
constexpr DWORD SECURITY_FLAG_SECURE = 0x00000001;

// HttpQueryInfo levels.
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

// Error codes (GetLastError).
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;

// The parts InternetCrackUrl splits a URL into. urlPath keeps the query; port is the URL's or
// the scheme's default.
struct URL_COMPONENTS {
    std::string scheme;
    std::string hostName;
    INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER;
    std::string urlPath;
};

HINTERNET InternetOpen(const char* agent, DWORD accessType, const char* proxy,
                       const char* proxyBypass, DWORD flags);
// A GET of the URL, sent at once; null on failure (the transfer's error in GetLastError).
HINTERNET InternetOpenUrl(HINTERNET internet, const char* url, const char* headers,
                          DWORD headersLength, DWORD flags, DWORD_PTR context);
BOOL InternetCrackUrl(const char* url, URL_COMPONENTS* parts);
HINTERNET InternetConnect(HINTERNET internet, const char* serverName, INTERNET_PORT port,
                          const char* userName, const char* password, DWORD service, DWORD flags,
                          DWORD_PTR context);
// verb "GET" or "POST"; INTERNET_FLAG_SECURE makes it an https request.
HINTERNET HttpOpenRequest(HINTERNET connection, const char* verb, const char* objectName,
                          const char* version, const char* referrer, const char** acceptTypes,
                          DWORD flags, DWORD_PTR context);
// length may be DWORD(-1) for a NUL-terminated header.
BOOL HttpAddRequestHeaders(HINTERNET request, const char* headers, DWORD length, DWORD modifiers);
// Runs the transfer. An HTTP error status is not a failure here (ask HttpQueryInfo).
BOOL HttpSendRequest(HINTERNET request, const char* headers, DWORD headersLength,
                     const void* optional, DWORD optionalLength);
// HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER into a DWORD.
BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                   DWORD* index);
BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* available, DWORD flags, DWORD_PTR context);
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD toRead, DWORD* read);
BOOL InternetQueryOption(HINTERNET handle, DWORD option, void* buffer, DWORD* length);
BOOL InternetSetOption(HINTERNET handle, DWORD option, const void* buffer, DWORD length);
BOOL InternetCloseHandle(HINTERNET handle);

DWORD GetLastError();

}  // namespace inet
