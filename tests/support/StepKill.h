#pragma once

// Kills for tests at a chosen step of a save: the process ends (SIGKILL) as it is about to take
// its n-th step on the files named, each step being one write (a stream's at its flush), sync,
// truncation, rename or removal of a file whose name begins with one of the names (so its
// temporaries and journal count with it). The calls are the C library's, taken over for the program
// that links StepKill.cpp: every writer reaches them, SQLite's included. A kill leaves the files as
// the kernel holds them, which is what a killed game leaves.

#include <initializer_list>

namespace VR50::test {

class TStepKill {
public:
    // Counts the steps on files named by the prefixes from now on, and kills the process at the
    // step numbered killAt (from 1); never when killAt is 0.
    static void Arm(std::initializer_list<const char*> prefixes, int killAt);
    static void Disarm();
    // The steps counted since Arm.
    static int Steps();
};

}  // namespace VR50::test
