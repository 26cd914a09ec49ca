// Writes a log file of about the given size from the line generators, for the benchmarks that
// read real files: make_data [--clock=jittered|ordered|two-clocks] <json_generic|logfmt|java_log|java_trace>
// <megabytes> <path>
// The clock: "jittered" (the default) gives random milliseconds within each second, so timestamps
// go back now and then by under a second; "ordered" makes them always increase; "two-clocks"
// interleaves two ordered clocks line by line, the second ten minutes behind the first, as when
// two writers with skewed clocks share a file.

#include "line_generators.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using trawlex::bench::generate_lines;
using trawlex::bench::Millis;

constexpr std::size_t kChunk = 100'000;
constexpr std::size_t kSkewLines = 6000;  // ten minutes at a tenth of a second per line

// Writes lines until `target` bytes; false once the target is reached.
struct Writer {
    std::FILE* out;
    std::uint64_t target;
    std::uint64_t written = 0;
    bool put(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        written += line.size() + 1;
        return written < target;
    }
};

void write_one_clock(Writer& w, const std::string& format, Millis millis) {
    for (std::uint64_t seed = 1;; ++seed) {
        for (const std::string& line : generate_lines(format, kChunk, seed, (seed - 1) * kChunk, millis))
            if (!w.put(line)) return;
    }
}

void write_two_clocks(Writer& w, const std::string& format) {
    for (std::uint64_t k = 0;; ++k) {
        const auto ahead = generate_lines(format, kChunk, 2 * k + 1, kSkewLines + k * kChunk, Millis::ordered);
        const auto behind = generate_lines(format, kChunk, 2 * k + 2, k * kChunk, Millis::ordered);
        for (std::size_t i = 0; i < kChunk; ++i)
            if (!w.put(ahead[i]) || !w.put(behind[i])) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string clock = "jittered";
    int arg = 1;
    if (argc > 1 && std::string(argv[1]).rfind("--clock=", 0) == 0) clock = std::string(argv[arg++]).substr(8);
    if (argc - arg != 3 || (clock != "jittered" && clock != "ordered" && clock != "two-clocks")) {
        std::fprintf(stderr, "usage: make_data [--clock=jittered|ordered|two-clocks] <format> <megabytes> <path>\n");
        return 2;
    }
    const std::string format = argv[arg];
    const std::uint64_t target = std::strtoull(argv[arg + 1], nullptr, 10) << 20;
    std::FILE* out = std::fopen(argv[arg + 2], "wb");
    if (out == nullptr) {
        std::perror(argv[arg + 2]);
        return 1;
    }
    Writer w{out, target};
    if (target > 0) {
        if (clock == "two-clocks")
            write_two_clocks(w, format);
        else
            write_one_clock(w, format, clock == "ordered" ? Millis::ordered : Millis::jittered);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
