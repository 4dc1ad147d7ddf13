// Test-only help for forked children (death tests).
#pragma once

#include <stdlib.h>
#include <unistd.h>

namespace VR50::test {

// A forked child inherits the parent's heap but not its threads, so whatever those threads hold
// looks leaked to the sanitizer's exit-time check. Call this first in such a child: its exit then
// ends the process with the same status before that check (and before static destructors that
// belong to the parent's threads) can run.
inline void SkipExitChecksInForkedChild() {
    on_exit([](int status, void*) { _exit(status); }, nullptr);
}

}  // namespace VR50::test
