#pragma once
// Waits for a condition that no event can signal (such as a thread count), up to a deadline.

#include <chrono>
#include <thread>

namespace trawlex::testing {

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace trawlex::testing
