/*
 * Compiles a query tree into a tree of matcher nodes and tests entries against it. After
 * compile(), bind_format() may attach what one format's prefix can contain, shared by the whole
 * tree. matches() walks the nodes and stops once the answer is settled; expression and ordering
 * leaves try what their binding allows on the line itself before they ask the MatchInput for the
 * prefixed text. A tree that was not bound goes to that text directly for the first line. copy()
 * serves both kinds of clone and carries the binding along.
 */
#include "search/compiled_matcher.hpp"

#include "base/byte_masks.hpp"
#include "formats/loaded_format.hpp"
#include "search/field_templates.hpp"
#include "search/folded_find.hpp"
#include "search/prefix_reach.hpp"
#include "search/regex_copy.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

namespace trawlex::search::matcher {

namespace {

// RE2 reports a bad pattern through ok() instead of throwing, so the check comes before the object
// is handed out. The error is RE2's bare text; callers put their own prefix before it.
base::Result<std::shared_ptr<const RE2>> compile_expression(const std::string& text) {
    auto regex = std::make_shared<const RE2>(text, formats::loader::regex_options());
    if (!regex->ok()) return base::make_error(regex->error());
    return std::shared_ptr<const RE2>(std::move(regex));
}

// No capture groups are asked for, which leaves RE2 with just the yes-or-no question.
bool search_in(const RE2& regex, std::string_view text) {
    return regex.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

// ASCII letters lowered; nullopt beyond ASCII, where the expressions fold letters their own way.
std::optional<std::string> ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass as ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return out;
}

// The five characters RE2's \s stands for. Vertical tab is not among them, and adding it would
// part from RE2's reading.
bool is_regex_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether `line` holds `key` (quoted), spaces, ":", spaces, an optional quote and `value`, as the
// equality expression's first branch reads them; case folded as find_folded does.
bool json_pair_in(std::string_view line, std::string_view key, std::string_view value) {
    // Each hit of the key is tried in turn. With key "id" in {"x":"id","id":7}, the first hit at 5
    // is followed by a comma at 9, so the search resumes at 6; the second hit at 10 has its colon
    // at 14 and its value at 15.
    for (std::size_t from = 0;;) {
        const std::size_t found = find_folded(line.substr(from), key);
        if (found == std::string_view::npos) return false;
        std::size_t at = from + found + key.size();
        // Moves one byte past the start of this hit before the checks below, so that a failed
        // check goes on to a later hit and the loop ends. It must follow the line above, which
        // needs the old offset.
        from += found + 1;
        while (at < line.size() && is_regex_space(line[at])) ++at;
        if (at >= line.size() || line[at] != ':') continue;
        ++at;
        while (at < line.size() && is_regex_space(line[at])) ++at;
        // The window is cut to the value's length, so a hit at 0 means the value stands exactly at
        // start. The size is compared before the subtraction, which is unsigned and would wrap.
        const auto value_at = [&](std::size_t start) {
            return start <= line.size() && line.size() - start >= value.size() &&
                   find_folded(line.substr(start, value.size()), value) == 0;
        };
        // The bare form is tried first, so a value that itself begins with a quote is still found.
        if (value_at(at) || (at < line.size() && line[at] == '"' && value_at(at + 1))) return true;
    }
}

}  // namespace

// Recurses through the children and stops at the first that fails.
base::Result<CompiledMatcher> CompiledMatcher::compile(const query::QueryNode& node) {
    using namespace query;
    return std::visit(
        [](const auto& kind) -> base::Result<CompiledMatcher> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, And> || std::is_same_v<K, Or>) {
                std::vector<CompiledMatcher> items;
                items.reserve(kind.children.size());
                for (const QueryNode& child : kind.children) {
                    auto compiled = compile(child);
                    // Passed on as it is: the leaf that failed has already worded the message, and
                    // another prefix here would pile up with each level.
                    if (!compiled) return compiled.take_error();
                    items.push_back(std::move(*compiled));
                }
                if constexpr (std::is_same_v<K, And>) return CompiledMatcher(All{std::move(items)});
                else return CompiledMatcher(Any{std::move(items)});
            } else if constexpr (std::is_same_v<K, Not>) {
                auto inner = compile(*kind.child);
                if (!inner) return inner.take_error();
                return CompiledMatcher(Negation{std::make_unique<CompiledMatcher>(std::move(*inner))});
            } else if constexpr (std::is_same_v<K, Text>) {
                return CompiledMatcher(Term{FoldedNeedle(kind.value)});
            } else if constexpr (std::is_same_v<K, Regex>) {
                std::string text = formats::loader::rewrite_named_groups(kind.pattern);
                // Put in front so that it covers the whole pattern. The other flags have no effect
                // here.
                if (kind.flags.find('i') != std::string::npos) text.insert(0, "(?i)");
                auto regex = compile_expression(text);
                if (!regex) return base::make_error(fmt::format("Invalid regex: {}", regex.error().message));
                // Compiled from the text with the flag already in it: pattern foo with flag i
                // becomes (?m)(?i)foo here and (?i)foo for the first line.
                auto lines = compile_expression("(?m)" + text);
                if (!lines) return base::make_error(fmt::format("Invalid regex: {}", lines.error().message));
                Expression expression{std::move(*regex), RegexFilter::create(text), {}, false};
                expression.lines_regex = std::move(*lines);
                return CompiledMatcher(std::move(expression));
            } else {
                static_assert(std::is_same_v<K, FieldMatch>);
                const auto field_error = [](const base::Error& e) {
                    return base::make_error(fmt::format("Field query error: {}", e.message));
                };
                switch (kind.op) {
                    case FieldOp::Gt:
                    case FieldOp::Lt:
                    case FieldOp::Gte:
                    case FieldOp::Lte: {
                        auto order = FieldOrder::compile(kind.field, kind.op, kind.value);
                        if (!order) return field_error(order.error());
                        // A name beyond ASCII becomes an empty field, which bind_reach() takes as
                        // the sign to leave this node unbound.
                        return CompiledMatcher(Ordering{std::move(*order), ascii_lower(kind.field).value_or(""), {}, false});
                    }
                    default: break;
                }
                // Not-equal has no expression of its own: it takes the equality one and is negated
                // at the end.
                const std::string text = kind.op == FieldOp::Contains ? contains_expression(kind.field, kind.value)
                                                                      : equals_expression(kind.field, kind.value);
                auto regex = compile_expression(text);
                if (!regex) return field_error(regex.error());
                Expression expression{std::move(*regex)};
                auto field = ascii_lower(kind.field);
                auto value = ascii_lower(kind.value);
                // Both texts must be ASCII, or neither is stored and the node gets no reach. For
                // Level = ERROR the key becomes "level" with its quotes, and the texts are error,
                // then level. The key has to be built first, because the next statement moves the
                // name away.
                if (field && value) {
                    if (kind.op != FieldOp::Contains) expression.json_key = "\"" + *field + "\"";
                    expression.field_texts = {std::move(*value), std::move(*field)};
                }
                CompiledMatcher test(std::move(expression));
                if (kind.op != FieldOp::NotEq) return test;
                // An entry in which the equality expression finds nothing passes, whether the
                // field holds another value or is absent.
                return CompiledMatcher(Negation{std::make_unique<CompiledMatcher>(std::move(test))});
            }
        },
        node.kind);
}

bool CompiledMatcher::matches_term(const Term& term, MatchInput& input) {
    const FoldedNeedle& needle = term.needle;
    // An empty needle matches any entry, so nothing is read from the input.
    if (needle.empty()) return true;
    // The stored signature covers the entry's lines, first and continuation.
    const FoldedNeedle::Fit fit = needle.fit(input.signature());
    if (fit != FoldedNeedle::Fit::none) {
        if (needle.found_in(input.line(), fit)) return true;
        // Searched apart from the first line, so a needle cannot match across the break between
        // the two.
        if (!input.continuation().empty() && needle.found_in(input.continuation(), fit)) return true;
    } else if (input.values_are_line_bytes() && !needle.bytes_allowed(input.signature())) {
        // Here the decoded values are made of the lines' own bytes, so a needle whose bytes the
        // signature excludes cannot be in them either, and the decoding is skipped.
        return false;
    }
    // What the parse decodes (a JSON escape, say) is no byte of the lines.
    const std::string_view values = input.decoded_values();
    // No fit is passed, since it was worked out from the signature, which covers the lines and not
    // the decoded text.
    return !values.empty() && needle.found_in(values);
}

bool CompiledMatcher::matches_expression(const Expression& expression, MatchInput& input) {
    if (matches_first_line(expression, input)) return true;
    return expression.lines_regex != nullptr && matches_continuation(expression, input);
}

bool CompiledMatcher::matches_continuation(const Expression& expression, MatchInput& input) {
    const std::string_view lines = input.continuation();
    if (lines.empty()) return false;
    // The filter is consulted for plain ASCII text alone, as letters beyond it fold differently in
    // RE2. The atom's index is ignored because atom_from_prefix concerns the first line: no prefix
    // stands before these lines.
    if (expression.filter && input.continuation_plain_ascii()) {
        const auto in_lines = [&](std::size_t, const std::string& atom) { return contains_folded(lines, atom); };
        if (!expression.filter->may_match_where(in_lines)) return false;
    }
    return search_in(*expression.lines_regex, lines);
}

// Goes from the cheapest test to the dearest. Each step may return early only when its answer is
// certain for the prefixed text; otherwise control falls through to the full search at the end.
bool CompiledMatcher::matches_first_line(const Expression& expression, MatchInput& input) {
    const RE2& regex = *expression.regex;
    // The expression's JSON form found in the line, with ASCII case folded, is a match of the
    // line alone and so of the prefixed text.
    if (expression.json_first && json_pair_in(input.line(), expression.json_key, expression.field_texts[0])) return true;
    if (expression.reach.reach) {
        // Both field templates read the line's start as they read a space before it, so a match of
        // the line alone is one of the prefixed text, whatever the prefix.
        switch (expression.reach.reach->reach(expression.reach.literals, input, false, true)) {
            case PrefixReach::Reach::none: return false;
            case PrefixReach::Reach::line:
                // A hit settles it, a miss does not: the match may still need the prefix, so the
                // search goes on below.
                if (search_in(regex, input.line())) return true;
                break;
            case PrefixReach::Reach::unknown: break;
        }
    }
    // bind_reach() sets bound only on a node that has a filter, so the filter is used here without
    // a null check.
    if (expression.bound && input.line_plain_ascii()) {
        // The atoms the prefixed text can hold: the line's own and those the prefix may add.
        const auto possible = [&](std::size_t i, const std::string& atom) {
            return expression.atom_from_prefix[i] || contains_folded(input.line(), atom);
        };
        if (!expression.filter->may_match_where(possible)) return false;
        // The line ends the prefixed text, so its own match is one of the whole.
        if (expression.filter->suffix_match_counts() && search_in(regex, input.line())) return true;
    }
    return search_in(regex, input.text());
}

bool CompiledMatcher::matches_ordering(const Ordering& ordering, MatchInput& input) {
    if (ordering.reach.reach) {
        if (ordering.reach.reach->rules_out(ordering.reach.literals, input, false, true)) {
            return false;
        }
        // Kept per thread so that the buffer's capacity is reused from line to line without
        // locking.
        thread_local std::vector<std::string_view> values;
        // When the values cannot be read from the line alone, the comparison falls through to the
        // prefixed text.
        if (ordering.may_read_line && ordering.reach.reach->order_values(ordering.field, input, values)) {
            // One passing value is enough; with an empty list the answer is false.
            return std::any_of(values.begin(), values.end(),
                               [&](std::string_view value) { return ordering.order.value_passes(value); });
        }
    }
    return ordering.order.matches(input.text());
}

void CompiledMatcher::bind_format(const formats::loader::LoadedFormat* format) {
    if (format == nullptr) return;
    // Built once here and shared by every node below, instead of once per leaf.
    const auto reach = std::make_shared<const PrefixReach>(format);
    bind_reach(reach);
}

void CompiledMatcher::bind_reach(const std::shared_ptr<const PrefixReach>& shared) {
    const PrefixReach& reach = *shared;
    const auto bind_texts = [&](Reach& out, std::span<const std::string> texts) {
        out.reach = shared;
        // Cleared first so that the literals keep the order and number of the texts; both matching
        // functions pass them on as one list.
        out.literals.clear();
        for (const std::string& text : texts) out.literals.push_back(reach.literal(text));
    };
    std::visit(
        [&](auto& node) {
            using N = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<N, All> || std::is_same_v<N, Any>) {
                for (auto& item : node.items) item.bind_reach(shared);
            } else if constexpr (std::is_same_v<N, Negation>) {
                node.inner->bind_reach(shared);
            } else if constexpr (std::is_same_v<N, Ordering>) {
                // Leaves the reach null, which sends matches_ordering() straight to the prefixed
                // text.
                if (node.field.empty()) return;
                bind_texts(node.reach, std::span<const std::string>(&node.field, 1));
                node.may_read_line = reach.order_may_read_line(node.field);
            } else if constexpr (std::is_same_v<N, Expression>) {
                if (!node.field_texts.empty()) bind_texts(node.reach, node.field_texts);
                // Set before the return below, because a field comparison has no filter and would
                // otherwise miss it.
                node.json_first = !node.json_key.empty() && reach.json();
                if (!node.filter || !reach.closed()) return;
                // Filled in the order of the filter's atoms: matches_first_line() looks entries up
                // by atom index, so the two lists must stay in step.
                node.atom_from_prefix.clear();
                for (const std::string& atom : node.filter->atoms()) {
                    // An atom beyond ASCII is never looked for: RE2 lowers such text its own way.
                    node.atom_from_prefix.push_back(!base::bytes::all_ascii(atom) || reach.may_supply(atom));
                }
                // Set last, once there is an entry for each atom.
                node.bound = true;
            }
        },
        node_);
}

bool CompiledMatcher::matches(MatchInput& input) const {
    const CompiledMatcher* m = this;
    bool invert = false;
    // Peels off nested negations in a loop and keeps just their parity: two of them cancel out,
    // three act as one.
    while (const auto* negation = std::get_if<Negation>(&m->node_)) {
        invert = !invert;
        m = negation->inner.get();
    }
    bool result = false;
    if (const auto* all = std::get_if<All>(&m->node_)) {
        // An empty All therefore matches, while an empty Any does not.
        result = true;
        for (const auto& item : all->items) {
            // Stops at the first miss, so later items, and a prefix that only they would need,
            // cost nothing.
            if (!item.matches(input)) {
                result = false;
                break;
            }
        }
    } else if (const auto* any = std::get_if<Any>(&m->node_)) {
        for (const auto& item : any->items) {
            if (item.matches(input)) {
                result = true;
                break;
            }
        }
    } else if (const auto* term = std::get_if<Term>(&m->node_)) {
        result = matches_term(*term, input);
    } else if (const auto* expression = std::get_if<Expression>(&m->node_)) {
        result = matches_expression(*expression, input);
    } else {
        result = matches_ordering(std::get<Ordering>(m->node_), input);
    }
    // Acts as an exclusive or: the result is flipped when the number of negations was odd.
    return result != invert;
}

bool CompiledMatcher::reads_continuation() const {
    return std::visit(
        [](const auto& node) {
            using N = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<N, All> || std::is_same_v<N, Any>) {
                return std::any_of(node.items.begin(), node.items.end(),
                                   [](const CompiledMatcher& item) { return item.reads_continuation(); });
            } else if constexpr (std::is_same_v<N, Negation>) {
                return node.inner->reads_continuation();
            } else if constexpr (std::is_same_v<N, Term>) {
                // An empty needle matches without reading anything, so it gives no reason to load
                // the continuation lines.
                return !node.needle.empty();
            } else if constexpr (std::is_same_v<N, Expression>) {
                return node.lines_regex != nullptr;
            } else {
                return false;
            }
        },
        node_);
}

bool CompiledMatcher::matches(std::string_view text, std::uint64_t signature) const {
    // Declared before the input so that it outlives it.
    std::string unused;
    MatchInput input(text, signature, std::optional<std::string_view>(), unused);
    return matches(input);
}

CompiledMatcher CompiledMatcher::clone() const { return copy(false); }

CompiledMatcher CompiledMatcher::clone_with_own_expressions() const { return copy(true); }

// Rebuilds the tree node by node, since the class itself is move-only.
CompiledMatcher CompiledMatcher::copy(bool own_expressions) const {
    return std::visit(
        [own_expressions](const auto& node) -> CompiledMatcher {
            using N = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<N, All> || std::is_same_v<N, Any>) {
                N copied;
                copied.items.reserve(node.items.size());
                for (const auto& item : node.items) copied.items.push_back(item.copy(own_expressions));
                return CompiledMatcher(std::move(copied));
            } else if constexpr (std::is_same_v<N, Negation>) {
                return CompiledMatcher(Negation{std::make_unique<CompiledMatcher>(node.inner->copy(own_expressions))});
            } else if constexpr (std::is_same_v<N, Expression>) {
                // Copies the pointers and the binding, so a clone of a bound matcher is bound as
                // well. With own expressions, only the compiled regexes are then replaced; filter
                // and reach stay shared.
                Expression copied = node;
                if (own_expressions) {
                    copied.regex = own_copy(node.regex);
                    // Null for field comparisons, which have nothing to copy here.
                    if (node.lines_regex) copied.lines_regex = own_copy(node.lines_regex);
                }
                return CompiledMatcher(std::move(copied));
            } else if constexpr (std::is_same_v<N, Ordering>) {
                Ordering copied = node;
                if (own_expressions) copied.order = node.order.clone_with_own_expression();
                return CompiledMatcher(std::move(copied));
            } else {
                // Only Term gets here. It holds no compiled expression, so both kinds of clone
                // copy it alike.
                return CompiledMatcher(N(node));
            }
        },
        node_);
}

}  // namespace trawlex::search::matcher
