// Line patterns are matched in two steps (a head with groups, then the rest without) for speed.
// Whatever the split, every parse must equal the parse with the whole pattern.

#include "base/json_reader.hpp"
#include "formats/builtin.hpp"
#include "parser/line_parts.hpp"
#include "parser_test_util.hpp"

#include <random>

namespace trawlex::testing {
namespace {

using formats::loader::FileType;

// Every text-kind compiled-in format, loaded twice: as shipped and with its splits removed.
struct Pair {
    FormatPtr split;
    FormatPtr whole;
};

// A definition with one text pattern, loaded twice: as is and with its splits removed.
Pair user_pattern(const std::string& pattern) {
    std::string escaped;
    for (char c : pattern) {
        if (c == '\\' || c == '"') escaped.push_back('\\');
        escaped.push_back(c);
    }
    const std::string text = R"({"user":{"file-type":"text","timestamp-field":"ts","level-field":"level",)"
                             R"("body-field":"message","regex":{"p":{"pattern":")" + escaped + R"("}}}})";
    Pair pair{format_from_json(text), format_from_json(text)};
    for (auto& p : const_cast<LoadedFormat*>(pair.whole.get())->patterns) {
        for (auto& split : p.splits) split = formats::loader::PatternSplit{};
    }
    return pair;
}

void expect_same_parses(const Pair& pair, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        SCOPED_TRACE(pair.split->name + ": " + line);
        auto a = parse(line, *pair.split);
        auto b = parse(line, *pair.whole);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a) continue;
        EXPECT_EQ(a->timestamp_raw, b->timestamp_raw);
        EXPECT_EQ(a->level, b->level);
        EXPECT_EQ(a->message, b->message);
        EXPECT_EQ(a->fields, b->fields);
        for (auto detail : {parser::Detail::time_level, parser::Detail::message}) {
            parser::LineParts pa, pb;
            ASSERT_EQ(parser::parse_parts(line, *pair.split, detail, pa), parser::parse_parts(line, *pair.whole, detail, pb));
            EXPECT_EQ(pa.timestamp_raw, pb.timestamp_raw);
            EXPECT_EQ(pa.level, pb.level);
            if (detail == parser::Detail::message) {
                EXPECT_EQ(std::string(pa.message), std::string(pb.message));
            }
        }
    }
}

std::vector<Pair> text_formats() {
    std::vector<Pair> out;
    for (const auto& text : formats::builtin::builtin_texts()) {
        auto a = formats::loader::parse_format_file(text.json);
        auto b = formats::loader::parse_format_file(text.json);
        if (!a || !b || a->empty() || a->front()->file_type != FileType::text) continue;
        auto* whole = const_cast<LoadedFormat*>(b->front().get());
        for (auto& p : whole->patterns) {
            for (auto& s : p.splits) s = formats::loader::PatternSplit{};
        }
        out.push_back({a->front(), b->front()});
    }
    return out;
}

// The samples of all compiled-in definitions, each also with a few characters changed.
std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& text : formats::builtin::builtin_texts()) {
        auto doc = base::parse_json(text.json);
        const auto& def = doc->as_object().front().second;
        for (const auto& sample : def.find("sample")->as_array()) out.push_back(sample.find("line")->as_string());
    }
    std::mt19937 rng(7);
    const std::string alphabet = " -[]:\"Z+9a|.";
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (int variant = 0; variant < 20; ++variant) {
            std::string line = out[i];
            for (int edit = 0; edit < 2; ++edit) {
                const std::size_t at = rng() % (line.size() + 1);
                if (rng() % 2 == 0 && at < line.size()) line.erase(at, 1);
                else line.insert(at, 1, alphabet[rng() % alphabet.size()]);
            }
            out.push_back(line);
        }
    }
    return out;
}

TEST(PatternSplit, EveryDetailMatchesTheWholePattern) {
    const auto formats = text_formats();
    ASSERT_EQ(formats.size(), 7u);
    std::size_t with_split = 0;
    for (const auto& [split, whole] : formats) {
        for (const auto& p : split->patterns) with_split += p.splits[0].prefix != nullptr;
    }
    EXPECT_GT(with_split, 0u) << "no compiled-in pattern takes the split path";

    const auto all_lines = lines();
    for (const auto& pair : formats) expect_same_parses(pair, all_lines);
}

TEST(PatternSplit, UserPatternsWithFlagsMatchTheWholePattern) {
    const std::vector<std::string> patterns = {
        "(?U)^(?P<level>\\w+) (?P<message>.*)",
        "(?U)^(?P<ts>\\d+) (?P<message>.*)x",
        "(?is)^(?P<level>[a-z]+):(?P<message>.*)",
        "(?i)^(?P<level>INFO|WARN) +(?P<who>\\S+?) (?P<message>.*)",
        "^(?P<ts>\\d+)(?:-(?P<level>\\w+))? (?P<message>.*?)$",
        "(?P<level>\\w+)=(?P<message>.*)",
    };
    const std::vector<std::string> lines = {
        "info hello world", "12 abx", "12 ab x", "warn:disk full", "WARN:x", "INFO  bob hi there", "info alice",
        "42-error  trailing ", "42 no level", "level=debug msg", "x", "", "  info spaced",
    };
    for (const auto& pattern : patterns) expect_same_parses(user_pattern(pattern), lines);
}

// Heads matched item by item (byte runs by hand, the rest by the DFA) must fall back where an
// item's first match is not the one the whole pattern takes, and where bytes from 0x80 decide.
TEST(PatternSplit, HeadsReadItemByItemMatchTheWholePattern) {
    const std::vector<std::string> patterns = {
        "^(?P<ts>\\d*)(?P<level>\\d{2}) (?P<message>.*)",
        "^(?P<ts>\\d{2,4})(?P<level>\\d) +(?P<message>.*)",
        "^(?P<ts>a*)(?P<level>ab) (?P<message>.*)",
        "^(?P<ts>\\S+) (?P<level>\\w+) (?P<message>.*)",
        "^(?P<ts>\\S+)(?P<level>[^ ]*) (?P<message>.*)",
        "^(?P<ts>\\d+)\\t+(?P<level>\\w+)\\t(?P<message>.*)",
        "^\\[(?P<ts>[^\\]]+)\\] (?P<level>\\w+):? (?P<message>.*)",
        "^(?P<level>\\w+) +\\d+5 (?P<message>.*)",        // greedy suffix runs miss, the set finds it
        "^(?P<level>\\w+)\\b(?P<message>.*)",              // a suffix that looks behind
        "^(?P<level>\\w+)(?: (?P<ts>\\d+))? ?(?P<message>\\S*)\\s+(?P<x>\\d)",
        "^(?P<ts>\\-?\\d+)\\.(?P<level>[A-Z]+)\\S* (?P<message>.*)",
    };
    const std::vector<std::string> lines = {
        "12345 x", "123 x", "12 x", "1 x", "1234  y", "aab x", "ab x", "h\u00e9llo info x", "\xff\xfe info x",
        "ab\u00e9 info x", "12\t\tinfo\tz", "12\tinfo z", "[2024-01-01] info: hi", "[2024] warn x", "[] info x",
        "info 125 x", "info 12 x", "info 5 x", "info", "info x", "info 42 abc 7", "info abc  7", "info  7",
        "-3.WARN\u00e9 x", "3.WARN x", "-.WARN x", "", " ",
    };
    for (const auto& pattern : patterns) expect_same_parses(user_pattern(pattern), lines);
}

TEST(PatternSplit, CutsOnlyBetweenTopLevelItems) {
    const auto options = formats::loader::regex_options();
    struct Case {
        const char* pattern;
        std::vector<int> groups;
        bool split;
        int rest_group;
    };
    const std::vector<Case> cases = {
        {"^(?P<a>\\d+) (?P<b>\\w+) (?P<body>.*)", {1}, true, 0},
        {"^(?P<a>\\d+) (?P<b>\\w+) (?P<body>.*)", {1, 2, 3}, true, 3},
        {"^(?P<a>\\d+)|(?P<b>\\w+)", {1}, false, 0},        // top-level alternation
        {"^(?:(?P<a>\\d+) )?(?P<b>.*)", {1}, true, 0},       // needed group nested in an optional item
        {"^(?P<a>\\d+)(?P<b>.*)", {1, 2}, true, 2},
        {"(?s)^(?P<a>\\d+) (?P<b>.*)", {1}, true, 0},
        {"(?s)^(?P<a>\\d+) (?P<b>.*)", {1, 2}, false, 0},    // "." crosses line feeds: no rest shortcut
        {"(?U)^(?P<a>\\w+) (?P<b>.*)", {1, 2}, false, 0},    // "*" is lazy: no rest shortcut
        {"(?i)^(?P<a>\\w+) (?P<b>.*)", {1, 2}, true, 2},
        {"^(?P<a>[)|(]+) (?P<b>\\w+)", {1}, true, 0},        // parentheses inside a class
        {"^(?P<a>\\d+)", {1}, false, 0},                     // nothing left to cut off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto split = formats::loader::split_pattern(c.pattern, c.groups, options);
        EXPECT_EQ(split.prefix != nullptr, c.split);
        EXPECT_EQ(split.rest_group, c.rest_group);
    }
}

}  // namespace
}  // namespace trawlex::testing
