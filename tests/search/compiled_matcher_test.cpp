// What each kind of query node matches, the signature prefilter over line and prefix, and the
// compile errors.

#include "formats/registry.hpp"
#include "search/compiled_matcher.hpp"
#include "search/query_reader.hpp"
#include "types/signature.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace trawlex::search::matcher {
namespace {

// Reads the JSON into a query tree, then compiles the tree. A query that fails at either step
// throws, so a mistyped test query fails its test instead of passing for a line that did not
// match. Tests of the compile errors themselves call read_query and compile directly.
CompiledMatcher compile_json(const std::string& query) {
    auto tree = query::read_query(query);
    if (!tree) throw std::logic_error("bad test query: " + tree.error().message);
    auto m = CompiledMatcher::compile(*tree);
    if (!m) throw std::logic_error("query does not compile: " + m.error().message);
    return std::move(*m);
}

// The value is pasted into the JSON as it stands, with no escaping. A caller that wants a quote or
// a backslash in the needle must pass it already escaped for JSON.
std::string text_query(const std::string& value) { return R"({"type":"text","value":")" + value + "\"}"; }

std::string field_query(const std::string& field, const std::string& op, const std::string& value) {
    return R"({"type":"fieldMatch","field":")" + field + R"(","op":")" + op + R"(","value":")" + value + "\"}";
}

// A pattern is unescaped twice, by the C++ literal and by the JSON reader: "\\\\b" in the source
// is \\b in the JSON and reaches the expression as \b.
std::string regex_query(const std::string& pattern, const std::string& flags) {
    return R"({"type":"regex","pattern":")" + pattern + R"(","flags":")" + flags + "\"}";
}

// A line tested alone, with the signature its entry would carry.
bool matches_line(const CompiledMatcher& m, const std::string& line) {
    return m.matches(line, types::signature(line));
}

struct Case {
    std::string query;
    std::string text;
    bool expected;
};

// Compiles a fresh matcher for each case, so no state carries over from one row to the next. A
// failing row is reported with its query and text, and the remaining rows still run.
void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(matches_line(compile_json(c.query), c.text), c.expected) << c.query << " on " << c.text;
    }
}

// An empty "and" holds for any line and an empty "or" for none. That gives the "not" rows a
// constant to invert: one "not" turns the empty "and" false, and a second turns it true again.
TEST(CompiledMatcher, TreeShapes) {
    const std::string empty_and = R"({"type":"and","children":[]})";
    const std::string empty_or = R"({"type":"or","children":[]})";
    check_cases({
        {empty_and, "anything", true},
        {empty_or, "anything", false},
        {R"({"type":"not","child":)" + empty_and + "}", "anything", false},
        {R"({"type":"not","child":{"type":"not","child":)" + empty_and + "}}", "anything", true},
        {R"({"type":"and","children":[)" + text_query("disk") + "," + text_query("full") + "]}", "disk is full", true},
        {R"({"type":"and","children":[)" + text_query("disk") + "," + text_query("empty") + "]}", "disk is full",
         false},
        {R"({"type":"or","children":[)" + text_query("cpu") + "," + text_query("full") + "]}", "disk is full", true},
        {R"({"type":"not","child":)" + text_query("cpu") + "}", "disk is full", true},
    });
}

// "erorr" has the letters of "error" in another order, so a matcher that only asked which letters
// occur would wrongly accept it. The last row already goes past ASCII.
TEST(CompiledMatcher, TextIgnoresAsciiCase) {
    check_cases({
        {text_query("ERROR"), "an eRRor occurred", true},
        {text_query("error"), "ERROR", true},
        {text_query("erorr"), "error", false},
        {text_query("\u00c4rger"), "\u00e4rger", true},
    });
}

// Every letter folds as the expressions' (?i) folds it: Unicode simple case folding, one code
// point for one.
TEST(CompiledMatcher, TextFoldsTheCaseOfEveryLetter) {
    // Each line comes with its own signature, so these rows test the prefilter as well as the
    // comparison. The needle "kelvin" must not be ruled out by the signature of a line that spells
    // its k as U+212A, or the true match would be lost before the text is read.
    check_cases({
        {text_query("Ошибка"), "ОШИБКА: диск переполнен", true},
        {text_query("Ошибка"), "Ошибка: диск переполнен", true},
        {text_query("ОШИБКА"), "произошла ошибка", true},
        {text_query("ошибка"), "Ошибка", true},
        {text_query("\u00c4rger"), "\u00c4rger", true},
        {text_query("Übertragung"), "Übertragung fehlgeschlagen", true},
        {text_query("Übertragung"), "ÜBERTRAGUNG FEHLGESCHLAGEN", true},
        {text_query("übertragung"), "Die Übertragung lief", true},
        {text_query("ÉCHOUÉE"), "connexion échouée", true},
        {text_query("échouée"), "CONNEXION ÉCHOUÉE", true},
        {text_query("Привет"), "Привет, мир", true},
        {text_query("Привет"), "ПРИВЕТ, МИР", true},
        {text_query("Привет"), "Пока, мир", false},
        // One code point for one: the sharp s is not "ss", while its capital folds onto it.
        {text_query("straße"), "STRASSE", false},
        {text_query("STRASSE"), "Hauptstraße 5", false},
        {text_query("straße"), "STRAẞE", true},
        {text_query("strasse"), "Strasse", true},
        // Capital, small and final sigma fold alike.
        {text_query("ΟΔΟΣ"), "οδος", true},
        {text_query("οδοσ"), "ΟΔΟΣ", true},
        {text_query("σ"), "ς", true},
        // The dotted capital I and the dotless small i fold to themselves: no Turkish rules.
        {text_query("İstanbul"), "istanbul", false},
        {text_query("istanbul"), "İSTANBUL", false},
        {text_query("İstanbul"), "İSTANBUL", true},
        {text_query("ı"), "I", false},
        {text_query("I"), "ı", false},
        // Letters beyond ASCII that fold onto k and s.
        {text_query("kelvin"), "50 \u212aelvin", true},
        {text_query("sun"), "\u017fun", true},
        {text_query("KS"), "\u212a\u017f", true},
        {text_query("kelvin"), "50 kilvin", false},
        // The regular expression folds alike.
        {regex_query("Привет", "i"), "ПРИВЕТ", true},
    });
}

// Zero is the signature with no bits set, so a needle that required even one bit would be refused
// here. An empty needle requires none and is found in every line, the empty one included.
TEST(CompiledMatcher, EmptyTextMatchesWhateverTheSignature) {
    const auto m = compile_json(text_query(""));
    EXPECT_TRUE(m.matches("", 0));
    EXPECT_TRUE(m.matches("abc", 0));
}

TEST(CompiledMatcher, StoredSignatureSkipsLinesWithoutPrefix) {
    const auto m = compile_json(text_query("error"));
    // The same matcher and line are used twice and only the signature differs, so the changed
    // answer can come from nothing but the prefilter.
    EXPECT_TRUE(m.matches("an error", types::signature("an error")));
    // A signature without the needle's bits settles it without looking at the text.
    EXPECT_FALSE(m.matches("an error", types::signature("xyz")));
}

// Only a small "i" makes the expression ignore case. "g" changes nothing, and a capital "I" is
// accepted without an error but has no effect. Expressions search anywhere in the line unless
// anchored.
TEST(CompiledMatcher, Regex) {
    check_cases({
        {regex_query("err(or)?\\\\b", ""), "an error here", true},
        {regex_query("ERROR", "gi"), "an error", true},
        {regex_query("ERROR", "g"), "an error", false},
        {regex_query("ERROR", "I"), "an error", false},
        {regex_query("ERROR", ""), "an ERROR", true},
        {regex_query("^an", ""), "an error", true},
        {regex_query("(?<word>err)", ""), "an error", true},
    });
    // The pattern is a valid JSON string, so reading succeeds and the error has to come from
    // compile().
    auto tree = query::read_query(regex_query("(", ""));
    ASSERT_TRUE(tree);
    auto m = CompiledMatcher::compile(*tree);
    ASSERT_FALSE(m);
    // rfind with position 0 can only find the text at the very start, so this is a prefix test.
    // What follows the prefix is left open here.
    EXPECT_EQ(m.error().message.rfind("Invalid regex: ", 0), 0u) << m.error().message;
}

// The first child is valid and the next two are both broken. The message must name "(", the
// earlier of the two, so children are compiled in order and the first failure is the one returned.
TEST(CompiledMatcher, FirstCompileErrorWins) {
    auto tree = query::read_query(R"({"type":"or","children":[)" + text_query("a") + "," + regex_query("(", "") + "," +
                                  regex_query("[", "") + "]}");
    ASSERT_TRUE(tree);
    auto m = CompiledMatcher::compile(*tree);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, "Invalid regex: missing ): (");
}

// In the name=value form a field needs a delimiter or the line's edge on both sides: "xstatus=200"
// fails on the left and "status=2001" on the right. Names and values are taken literally, so the
// dot in "a.b" does not match the X in "aXb". "notEq" is the plain negation of "eq", which is why
// it also accepts a line that lacks the field.
TEST(CompiledMatcher, FieldEqualsAndContains) {
    check_cases({
        {field_query("status", "eq", "200"), "level=info status=200", true},
        {field_query("status", "eq", "200"), "status=200 next", true},
        {field_query("status", "eq", "200"), "a,status=200}", true},
        {field_query("status", "eq", "200"), "[status=200]", true},
        {field_query("status", "eq", "200"), "\"status=200\"", true},
        {field_query("status", "eq", "200"), "{status=200,", true},
        {field_query("status", "eq", "200"), "status=2001", false},
        {field_query("status", "eq", "200"), "xstatus=200", false},
        // The JSON form accepts any value that begins with the given one.
        {field_query("status", "eq", "200"), R"({"status": 2001})", true},
        {field_query("status", "eq", "200"), R"({"status":"200"})", true},
        {field_query("STATUS", "eq", "OK"), "status=ok", true},
        {field_query("a.b", "eq", "x"), "a.b=x", true},
        {field_query("a.b", "eq", "x"), "aXb=x", false},
        {field_query("a+", "eq", "(x)"), "a+=(x)", true},
        {field_query("level", "contains", "err"), "level=error msg=x", true},
        {field_query("msg", "contains", "disk"), R"(msg="the disk is full")", true},
        {field_query("msg", "contains", "disk"), R"({"msg": "the disk is full"})", true},
        {field_query("msg", "contains", "disk"), "msg=ok other=disk", false},
        {field_query("status", "notEq", "200"), "status=200", false},
        {field_query("status", "notEq", "200"), "status=500", true},
        {field_query("status", "notEq", "200"), "no such field here", true},
    });
}

// Two sides that both read as numbers compare by value: 1e2 equals 100, so "lt" refuses it and
// "lte" accepts it. Otherwise both compare as texts: 1.9.0 is no number, and against 1.10 the "1."
// is equal, then 9 ranks above 1.
TEST(CompiledMatcher, FieldOrderingComparesForReal) {
    // In the last row the bare JSON true is not taken as a value at all. Compared as text it would
    // rank above "1" and match.
    check_cases({
        {field_query("status", "gt", "100"), "status=200", true},
        {field_query("status", "gt", "100"), "status=100", false},
        {field_query("status", "gt", "100"), "status=99", false},
        {field_query("status", "gte", "100"), "status=100", true},
        {field_query("status", "gte", "100"), "status=100.0", true},
        {field_query("status", "lt", "100"), "status=99", true},
        {field_query("status", "lt", "100"), "status=1e2", false},
        {field_query("status", "lte", "100"), "status=1e2", true},
        {field_query("latency", "lt", "0"), "latency=-0.5", true},
        // JSON numbers and numbers in JSON strings.
        {field_query("status", "gt", "100"), R"({"status": 200})", true},
        {field_query("status", "gt", "100"), R"({"status":"200"})", true},
        {field_query("status", "lt", "100"), R"({"status": 200})", false},
        // Any occurrence counts; the field name ignores case.
        {field_query("status", "gt", "300"), "status=200 STATUS=404", true},
        {field_query("Status", "lt", "300"), R"(status=404 {"STATUS": 200})", true},
        // Texts compare byte-wise after ASCII lowering.
        {field_query("name", "gt", "bob"), "name=Carol", true},
        {field_query("name", "lt", "bob"), "name=Carol", false},
        {field_query("name", "gte", "CAROL"), R"(name="carol")", true},
        {field_query("name", "lt", "bob"), R"(name="al b")", true},
        // One side not a number: texts, so "abc" > "100" and "9" > "10".
        {field_query("status", "gt", "100"), "status=abc", true},
        {field_query("status", "gt", "10"), "status=9x", true},
        {field_query("version", "gt", "1.10"), "version=1.9.0", true},
        // A delimiter that ends one occurrence may lead the next.
        {field_query("a", "gt", "3"), R"(a="1"a=5)", true},
        {field_query("a", "gt", "3"), R"({"a":"1"a=5})", true},
        {field_query("a", "gt", "3"), R"(a="1"xa=5)", false},
        // No occurrence, no match.
        {field_query("status", "gt", "100"), "level=info", false},
        {field_query("status", "lt", "100"), "xstatus=5", false},
        {field_query("status", "gt", "1"), R"({"status": true})", false},
    });
}

TEST(CompiledMatcher, PrefilterCoversThePrefix) {
    // A JSON line's stored signature knows nothing of its prefix.
    const std::string line = "{\"level\":30,\"msg\":\"started\"}\n";
    // Handed over ready-made, so this test covers how a prefix is searched and not how it is
    // built. It names the level "info", which the line itself gives only as 30.
    const std::string prefix = "level=info msg=started message=started";
    // The signature is taken without the trailing newline, while the line passed to the matcher
    // keeps it.
    const std::uint64_t sig = types::signature(line.substr(0, line.size() - 1));
    const auto check = [&](const std::string& query, bool expected) {
        std::string buffer;
        MatchInput input(line, sig, std::optional<std::string_view>(prefix), buffer);
        EXPECT_EQ(compile_json(query).matches(input), expected) << query;
    };
    // Text terms read the line's own text, not the prefix's names and level.
    check(text_query("started"), true);
    // "info" occurs in the prefix alone, so a match would mean that text terms had read the
    // prefix.
    check(text_query("info"), false);
    check(text_query("level=info"), false);
    // Would match if text terms saw the prefix and the line joined by a space, since the prefix
    // ends in "started" and the line begins with a brace.
    check(text_query("started {"), false);
    check(text_query("warn"), false);
    // In the line a quote stands between "started" and the closing brace.
    check(text_query("started}"), false);
    // Only the prefix can satisfy this, and the line's signature does not cover the prefix. A
    // field term must therefore not be refused because the signature lacks the bits of "info".
    check(field_query("level", "eq", "info"), true);
    check(field_query("msg", "contains", "art"), true);
    // The anchor holds at the start of the prefix, so expressions see the prefix ahead of the
    // line.
    check(regex_query("^level=info ", ""), true);
}

TEST(CompiledMatcher, BuildsThePrefixFromTheFormat) {
    // A registry without this format ends the test with an exception, so pino.get() below always
    // has a format to point to.
    const formats::loader::FormatPtr pino = [] {
        for (const auto& f : formats::registry::get().formats) {
            if (f->name == "pino") return f;
        }
        throw std::logic_error("no pino format");
    }();
    const std::string line = "{\"level\":50,\"msg\":\"disk full\",\"pid\":7}\n";
    const std::uint64_t sig = types::signature(line.substr(0, line.size() - 1));
    const auto check = [&](const std::string& query, bool expected) {
        // The buffer starts out filled, as it would when one buffer serves many lines, so building
        // the prefix must replace the old content. It is declared before the input that uses it
        // and so outlives it.
        std::string buffer = "stale text from an earlier line";
        MatchInput input(line, sig, pino.get(), buffer);
        EXPECT_EQ(compile_json(query).matches(input), expected) << query;
    };
    // Only the prefix spells the level out, which text terms do not read.
    check(text_query("level=error"), false);
    // After both unescapings the needle is msg="disk full", the prefix's spelling. The line writes
    // the same field as JSON, which the next check finds.
    check(text_query("msg=\\\"disk full\\\""), false);
    check(text_query("\\\"msg\\\":\\\"disk full"), true);
    check(text_query("level=warn"), false);
    check(text_query("pid=7 {"), false);
    // The line holds only the number 50. The format turns it into the name "error", so this fails
    // unless the prefix was built.
    check(field_query("level", "eq", "error"), true);
    check(field_query("pid", "gte", "7"), true);
    check(field_query("pid", "gt", "7"), false);
    // The line end stays part of the tested text.
    check(regex_query("\\\\}\\n$", ""), true);
}

// Both kinds of copy are checked against the original on a tree that combines an expression, a
// negated text, an ordering and a "notEq", so a copy that lost or mixed up a node would disagree
// on some line.
TEST(CompiledMatcher, CopiesMatchAlike) {
    const auto original = compile_json(R"({"type":"and","children":[)" + regex_query("disk", "i") + "," +
                                       R"({"type":"not","child":)" + text_query("cpu") + "}," +
                                       field_query("n", "gt", "5") + "," + field_query("m", "notEq", "1") + "]}");
    const auto shared = original.clone();
    const auto own = original.clone_with_own_expressions();
    // Only the first line matches: 6 is above 5, and the missing "m" satisfies "notEq". Each other
    // line breaks one condition: "cpu" is present, 5 is not above 5, or "m" equals 1.
    for (const std::string line : {"DISK n=6", "disk cpu n=6", "disk n=5", "disk n=7 m=1"}) {
        const bool expected = matches_line(original, line);
        EXPECT_EQ(matches_line(shared, line), expected) << line;
        EXPECT_EQ(matches_line(own, line), expected) << line;
    }
    // The loop checks only for agreement and would pass if all three refused every line, so one
    // true result is pinned down here.
    EXPECT_TRUE(matches_line(shared, "DISK n=6"));
}

}  // namespace
}  // namespace trawlex::search::matcher
