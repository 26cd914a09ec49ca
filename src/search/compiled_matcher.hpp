#pragma once
// The runnable form of a query tree, compiled once per search and cloned for every chunk.

#include "base/result.hpp"
#include "search/field_order.hpp"
#include "search/folded_needle.hpp"
#include "search/match_input.hpp"
#include "search/prefix_reach.hpp"
#include "search/query_node.hpp"
#include "search/regex_filter.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace re2 {
class RE2;
}

namespace trawlex::search::matcher {

using PrefixReachLiteral = PrefixReach::Literal;

class CompiledMatcher {
public:
    // Fails with "Invalid regex: {}" or "Field query error: {}": the first expression, in a
    // depth-first walk, that the engine rejects.
    static base::Result<CompiledMatcher> compile(const query::QueryNode& node);

    // Whether the entry matches, the tree decided once over the whole entry: text terms read its
    // own text (its lines and the values its parse decodes, never the names the app gives its
    // fields), regular expressions its first line with its prefix and its continuation lines,
    // field comparisons the first line with its prefix. Builds the prefix only when a term needs it.
    bool matches(MatchInput& input) const;
    // Whether some term reads the continuation lines (a text or a regex node): without one, a
    // scan need not read them.
    bool reads_continuation() const;
    // Whether `text`, tested as it stands (no prefix), matches with the entry's signature.
    bool matches(std::string_view text, std::uint64_t signature) const;

    // Lets the matcher decide lines of `format` without their prefix where that gives the same
    // answer. Call once on a chunk's own copy before it scans; null binds nothing.
    void bind_format(const formats::loader::LoadedFormat* format);

    // A copy for another chunk: lists, negations and needles are copied, the compiled
    // expressions are shared. Cheap enough for the io thread.
    CompiledMatcher clone() const;
    // A copy with every expression compiled anew (one that fails to compile again is shared).
    // Threads that share one expression queue on its cache lock, so each worker gets one of
    // these; compiling costs time in the size of the patterns, so call it on the pool.
    CompiledMatcher clone_with_own_expressions() const;

    CompiledMatcher(CompiledMatcher&&) noexcept = default;
    CompiledMatcher& operator=(CompiledMatcher&&) noexcept = default;
    CompiledMatcher(const CompiledMatcher&) = delete;
    CompiledMatcher& operator=(const CompiledMatcher&) = delete;

private:
    struct All {
        std::vector<CompiledMatcher> items;
    };
    struct Any {
        std::vector<CompiledMatcher> items;
    };
    struct Negation {
        std::unique_ptr<CompiledMatcher> inner;
    };
    // Where the texts a term needs can stand in the lines of the bound format; null reach: not
    // bound, every line is tested on its prefixed text.
    struct Reach {
        std::shared_ptr<const PrefixReach> reach;
        std::vector<PrefixReachLiteral> literals;
    };
    struct Term {
        FoldedNeedle needle;
    };
    struct Expression {
        std::shared_ptr<const re2::RE2> regex;
        std::shared_ptr<const RegexFilter> filter;  // null: always tested on the whole text
        // Per atom of the filter, whether a prefix of the bound format may hold it where the line
        // does not; set when bound to a format whose prefix is closed.
        std::vector<char> atom_from_prefix;
        bool bound = false;
        // A field comparison's value and name, ASCII lower-cased, the value first: a line that
        // lacks it is ruled out before the name is looked for. Empty for other expressions and for
        // comparisons beyond ASCII, which are always tested on the prefixed text.
        std::vector<std::string> field_texts;
        Reach reach;
        // An equality's "name": value form, lower-cased, which the line alone may show: the field
        // quoted (the value is field_texts[0]). Empty for other expressions.
        std::string json_key;
        bool json_first = false;  // bound to a JSON format, whose lines show that form
        // A regex node's expression in multi-line mode, for the continuation lines: there "^" and
        // "$" stand at each line's start and end. Null for field comparisons.
        std::shared_ptr<const re2::RE2> lines_regex;
    };
    struct Ordering {
        FieldOrder order;
        std::string field;  // ASCII lower-cased; empty beyond ASCII (never bound)
        Reach reach;
        bool may_read_line = false;  // the bound format's lines may be compared on their own
    };
    using Node = std::variant<All, Any, Negation, Term, Expression, Ordering>;

    explicit CompiledMatcher(Node node) : node_(std::move(node)) {}
    CompiledMatcher copy(bool own_expressions) const;
    static bool matches_term(const Term& term, MatchInput& input);
    static bool matches_expression(const Expression& expression, MatchInput& input);
    static bool matches_first_line(const Expression& expression, MatchInput& input);
    static bool matches_continuation(const Expression& expression, MatchInput& input);
    static bool matches_ordering(const Ordering& ordering, MatchInput& input);
    void bind_reach(const std::shared_ptr<const PrefixReach>& reach);

    Node node_;
};

}  // namespace trawlex::search::matcher
