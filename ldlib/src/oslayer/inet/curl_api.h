// libcurl's entry points, loaded when the first request needs them.
//
// Linking libcurl would load it, and the TLS, Kerberos and LDAP libraries under it, at every
// start of the program, before main, and most runs make no request: that was a large share of
// the dynamic loader's start-up work. The library is opened by its soname ("libcurl.so.4", the
// same file the link would have named) and curl_global_init runs once, before the first caller
// gets the table.
//
// Thread: any thread.
#pragma once

#include <curl/curl.h>

namespace inet {

struct CurlApi {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_escape) easy_escape;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
};

// The entry points, or null when libcurl cannot be loaded or initialised (logged once).
const CurlApi* Curl();

}  // namespace inet
