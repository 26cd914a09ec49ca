#pragma once
// A figure of this process from /proc/self/status, for the benchmarks that print memory.

#include <fstream>
#include <string>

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

}  // namespace trawlex::bench
