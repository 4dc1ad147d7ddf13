// Seconds from tuning values and level files as the whole milliseconds the game's timers count.
// Huge values stop at an int's ends instead of wrapping into a time in the past.
#pragma once

#include <climits>

// Truncated toward zero; NaN is 0.
int MsFromSeconds(float seconds);

int MsFromWholeSeconds(int seconds);

// The longest delay a timer takes from data. The timers add a delay to their int clock, so a
// longer one wraps into the past and fires at once; half an int leaves the clock some 12 days.
constexpr int kMaxDelayMs = INT_MAX / 2;

// Durations, delays and intervals read from data (tuning values, level and tutorial files,
// tables, scripts) as timer milliseconds: NaN and negative give 0, huge stops at kMaxDelayMs;
// other values as MsFromSeconds and MsFromWholeSeconds give them (truncated toward zero).
int DelayMs(double ms);
int DelayMsFromSeconds(double seconds);
// The seconds cut to whole ones first (2.9 s is 2000 ms); the cap is kMaxDelayMs in whole seconds.
int DelayMsFromWholeSeconds(double seconds);

// A divisor from data as it may be divided by: the value when it is a finite number above 0,
// else the fallback. A tiny value still gives a huge quotient: pass that through DelayMs.
double SafeDivisor(double value, double fallback);
