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

#include "support/builtin_format.hpp"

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

// Throws instead of using ASSERT, which works only in functions that return void. An exception
// still fails the test that called it.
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
        // The definition is the value of the document's first member, so the member's name need
        // not be known here.
        const auto& def = doc->as_object().front().second;
        for (const auto& sample : def.find("sample")->as_array()) out.push_back(sample.find("line")->as_string());
    }
    // Taken before the loop, which appends to the same vector. With out.size() as the bound, the
    // variants would get variants of their own and the loop would not end.
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::string escaped = out[i];
        // The middle is counted in bytes, so the escape can land inside a word, a number or a
        // quoted value: "abcd" becomes "ab", the escape, "cd".
        escaped.insert(escaped.size() / 2, "\x1b[31m");
        out.push_back(escaped);
        out.push_back(out[i] + " gr\u00fc\u00dfe");
    }
    return out;
}

// The text the unbound matcher tests: prefix, space and line.
std::string prefixed_text(const std::string& line, const LoadedFormat& format) {
    std::string buffer;
    // The signature is made from the line without its last byte, so callers pass lines that end in
    // "\n". The text itself is asked for with that "\n" still on the line.
    MatchInput input(line, types::signature(line.substr(0, line.size() - 1)), &format, buffer);
    // Copied into a string of its own, because the buffer handed to the input ends with this
    // function.
    return std::string(input.text());
}

// Pieces of the prefixed text of each length at a stride, lower-cased, plus the words the prefix
// adds and pieces across its separators.
std::set<std::string> needles(const std::string& text) {
    std::set<std::string> out = {"level", "info", "error", "essag", "message", "thread", "level=", "=", "\"", " "};
    for (const std::size_t length : {1, 3, 9}) {
        // In a text of 20 bytes the 9-byte pieces start at 0 and 7 and overlap by two bytes, while
        // the shorter lengths leave gaps. That keeps the number of needles small enough to try
        // each one on its line.
        for (std::size_t at = 0; at + length <= text.size(); at += 7) {
            std::string piece = text.substr(at, length);
            if (piece.find('\n') != std::string::npos) continue;
            for (char& c : piece) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
            // The set drops repeated pieces and keeps them sorted, so the choice of every tenth
            // one in regexes() is the same on each run.
            out.insert(piece);
        }
    }
    return out;
}

// Two fixed patterns, then six shapes around every tenth piece. 35 pieces that are all valid UTF-8
// give 2 + 3 * 6 = 20 patterns.
std::vector<query::QueryNode> regexes(const std::set<std::string>& pieces) {
    std::vector<query::QueryNode> out;
    out.push_back(regex_node("\\w+", ""));
    out.push_back(regex_node("time(out)? \\w+", "i"));
    // Stands in as the second part until a piece has been used; after that, each pattern with two
    // parts joins a piece to the one chosen before it.
    std::string previous = "zq";
    int i = 0;
    for (const std::string& piece : pieces) {
        // The counter moves on before the UTF-8 check, so a tenth piece that is not valid is
        // passed over and not replaced by its neighbour. Pieces are cut by bytes and can split a
        // character, while RE2 reads a pattern as UTF-8 by default.
        if (++i % 10 != 0 || !base::is_valid_utf8(piece)) continue;
        // Pieces hold characters such as "[", "." and "=" from real lines. Quoting makes them
        // stand for themselves, so the shapes below are the only pattern syntax.
        const std::string a = RE2::QuoteMeta(piece);
        const std::string b = RE2::QuoteMeta(previous);
        out.push_back(regex_node(a, ""));
        out.push_back(regex_node(a, "i"));
        // "^" stands at the start of the prefixed text. A piece from the start of the line must
        // not match here merely because the raw line begins with it, which a matcher that looks at
        // the line alone could get wrong.
        out.push_back(regex_node("^" + a, ""));
        // The two parts may lie on different sides of the joining space, one in the prefix and one
        // in the line, so neither side alone can settle such a pattern.
        out.push_back(regex_node(a + ".*" + b, "i"));
        out.push_back(regex_node("(" + a + "|" + b + ")\\b", ""));
        // Asks for one more character in front of the piece. For a piece at the start of the line
        // that is the joining space, which the raw line does not have.
        out.push_back(regex_node("[^x]" + a, ""));
        previous = piece;
    }
    return out;
}

// Every call gets a new buffer and a new input, so a prefix built for one matcher cannot help or
// disturb the other.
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
            // Cut anew for each format, since the same line can get a different prefix under each
            // one.
            const std::set<std::string> pieces = needles(prefixed_text(line, *format));
            std::vector<query::QueryNode> nodes = regexes(pieces);
            for (const std::string& piece : pieces) nodes.push_back(text_node(piece));
            for (const query::QueryNode& node : nodes) {
                const CompiledMatcher reference = compile(node);
                // Both matchers come from a single compile and differ only in the bound format, so
                // a different answer can only come from the binding.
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
    // Guards against passing on nothing: without samples or text formats the loops would compare
    // nothing and report no failure.
    EXPECT_GT(compared, 5000u);
}

// Watches the buffer as well as the answer. Testing the prefixed text would give the same answers,
// so only a buffer left as it was shows that the shortcut was taken.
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
    // The word is in the line itself, so a hit there decides the query whatever the prefix holds.
    // "timeout" above is the harder case, as its absence from the prefix has to be known without
    // building it.
    cases.push_back({text_node("order"), true});
    cases.push_back({regex_node("time(out)? \\w+", "i"), false});
    // Matches "shipped 42" within the line, so this pattern needs nothing from the prefix either.
    cases.push_back({regex_node("shipp(ed|ing) \\d+", ""), true});
    for (const Case& c : cases) {
        CompiledMatcher m = compile(c.node);
        m.bind_format(java);
        // A marker that no prefix equals. An empty string would not tell an unused buffer from one
        // that was cleared.
        std::string buffer = "untouched";
        MatchInput input(line, sig, java, buffer);
        EXPECT_EQ(m.matches(input), c.expected);
        EXPECT_EQ(buffer, "untouched");
    }
}

query::QueryNode field_node(std::string field, query::FieldOp op, std::string value) {
    return query::QueryNode{query::FieldMatch{std::move(field), op, std::move(value)}};
}

// Knows only the two kinds that the field and pair tests build; std::get throws for any other. The
// operator is printed as its enum number.
std::string describe(const query::QueryNode& node) {
    if (const auto* text = std::get_if<query::Text>(&node.kind)) return "text " + text->value;
    const auto& f = std::get<query::FieldMatch>(node.kind);
    return "field " + f.field + " op " + std::to_string(static_cast<int>(f.op)) + " value " + f.value;
}

// Lines where the raw text and the prefix part ways: escapes in names and values, case folding
// beyond ASCII, numbers the JSON reader writes anew, nested values, key=value in messages, the
// value or the name only elsewhere, lines that do not parse.
const std::vector<std::string> kTrickyLines = {
    R"({"timestamp":"2026-03-15T10:00:00Z","level":"info","message":"ok","service":"checkout","duration_ms":1995})",
    R"({"level":"error","msg":"x","service":"check\u006fut","duration_ms":5})",
    R"({"lev\u0065l":"error","serv\u0069ce":"checkout","duration\u005fms":1995})",
    R"({"level":"ERROR","message":"service=checkout failed","duration_ms":"1995"})",
    R"({"severity":"err","message":"level=info","other":"checkout"})",
    R"({"lvl":50,"message":"numeric level"})",
    R"({"level":"info","loglevel":"error","other":"level"})",
    R"({"level":40,"duration_ms":1.9955e3})",
    R"({"level":"info","duration_ms":1991.0,"service":"Checkout"})",
    R"({"level":"info","duration_ms":-0,"x":1990})",
    R"({"level":"info","duration_ms":1.999999999999999999})",
    R"({"level":"info","x":[-0]})",
    R"({"level":"info","y":1E3})",
    R"({"level":"info","y":[true, false]})",
    R"({"level":"info","duration_ms":19950e-1,"x":{"a":1,"a":2}})",
    R"({"level":"info","nested":{"service":"checkout","duration_ms":2000}})",
    R"({"level":"info","nested": {"duration_ms": 2000, "a": [1, 2]}})",
    R"({"level":"info","tags":["checkout","x"],"duration_ms":true})",
    R"({"level":"info","service":"check,out","duration_ms":"19,95"})",
    R"({"level":"info","Service":"CHECKOUT","DURATION_MS":1992})",
    "{\"level\":\"info\",\"service\":\"chec\xE2\x84\xAAout\",\"duration_ms\":1999}",
    "{\"level\":\"info\",\"message\":\"stra\xC3\x9F" "e error\",\"service\":\"checkout\"}",
    R"({"level":"info","message":"x","duration_ms":123456789012345678901234})",
    R"({"level":"warn","message":"duration_ms went 1995","x":"duration_ms"})",
    R"({"level":"info","dur":"1995","duration_ms_total":1995,"xduration_ms":2000})",
    R"({"level":"info","a duration_ms":5000,"b,service":"checkout"})",
    R"({"level":"info","duration_ms":"x duration_ms=5000","service":"checkout"})",
    R"({"duration_ms":"duration_ms","service":"service"})",
    R"({"duration_ms":"a"duration_ms":5000})",
    R"({"level":"info","duration_ms":007,"n":-5,"duration_ms":-})",
    R"({"level":"info","message":"a\"b","service":"checkout"})",
    R"({"level":"info","message":"\u001b[31mred\u001b[0m error","service":"checkout"})",
    R"({"service":"checkout")",
    R"(  {"level":"debug","service": "checkout", "duration_ms" : 1999})",
    R"({"level":"info","message":"has space","duration_ms":"1995 ms"})",
    R"({"level":"info","service":"checkout","service":"payments","duration_ms":1000,"duration_ms":3000})",
    // Level fields in other cases, places and kinds than the reader takes them.
    R"({"LEVEL":50,"message":"x"})",
    R"({"Level":"error","message":"x"})",
    R"({"level" : 50, "message":"x"})",
    R"({"message":"level","x":50,"lvl":"warn"})",
    R"({"level":"info","severity":"error"})",
    R"({"level":true,"severity":"err"})",
    R"({"level":["error"],"lvl":"error"})",
    R"({"nested":{"level":"error"},"message":"x"})",
    R"({"level":"errors","message":"x"})",
    R"({"level":"info","xlevel":"error","message":"x"})",
    // The equality's "name": value form in the line, spaced, unquoted, longer or cut short.
    "{\"service\"\t:\t\"checkout\",\"level\":\"info\"}",
    R"({"service":checkout})",
    R"({"service":"checkoutx","level":"info"})",
    R"({"service":"check"})",
    R"({"service":"x","other":"service","checkout":1})",
    "ts=2026-03-15T10:00:00Z level=info msg=\"request ok\" service=checkout duration_ms=1995",
    "level=error msg=\"service=checkout failed\" duration_ms=12",
    "lvl=err msg=plain service=\"check out\" duration_ms=1991.5",
    "level=info msg=\"has \\\"quote\\\" inside\" service=checkout",
    "level=info msg=\"\x1b[31mcolored\x1b[0m error\" service=checkout",
    "level=warn msg=x other=checkout",
    "severity=ERROR service=Checkout duration_ms=abc",
    "level=info msg=\"duration_ms=2000\" service=checkout,x",
    "2026-03-15 10:00:00.123 INFO  [main] com.example.Shop - order shipped service=checkout duration_ms=1995",
    "2026-03-15 10:00:00.123 ERROR [main] com.example.Shop - level=error happened",
    "2026-03-15 10:00:00.123 SEVERE [main] com.example.Shop - failure",
    "2026-03-15 10:00:00.123 WARN  [main] com.example.Shop - message=\"duration_ms=2000 slow\"",
    "2026-03-15 10:00:00.123 INFO  [checkout] com.example.Shop - x",
    "2026-03-15 10:00:00.123 INFO  [main] com.example.checkoutService - duration_ms went up",
    "2026-03-15 10:00:00.123 FATAL [main] com.example.Shop - \x1b[31merror\x1b[0m service=checkout",
    "2026-03-15 10:00:00.123 INFO  [main] com.example.Shop - gr\xC3\xBC\xC3\x9F" "e level=error",
    "2026-03-15 10:00:00.123 DEBUG [main] c.e.S - thread=main logger=x",
    "2026-03-15 10:00:00.123 INFO  [main] com.example.Shop - \"duration_ms\":1995",
    "2026-03-15 10:00:00.123 INFO  [main] com.example.Shop -xduration_ms=5000 y",
    "hello world level=errors service=checkout",
};

// Every piece of 4 bytes of the prefix and its joining space, lower-cased.
std::set<std::string> prefix_pieces(const std::string& text, std::size_t line_size) {
    std::set<std::string> out;
    // What stands before the line, with the joining space. For a text of 60 bytes and a line of
    // 40, pieces start at 0 to 19, and the last three of them run on into the line.
    const std::size_t head = text.size() - line_size;
    for (const std::size_t length : {4}) {
        // The second bound keeps every piece at its full length. Near the end of the text substr
        // would quietly return a shorter one.
        for (std::size_t at = 0; at < head && at + length <= text.size(); ++at) {
            std::string piece = text.substr(at, length);
            if (piece.find('\n') != std::string::npos || !base::is_valid_utf8(piece)) continue;
            for (char& c : piece) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
            out.insert(piece);
        }
    }
    return out;
}

// Five fields, seven operators and five values give 175 comparisons, and the 17 texts below bring
// the list to 192 queries.
std::vector<query::QueryNode> field_and_pair_queries() {
    using query::FieldOp;
    std::vector<query::QueryNode> out;
    // "Service" differs from "service" only in case and is there to show whether both matchers
    // treat the case of a name alike.
    for (const char* field : {"service", "duration_ms", "level", "message", "Service"}) {
        for (const FieldOp op : {FieldOp::Eq, FieldOp::NotEq, FieldOp::Contains, FieldOp::Gt, FieldOp::Lt,
                                 FieldOp::Gte, FieldOp::Lte}) {
            // "1990" lies between the durations in the lines, such as 5 and 1000 below it and
            // 1991.0 and 1995 above. The order operators also get the words and the empty value,
            // which are no numbers.
            for (const char* value : {"checkout", "1990", "error", "", "CHECK"}) {
                out.push_back(field_node(field, op, value));
            }
        }
    }
    // Texts that look like a pair but may not be one: "level=err" is only the start of
    // "level=error", "=error" has no name, and "level=info msg" runs on into the next pair. The
    // quoted one has the form of raw JSON and not of key=value.
    for (const char* text : {"level=error", "level=err", "=error", "level=info msg", "service=checkout",
                             "duration_ms=1995", "message=", "\"service\":\"checkout\"", "error", "checkout",
                             "timeout", "level", "info", "rror", "CHECKOUT", "=", "stra\xC3\x9F" "e"}) {
        out.push_back(text_node(text));
    }
    return out;
}

TEST(PrefixShortcut, FieldComparisonsAndPairsAnswerAsOnThePrefixedText) {
    std::vector<std::string> lines = kTrickyLines;
    for (const std::string& sample : sample_lines()) lines.push_back(sample);
    for (std::string& line : lines) line += "\n";
    std::size_t compared = 0;
    // Every line goes through all three formats, so JSON lines also meet logfmt and java_log, and
    // plain ones json_generic. Lines that do not fit a format have to give equal answers too.
    for (const char* name : {"json_generic", "logfmt", "java_log"}) {
        const LoadedFormat& format = *testing::builtin(name);
        // Besides the fixed queries, pieces of the lines' prefixes, which catch what a prefix
        // writes anew (a number, a nested value).
        std::vector<query::QueryNode> nodes = field_and_pair_queries();
        std::set<std::string> pieces;
        // line.size() counts the "\n" added above, as the text built from the line does. merge
        // takes over only the pieces not yet in the set, so each is tried once per format.
        for (const std::string& line : lines) pieces.merge(prefix_pieces(prefixed_text(line, format), line.size()));
        for (const std::string& piece : pieces) nodes.push_back(text_node(piece));
        for (const query::QueryNode& node : nodes) {
            const CompiledMatcher reference = compile(node);
            // Compiled once for each query and then used for all lines, unlike in the first test.
            // Anything a bound matcher wrongly kept from one line would show up in the answer for
            // a later one.
            CompiledMatcher bound = reference.clone();
            bound.bind_format(&format);
            for (const std::string& line : lines) {
                // The first difference ends the test, and the message names the format, line and
                // query needed to repeat it.
                ASSERT_EQ(matches(bound, line, format), matches(reference, line, format))
                    << name << " line " << line << " query " << describe(node);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 50000u);
}

TEST(PrefixShortcut, FieldComparisonsAndPairsLeaveThePrefixUnbuilt) {
    using query::FieldOp;
    // Has "service" only inside cacheService, and holds neither "checkout", "duration_ms" nor
    // "error". The expected answers for this line follow from that.
    const std::string java = "2026-03-15 10:00:00.424 INFO  [http-nio-8080-exec-5] com.example.shop.cacheService - "
                             "user payload timeout cache established 11528\n";
    // The raw literals join into one line. The "\n" needs an ordinary literal, because in a raw
    // one it would be a backslash and an n.
    const std::string json = R"({"timestamp":"2026-03-15T10:00:00.665Z","level":"info","message":"payload timeout",)"
                             R"("service":"checkout","request_id":"req-2318fa4e","duration_ms":1528})"
                             "\n";
    struct Case {
        const char* format;
        // Points at one of the two strings above, which outlive the cases.
        const std::string* line;
        query::QueryNode node;
        bool expected;
    };
    std::vector<Case> cases;
    cases.push_back({"java_log", &java, field_node("service", FieldOp::Eq, "checkout"), false});
    cases.push_back({"java_log", &java, field_node("duration_ms", FieldOp::Gt, "1990"), false});
    cases.push_back({"java_log", &java, field_node("level", FieldOp::Eq, "error"), false});
    // The same comparison as the first case, turned round: the line has no service equal to
    // "checkout", so notEq holds, and this too must be found without the prefix.
    cases.push_back({"java_log", &java, field_node("service", FieldOp::NotEq, "checkout"), true});
    // A text that a prefix could hold even where the line does not, since prefixes write level
    // pairs. The matcher has to work out that the level here is not error before it can answer no.
    cases.push_back({"java_log", &java, text_node("level=error"), false});
    cases.push_back({"json_generic", &json, field_node("service", FieldOp::Eq, "checkout"), true});
    cases.push_back({"json_generic", &json, field_node("service", FieldOp::Eq, "payments"), false});
    cases.push_back({"json_generic", &json, field_node("service", FieldOp::Contains, "check"), true});
    cases.push_back({"json_generic", &json, field_node("duration_ms", FieldOp::Gt, "1990"), false});
    // The line's value is exactly 1528, so gte holds on the boundary. The case above asks for more
    // than 1990 and fails.
    cases.push_back({"json_generic", &json, field_node("duration_ms", FieldOp::Gte, "1528"), true});
    cases.push_back({"json_generic", &json, text_node("level=error"), false});
    cases.push_back({"json_generic", &json, text_node("zqxjv"), false});
    for (const Case& c : cases) {
        const LoadedFormat* format = testing::builtin(c.format).get();
        CompiledMatcher m = compile(c.node);
        m.bind_format(format);
        std::string buffer = "untouched";
        MatchInput input(*c.line, types::signature(c.line->substr(0, c.line->size() - 1)), format, buffer);
        EXPECT_EQ(m.matches(input), c.expected) << c.format << " " << describe(c.node);
        // Checked separately from the answer, so a failure tells a wrong result from a right one
        // that was reached by building the prefix.
        EXPECT_EQ(buffer, "untouched") << c.format << " " << describe(c.node);
    }
}

}  // namespace
}  // namespace trawlex::search::matcher
