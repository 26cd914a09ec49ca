// Line indexer throughput on generated lines: detection from the first lines, then parsing,
// folding, signatures and numbering, as a file's initial read drives it. Items are lines: read
// lines/s from items_per_second and MB/s from bytes_per_second.

#include "ingest/line_indexer.hpp"
#include "line_generators.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace trawlex;

constexpr std::size_t kLines = 16384;
// The batch size a file source hands on: entries are taken out of the output this often.
constexpr std::size_t kBatch = 1000;

struct Input {
    std::vector<std::string> lines;  // each with its "\n"
    std::size_t bytes = 0;
};

// "java_log+traces": Java lines where every tenth entry carries a four-line stack trace.
std::vector<std::string> generate(const std::string& family) {
    if (family != "java_log+traces") return bench::generate_lines(family, kLines);
    const auto entries = bench::generate_lines("java_log", kLines);
    std::vector<std::string> out;
    for (std::size_t i = 0; out.size() < kLines; ++i) {
        out.push_back(entries[i % entries.size()]);
        if (i % 10 != 9) continue;
        out.push_back("java.lang.IllegalStateException: payment gateway returned HTTP 502");
        for (int frame = 0; frame < 3 && out.size() < kLines; ++frame) {
            out.push_back(fmt::format("\tat com.example.shop.PaymentClient.call{}(PaymentClient.java:{})", frame,
                                      40 + frame));
        }
    }
    out.resize(kLines);
    return out;
}

const Input& input(const std::string& family) {
    static std::map<std::string, Input> cache;
    auto it = cache.find(family);
    if (it != cache.end()) return it->second;
    Input in;
    in.lines = generate(family);
    for (auto& line : in.lines) {
        line.push_back('\n');
        in.bytes += line.size();
    }
    return cache.emplace(family, std::move(in)).first->second;
}

void BM_index(benchmark::State& state, const std::string& family) {
    const Input& in = input(family);
    auto counter = std::make_shared<ingest::SeqCounter>(0);
    ingest::LineIndexOutput out;
    out.entries.reserve(kBatch + 64);
    std::size_t entries = 0;
    for (auto _ : state) {
        ingest::LineIndexer indexer(base::Uuid::nil(), counter, std::string("app.log"));
        std::uint64_t offset = 0;
        std::size_t since_batch = 0;
        for (const auto& line : in.lines) {
            offset += line.size();
            indexer.push_line(offset - line.size(), line, ingest::Progress{offset, in.bytes}, std::nullopt, out);
            if (++since_batch == kBatch) {
                entries += out.entries.size();
                out.entries.clear();
                since_batch = 0;
            }
        }
        indexer.finish(out);
        entries += out.entries.size();
        out.entries.clear();
        benchmark::DoNotOptimize(out.format_detected);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.lines.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.bytes));
    state.counters["entries_per_line"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations() * in.lines.size());
}

const char* const kFamilies[] = {"json_generic", "logfmt", "java_log", "java_log+traces", "plaintext", "syslog"};

int register_all() {
    for (const char* family : kFamilies) {
        benchmark::RegisterBenchmark((std::string("index/") + family).c_str(), BM_index, std::string(family));
    }
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
