#pragma once
// Waiting for something another thread does, with a deadline instead of a bare sleep.

#include <chrono>
#include <thread>

namespace trawlex::testing {

inline std::chrono::steady_clock::time_point deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

// Polls `condition` until it holds or the deadline passes.
template <class F>
bool eventually(F condition) {
    const auto until = deadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace trawlex::testing
