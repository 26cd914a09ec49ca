// Parsing throughput per compiled-in format: the full parse (read-back, details), the
// timestamp-and-level path (indexing), the canonical search text (every search) and the test
// of whether a line begins an entry (multi-line formats).
// Items are lines: read lines/s from items_per_second and MB/s from bytes_per_second.

#include "formats/registry.hpp"
#include "line_generators.hpp"
#include "parser/canonical.hpp"
#include "parser/line_parts.hpp"
#include "parser/parse_line.hpp"

#include <benchmark/benchmark.h>

#include <numeric>

namespace {

using namespace trawlex;

constexpr std::size_t kLines = 4096;

// What a source hands its parses for times without a year, as the indexer does.
const std::optional<types::Timestamp> kReference = types::Timestamp::now();

struct Fixture {
    formats::loader::FormatPtr format;
    std::vector<std::string> lines;
    std::size_t bytes;
};

const Fixture& fixture(const std::string& name) {
    static std::map<std::string, Fixture> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    Fixture f;
    for (const auto& candidate : formats::registry::get().formats) {
        if (candidate->name == name) f.format = candidate;
    }
    f.lines = bench::generate_lines(name, kLines);
    f.bytes = std::accumulate(f.lines.begin(), f.lines.end(), std::size_t{0},
                              [](std::size_t n, const std::string& l) { return n + l.size(); });
    return cache.emplace(name, std::move(f)).first->second;
}

template <class Body>
void run(benchmark::State& state, const std::string& name, Body body) {
    const Fixture& f = fixture(name);
    for (auto _ : state) {
        for (const auto& line : f.lines) body(line, *f.format);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.lines.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

void BM_parse_line(benchmark::State& state, const std::string& name) {
    run(state, name, [](const std::string& line, const formats::loader::LoadedFormat& format) {
        auto entry = parser::parse_line(line, base::Uuid::nil(), 0, format, kReference);
        benchmark::DoNotOptimize(entry);
    });
}

void BM_time_level(benchmark::State& state, const std::string& name) {
    run(state, name, [](const std::string& line, const formats::loader::LoadedFormat& format) {
        parser::LineParts parts;
        benchmark::DoNotOptimize(parser::parse_parts(line, format, parser::Detail::time_level, parts, nullptr, kReference));
        benchmark::DoNotOptimize(parts);
    });
}

void BM_canonical_prefix(benchmark::State& state, const std::string& name) {
    std::string out;
    run(state, name, [&out](const std::string& line, const formats::loader::LoadedFormat& format) {
        benchmark::DoNotOptimize(parser::canonical_prefix_into(line, format, out));
        benchmark::DoNotOptimize(out.data());
    });
}

// Whether a line begins an entry: asked of every line of a multi-line format.
void BM_line_matches(benchmark::State& state, const std::string& name) {
    run(state, name, [](const std::string& line, const formats::loader::LoadedFormat& format) {
        benchmark::DoNotOptimize(parser::line_matches_format(line, format));
    });
}

const char* const kFormats[] = {"json_generic", "logfmt", "java_log", "access_log", "syslog", "plaintext"};

int register_all() {
    for (const char* name : kFormats) {
        benchmark::RegisterBenchmark((std::string("parse_line/") + name).c_str(), BM_parse_line, std::string(name));
        benchmark::RegisterBenchmark((std::string("time_level/") + name).c_str(), BM_time_level, std::string(name));
        benchmark::RegisterBenchmark((std::string("canonical_prefix/") + name).c_str(), BM_canonical_prefix,
                                     std::string(name));
        benchmark::RegisterBenchmark((std::string("line_matches/") + name).c_str(), BM_line_matches, std::string(name));
    }
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
