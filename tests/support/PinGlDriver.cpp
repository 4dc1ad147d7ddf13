// Linked into every test executable. Mesa unloads its DRI driver when the last GL display closes,
// and LeakSanitizer then reports the driver's own caches from an "<unknown module>" where no
// suppression can name them. Keeping the driver loaded for the whole run leaves them attributable
// (and reachable), so the leak check stays strict for our code.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

const bool kGlDriverPinned = [] {
    // The engine's SDL back end turns llvmpipe's "linear" path off before the display opens;
    // tests that open GL on their own must draw through the same path as the engine.
    setenv("LP_PERF", "no_linear", 0);
    std::string dirs;
    if (const char* env = std::getenv("LIBGL_DRIVERS_PATH")) dirs = std::string(env) + ":";
    dirs +=
        "/usr/lib/x86_64-linux-gnu/dri:/usr/lib/aarch64-linux-gnu/dri:/usr/lib64/dri:/usr/lib/dri";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        for (const char* name : {"swrast_dri.so", "kms_swrast_dri.so"}) {
            if (!dir.empty() && dlopen((dir + "/" + name).c_str(), RTLD_LAZY | RTLD_NODELETE)) {
                return true;
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}();

}  // namespace
