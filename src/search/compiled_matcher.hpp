#pragma once
// The runnable form of a query tree, compiled once per search and cloned for every chunk.

#include "base/result.hpp"
#include "search/field_order.hpp"
#include "search/match_input.hpp"
#include "search/query_node.hpp"
#include "search/regex_filter.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace re2 {
class RE2;
}

namespace trawlex::search::matcher {

class PrefixReach;

class CompiledMatcher {
public:
    // Fails with "Invalid regex: {}" or "Field query error: {}": the first expression, in a
    // depth-first walk, that the engine rejects.
    static base::Result<CompiledMatcher> compile(const query::QueryNode& node);

    // Whether the entry line matches. Builds the input's prefix only when a term needs it.
    bool matches(MatchInput& input) const;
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
    struct Term {
        std::string needle;  // lower-cased
        std::uint64_t signature = 0;
        bool prefix_may_supply = true;  // false: a line of the bound format that lacks it fails
    };
    struct Expression {
        std::shared_ptr<const re2::RE2> regex;
        std::shared_ptr<const RegexFilter> filter;  // null: always tested on the whole text
        // Per atom of the filter, whether a prefix of the bound format may hold it where the line
        // does not; set when bound to a format whose prefix is closed.
        std::vector<char> atom_from_prefix;
        bool bound = false;
    };
    using Node = std::variant<All, Any, Negation, Term, Expression, FieldOrder>;

    explicit CompiledMatcher(Node node) : node_(std::move(node)) {}
    CompiledMatcher copy(bool own_expressions) const;
    static bool matches_term(const Term& term, MatchInput& input);
    static bool matches_expression(const Expression& expression, MatchInput& input);
    void bind_reach(const PrefixReach& reach);

    Node node_;
};

}  // namespace trawlex::search::matcher
