// Waiting in a test on what another thread, process or server does: on its result, polled, with
// a bound only a hung one reaches (a starved machine only makes the wait longer).
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// How long a wait may go without its result before the test takes it for a hang.
inline constexpr std::chrono::minutes kHangLimit{2};

// Polls `done` every `poll` until it answers true; answers false only after kHangLimit without.
template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > kHangLimit) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace test_support
