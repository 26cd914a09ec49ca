#pragma once
// A compiled, immutable format definition, shared by everything that parses its lines.

#include "formats/level_memo.hpp"
#include "formats/pattern_split.hpp"
#include "text/timestamp_layout.hpp"
#include "types/log_level.hpp"
#include "types/timestamp.hpp"

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::formats::loader {

enum class FileType { text, json, logfmt, plaintext };

struct CompiledPattern {
    std::string name;
    std::unique_ptr<const RE2> regex;

    // Capture group numbers (0 = not in the pattern) of the groups named by the first timestamp,
    // level and body field names, and every other named group in group order.
    int timestamp_group = 0;
    int level_group = 0;
    int body_group = 0;
    std::vector<std::pair<std::string, int>> field_groups;
    int group_count = 0;

    // Faster matching for each depth of parse: [0] timestamp and level, [1] with the message,
    // [2] every named group.
    PatternSplit splits[3];
};

struct LoadedFormat {
    std::string name;
    std::string title;
    FileType file_type = FileType::text;
    std::unique_ptr<const RE2> file_pattern;
    std::vector<CompiledPattern> patterns;
    std::vector<std::string> timestamp_fields;
    std::vector<std::string> level_fields;
    std::vector<std::string> body_fields;
    std::vector<std::string> timestamp_formats;
    std::vector<std::pair<types::LogLevel, std::unique_ptr<const RE2>>> level_patterns;
    std::vector<std::string> display_fields;
    std::vector<std::string> detect_fields;
    bool multiline = false;
    bool has_level = false;

    // `timestamp_formats` compiled once; "%+" and layouts that cannot be compiled are left out.
    std::vector<parser::TimestampLayout> layouts;
    // The same layouts, merged on their shared beginnings; what parse_timestamp reads them with.
    parser::TimestampLayoutTrie layout_trie;

    // RFC 3339 first, then each layout, then an epoch number. A layout without a year reads its
    // year against `reference` (TimestampLayout::parse).
    std::optional<types::Timestamp> parse_timestamp(std::string_view text,
                                                    std::optional<types::Timestamp> reference = std::nullopt) const;
    // A time at the start of a line that RFC 3339 or a layout reads, the longer reading winning
    // (RFC 3339 among equals); unlike parse_timestamp, a bare number is no time here. See
    // TimestampLayout::parse_prefix.
    std::optional<parser::TimestampPrefix> parse_leading_timestamp(
        std::string_view line, std::optional<types::Timestamp> reference = std::nullopt) const;
    // The level patterns in priority order, else the built-in level words.
    types::LogLevel map_level(std::string_view value) const;

    LevelMemo level_memo;
};

using FormatPtr = std::shared_ptr<const LoadedFormat>;

// Options every compiled expression of a format uses.
RE2::Options regex_options();

// Accepts "(?<name>" as "(?P<name>", leaving escapes, classes and look-behind forms alone.
std::string rewrite_named_groups(std::string_view pattern);

}  // namespace trawlex::formats::loader
