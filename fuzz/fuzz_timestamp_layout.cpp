// The timestamp layout reader. The input's lines are layouts, its last line the text: each
// layout reads it alone, and the merged reading of them all must agree with the first that
// succeeds, without a reference time and with one (for texts without a year).

#include "fuzz_check.hpp"
#include "text/timestamp_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

using trawlex::parser::TimestampLayout;
using trawlex::types::Timestamp;

namespace {

// More layouts than a format ever lists add nothing.
constexpr std::size_t kMaxLayouts = 16;

bool same(const std::optional<Timestamp>& a, const std::optional<Timestamp>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trawlex;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t last = input.rfind('\n');
    const std::string_view text = last == std::string_view::npos ? input : input.substr(last + 1);
    std::string_view layouts_text = last == std::string_view::npos ? std::string_view{} : input.substr(0, last);

    // A fixed instant, so that an input reads the same on every run.
    const std::optional<Timestamp> reference = Timestamp{1'735'776'000, 0};
    std::vector<TimestampLayout> layouts;
    std::optional<Timestamp> first;
    std::optional<Timestamp> first_with_reference;
    while (!layouts_text.empty() && layouts.size() < kMaxLayouts) {
        const std::size_t end = layouts_text.find('\n');
        const std::string_view spec = layouts_text.substr(0, end);
        layouts_text = end == std::string_view::npos ? std::string_view{} : layouts_text.substr(end + 1);
        auto layout = TimestampLayout::compile(spec);
        if (!layout) continue;
        const auto ts = layout->parse(text);
        if (ts) fuzz::check_timestamp(*ts, "a layout's timestamp is in range");
        if (!first) first = ts;
        const auto with_reference = layout->parse(text, reference);
        if (with_reference) fuzz::check_timestamp(*with_reference, "a layout's timestamp is in range");
        if (!first_with_reference) first_with_reference = with_reference;
        layouts.push_back(std::move(*layout));
    }
    const parser::TimestampLayoutTrie trie(layouts);
    fuzz::check(same(trie.parse(text), first), "the merged layouts read what the first matching layout reads", input);
    fuzz::check(same(trie.parse(text, reference), first_with_reference),
                "with a reference, the merged layouts read what the first matching layout reads", input);

    if (auto ts = parser::parse_rfc3339(text)) fuzz::check_timestamp(*ts, "an RFC 3339 timestamp is in range");
    if (auto ts = parser::parse_epoch_number(text)) fuzz::check_timestamp(*ts, "an epoch timestamp is in range");
    return 0;
}
