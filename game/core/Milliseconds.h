// Seconds from tuning values and level files as the whole milliseconds the game's timers count.
// Huge values stop at an int's ends instead of wrapping into a time in the past.
#pragma once

// Truncated toward zero; NaN is 0.
int MsFromSeconds(float seconds);

int MsFromWholeSeconds(int seconds);
