// formats::loader::parse_format_file: what a whole definition file gives, and what it logs.

#include "base/json_reader.hpp"
#include "format_test_util.hpp"
#include "formats/schema.hpp"

#include <gmock/gmock.h>
#include <re2/re2.h>

namespace trawlex::formats_test {
namespace {

using formats::loader::parse_format_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// What the JSON reader says about one definition (the text after "skipping format 'x': ").
std::string reader_error(std::string_view definition) {
    // The text comes from running the parser and the schema reader on the bare definition, so
    // expectations built on it follow the reader's own wording instead of a copied string.
    auto json = base::parse_json(definition);
    EXPECT_TRUE(json.ok()) << definition;
    // EXPECT_TRUE only records a failure and lets the function go on, so this return keeps value()
    // from being called on a failed parse.
    if (!json.ok()) return {};
    base::Json value = std::move(json).value();
    // Repeated keys are collapsed in place before the reader runs, so it meets one value per key.
    // This needs the mutable local value taken above.
    base::collapse_duplicate_keys(value);
    auto def = formats::schema::read_format_def(value);
    EXPECT_FALSE(def.ok()) << definition;
    // A definition that reads without error gives an empty string next to the failed expectation,
    // so error() is not called on a successful result.
    return def.ok() ? std::string() : def.error().message;
}

// The error text of the regular-expression engine for `pattern`.
std::string engine_error(const std::string& pattern) {
    // The pattern is compiled with the loader's own options, because RE2 options can change which
    // patterns are accepted and so which error results.
    RE2 re(pattern, formats::loader::regex_options());
    EXPECT_FALSE(re.ok()) << pattern;
    // The message is returned as a copy, since the RE2 object that owns it is destroyed on return.
    return re.error();
}

TEST(LoaderFile, EmptyObjectLoadsNothingAndLogsNothing) {
    testing::LogCapture capture;
    auto result = parse_format_file("{}");
    ASSERT_TRUE(result.ok());
    EXPECT_THAT(*result, IsEmpty());
    // Whitespace around and inside the braces must make no difference to an empty file.
    auto spaced = parse_format_file(" \n\t{ }\n");
    ASSERT_TRUE(spaced.ok());
    EXPECT_THAT(*spaced, IsEmpty());
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, TopLevelArrayFailsAsAWhole) {
    testing::LogCapture capture;
    // The object inside the array would be a loadable file on its own, so the failure here can
    // come only from the top-level shape.
    auto result = parse_format_file(R"([{"x": {"file-type": "json"}}])");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message, Not(IsEmpty()));
    // The caller (the registry) reports it; the loader itself says nothing.
    EXPECT_THAT(formats_log(capture), IsEmpty());
}

TEST(LoaderFile, OtherNonObjectTopLevelsAndInvalidJsonFail) {
    testing::LogCapture capture;
    // The list mixes valid JSON that is not an object (42, null, an empty array) with text that is
    // not JSON at all: blank input, trailing text, a trailing comma, a comment, an unterminated
    // string. Both groups must give an error with a message.
    for (std::string_view text : {"", "   ", "42", "\"x\"", "null", "true", "[]", "not json",
                                  R"({"x": {}} trailing)", R"({"x": {},})", R"({"x": {} /* comment */})",
                                  R"({"x": {"title": "unterminated})"}) {
        // ASSERT_FALSE below leaves the whole test, not just this round of the loop, so the trace
        // is needed to tell which input stopped it.
        SCOPED_TRACE(text);
        auto result = parse_format_file(text);
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error().message, Not(IsEmpty()));
    }
    EXPECT_THAT(formats_log(capture), IsEmpty());
}

TEST(LoaderFile, DollarKeysAndNonObjectMembersAreIgnoredSilently) {
    testing::LogCapture capture;
    // The value of "$defs" is a well-formed definition, so it would load if the dollar rule were
    // missing, and "$" alone shows that a key of one character falls under the rule too. The other
    // ignored members have ordinary keys but values that are not objects.
    auto formats = load_file(R"({
        "$schema": "https://example.com/format.schema.json",
        "$defs": {"title": "an object under a dollar key", "file-type": "json"},
        "$": {},
        "number": 5,
        "string": "text",
        "array": [{"title": "in an array"}],
        "boolean": true,
        "nothing": null,
        "kept": {"title": "Kept"}
    })");
    EXPECT_THAT(names_of(formats), ElementsAre("kept"));
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, DollarOnlyInsideTheKeyIsNotIgnored) {
    testing::LogCapture capture;
    // Only a dollar sign at the start hides a member. These keys carry it in the middle and at the
    // end, and both load as ordinary names.
    auto formats = load_file(R"({"a$b": {}, "x$": {}})");
    EXPECT_THAT(names_of(formats), ElementsAre("a$b", "x$"));
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, UnknownFileTypeIsReportedAndLoadedAsText) {
    testing::LogCapture capture;
    auto f = load_one("x", R"({"file-type": "JSON", "regex": {"std": {"pattern": "^(?P<body>.*)$"}}})");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->file_type, FileType::text);
    // A json definition keeps no line patterns, so the one pattern here shows that the fallback to
    // text also decides how the patterns are built.
    EXPECT_EQ(f->patterns.size(), 1u);
    const auto events = capture.events();
    // The count is asserted before events[0] is read, since indexing an empty vector would be
    // undefined behaviour.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].logger, "formats");
    EXPECT_EQ(events[0].level, spdlog::level::warn);
    EXPECT_EQ(events[0].text, "unknown file-type 'JSON' for format 'x', treating as text");
}

TEST(LoaderFile, FileTypeComparisonIsExact) {
    // The values differ from accepted ones by case or by a surrounding space, or are empty or
    // unrelated. "plaintext" is in the list because it names a kind but is not accepted as a
    // file-type value.
    for (std::string_view value : {"Text", "TEXT", "Json", "LOGFMT", " json", "json ", "", "plaintext", "yaml"}) {
        SCOPED_TRACE(value);
        // Each round gets its own capture, so the check for exactly one message does not see those
        // of earlier rounds.
        testing::LogCapture capture;
        auto f = load_one("fmt", "{\"file-type\": \"" + std::string(value) + "\"}");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->file_type, FileType::text);
        EXPECT_THAT(formats_log(capture),
                    ElementsAre("unknown file-type '" + std::string(value) + "' for format 'fmt', treating as text"));
    }
}

TEST(LoaderFile, UnknownFileTypeUnderThePlaintextKeyIsText) {
    testing::LogCapture capture;
    // The key alone does not give the plaintext kind: with "text", null or no file-type this key
    // yields plaintext, but an unknown value yields plain text.
    auto f = load_one("plaintext", R"({"file-type": "Text"})");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->file_type, FileType::text);
    EXPECT_THAT(formats_log(capture), ElementsAre("unknown file-type 'Text' for format 'plaintext', treating as text"));
}

TEST(LoaderFile, KindsFromFileTypeAndKey) {
    struct Case {
        std::string_view key;
        std::string_view definition;
        FileType expected;
    };
    // The plaintext kind needs both the exact key "plaintext" and a file-type that is "text", null
    // or absent. An explicit json or logfmt wins over the key, and "Plaintext" with "text" stays
    // text because the key is compared with case.
    const Case cases[] = {
        {"plaintext", R"({"file-type": "text"})", FileType::plaintext},
        {"plaintext", R"({})", FileType::plaintext},
        {"plaintext", R"({"file-type": null})", FileType::plaintext},
        {"plaintext", R"({"file-type": "json"})", FileType::json},
        {"plaintext", R"({"file-type": "logfmt"})", FileType::logfmt},
        {"Plaintext", R"({"file-type": "text"})", FileType::text},
        {"plain_text", R"({"file-type": "text"})", FileType::text},
        {"other", R"({})", FileType::text},
        {"other", R"({"file-type": "text"})", FileType::text},
        {"other", R"({"file-type": "json"})", FileType::json},
        {"other", R"({"file-type": "logfmt"})", FileType::logfmt},
    };
    testing::LogCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::string(c.definition));
        auto f = load_one(c.key, c.definition);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, c.key);
        // The kinds are compared by name so that a failure prints readable words.
        EXPECT_STREQ(file_type_name(f->file_type), file_type_name(c.expected));
    }
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, InvalidLinePatternIsNotCompiledForJsonAndLogfmt) {
    testing::LogCapture capture;
    // Neither "(" nor "[z-a" compiles, yet both definitions load with empty pattern lists and no
    // log line, which shows that line patterns are passed over for these kinds. The same "(" drops
    // a text definition in the next test.
    auto formats = load_file(R"({
        "j": {"file-type": "json", "regex": {"bad": {"pattern": "("}}},
        "l": {"file-type": "logfmt", "regex": {"bad": {"pattern": "("}, "worse": {"pattern": "[z-a"}}}
    })");
    ASSERT_THAT(names_of(formats), ElementsAre("j", "l"));
    EXPECT_EQ(formats[0]->file_type, FileType::json);
    EXPECT_THAT(formats[0]->patterns, IsEmpty());
    EXPECT_EQ(formats[1]->file_type, FileType::logfmt);
    EXPECT_THAT(formats[1]->patterns, IsEmpty());
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, InvalidLinePatternFailsATextDefinition) {
    testing::LogCapture capture;
    // One bad line pattern costs the whole definition, including its valid "good" pattern, while
    // the definitions before and after it still load.
    auto formats = load_file(R"({
        "before": {},
        "x": {"file-type": "text", "regex": {"good": {"pattern": "^ok$"}, "bad": {"pattern": "("}}},
        "after": {}
    })");
    EXPECT_THAT(names_of(formats), ElementsAre("before", "after"));
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, spdlog::level::warn);
    // The message is nested: the outer part names the format that failed to build, the inner part
    // names the pattern and the format again, and the engine's text comes last.
    EXPECT_EQ(events[0].text, "failed to build format 'x': invalid regex '(' in format 'x': " + engine_error("("));
    // Without this check, an empty engine text would let the comparison above pass with a message
    // that gives no cause.
    EXPECT_THAT(engine_error("("), Not(IsEmpty()));
}

TEST(LoaderFile, InvalidLinePatternFailsThePlaintextKindToo) {
    testing::LogCapture capture;
    // The raw string needs the "json" delimiter because the pattern ends in a parenthesis followed
    // by a quote, which would close a plain raw string early. With no file-type, the key makes
    // this the plaintext kind, whose line patterns are compiled as for text.
    auto formats = load_file(R"json({"plaintext": {"regex": {"default": {"pattern": "a)"}}}})json");
    EXPECT_THAT(formats, IsEmpty());
    EXPECT_THAT(formats_log(capture),
                ElementsAre("failed to build format 'plaintext': invalid regex 'a)' in format 'plaintext': " +
                            engine_error("a)")));
}

TEST(LoaderFile, InvalidLinePatternOfUnknownFileTypeFails) {
    testing::LogCapture capture;
    auto formats = load_file(R"({"x": {"file-type": "JSON", "regex": {"bad": {"pattern": "("}}}})");
    EXPECT_THAT(formats, IsEmpty());
    // The fallback warning comes first and the build failure second. Being treated as text is what
    // makes the bad pattern fatal here; with "json" spelled in lower case it would not be
    // compiled.
    EXPECT_THAT(formats_log(capture),
                ElementsAre("unknown file-type 'JSON' for format 'x', treating as text",
                            "failed to build format 'x': invalid regex '(' in format 'x': " + engine_error("(")));
}

TEST(LoaderFile, InvalidFilePatternFailsAnyKindWithTheEngineText) {
    for (std::string_view kind : {"json", "logfmt", "text"}) {
        SCOPED_TRACE(kind);
        testing::LogCapture capture;
        // The file pattern is compiled for json and logfmt as well, unlike the line patterns, so
        // "[" drops the definition for each of the three kinds.
        auto formats = load_file("{\"x\": {\"file-type\": \"" + std::string(kind) + "\", \"file-pattern\": \"[\"}}");
        EXPECT_THAT(formats, IsEmpty());
        // Here the engine's text follows the format name directly, without the "invalid regex"
        // part that line patterns get.
        EXPECT_THAT(formats_log(capture), ElementsAre("failed to build format 'x': " + engine_error("[")));
    }
}

TEST(LoaderFile, InvalidLevelPatternFailsAnyKind) {
    for (std::string_view kind : {"json", "logfmt", "text"}) {
        SCOPED_TRACE(kind);
        testing::LogCapture capture;
        // The second literal starts with the quote that closes the file-type value. The valid
        // "info" pattern does not save the definition, and "y" shows that loading goes on after
        // the failure.
        auto formats = load_file("{\"x\": {\"file-type\": \"" + std::string(kind) +
                                 R"(", "level": {"info": "^info$", "error": "(?P<"}}, "y": {}})");
        EXPECT_THAT(names_of(formats), ElementsAre("y"));
        EXPECT_THAT(formats_log(capture),
                    ElementsAre("failed to build format 'x': invalid level regex '(?P<': " + engine_error("(?P<")));
    }
}

TEST(LoaderFile, InvalidLevelPatternUnderAnOtherKey) {
    testing::LogCapture capture;
    // The pattern "*" is invalid because there is nothing for it to repeat. It stands under
    // "custom", next to a valid "error" pattern, and still fails the whole definition.
    auto formats = load_file(R"({"x": {"level": {"error": "^e$", "custom": "*"}}})");
    EXPECT_THAT(formats, IsEmpty());
    EXPECT_THAT(formats_log(capture),
                ElementsAre("failed to build format 'x': invalid level regex '*': " + engine_error("*")));
}

// A definition the reader cannot take: "skipping format 'x': <reader text>", and the rest of the
// file still loads.
TEST(LoaderFile, DefinitionsOfTheWrongShapeAreSkipped) {
    // Each entry breaks one rule: a value of the wrong type, a required "pattern" or "line" that
    // is missing, or a bad element in a list or map. Null is rejected as a pattern, a level
    // expression or a list element, although a whole field set to null counts as absent.
    const std::string_view bad[] = {
        R"({"multiline": "yes"})",
        R"({"multiline": 1})",
        R"({"title": 5})",
        R"({"title": ["x"]})",
        R"({"description": false})",
        R"({"file-type": 1})",
        R"({"file-pattern": {}})",
        R"({"regex": {"a": {}}})",
        R"({"regex": {"a": {"pattern": null}}})",
        R"({"regex": {"a": {"pattern": 3}}})",
        R"({"regex": {"a": "^x$"}})",
        R"({"regex": ["^x$"]})",
        R"({"regex": "^x$"})",
        R"({"timestamp-field": 1})",
        R"({"level-field": ["level"]})",
        R"({"body-field": true})",
        R"({"timestamp-fields": "ts"})",
        R"({"level-fields": [1]})",
        R"({"body-fields": [null]})",
        R"({"timestamp-format": "%Y"})",
        R"({"level": ["info"]})",
        R"({"level": {"info": 1}})",
        R"({"level": {"info": null}})",
        R"({"sample": [{}]})",
        R"({"sample": [{"level": "info"}]})",
        R"({"sample": [{"line": 1}]})",
        R"({"sample": [{"line": "a", "level": 3}]})",
        R"({"sample": ["a line"]})",
        R"({"sample": {"line": "a"}})",
        R"({"display-fields": {}})",
        R"({"detect-fields": [{}]})",
    };
    for (auto definition : bad) {
        SCOPED_TRACE(definition);
        testing::LogCapture capture;
        // The bad definition sits between two good ones, so the result shows both that loading
        // continues past it and that the order is kept.
        auto formats = load_file("{\"first\": {}, \"x\": " + std::string(definition) + ", \"last\": {}}");
        EXPECT_THAT(names_of(formats), ElementsAre("first", "last"));
        // reader_error fails the test by itself if the definition turns out to be readable, so an
        // entry that becomes valid cannot go unnoticed.
        const std::string error = reader_error(definition);
        EXPECT_THAT(error, Not(IsEmpty()));
        const auto events = capture.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].logger, "formats");
        EXPECT_EQ(events[0].level, spdlog::level::warn);
        EXPECT_EQ(events[0].text, "skipping format 'x': " + error);
    }
}

TEST(LoaderFile, ReaderTextsOfCommonMistakes) {
    struct Case {
        std::string_view definition;
        std::string_view text;
    };
    // These texts are written out in full because the previous test takes its expected text from
    // the reader itself and so would not notice a change of wording.
    const Case cases[] = {
        {R"({"multiline": "yes"})", "skipping format 'x': invalid type: string \"yes\", expected a boolean"},
        {R"({"title": 5})", "skipping format 'x': invalid type: integer `5`, expected a string"},
        {R"({"regex": {"a": {}}})", "skipping format 'x': missing field `pattern`"},
        {R"({"sample": [{}]})", "skipping format 'x': missing field `line`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        testing::LogCapture capture;
        auto formats = load_file("{\"x\": " + std::string(c.definition) + "}");
        EXPECT_THAT(formats, IsEmpty());
        EXPECT_THAT(formats_log(capture), ElementsAre(c.text));
    }
}

TEST(LoaderFile, NullCountsAsAbsent) {
    testing::LogCapture capture;
    // Every field is null at once, so each value checked below is the default the loader fills in,
    // not something the definition supplied.
    auto f = load_one("x", R"({
        "title": null, "description": null, "file-type": null, "file-pattern": null, "multiline": null,
        "regex": null, "timestamp-field": null, "level-field": null, "body-field": null,
        "timestamp-fields": null, "level-fields": null, "body-fields": null, "timestamp-format": null,
        "level": null, "sample": null, "display-fields": null, "detect-fields": null
    })");
    ASSERT_NE(f, nullptr);
    // Without a title, the key of the definition serves as the title.
    EXPECT_EQ(f->title, "x");
    EXPECT_EQ(f->file_type, FileType::text);
    EXPECT_EQ(f->file_pattern, nullptr);
    EXPECT_FALSE(f->multiline);
    EXPECT_THAT(f->patterns, IsEmpty());
    // ElementsAre also checks the order of the default field names, so reordering a default list
    // breaks this test just as adding or removing a name does.
    EXPECT_THAT(f->timestamp_fields, ElementsAre("timestamp", "time", "ts", "@timestamp"));
    EXPECT_THAT(f->level_fields, ElementsAre("level", "severity", "lvl"));
    EXPECT_THAT(f->body_fields, ElementsAre("message", "msg", "body"));
    EXPECT_THAT(f->timestamp_formats, ElementsAre("%+", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f"));
    EXPECT_THAT(f->level_patterns, IsEmpty());
    EXPECT_THAT(f->display_fields, IsEmpty());
    EXPECT_THAT(f->detect_fields, IsEmpty());
    EXPECT_FALSE(f->has_level);
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, NullSampleLevelAndUnknownKeysAreAccepted) {
    testing::LogCapture capture;
    // The level of a sample line may be null or missing, and unknown keys are accepted at each
    // depth: in the sample entry ("note"), in the pattern entry ("comment") and in the definition
    // itself.
    auto f = load_one("x", R"({
        "sample": [{"line": "a", "level": null}, {"line": "b"}, {"line": "c", "level": "info", "note": 1}],
        "regex": {"std": {"pattern": "^(?P<body>.*)$", "comment": ["ignored"]}},
        "unknown-key": {"anything": [1, 2, 3]},
        "Title": 5
    })");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->title, "x");  // keys are case-sensitive: "Title" is an unknown key
    EXPECT_THAT(pattern_names(*f), ElementsAre("std"));
    EXPECT_THAT(capture.texts(), IsEmpty());
}

// Design decision: definitions come out in the order of the file; a repeated key keeps the
// position of its first occurrence and the value of its last.
TEST(LoaderFile, DefinitionsComeOutInFileOrder) {
    // The names are in neither ascending nor descending order, so a container that sorts its keys
    // would fail here.
    auto formats = load_file(R"({"zulu": {}, "alpha": {}, "mike": {}, "bravo": {}, "yankee": {}})");
    EXPECT_THAT(names_of(formats), ElementsAre("zulu", "alpha", "mike", "bravo", "yankee"));
}

TEST(LoaderFile, RepeatedKeyKeepsFirstPositionAndLastValue) {
    testing::LogCapture capture;
    // "a" appears at positions one and three. The result has it first, where it was first seen,
    // but with the title and the json type of its second value.
    auto formats = load_file(R"({
        "a": {"title": "first a"},
        "b": {"title": "b"},
        "a": {"title": "last a", "file-type": "json"},
        "c": {"title": "c"}
    })");
    ASSERT_THAT(names_of(formats), ElementsAre("a", "b", "c"));
    EXPECT_EQ(formats[0]->title, "last a");
    EXPECT_EQ(formats[0]->file_type, FileType::json);
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, RepeatedKeyWhoseLastValueIsNotAnObjectIsDropped) {
    testing::LogCapture capture;
    // The later 5 replaces the object before members that are not objects are passed over, so the
    // valid first "a" does not come back, and nothing is logged.
    auto formats = load_file(R"({"a": {"title": "a"}, "b": {}, "a": 5})");
    EXPECT_THAT(names_of(formats), ElementsAre("b"));
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, RepeatedKeyWhoseLastValueIsInvalidIsSkipped) {
    testing::LogCapture capture;
    // An invalid last value is reported once and the definition is lost; the loader does not fall
    // back to the good earlier value.
    auto formats = load_file(R"({"a": {"title": "good"}, "b": {}, "a": {"title": 1}})");
    EXPECT_THAT(names_of(formats), ElementsAre("b"));
    EXPECT_THAT(formats_log(capture), ElementsAre("skipping format 'a': " + reader_error(R"({"title": 1})")));
}

TEST(LoaderFile, RepeatedKeysInsideADefinition) {
    // The rule for repeated keys also holds inside a definition, for its fields, its line patterns
    // and its level patterns.
    auto f = load_one("x", R"({
        "title": "one", "title": "two",
        "regex": {"p1": {"pattern": "^a"}, "p2": {"pattern": "^b"}, "p1": {"pattern": "^c"}},
        "level": {"info": "^i1$", "error": "^e$", "info": "^i2$"}
    })");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->title, "two");
    ASSERT_THAT(pattern_names(*f), ElementsAre("p1", "p2"));
    // "p1" keeps its place before "p2" but carries "^c", the value of its second occurrence.
    EXPECT_EQ(f->patterns[0].regex->pattern(), "^c");
    EXPECT_EQ(f->patterns[1].regex->pattern(), "^b");
    // Level patterns do not follow the file: "info" is written first, yet Error comes out before
    // Info.
    EXPECT_THAT(level_pattern_levels(*f), ElementsAre(types::LogLevel::Error, types::LogLevel::Info));
    EXPECT_THAT(level_pattern_texts(*f), ElementsAre("^e$", "^i2$"));
}

TEST(LoaderFile, RepeatedKeyWithAnInvalidEarlierValueLoads) {
    testing::LogCapture capture;
    // "yes" alone would make the reader reject the definition, as in
    // DefinitionsOfTheWrongShapeAreSkipped. It is replaced by true before the types are checked,
    // so no error is reported.
    auto f = load_one("x", R"({"multiline": "yes", "multiline": true})");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->multiline);
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(LoaderFile, LinePatternsKeepFileOrder) {
    auto f = load_one("x", R"({"regex": {
        "zeta": {"pattern": "^z"}, "alpha": {"pattern": "^a"}, "mid": {"pattern": "^m"}, "beta": {"pattern": "^b"}
    }})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(pattern_names(*f), ElementsAre("zeta", "alpha", "mid", "beta"));
    std::vector<std::string> texts;
    for (const auto& p : f->patterns) texts.push_back(p.regex->pattern());
    // Names and expressions are checked in two lists of the same order, which also shows that each
    // name kept its own expression.
    EXPECT_THAT(texts, ElementsAre("^z", "^a", "^m", "^b"));
}

TEST(LoaderFile, SeveralFailuresInOneFileAreEachReportedInOrder) {
    testing::LogCapture capture;
    // The "json" delimiter is needed again, because the ")" pattern is followed directly by a
    // quote. "$four" has the same wrong title as "one" but must leave no message, since its key
    // starts with a dollar sign.
    auto formats = load_file(R"json({
        "one": {"title": 1},
        "two": {"file-type": "JSON"},
        "three": {"regex": {"r": {"pattern": "("}}},
        "$four": {"title": 1},
        "five": {"level": {"info": ")"}},
        "six": {}
    })json");
    EXPECT_THAT(names_of(formats), ElementsAre("two", "six"));
    // Skips, warnings and build failures share one log in file order. A message does not always
    // mean a lost definition: "two" is reported and still loads.
    EXPECT_THAT(formats_log(capture),
                ElementsAre("skipping format 'one': " + reader_error(R"({"title": 1})"),
                            "unknown file-type 'JSON' for format 'two', treating as text",
                            "failed to build format 'three': invalid regex '(' in format 'three': " + engine_error("("),
                            "failed to build format 'five': invalid level regex ')': " + engine_error(")")));
}

}  // namespace
}  // namespace trawlex::formats_test
