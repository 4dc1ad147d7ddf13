/*
 * Opens libcurl at run time and hands out a table of its functions. The first call to Curl() runs
 * Load(), which opens the library, looks up each name through Resolve() and runs curl's global
 * set-up before the table is returned. Later calls get the same pointer, null included, so a
 * failed load is not tried again.
 */
#include "oslayer/inet/curl_api.h"

#include <dlfcn.h>

#include <mutex>

#include "oslayer/oslog/oslog.h"

namespace inet {
namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

// F is deduced from the pointer passed in, so the untyped address from dlsym takes the signature
// curl's own header declares.
template <class F>
bool Resolve(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    if (out == nullptr) oslog::Error("inet::Curl", "%s has no %s", kCurlLibrary, name);
    return out != nullptr;
}

const CurlApi* Load() {
    // Kept open for the life of the process, as a linked library would be.
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        oslog::Error("inet::Curl", "cannot load %s: %s", kCurlLibrary, dlerror());
        return nullptr;
    }
    // Static, because the pointer returned below must outlive this call.
    static CurlApi api;
    decltype(&::curl_global_init) globalInit = nullptr;
    // The && chain stops at the first missing name: a libcurl without curl_url logs that one name,
    // and the whole table is refused rather than handed out with null entries.
    const bool ok = Resolve(library, "curl_global_init", globalInit) &&
                    Resolve(library, "curl_easy_init", api.easy_init) &&
                    Resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                    Resolve(library, "curl_easy_perform", api.easy_perform) &&
                    Resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                    Resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                    Resolve(library, "curl_easy_escape", api.easy_escape) &&
                    Resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                    Resolve(library, "curl_free", api.free) &&
                    Resolve(library, "curl_slist_append", api.slist_append) &&
                    Resolve(library, "curl_slist_free_all", api.slist_free_all) &&
                    Resolve(library, "curl_url", api.url) &&
                    Resolve(library, "curl_url_set", api.url_set) &&
                    Resolve(library, "curl_url_get", api.url_get) &&
                    Resolve(library, "curl_url_cleanup", api.url_cleanup);
    if (!ok) return nullptr;
    // As when linked: a failed global set-up is left to the handles, which try it again.
    const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) oslog::Warning("curl_global_init failed (%d)", int(code));
    return &api;
}

}  // namespace

const CurlApi* Curl() {
    static const CurlApi* api = Load();  // once, thread-safe
    return api;
}

}  // namespace inet
