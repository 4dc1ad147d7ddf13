#pragma once

// A customer's harvest goal, or the running count of one plant kind towards the active goal.

struct sGoalharvest {
    int plantKind = 0;
    int count = 0;
    int score = 0;
    int reserved = 0;
    int duration = 0;  // ms, read by the HUD
    int time = 0;      // ms to wait before the goal is shown
    bool done = false;
};
