#include "search/prefix_reach.hpp"

#include "base/byte_masks.hpp"
#include "formats/loaded_format.hpp"
#include "search/folded_find.hpp"
#include "search/match_input.hpp"
#include "search/regex_filter.hpp"
#include "text/level_words.hpp"

#include <algorithm>

namespace trawlex::search::matcher {

namespace {

using Closure = parser::PrefixVocabulary::Closure;

constexpr std::size_t kNamedLevels = static_cast<std::size_t>(types::LogLevel::Unknown);
constexpr std::uint8_t kUnknownBit = 1u << kNamedLevels;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_json_space(std::string_view line, std::size_t at) {
    while (at < line.size() && is_json_space(line[at])) ++at;
    return at;
}

// f(text, close) for each string of a verbatim JSON line, which has no escapes, so that a string
// runs from one quote to the next; `close` is its closing quote. Stops when f returns false.
template <class F>
void for_each_verbatim_string(std::string_view line, F&& f) {
    using namespace base::bytes;
    std::size_t open = std::string_view::npos;
    for (std::size_t at = 0; at < line.size(); at += kBlock) {
        const Block block(line.data() + at, line.size() - at);
        for (std::uint64_t quotes = block.equal('"') & block.valid(); quotes != 0; quotes &= quotes - 1) {
            const std::size_t quote = at + static_cast<std::size_t>(__builtin_ctzll(quotes));
            if (open == std::string_view::npos) {
                open = quote;
                continue;
            }
            const std::string_view text = line.substr(open + 1, quote - open - 1);
            open = std::string_view::npos;
            if (!f(text, quote)) return;
        }
    }
}

}  // namespace

PrefixReach::PrefixReach(const formats::loader::LoadedFormat* format) {
    if (format == nullptr) return;
    vocabulary_ = parser::prefix_vocabulary(*format);
    if (vocabulary_.closure == Closure::none) return;
    for (std::size_t level = 0; level < kNamedLevels; ++level) {
        for (const std::string_view word : parser::json::level_words_of(static_cast<types::LogLevel>(level))) {
            levels_[level].words.emplace_back(word);
        }
    }
    for (const auto& [level, regex] : format->level_patterns) {
        if (level == types::LogLevel::Unknown) continue;
        levels_[static_cast<std::size_t>(level)].patterns.push_back(RegexFilter::create(regex->pattern()));
    }
    format_ = format;
    if (format->file_type == formats::loader::FileType::json) {
        for (const std::string& key : format->level_fields) {
            std::string lowered = key;
            for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
            if (lowered.size() < 64) level_key_sizes_ |= std::uint64_t{1} << lowered.size();
            level_keys_.push_back(std::move(lowered));
        }
    }
}

PrefixReach::~PrefixReach() = default;

bool PrefixReach::may_supply(std::string_view needle) const {
    if (!vocabulary_.closed) return true;
    // Across a separator the needle may join a word or value to its neighbour.
    if (needle.find_first_of(parser::PrefixVocabulary::kSeparators) != std::string_view::npos) return true;
    for (const std::string& word : vocabulary_.words) {
        if (contains_folded(word, needle)) return true;
    }
    return false;
}

PrefixReach::Literal PrefixReach::literal(std::string_view lowered) const {
    Literal out;
    std::size_t at = 0;
    while (at < lowered.size()) {
        const std::size_t end = std::min(lowered.find_first_of(parser::PrefixVocabulary::kSeparators, at), lowered.size());
        if (end > at) {
            Literal::Run run;
            run.text = std::string(lowered.substr(at, end - at));
            for (const std::string& key : vocabulary_.keys) run.in_key = run.in_key || contains_folded(key, run.text);
            for (std::size_t level = 0; level < types::kLevelCount; ++level) {
                if (contains_folded(types::level_lower_name(static_cast<types::LogLevel>(level)), run.text)) {
                    run.levels |= static_cast<std::uint8_t>(1u << level);
                }
            }
            out.runs.push_back(std::move(run));
        }
        at = end + 1;
    }
    out.single = out.runs.size() == 1 && out.runs.front().text.size() == lowered.size();
    return out;
}

bool PrefixReach::verbatim(MatchInput& input) const {
    switch (vocabulary_.closure) {
        case Closure::none: return false;
        case Closure::unescaped: return input.line_unescaped();
        case Closure::json_verbatim: return input.line_json_verbatim();
    }
    return false;
}

PrefixReach::Reach PrefixReach::reach_of(std::span<const Literal> literals, MatchInput& input, bool absent,
                                         bool regex_folding, bool line_too) const {
    // Beyond ASCII the expressions fold letters that folding ASCII misses (the Kelvin sign).
    if (regex_folding && !input.line_plain_ascii()) return Reach::unknown;
    const std::string_view line = input.line();
    bool in_line = true;
    bool levels_known = false;
    std::uint8_t levels = 0;
    for (std::size_t i = 0; i < literals.size(); ++i) {
        const Literal& literal = literals[i];
        for (const Literal::Run& run : literal.runs) {
            if (!line_too && run.in_key) {
                in_line = false;
                continue;
            }
            const bool lacks = (i == 0 && absent && literal.single) || !contains_folded(line, run.text);
            if (!lacks) continue;
            in_line = false;
            // Keys stand anywhere in the prefix: no more is known of them.
            if (run.in_key) continue;
            // Only a prefix built of the line's own bytes tells more, whatever the level.
            if (!verbatim(input)) return Reach::unknown;
            if (run.levels != 0) {
                if (!levels_known) {
                    levels = possible_levels(input, run.levels, run.text);
                    levels_known = true;
                } else {
                    levels |= possible_levels(input, static_cast<std::uint8_t>(run.levels & ~levels), run.text);
                }
                if ((levels & run.levels) != 0) continue;
            }
            // Neither the line nor any word the prefix adds holds the run.
            return Reach::none;
        }
    }
    return in_line ? Reach::line : Reach::unknown;
}

std::uint8_t PrefixReach::possible_levels(MatchInput& input, std::uint8_t wanted, std::string_view absent) const {
    // A level is read from the line's own bytes: as one of the built-in words, a text a level
    // pattern matches (its atoms present), or a JSON number. A text that holds `absent` is not
    // looked for.
    if (!input.line_plain_ascii()) return wanted;
    if (json()) return json_levels(input.line(), wanted);
    const auto present_in_line = [&](std::string_view text) {
        return !contains_folded(text, absent) && contains_folded(input.line(), text);
    };
    std::uint8_t out = wanted & kUnknownBit;
    for (std::size_t level = 0; level < kNamedLevels; ++level) {
        const auto bit = static_cast<std::uint8_t>(1u << level);
        if ((wanted & bit) == 0) continue;
        const LevelSource& source = levels_[level];
        bool possible = false;
        for (const std::string& word : source.words) possible = possible || present_in_line(word);
        for (const auto& filter : source.patterns) {
            if (possible) break;
            if (filter == nullptr) {
                possible = true;
                break;
            }
            possible =
                filter->may_match_where([&](std::size_t, const std::string& atom) { return present_in_line(atom); });
        }
        if (possible) out |= bit;
    }
    return out;
}

std::uint8_t PrefixReach::json_levels(std::string_view line, std::uint8_t wanted) const {
    // The reader takes the level from the value of a level field: a number, or a string the
    // format maps. The line is verbatim, so without escapes: its strings run from one quote to
    // the next (a line that does not parse has no prefix to hold a level). Every value after
    // a level field's name, in any case and at any depth, stands for the one the reader takes.
    std::uint8_t out = wanted & kUnknownBit;
    bool any = false;
    for_each_verbatim_string(line, [&](std::string_view text, std::size_t quote) {
        if (text.size() < 64 && ((level_key_sizes_ >> text.size()) & 1) == 0) return true;
        const bool level_key = std::any_of(level_keys_.begin(), level_keys_.end(), [&](const std::string& key) {
            return key.size() == text.size() && contains_folded(text, key);
        });
        if (!level_key) return true;
        std::size_t after = skip_json_space(line, quote + 1);
        if (after >= line.size() || line[after] != ':') return true;
        after = skip_json_space(line, after + 1);
        if (after >= line.size() || line[after] != '"') {
            any = true;
            return false;
        }
        const std::size_t close = line.find('"', after + 1);
        if (close == std::string_view::npos) return true;
        const types::LogLevel level = format_->map_level(line.substr(after + 1, close - after - 1));
        out |= static_cast<std::uint8_t>(wanted & (1u << static_cast<unsigned>(level)));
        return true;
    });
    if (any) return wanted;
    return out;
}

bool PrefixReach::order_may_read_line(std::string_view field) const {
    if (vocabulary_.closure != Closure::json_verbatim || field.empty() || !base::bytes::all_ascii(field)) return false;
    // What would let the key=value form start or end inside the name.
    if (field.find_first_of(" \t\r\n\f\v{}[],:=\"\\") != std::string_view::npos) return false;
    // The words the prefix writes as keys of its own ("level=info" for a "severity" line).
    return std::none_of(vocabulary_.keys.begin(), vocabulary_.keys.end(),
                        [&](const std::string& key) { return key.size() == field.size() && contains_folded(key, field); });
}

bool PrefixReach::order_values(std::string_view field, MatchInput& input,
                               std::vector<std::string_view>& values) const {
    values.clear();
    if (!input.line_json_verbatim()) return false;
    const std::string_view line = input.line();
    for (std::size_t from = 0;;) {
        const std::size_t found = find_folded(line.substr(from), field);
        if (found == std::string_view::npos) return true;
        const std::size_t begin = from + found;
        const std::size_t end = begin + field.size();
        // Only as a whole key. The search goes on after the value, as the occurrence expression
        // does, so a mention inside the value is read by neither (nor by the prefix's key=value).
        if (begin == 0 || line[begin - 1] != '"' || end >= line.size() || line[end] != '"') return false;
        std::size_t at = skip_json_space(line, end + 1);
        if (at >= line.size() || line[at] != ':') return false;
        at = skip_json_space(line, at + 1);
        if (at >= line.size()) return false;
        if (line[at] == '"') {
            // The bare key=value form ends a value at these; the verbatim line has no escaped quote.
            const std::size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view value = line.substr(at + 1, close - at - 1);
            if (value.find_first_of(",}]") != std::string_view::npos) return false;
            values.push_back(value);
            from = close + 1;
        } else {
            // An integer as the expression reads it: a lone 0, or digits without a leading 0.
            std::size_t stop = at + (line[at] == '-' ? 1 : 0);
            if (stop >= line.size() || line[stop] < '0' || line[stop] > '9') {
                return false;  // an object, array, true, false or null reads differently in the prefix
            }
            if (line[stop] == '0') {
                ++stop;
            } else {
                while (stop < line.size() && line[stop] >= '0' && line[stop] <= '9') ++stop;
            }
            values.push_back(line.substr(at, stop - at));
            from = stop;
        }
    }
}

}  // namespace trawlex::search::matcher
