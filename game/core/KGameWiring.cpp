/*
 * Reports unset hooks by name, remembering for the whole run which names were logged.
 */
#include "game/core/KGameWiring.h"

#include <cstdlib>
#include <set>
#include <string>

#include "core/base/Log.h"

namespace {
bool g_strict = false;
}  // namespace

namespace KGameWiring {

void missing(const char* name) {
    static std::set<std::string> reported;
    if (reported.insert(name).second) VR50::LogError("game", "hook %s is not installed", name);
#ifndef NDEBUG
    // Outside the once-per-name test, so a name already logged still aborts in strict mode.
    if (g_strict) std::abort();
#endif
}

void setStrict(bool strict) {
    g_strict = strict;
}

bool isStrict() {
    return g_strict;
}

}  // namespace KGameWiring
