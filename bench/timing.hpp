#pragma once
// Medians of repeated runs, for the benchmarks that print their own figures.

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace trawlex::bench {

// The middle value; the upper of the two middle ones for an even count.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median wall time of `runs` calls of f, which is called with the run number.
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f(i);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

}  // namespace trawlex::bench
