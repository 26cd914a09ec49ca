#pragma once
// Simple regular-expression pieces read by hand instead of by RE2 (byte runs and patterns built
// from them), and the scanners of pattern text that the pattern split uses too.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::formats::loader {

// An item that repeats one character class of single bytes ("\s+", " ", "\S+", "\d{2}",
// "[T ]"), read without RE2. Greedy: its first match is the longest run the bounds allow.
// Letters are taken as they stand: only for patterns without flag groups.
struct ByteRun {
    enum class Fit { no, yes, unknown };

    std::array<bool, 256> in{};  // bytes that are whole characters of the class
    bool ascii_only = true;      // false: a byte from 0x80 may start a character of the class
    int min = 1;
    int max = 1;  // -1: no bound

    // Nothing unless the item is such a run.
    static std::optional<ByteRun> parse(std::string_view item);
    // The run's first match at `at`; `unknown` where a byte from 0x80 decides it.
    Fit match(std::string_view text, std::size_t at, std::size_t& end) const;
};

// A pattern built from byte runs by sequence, alternation, groups and a greedy "?", read
// without RE2. Where `match` says yes, `end` is where RE2's first match ends; it says no only
// when nothing can match, and unknown where backtracking could decide.
struct SimpleRegex {
    enum class Kind { run, literal, sequence, alternation, optional };
    Kind kind = Kind::sequence;
    ByteRun run;
    std::string literal;  // Kind::literal: bytes that must stand at the position
    std::vector<SimpleRegex> parts;
    // Bytes a non-empty match may begin with, and whether it may match nothing: a quick no.
    std::array<bool, 256> first{};
    bool nullable = true;

    // Nothing unless the whole pattern text has this form (no flags, anchors or lazy repeats).
    static std::optional<SimpleRegex> parse(std::string_view pattern);
    // `rigid`: the match found is the only one possible at `at`.
    ByteRun::Fit match(std::string_view text, std::size_t at, std::size_t& end, bool& rigid) const;
};

namespace detail {

// One top-level item of a pattern: an atom with its quantifier.
struct Item {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t atom_end = 0;  // where its quantifier starts
    int first_group = 0;  // capture groups opened inside, [first_group, last_group]
    int last_group = -1;
    bool flag_setting = false;  // "(?i)": changes flags for the rest of the pattern
};

// The end of an escape starting at the backslash at i.
std::size_t escape_end(std::string_view p, std::size_t i);
// The end of a character class starting at the "[" at i.
std::size_t class_end(std::string_view p, std::size_t i);
// Splits a pattern into its top-level items; nothing when it has a top-level alternation or
// cannot be scanned.
std::optional<std::vector<Item>> top_level_items(std::string_view p);

// Fills `first` and `nullable` of the node and of all its parts.
void set_first_all(SimpleRegex& node);

}  // namespace detail

}  // namespace trawlex::formats::loader
