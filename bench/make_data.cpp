// Writes a log file of about the given size from the line generators, for the benchmarks that
// read real files: make_data <json_generic|logfmt|java_log> <megabytes> <path>

#include "line_generators.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_data <format> <megabytes> <path>\n");
        return 2;
    }
    const std::string format = argv[1];
    const std::uint64_t target = std::strtoull(argv[2], nullptr, 10) << 20;
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::uint64_t written = 0;
    constexpr std::size_t kChunk = 100'000;
    for (std::uint64_t seed = 1; written < target; ++seed) {
        for (const std::string& line : trawlex::bench::generate_lines(format, kChunk, seed, (seed - 1) * kChunk)) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fputc('\n', out);
            written += line.size() + 1;
            if (written >= target) break;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
