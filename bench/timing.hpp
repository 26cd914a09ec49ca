#pragma once
// The median wall time of repeated runs, for the benchmarks that print their own figures.

#include <algorithm>
#include <chrono>
#include <vector>

namespace trawlex::bench {

// f is called with the run number.
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f(i);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace trawlex::bench
