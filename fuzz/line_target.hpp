#pragma once
// The body shared by the line-parser targets: the input is one line, read by every compiled-in
// format of one kind through parse_line, canonical_prefix and line_matches_format.

#include "base/uuid.hpp"
#include "bundled_formats.hpp"
#include "formats/loaded_format.hpp"
#include "fuzz_check.hpp"
#include "parser/canonical.hpp"
#include "parser/parse_line.hpp"
#include "search/line_reader.hpp"
#include "types/records_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::fuzz {

inline void fuzz_line(const std::vector<formats::loader::FormatPtr>& formats, const std::uint8_t* data,
                      std::size_t size) {
    // Longer lines are cut to this before anything reads them.
    if (size > search::engine::kMaxLineKept) return;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    // One buffer for every call, as the search reuses it from line to line.
    static std::string reused;
    for (const auto& format : formats) {
        (void)parser::line_matches_format(line, *format);
        if (auto entry = parser::parse_line(line, base::Uuid{}, 7, *format)) {
            check(entry->raw == line, "the entry keeps its line as read");
            check_timestamp(entry->timestamp, "the entry's timestamp is in range");
            check_valid_json(types::to_json(*entry), "the entry's JSON reads back");
            (void)parser::text::canonical_search_text(*entry, *format);
        }
        const auto fresh = parser::canonical_prefix(line, *format);
        const bool into = parser::canonical_prefix_into(line, *format, reused);
        check(fresh.has_value() == into, "canonical_prefix and canonical_prefix_into agree on whether a line parses");
        check(!fresh || *fresh == reused, "a reused buffer gives the same canonical prefix", line);
    }
}

}  // namespace trawlex::fuzz
