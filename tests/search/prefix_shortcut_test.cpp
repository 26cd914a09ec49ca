// A matcher bound to a text format decides lines without their prefix where it can: its answers
// must be those of the unbound matcher, which always tests the prefixed text, on every sample line
// of every compiled-in text format (and the same lines with ANSI escapes and non-ASCII bytes),
// for needles and patterns cut from the prefixed texts themselves.

#include "formats/builtin.hpp"
#include "formats/registry.hpp"
#include "base/json_reader.hpp"
#include "base/utf8.hpp"
#include "search/compiled_matcher.hpp"
#include "types/signature.hpp"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace trawlex::search::matcher {
namespace {

using formats::loader::FileType;
using formats::loader::LoadedFormat;

query::QueryNode text_node(std::string value) { return query::QueryNode{query::Text{std::move(value)}}; }
query::QueryNode regex_node(std::string pattern, std::string flags) {
    return query::QueryNode{query::Regex{std::move(pattern), std::move(flags)}};
}

CompiledMatcher compile(const query::QueryNode& node) {
    auto m = CompiledMatcher::compile(node);
    if (!m) throw std::logic_error("query does not compile: " + m.error().message);
    return std::move(*m);
}

// Every sample line, and each also with an escape in its middle and with a non-ASCII word.
std::vector<std::string> sample_lines() {
    std::vector<std::string> out;
    for (const auto& text : formats::builtin::builtin_texts()) {
        auto doc = base::parse_json(text.json);
        const auto& def = doc->as_object().front().second;
        for (const auto& sample : def.find("sample")->as_array()) out.push_back(sample.find("line")->as_string());
    }
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::string escaped = out[i];
        escaped.insert(escaped.size() / 2, "\x1b[31m");
        out.push_back(escaped);
        out.push_back(out[i] + " gr\u00fc\u00dfe");
    }
    return out;
}

// The text the unbound matcher tests: prefix, space and line.
std::string prefixed_text(const std::string& line, const LoadedFormat& format) {
    std::string buffer;
    MatchInput input(line, types::signature(line.substr(0, line.size() - 1)), &format, buffer);
    return std::string(input.text());
}

// Pieces of the prefixed text of each length at a stride, lower-cased, plus the words the prefix
// adds and pieces across its separators.
std::set<std::string> needles(const std::string& text) {
    std::set<std::string> out = {"level", "info", "error", "essag", "message", "thread", "level=", "=", "\"", " "};
    for (const std::size_t length : {1, 3, 9}) {
        for (std::size_t at = 0; at + length <= text.size(); at += 7) {
            std::string piece = text.substr(at, length);
            if (piece.find('\n') != std::string::npos) continue;
            for (char& c : piece) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
            out.insert(piece);
        }
    }
    return out;
}

std::vector<query::QueryNode> regexes(const std::set<std::string>& pieces) {
    std::vector<query::QueryNode> out;
    out.push_back(regex_node("\\w+", ""));
    out.push_back(regex_node("time(out)? \\w+", "i"));
    std::string previous = "zq";
    int i = 0;
    for (const std::string& piece : pieces) {
        if (++i % 10 != 0 || !base::is_valid_utf8(piece)) continue;
        const std::string a = RE2::QuoteMeta(piece);
        const std::string b = RE2::QuoteMeta(previous);
        out.push_back(regex_node(a, ""));
        out.push_back(regex_node(a, "i"));
        out.push_back(regex_node("^" + a, ""));
        out.push_back(regex_node(a + ".*" + b, "i"));
        out.push_back(regex_node("(" + a + "|" + b + ")\\b", ""));
        out.push_back(regex_node("[^x]" + a, ""));
        previous = piece;
    }
    return out;
}

bool matches(const CompiledMatcher& m, const std::string& line, const LoadedFormat& format) {
    std::string buffer;
    MatchInput input(line, types::signature(line.substr(0, line.size() - 1)), &format, buffer);
    return m.matches(input);
}

TEST(PrefixShortcut, BoundMatchersAnswerAsUnboundOnesOnEveryTextFormat) {
    const std::vector<std::string> lines = sample_lines();
    std::size_t compared = 0;
    for (const auto& format : formats::registry::get().formats) {
        if (format->file_type != FileType::text) continue;
        for (const std::string& sample : lines) {
            const std::string line = sample + "\n";
            const std::set<std::string> pieces = needles(prefixed_text(line, *format));
            std::vector<query::QueryNode> nodes = regexes(pieces);
            for (const std::string& piece : pieces) nodes.push_back(text_node(piece));
            for (const query::QueryNode& node : nodes) {
                const CompiledMatcher reference = compile(node);
                CompiledMatcher bound = reference.clone();
                bound.bind_format(format.get());
                const bool expected = matches(reference, line, *format);
                ASSERT_EQ(matches(bound, line, *format), expected)
                    << format->name << " line " << line << " query "
                    << (std::holds_alternative<query::Text>(node.kind) ? std::get<query::Text>(node.kind).value
                                                                        : std::get<query::Regex>(node.kind).pattern);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 5000u);
}

TEST(PrefixShortcut, AbsentWordsAndUnmatchedPatternsLeaveThePrefixUnbuilt) {
    const LoadedFormat* java = nullptr;
    for (const auto& f : formats::registry::get().formats) {
        if (f->name == "java_log") java = f.get();
    }
    ASSERT_NE(java, nullptr);
    const std::string line = "2026-03-15 10:00:00.123 INFO  [main] com.example.Shop - order shipped 42\n";
    const std::uint64_t sig = types::signature(line.substr(0, line.size() - 1));
    struct Case {
        query::QueryNode node;
        bool expected;
    };
    std::vector<Case> cases;
    cases.push_back({text_node("timeout"), false});
    cases.push_back({text_node("order"), true});
    cases.push_back({regex_node("time(out)? \\w+", "i"), false});
    cases.push_back({regex_node("shipp(ed|ing) \\d+", ""), true});
    for (const Case& c : cases) {
        CompiledMatcher m = compile(c.node);
        m.bind_format(java);
        std::string buffer = "untouched";
        MatchInput input(line, sig, java, buffer);
        EXPECT_EQ(m.matches(input), c.expected);
        EXPECT_EQ(buffer, "untouched");
    }
}

}  // namespace
}  // namespace trawlex::search::matcher
