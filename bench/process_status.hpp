#pragma once
// Figures of this process for the benchmarks: memory from /proc/self/status, CPU time.

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace trawlex::bench {

// The value of a line such as "VmRSS:" or "VmHWM:", in KiB; 0 when there is none.
inline long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// User plus system time in seconds of `who` (RUSAGE_SELF, RUSAGE_CHILDREN or RUSAGE_THREAD).
inline double cpu_seconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This process's CPU time over `seconds` of wall time, as % of one core.
inline double core_percent_over(double seconds) {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100.0 * (cpu_seconds() - cpu_before) / wall;
}

}  // namespace trawlex::bench
