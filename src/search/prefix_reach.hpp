#pragma once
// Whether a text that an entry line lacks can still stand in the line's canonical prefix, for the
// lines of one format. Where it cannot, a term is decided by the line alone and the prefix, a
// full parse of the line, is never built.

#include "parser/canonical.hpp"
#include "types/log_level.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::search::matcher {

class MatchInput;
class RegexFilter;

class PrefixReach {
public:
    // Null: no format known, so no prefix either; the answers stay "may".
    explicit PrefixReach(const formats::loader::LoadedFormat* format);
    ~PrefixReach();

    // Whether the prefix holds nothing but the line's bytes, the separators and known words.
    bool closed() const { return vocabulary_.closed; }
    // Whether the format's lines are JSON objects.
    bool json() const { return vocabulary_.closure == parser::PrefixVocabulary::Closure::json_verbatim; }
    // Whether `needle` (lower-cased) may stand in the prefix of a line that lacks it and holds no
    // ANSI escape.
    bool may_supply(std::string_view needle) const;

    // A text every match holds, cut at the separators into runs: a run lies in one piece of the
    // prefix, so the line or one of the words must hold it.
    struct Literal {
        struct Run {
            std::string text;
            bool in_key = false;     // some key word holds it
            std::uint8_t levels = 0;  // bit per level whose name holds it
        };
        std::vector<Run> runs;
        bool single = false;  // one run, the whole text
    };
    // `lowered`: ASCII letters lower-case.
    Literal literal(std::string_view lowered) const;

    enum class Reach {
        line,     // the line holds every run: a match of the line alone may decide
        none,     // some literal stands neither in the line nor in its prefix: nothing matches
        unknown,  // only the prefixed text can tell
    };
    // Where the literals of one term can stand. `absent`: the line is known to lack the first
    // literal as a whole. `regex_folding`: the term folds case as the expressions do, which equals
    // folding ASCII letters on ASCII lines only.
    Reach reach(std::span<const Literal> literals, MatchInput& input, bool absent, bool regex_folding) const {
        return reach_of(literals, input, absent, regex_folding, true);
    }
    // Whether reach() is none; the line is not searched for the runs that keys hold.
    bool rules_out(std::span<const Literal> literals, MatchInput& input, bool absent, bool regex_folding) const {
        return reach_of(literals, input, absent, regex_folding, false) == Reach::none;
    }

    // Whether the input's prefix is built of the line's substrings, the separators and the words.
    bool verbatim(MatchInput& input) const;

    // The values the ordering comparisons of `field` (lower-cased) find in the line's prefixed
    // text, read from the line alone, into `values`: false unless the line is JSON written
    // verbatim whose every mention of the field is a key, none inside another's value, with a
    // string or integer value that the key=value form reads whole.
    bool order_values(std::string_view field, MatchInput& input, std::vector<std::string_view>& values) const;
    // Whether order_values can ever succeed for `field` in this format.
    bool order_may_read_line(std::string_view field) const;

private:
    // `line_too`: whether Reach::line is asked for, or only none.
    Reach reach_of(std::span<const Literal> literals, MatchInput& input, bool absent, bool regex_folding,
                   bool line_too) const;

    struct LevelSource {
        std::vector<std::shared_ptr<const RegexFilter>> patterns;  // null: cannot be filtered
        std::vector<std::string> words;
    };
    // The levels among `wanted` (bits) that the line may be given, which lacks `absent`.
    std::uint8_t possible_levels(MatchInput& input, std::uint8_t wanted, std::string_view absent) const;
    // The same on a verbatim JSON line.
    std::uint8_t json_levels(std::string_view line, std::uint8_t wanted) const;

    parser::PrefixVocabulary vocabulary_;
    std::array<LevelSource, types::kLevelCount> levels_;
    const formats::loader::LoadedFormat* format_ = nullptr;
    std::vector<std::string> level_keys_;                    // JSON: each level field's name, lowered
    std::uint64_t level_key_sizes_ = 0;                      // bit per size of a name, under 64
};

}  // namespace trawlex::search::matcher
