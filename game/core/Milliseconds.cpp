/*
 * Converts times to int milliseconds, computing in a wider type and clamping before the cast,
 * which could otherwise overflow.
 */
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

int DelayMs(double ms) {
    // Negated so that NaN, which fails every ordered comparison, also gives 0.
    if (!(ms > 0.0)) return 0;
    if (ms >= double(kMaxDelayMs)) return kMaxDelayMs;
    return int(ms);
}

int DelayMsFromSeconds(double seconds) {
    return DelayMs(seconds * 1000.0);
}

int DelayMsFromWholeSeconds(double seconds) {
    if (!(seconds > 0.0)) return 0;
    // The cap is 1073741 seconds, so the product is at most 1073741000 and fits an int.
    const double whole = std::min(std::trunc(seconds), double(kMaxDelayMs / 1000));
    return int(whole) * 1000;
}

double SafeDivisor(double value, double fallback) {
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}
