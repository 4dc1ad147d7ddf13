// The only backend: no Flash Player exists here.
#include "oslayer/flash/flash.h"

namespace flash {

std::string QueryControlServerPath() {
    return std::string();
}

bool LoadControlHost() {
    return false;
}

int GetPlayerMajorVersion() {
    return 0;
}

}  // namespace flash
