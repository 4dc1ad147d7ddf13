#include "game/core/Milliseconds.h"

#include <algorithm>
#include <climits>
#include <cmath>

int MsFromSeconds(float seconds) {
    if (std::isnan(seconds)) return 0;
    const double ms = std::trunc(double(seconds) * 1000.0);
    if (ms >= double(INT_MAX)) return INT_MAX;
    if (ms <= double(INT_MIN)) return INT_MIN;
    return int(ms);
}

int MsFromWholeSeconds(int seconds) {
    const long long ms = static_cast<long long>(seconds) * 1000LL;
    return int(std::clamp<long long>(ms, INT_MIN, INT_MAX));
}
