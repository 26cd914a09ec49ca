// The format definition loader: the input is one definition file. Every format it yields reads
// the file's own sample lines and a few fixed ones, and detection runs over the lot.

#include "base/json_reader.hpp"
#include "base/uuid.hpp"
#include "formats/loader.hpp"
#include "formats/registry.hpp"
#include "fuzz_check.hpp"
#include "parser/canonical.hpp"
#include "parser/parse_line.hpp"
#include "types/records_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace trawlex;

// Definition files are small; a larger input only slows the search for faults.
constexpr std::size_t kMaxInput = 64 * 1024;
// Counted over the whole file, not per definition, because each format reads each kept line. A
// file with three formats and 20 samples keeps 16, adds the five fixed lines and makes 3 * 21 = 63
// calls of read_line.
constexpr std::size_t kMaxSampleLines = 16;

// These give every format something to read even when its file holds no usable sample; the empty
// line is one of the cases.
const std::vector<std::string_view> kFixedLines = {
    R"({"timestamp":"2024-03-15T10:22:31.003Z","level":"warn","message":"disk low","host":"web-1"})",
    "time=2024-03-15T10:22:31Z level=error msg=\"connection refused\" attempt=3",
    "Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey for deploy",
    "2024-03-15 10:22:31,003 ERROR [main] com.example.App - failed",
    "",
};

// The "line" of every sample of every definition in the file, as far as the file reads.
std::vector<std::string> sample_lines(std::string_view text) {
    // Owned strings rather than views, since the parsed JSON they come from is gone on return.
    std::vector<std::string> lines;
    auto root = base::parse_json(text);
    if (!root || !root->is_object()) return lines;
    for (const auto& [name, def] : root->as_object()) {
        const base::Json* samples = def.is_object() ? def.find("sample") : nullptr;
        if (samples == nullptr || !samples->is_array()) continue;
        for (const auto& sample : samples->as_array()) {
            const base::Json* line = sample.is_object() ? sample.find("line") : nullptr;
            // Once the cap is reached the loops still walk the remaining samples but add nothing.
            if (line != nullptr && line->is_string() && lines.size() < kMaxSampleLines) lines.push_back(line->as_string());
        }
    }
    return lines;
}

// Discarded results are called only to see that they neither crash nor trip a sanitizer; a line
// that does not parse is no failure.
void read_line(std::string_view line, const formats::loader::LoadedFormat& format) {
    (void)parser::line_matches_format(line, format);
    if (auto entry = parser::parse_line(line, base::Uuid{}, 1, format)) {
        fuzz::check_timestamp(entry->timestamp, "the entry's timestamp is in range");
        fuzz::check_valid_json(types::to_json(*entry), "the entry's JSON reads back");
    }
    (void)parser::canonical_prefix(line, format);
    // The whole line goes in as timestamp text, so the format also meets text that is no
    // timestamp.
    if (auto ts = format.parse_timestamp(line)) fuzz::check_timestamp(*ts, "the format's timestamp is in range");
    (void)format.map_level(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = formats::loader::parse_format_file(text);
    // A refused definition file is an ordinary outcome, not a broken invariant.
    if (!loaded) return 0;

    // Must outlive `lines` and `first`, which hold views into these strings.
    const std::vector<std::string> samples = sample_lines(text);
    std::vector<std::string_view> lines(kFixedLines.begin(), kFixedLines.end());
    lines.insert(lines.end(), samples.begin(), samples.end());
    for (const auto& format : *loaded) {
        fuzz::check(format != nullptr, "the loader yields no null format");
        for (const auto line : lines) read_line(line, *format);
    }

    std::vector<formats::loader::FormatPtr> list = *loaded;
    // With the fallback added, the registry has a format to name even if the file yielded none.
    list.push_back(formats::registry::fallback_plaintext());
    const auto registry = formats::registry::assemble(list);
    // Empty when the file has no samples, so detection must also name a format from no lines at
    // all.
    const std::vector<std::string_view> first(samples.begin(), samples.end());
    fuzz::check(registry.detect(first, std::string_view("app.log")) != nullptr, "detection always names a format");
    fuzz::check(registry.detect(first, std::nullopt) != nullptr, "detection always names a format");
    return 0;
}
