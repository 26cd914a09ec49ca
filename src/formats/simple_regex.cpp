// Reading of byte runs and simple regexes by hand, and the scanners of pattern text (escapes,
// classes, top-level items) they share with the pattern split.
#include "formats/simple_regex.hpp"

#include <algorithm>
#include <cctype>

namespace trawlex::formats::loader {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a quantifier at i ("*", "+", "?", "{n}", "{n,}", "{n,m}", each maybe lazy).
std::size_t quantifier_end(std::string_view p, std::size_t i) {
    // Returning i itself means that no quantifier stands here, which gives the caller an item
    // whose end equals its atom_end.
    if (i >= p.size()) return i;
    std::size_t j = i;
    if (p[j] == '*' || p[j] == '+' || p[j] == '?') {
        ++j;
    } else if (p[j] == '{') {
        std::size_t k = j + 1;
        const std::size_t digits_start = k;
        while (k < p.size() && is_digit(p[k])) ++k;
        // A brace without a leading digit, as in "{,3}" or "{a}", is no quantifier; it is left in
        // place and scanned as an atom of its own.
        if (k == digits_start) return i;
        if (k < p.size() && p[k] == ',') {
            ++k;
            while (k < p.size() && is_digit(p[k])) ++k;
        }
        if (k >= p.size() || p[k] != '}') return i;
        j = k + 1;
    } else {
        return i;
    }
    // The lazy mark belongs to the quantifier, so "a+?" stays one item and ByteRun::parse can see
    // the "+?" and decline it.
    if (j < p.size() && p[j] == '?') ++j;
    return j;
}

}  // namespace

namespace detail {

// Each branch returns a position past i and at most p.size(), which keeps the scanning loops
// moving and in bounds. A lone backslash at the end takes the rest.
std::size_t escape_end(std::string_view p, std::size_t i) {
    if (i + 1 >= p.size()) return p.size();
    const char c = p[i + 1];
    // Quoted text is skipped as one piece, so the "|" in "\Qa|b\E" does not split the pattern.
    // Without a closing "\E" it runs to the end.
    if (c == 'Q') {
        const std::size_t e = p.find("\\E", i + 2);
        return e == std::string_view::npos ? p.size() : e + 2;
    }
    if ((c == 'x' || c == 'p' || c == 'P') && i + 2 < p.size() && p[i + 2] == '{') {
        const std::size_t e = p.find('}', i + 3);
        return e == std::string_view::npos ? p.size() : e + 1;
    }
    // The plain form is the backslash, "x" and two digits, four bytes in all; the minimum keeps a
    // cut-off "\x4" within the text.
    if (c == 'x') return std::min(p.size(), i + 4);
    if (c == 'p' || c == 'P') return std::min(p.size(), i + 3);
    return i + 2;
}

std::size_t class_end(std::string_view p, std::size_t i) {
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    // A "]" right after "[" or "[^" is a member of the class, not its end: "[]a]" ends at 4, where
    // without this step it would end at 2.
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
            j = escape_end(p, j);
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            // The "]" of a named class such as "[:alpha:]" must not close the outer class, so the
            // scan jumps past ":]".
            const std::size_t e = p.find(":]", j + 2);
            j = e == std::string_view::npos ? p.size() : e + 2;
        } else {
            ++j;
        }
    }
    // Moves past the closing "]"; an unclosed class ends at the end of the text.
    return std::min(p.size(), j + 1);
}

// The items lie end to end and cover the whole pattern. For "a(b)+" they are [0,1) and [1,5); the
// first has groups 1 to 0, an empty range, and the second has groups 1 to 1.
std::optional<std::vector<Item>> top_level_items(std::string_view p) {
    std::vector<Item> items;
    int group = 0;
    std::size_t i = 0;
    while (i < p.size()) {
        Item item;
        item.begin = i;
        item.first_group = group + 1;
        const char c = p[i];
        // A bar here would make the items belong to different alternatives, so they could not be
        // read as one sequence.
        if (c == '|') return std::nullopt;
        if (c == ')') return std::nullopt;
        if (c == '\\') {
            i = escape_end(p, i);
        } else if (c == '[') {
            i = class_end(p, i);
        } else if (c == '(') {
            // Walk to the matching ")", counting capture groups.
            if (p.substr(i, 2) == "(?" && i + 2 < p.size() && p[i + 2] != 'P') {
                // Steps over flag letters and "-". "(?i-s)" reaches its ")" and is a flag setting,
                // while "(?i:a)" and "(?:a)" stop at the colon and are ordinary groups. The cast
                // is needed because isalpha is undefined for negative values.
                std::size_t k = i + 2;
                while (k < p.size() && (std::isalpha(static_cast<unsigned char>(p[k])) || p[k] == '-')) ++k;
                if (k < p.size() && p[k] == ')') item.flag_setting = true;
            }
            int depth = 0;
            std::size_t j = i;
            while (j < p.size()) {
                const char d = p[j];
                // Escapes and classes are jumped over so that parentheses inside them do not
                // count: "(\)[)])" closes at its last byte.
                if (d == '\\') {
                    j = escape_end(p, j);
                    continue;
                }
                if (d == '[') {
                    j = class_end(p, j);
                    continue;
                }
                if (d == '(') {
                    ++depth;
                    // A plain "(" and a "(?P" group capture; other "(?" forms do not.
                    // "((a)(?:b)(?P<n>c))" therefore adds 3.
                    if (p.substr(j, 2) != "(?" || p.substr(j, 3) == "(?P") ++group;
                } else if (d == ')') {
                    if (--depth == 0) break;
                }
                ++j;
            }
            // The walk breaks off at the matching parenthesis, so reaching the end means the group
            // was not closed.
            if (j >= p.size()) return std::nullopt;
            i = j + 1;
        } else {
            ++i;
        }
        item.atom_end = i;
        i = quantifier_end(p, i);
        item.end = i;
        item.last_group = group;
        items.push_back(item);
    }
    return items;
}

}  // namespace detail

using detail::class_end;
using detail::escape_end;
using detail::Item;
using detail::set_first_all;
using detail::top_level_items;

std::optional<ByteRun> ByteRun::parse(std::string_view item) {
    if (item.empty()) return std::nullopt;
    ByteRun run;
    const auto add_range = [&run](char from, char to) {
        // The counter is an int because a signed char could not pass 127 to end the loop. Callers
        // check both bounds to be ASCII, so the index is not negative.
        for (int c = from; c <= to; ++c) run.in[static_cast<std::size_t>(c)] = true;
    };
    const auto is_alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // A Perl class letter ("s", "d", "w") or "t": adds its bytes.
    const auto add_class_escape = [&](char e) {
        switch (e) {
            case 's':
                // The set that RE2 gives to "\s", which leaves out the vertical tab.
                for (char w : {'\t', '\n', '\f', '\r', ' '}) run.in[static_cast<unsigned char>(w)] = true;
                return true;
            case 'd': add_range('0', '9'); return true;
            case 'w':
                add_range('0', '9');
                add_range('a', 'z');
                add_range('A', 'Z');
                run.in['_'] = true;
                return true;
            case 't': run.in['\t'] = true; return true;
            default: return false;
        }
    };
    // The complement among ASCII; a byte from 0x80 may begin a character of it.
    const auto negate = [&run] {
        // Flips the lower half alone. For "\S" the five space bytes turn off and the other 123
        // turn on, while the upper half stays false and is left to match to judge.
        for (std::size_t b = 0; b < 0x80; ++b) run.in[b] = !run.in[b];
        run.ascii_only = false;
    };

    std::size_t atom = 1;
    const char c = item[0];
    if (c == '\\') {
        if (item.size() < 2) return std::nullopt;
        atom = 2;
        const char e = item[1];
        if (e == 'S' || e == 'D' || e == 'W') {
            // Adding 32 turns "S" into "s", so the capital form is built as its lowercase set and
            // then complemented.
            add_class_escape(static_cast<char>(e + ('a' - 'A')));
            negate();
        } else if (!add_class_escape(e)) {
            // Escaped punctuation stands for itself; other escapes are left to RE2.
            if (!is_ascii(e) || is_alnum(e)) return std::nullopt;
            run.in[static_cast<unsigned char>(e)] = true;
        }
    } else if (c == '[') {
        std::size_t j = 1;
        const bool negated = j < item.size() && item[j] == '^';
        if (negated) ++j;
        if (j < item.size() && item[j] == ']') return std::nullopt;  // a leading "]": left to RE2
        while (j < item.size() && item[j] != ']') {
            char low = item[j];
            // An inner "[" may open a named class like "[:alpha:]", which is not read here, so the
            // whole item is declined.
            if (!is_ascii(low) || low == '[') return std::nullopt;
            if (low == '\\') {
                if (j + 1 >= item.size()) return std::nullopt;
                const char e = item[j + 1];
                j += 2;
                // The letter's bytes join those already gathered. It cannot be the low end of a
                // range, so the range test below is skipped.
                if (add_class_escape(e)) continue;
                if (!is_ascii(e) || is_alnum(e)) return std::nullopt;
                low = e;
            } else {
                ++j;
            }
            // A "-" just before "]" is an ordinary member: "[a-]" adds "a" now and "-" on the next
            // round, while "[a-f]" adds six bytes at once.
            if (j + 1 < item.size() && item[j] == '-' && item[j + 1] != ']') {
                const char high = item[j + 1];
                if (!is_ascii(high) || high == '\\' || high == '[' || high < low) return std::nullopt;
                add_range(low, high);
                j += 2;
            } else {
                run.in[static_cast<unsigned char>(low)] = true;
            }
        }
        // class_end accepts an unclosed class, so the closing bracket has to be checked for again
        // here.
        if (j >= item.size()) return std::nullopt;
        atom = j + 1;
        // Done after the last member is in, since the complement is of the whole union: "[^\s]"
        // gives the same table as "\S".
        if (negated) negate();
    } else if (is_ascii(c) && std::string_view(".[]()|*+?{}^$").find(c) == std::string_view::npos) {
        run.in[static_cast<unsigned char>(c)] = true;
    } else {
        return std::nullopt;
    }

    // What follows the atom must be a complete greedy quantifier: "\d{2}" leaves "{2}" here.
    const std::string_view q = item.substr(atom);
    if (q.empty()) {
        run.min = run.max = 1;
    } else if (q == "+") {
        run.min = 1, run.max = -1;
    } else if (q == "*") {
        run.min = 0, run.max = -1;
    } else if (q == "?") {
        run.min = 0, run.max = 1;
    } else if (q.size() >= 3 && q.front() == '{' && q.back() == '}') {
        const std::string_view bounds = q.substr(1, q.size() - 2);
        const auto comma = bounds.find(',');
        const auto number = [](std::string_view digits, int& out) {
            // Four digits keep the value at 9999 or less, so the sum cannot overflow an int;
            // longer counts are declined.
            if (digits.empty() || digits.size() > 4) return false;
            out = 0;
            for (char d : digits) {
                if (d < '0' || d > '9') return false;
                out = out * 10 + (d - '0');
            }
            return true;
        };
        // Without a comma the substring takes all of the bounds. "{2}" gives 2 and 2, "{2,}" gives
        // 2 and no bound, "{2,5}" gives 2 and 5.
        if (!number(bounds.substr(0, comma), run.min)) return std::nullopt;
        if (comma == std::string_view::npos) {
            run.max = run.min;
        } else if (comma + 1 == bounds.size()) {
            run.max = -1;
        } else if (!number(bounds.substr(comma + 1), run.max) || run.max < run.min) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;  // lazy or unknown
    }
    return run;
}

ByteRun::Fit ByteRun::match(std::string_view text, std::size_t at, std::size_t& end) const {
    // "\d{2}" on "2024" at 0 has limit 2, so the run stops there with end 2 although more digits
    // follow.
    const std::size_t limit = max < 0 ? text.size() : std::min(text.size(), at + static_cast<std::size_t>(max));
    std::size_t i = at;
    while (i < limit && in[static_cast<unsigned char>(text[i])]) ++i;
    // Matters below the limit alone, since a full run could not take the byte anyway. "\S+" on
    // "aé" stops at the first byte of "é", which may belong to the class, so the length cannot be
    // told. For an ASCII-only class such a byte simply ends the run.
    if (i < limit && !ascii_only && static_cast<unsigned char>(text[i]) >= 0x80) return Fit::unknown;
    if (i - at < static_cast<std::size_t>(min)) return Fit::no;
    // `end` is written on a yes alone; callers must not read it after the other answers.
    end = i;
    return Fit::yes;
}

namespace {

// The alternatives of a pattern text at its top level; nothing when it cannot be scanned.
std::optional<std::vector<std::string_view>> top_level_alternatives(std::string_view p) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\') {
            i = escape_end(p, i);
            continue;
        }
        if (c == '[') {
            i = class_end(p, i);
            continue;
        }
        if (c == '(') ++depth;
        // Checked at each step, because ")(" would be back at depth zero by the end.
        if (c == ')' && --depth < 0) return std::nullopt;
        if (c == '|' && depth == 0) {
            out.push_back(p.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    if (depth != 0) return std::nullopt;
    // The last piece is added even when empty, so the list has at least one entry, and a pattern
    // without a top-level bar yields itself.
    out.push_back(p.substr(start));
    return out;
}

std::optional<SimpleRegex> simple_sequence(std::string_view p) {
    // An empty text gives no items, hence an empty sequence that matches without taking a byte.
    // This is how an empty alternative in "a|" is represented.
    auto items = top_level_items(p);
    if (!items) return std::nullopt;
    SimpleRegex sequence;
    for (const Item& item : *items) {
        // A flag such as "i" changes how the rest is to be read, but bytes are compared here as
        // they stand.
        if (item.flag_setting) return std::nullopt;
        if (p[item.begin] != '(') {
            auto run = ByteRun::parse(p.substr(item.begin, item.end - item.begin));
            if (!run) return std::nullopt;
            // Single bytes in a row become one literal, compared at once.
            if (run->min == 1 && run->max == 1 && run->ascii_only && std::count(run->in.begin(), run->in.end(), true) == 1) {
                // Exactly one ASCII entry is set, so the search stops at 127 or below, before the
                // char could overflow.
                char byte = 0;
                while (!run->in[static_cast<unsigned char>(byte)]) ++byte;
                // Extends the literal just before it or starts a new one: "ab\." becomes the
                // single literal "ab.".
                if (sequence.parts.empty() || sequence.parts.back().kind != SimpleRegex::Kind::literal) {
                    SimpleRegex leaf;
                    leaf.kind = SimpleRegex::Kind::literal;
                    sequence.parts.push_back(std::move(leaf));
                }
                sequence.parts.back().literal.push_back(byte);
                continue;
            }
            SimpleRegex leaf;
            leaf.kind = SimpleRegex::Kind::run;
            leaf.run = *run;
            sequence.parts.push_back(std::move(leaf));
            continue;
        }
        const std::string_view atom = p.substr(item.begin, item.atom_end - item.begin);
        const std::string_view quantifier = p.substr(item.atom_end, item.end - item.atom_end);
        // Length of the group's opening: 1 for "(", 3 for "(?:", 6 for "(?P<n>". Group names and
        // captures are not kept, as matching yields an end position alone.
        std::size_t open = 1;
        if (atom.starts_with("(?:")) open = 3;
        else if (atom.starts_with("(?P<")) open = atom.find('>') + 1;
        else if (atom.starts_with("(?")) return std::nullopt;
        // Goes back through the full parse, so a group may hold alternatives and further groups.
        // The final 1 taken off drops the closing parenthesis.
        auto inner = SimpleRegex::parse(atom.substr(open, atom.size() - open - 1));
        if (!inner) return std::nullopt;
        if (quantifier.empty()) {
            sequence.parts.push_back(std::move(*inner));
        } else if (quantifier == "?") {
            SimpleRegex optional;
            optional.kind = SimpleRegex::Kind::optional;
            optional.parts.push_back(std::move(*inner));
            sequence.parts.push_back(std::move(optional));
        } else {
            return std::nullopt;
        }
    }
    return sequence;
}

// Fills `first` and `nullable` from the node's parts (which have theirs).
void set_first(SimpleRegex& node) {
    node.first.fill(false);
    switch (node.kind) {
        case SimpleRegex::Kind::run:
            node.first = node.run.in;
            if (!node.run.ascii_only) {
                // These bytes must pass the quick test in match; otherwise it would answer no
                // where the run answers unknown.
                for (std::size_t b = 0x80; b < 0x100; ++b) node.first[b] = true;
            }
            node.nullable = node.run.min == 0;
            return;
        case SimpleRegex::Kind::literal:
            if (!node.literal.empty()) node.first[static_cast<unsigned char>(node.literal.front())] = true;
            node.nullable = node.literal.empty();
            return;
        case SimpleRegex::Kind::sequence:
            // Gathers first bytes up to and including the first part that must take one. For
            // "\s?ab" that is the space bytes and "a", and the result is not nullable. A sequence
            // without parts stays nullable.
            node.nullable = true;
            for (const SimpleRegex& part : node.parts) {
                if (!node.nullable) break;
                for (std::size_t b = 0; b < 0x100; ++b) node.first[b] = node.first[b] || part.first[b];
                node.nullable = part.nullable;
            }
            return;
        case SimpleRegex::Kind::alternation:
            node.nullable = false;
            for (const SimpleRegex& part : node.parts) {
                for (std::size_t b = 0; b < 0x100; ++b) node.first[b] = node.first[b] || part.first[b];
                node.nullable = node.nullable || part.nullable;
            }
            return;
        case SimpleRegex::Kind::optional:
            node.first = node.parts.front().first;
            node.nullable = true;
            return;
    }
}

}  // namespace

void detail::set_first_all(SimpleRegex& node) {
    // Parts go first, since set_first builds a node's table from theirs.
    for (SimpleRegex& part : node.parts) set_first_all(part);
    set_first(node);
}

std::optional<SimpleRegex> SimpleRegex::parse(std::string_view pattern) {
    const auto alternatives = top_level_alternatives(pattern);
    if (!alternatives) return std::nullopt;
    std::optional<SimpleRegex> out;
    // A single alternative is returned as a bare sequence, without an alternation node around it.
    if (alternatives->size() == 1) {
        out = simple_sequence(pattern);
    } else {
        out.emplace();
        out->kind = Kind::alternation;
        for (std::string_view alternative : *alternatives) {
            auto part = simple_sequence(alternative);
            if (!part) return std::nullopt;
            out->parts.push_back(std::move(*part));
        }
    }
    // Leaves made by simple_sequence have empty tables until this pass, so it has to run before a
    // parsed pattern is matched.
    if (out) set_first_all(*out);
    return out;
}

namespace {

bool literal_at(std::string_view text, std::size_t at, const std::string& literal) {
    // Needs `at` to be no greater than the text size, or the unsigned difference would wrap. In a
    // sequence this holds as long as it holds at the start, because the position moves to the ends
    // of matches.
    if (text.size() - at < literal.size()) return false;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        if (text[at + k] != literal[k]) return false;
    }
    return true;
}

}  // namespace

ByteRun::Fit SimpleRegex::match(std::string_view text, std::size_t at, std::size_t& end, bool& rigid) const {
    using Fit = ByteRun::Fit;
    // Nothing that must take a byte can match without one it may begin with.
    if (!nullable && (at >= text.size() || !first[static_cast<unsigned char>(text[at])])) return Fit::no;
    switch (kind) {
        case Kind::run: {
            const Fit fit = run.match(text, at, end);
            // Any count from min up to the one found would match too.
            rigid = fit == Fit::yes && end - at == static_cast<std::size_t>(run.min);
            return fit;
        }
        case Kind::literal:
            if (literal_at(text, at, literal)) {
                end = at + literal.size();
                rigid = true;
                return Fit::yes;
            }
            return Fit::no;
        case Kind::sequence: {
            // Leftmost-first priority goes part by part; a part that cannot match ends the
            // sequence only when no earlier part had another match to offer.
            std::size_t pos = at;
            // Stays true while each part so far had one possible match, so that there is nothing
            // to backtrack into.
            bool all_rigid = true;
            for (const SimpleRegex& part : parts) {
                std::size_t part_end = 0;
                bool part_rigid = false;
                Fit fit;
                if (part.kind == Kind::literal) {
                    // Inline: most parts are literals.
                    fit = literal_at(text, pos, part.literal) ? Fit::yes : Fit::no;
                    part_end = pos + part.literal.size();
                    part_rigid = true;
                } else if (part.kind == Kind::run) {
                    fit = part.run.match(text, pos, part_end);
                    part_rigid = fit == Fit::yes && part_end - pos == static_cast<std::size_t>(part.run.min);
                } else {
                    fit = part.match(text, pos, part_end, part_rigid);
                }
                if (fit == Fit::unknown) return Fit::unknown;
                // "\d{2}:" on "12x" is a sure no, since the digits could not match otherwise.
                // "\d+2" on "122" is unknown: the run takes all three digits and the literal
                // fails, yet a shorter run would have let it match.
                if (fit == Fit::no) return all_rigid ? Fit::no : Fit::unknown;
                pos = part_end;
                all_rigid = all_rigid && part_rigid;
            }
            end = pos;
            rigid = all_rigid;
            return Fit::yes;
        }
        case Kind::alternation:
            for (std::size_t k = 0; k < parts.size(); ++k) {
                bool part_rigid = false;
                const Fit fit = parts[k].match(text, at, end, part_rigid);
                // The first alternative that does not say no decides, even with unknown, because
                // it has priority over later ones. "a|ab" on "ab" ends at 1 and is not rigid, so a
                // "c" required after it gives unknown rather than no.
                if (fit == Fit::no) continue;
                // A later alternative might match too, unless this is the last.
                rigid = fit == Fit::yes && part_rigid && k + 1 == parts.size();
                return fit;
            }
            return Fit::no;
        case Kind::optional: {
            bool part_rigid = false;
            const Fit fit = parts.front().match(text, at, end, part_rigid);
            if (fit == Fit::unknown) return Fit::unknown;
            // A failed part leaves `end` unset, so it is put back to the start for the empty
            // match.
            if (fit == Fit::no) end = at;
            rigid = fit == Fit::no;  // a match could also be left out
            return Fit::yes;
        }
    }
    // Satisfies the return type for a value outside the enum; unknown claims nothing about the
    // text.
    return Fit::unknown;
}

}  // namespace trawlex::formats::loader
