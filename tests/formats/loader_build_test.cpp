// formats::loader::build_loaded_format and its parts: field lists, level names and patterns,
// has_level, layouts, titles and named groups.

#include "base/uuid.hpp"
#include "format_test_util.hpp"
#include "parser/parse_line.hpp"
#include "types/timestamp.hpp"

#include <gmock/gmock.h>

#include <tuple>

namespace trawlex::formats_test {
namespace {

using formats::loader::build_loaded_format;
using formats::loader::parse_level_name;
using formats::loader::resolve_fields;
using types::LogLevel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Names = std::vector<std::string>;
using OptNames = std::optional<std::vector<std::string>>;
using OptName = std::optional<std::string>;

// These names occur in no list or single name below, so a result shows at once which source it
// came from.
const Names kDefaults = {"d1", "d2"};

// The list is taken whole and in order; neither the single name nor the defaults are added to it.
TEST(ResolveFields, NonEmptyListWins) {
    EXPECT_THAT(resolve_fields(OptNames(Names{"a", "b"}), OptName("single"), kDefaults), ElementsAre("a", "b"));
    EXPECT_THAT(resolve_fields(OptNames(Names{"a"}), std::nullopt, kDefaults), ElementsAre("a"));
}

// An empty list does not mean "no fields": it hands the choice on to the single name, and from
// there to the defaults.
TEST(ResolveFields, EmptyListBehavesAsAbsent) {
    EXPECT_THAT(resolve_fields(OptNames(Names{}), OptName("sev"), kDefaults), ElementsAre("sev"));
    EXPECT_THAT(resolve_fields(OptNames(Names{}), std::nullopt, kDefaults), ElementsAre("d1", "d2"));
}

// Covers the last two steps of the choice, with no list given.
TEST(ResolveFields, SingleNameThenDefaults) {
    EXPECT_THAT(resolve_fields(std::nullopt, OptName("sev"), kDefaults), ElementsAre("sev"));
    // An empty single name still counts as given and is used as it is, unlike an empty list.
    EXPECT_THAT(resolve_fields(std::nullopt, OptName(""), kDefaults), ElementsAre(""));
    EXPECT_THAT(resolve_fields(std::nullopt, std::nullopt, kDefaults), ElementsAre("d1", "d2"));
    // With no defaults either, the result is simply empty.
    EXPECT_THAT(resolve_fields(std::nullopt, std::nullopt, {}), IsEmpty());
}

// These are the six spellings that select a level when used as keys in a definition. The one for
// Warn is "warning", not "warn".
TEST(ParseLevelName, ExactNames) {
    EXPECT_EQ(parse_level_name("trace"), LogLevel::Trace);
    EXPECT_EQ(parse_level_name("debug"), LogLevel::Debug);
    EXPECT_EQ(parse_level_name("info"), LogLevel::Info);
    EXPECT_EQ(parse_level_name("warning"), LogLevel::Warn);
    EXPECT_EQ(parse_level_name("error"), LogLevel::Error);
    EXPECT_EQ(parse_level_name("fatal"), LogLevel::Fatal);
}

// The comparison is exact, so letter case, a stray space or a common short form makes the name
// Unknown. This concerns keys only: map_level still reads the value "warn" as Warn.
TEST(ParseLevelName, EverythingElseIsUnknown) {
    for (std::string_view name : {"warn", "Warning", "WARNING", "INFO", "Info", "err", "critical", "fatal ", " trace",
                                  "", "unknown", "notice", "dbg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parse_level_name(name), LogLevel::Unknown);
    }
}

// The empty list is skipped in favour of the single name, and that name also sets has_level.
TEST(LoaderFields, EmptyLevelListWithSingleLevelField) {
    auto f = load_one("x", R"({"level-fields": [], "level-field": "sev"})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(f->level_fields, ElementsAre("sev"));
    EXPECT_TRUE(f->has_level);
}

// The defaults fill level_fields but leave has_level false, since the definition itself said
// nothing about levels. Code that needs to know whether a level was configured cannot go by
// level_fields being non-empty.
TEST(LoaderFields, NeitherLevelListNorFieldGivesDefaults) {
    auto f = load_one("x", R"({"file-type": "json"})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(f->level_fields, ElementsAre("level", "severity", "lvl"));
    EXPECT_FALSE(f->has_level);
}

// The order within each list is part of the check, because ElementsAre compares position by
// position.
TEST(LoaderFields, DefaultsOfTheThreeRoles) {
    auto f = load_one("x", "{}");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(f->timestamp_fields, ElementsAre("timestamp", "time", "ts", "@timestamp"));
    EXPECT_THAT(f->level_fields, ElementsAre("level", "severity", "lvl"));
    EXPECT_THAT(f->body_fields, ElementsAre("message", "msg", "body"));
}

TEST(LoaderFields, ListsAndSingleNamesOfEachRole) {
    // Every role gets both a list and a single name ending in 0, so a single name that leaked into
    // a result would be visible.
    auto lists = load_one("x", R"({
        "timestamp-fields": ["t1", "t2"], "timestamp-field": "t0",
        "level-fields": ["l1"], "level-field": "l0",
        "body-fields": ["b1", "b2", "b3"], "body-field": "b0"
    })");
    ASSERT_NE(lists, nullptr);
    EXPECT_THAT(lists->timestamp_fields, ElementsAre("t1", "t2"));
    EXPECT_THAT(lists->level_fields, ElementsAre("l1"));
    EXPECT_THAT(lists->body_fields, ElementsAre("b1", "b2", "b3"));

    // The timestamp role has an empty list and the other two have none; all three fall back to
    // their single name.
    auto singles = load_one("x", R"({
        "timestamp-fields": [], "timestamp-field": "t0", "level-field": "l0", "body-field": "b0"
    })");
    ASSERT_NE(singles, nullptr);
    EXPECT_THAT(singles->timestamp_fields, ElementsAre("t0"));
    EXPECT_THAT(singles->level_fields, ElementsAre("l0"));
    EXPECT_THAT(singles->body_fields, ElementsAre("b0"));

    // With no single name to fall back on, empty lists lead to the defaults.
    auto empties = load_one("x", R"({"timestamp-fields": [], "body-fields": []})");
    ASSERT_NE(empties, nullptr);
    EXPECT_THAT(empties->timestamp_fields, ElementsAre("timestamp", "time", "ts", "@timestamp"));
    EXPECT_THAT(empties->body_fields, ElementsAre("message", "msg", "body"));
}

// has_level is true when the definition has a non-empty level-fields list, a level-field of any
// value, or a non-empty level map. A null key counts as absent. A pattern group called level does
// not count, as the last row shows, and neither do the fields of the other roles.
TEST(LoaderHasLevel, Rules) {
    struct Case {
        std::string_view definition;
        bool expected;
    };
    const Case cases[] = {
        {R"({})", false},
        {R"({"level-fields": []})", false},
        {R"({"level-fields": ["sev"]})", true},
        {R"({"level-field": "sev"})", true},
        {R"({"level-field": ""})", true},
        {R"({"level-fields": [], "level-field": "sev"})", true},
        {R"({"level": {}})", false},
        {R"({"level": {"info": "^i$"}})", true},
        {R"({"level": {"custom": "^c$"}})", true},
        {R"({"level-fields": null, "level-field": null, "level": null})", false},
        {R"({"timestamp-field": "ts", "body-field": "msg"})", false},
        {R"({"regex": {"std": {"pattern": "^(?P<level>\\w+) (?P<body>.*)$"}}})", false},
    };
    for (const auto& c : cases) {
        // Puts the definition into the failure message, since all the rows share the same
        // assertions.
        SCOPED_TRACE(c.definition);
        auto f = load_one("x", c.definition);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->has_level, c.expected);
    }
}

// Only "warning" is a level name. The key "warn" is kept as an ordinary other key, so its pattern
// is placed after the six levels and stands for Unknown.
TEST(LoaderLevels, WarnAndWarningKeys) {
    // The capture has to exist before the definition is loaded, or messages written during loading
    // would be missed.
    testing::LogCapture capture;
    auto f = load_one("x", R"({"level": {
        "warn": "^w$",
        "trace": "^t$",
        "warning": "warning",
        "debug": "^d$",
        "info": "^i$",
        "error": "^e$",
        "fatal": "^f$"
    }})");
    ASSERT_NE(f, nullptr);
    // Seven keys give seven patterns. "warn" comes first in the file but last here.
    EXPECT_THAT(level_pattern_levels(*f), ElementsAre(LogLevel::Fatal, LogLevel::Error, LogLevel::Warn, LogLevel::Info,
                                                      LogLevel::Debug, LogLevel::Trace, LogLevel::Unknown));
    EXPECT_THAT(level_pattern_texts(*f), ElementsAre("^f$", "^e$", "warning", "^i$", "^d$", "^t$", "^w$"));
    // Traced through the list: "^f$" and "^e$" do not match, then the pattern "warning" does and
    // gives Warn.
    EXPECT_EQ(f->map_level("warning"), LogLevel::Warn);
    // Only "^w$" matches, and an Unknown from a matching pattern is final.
    EXPECT_EQ(f->map_level("w"), LogLevel::Unknown);
    // The key "warn" is accepted silently; loading writes no message about it.
    EXPECT_THAT(capture.texts(), IsEmpty());
}

// The value "warn" does not contain "warning", so it gets past the Warn pattern and reaches the
// one stored under the key "warn".
TEST(LoaderLevels, OnlyWarnAndWarning) {
    auto f = load_one("x", R"({"level": {"warn": "^warn$", "warning": "warning"}})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(level_pattern_levels(*f), ElementsAre(LogLevel::Warn, LogLevel::Unknown));
    EXPECT_EQ(f->map_level("warning"), LogLevel::Warn);
    // The "warn" key's pattern matches and stands for Unknown; the level words (which read
    // "warn" as Warn) are not consulted.
    EXPECT_EQ(f->map_level("warn"), LogLevel::Unknown);
}

// The six named levels are sorted from Fatal down to Trace, whatever their place in the file.
// "Error" with a capital is not a level name, so it joins custom_b and custom_a in the Unknown
// group.
TEST(LoaderLevels, PriorityOrderWhateverTheFileOrder) {
    auto f = load_one("x", R"({"level": {
        "custom_b": "^b$",
        "trace": "^t$", "debug": "^d$", "info": "^i$", "warning": "^w$", "error": "^e$", "fatal": "^f$",
        "Error": "^E$",
        "custom_a": "^a$"
    }})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(level_pattern_levels(*f),
                ElementsAre(LogLevel::Fatal, LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug,
                            LogLevel::Trace, LogLevel::Unknown, LogLevel::Unknown, LogLevel::Unknown));
    // The other keys follow in file order.
    EXPECT_THAT(level_pattern_texts(*f),
                ElementsAre("^f$", "^e$", "^w$", "^i$", "^d$", "^t$", "^b$", "^E$", "^a$"));
}

// Levels that the definition leaves out add no entry, and the remaining ones keep their relative
// order.
TEST(LoaderLevels, SubsetOfLevelsKeepsPriorityOrder) {
    auto f = load_one("x", R"({"level": {"debug": "^d$", "info": "^i$", "warning": "^w$", "error": "^e$"}})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(level_pattern_levels(*f), ElementsAre(LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug));
}

// Three levels share the pattern "x". Trace is written first in the file, but Error is tried first
// and wins.
TEST(LoaderLevels, FirstMatchingPatternInPriorityOrderWins) {
    auto f = load_one("x", R"({"level": {"trace": "x", "info": "x", "error": "x", "other": "y"}})");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->map_level("x"), LogLevel::Error);
    // A key that names no level can still match, and then it yields Unknown.
    EXPECT_EQ(f->map_level("y"), LogLevel::Unknown);
}

// Level patterns are searched for and not anchored, so "err" matches in the middle of
// "my-error-level". A pattern that should cover the whole value needs its own "^" and "$".
TEST(LoaderLevels, PatternsSearchAnywhereInTheValue) {
    auto f = load_one("x", R"({"level": {"error": "err", "info": "(?i)^info$"}})");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->map_level("my-error-level"), LogLevel::Error);
    EXPECT_EQ(f->map_level("INFO"), LogLevel::Info);
}

// The built-in level words are the second step of map_level and apply only when no pattern has
// matched. A definition with a single level pattern therefore still understands the usual words
// for the others.
TEST(LoaderLevels, UnmatchedValuesFallBackToTheLevelWords) {
    auto with = load_one("x", R"({"level": {"error": "^bad$"}})");
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->map_level("bad"), LogLevel::Error);
    EXPECT_EQ(with->map_level("warn"), LogLevel::Warn);
    EXPECT_EQ(with->map_level("INFO"), LogLevel::Info);
    EXPECT_EQ(with->map_level("no such level"), LogLevel::Unknown);

    // Without a level map the words do all the work.
    auto without = load_one("x", "{}");
    ASSERT_NE(without, nullptr);
    EXPECT_THAT(without->level_patterns, IsEmpty());
    EXPECT_EQ(without->map_level("ERROR"), LogLevel::Error);
    EXPECT_EQ(without->map_level("debug"), LogLevel::Debug);
    EXPECT_EQ(without->map_level(""), LogLevel::Unknown);
}

// Asks for one value that a pattern maps and one that the level words map, several times in turn,
// so that an answer kept from an earlier call could not change a later one unnoticed.
TEST(LoaderLevels, RepeatedMappingGivesTheSameLevel) {
    auto f = load_one("x", R"({"level": {"error": "^boom$"}})");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->map_level("boom"), LogLevel::Error);
        EXPECT_EQ(f->map_level("warning"), LogLevel::Warn);
    }
}

// The order is checked as well as the contents, since these layouts form a list to be tried.
TEST(LoaderTimestamps, DefaultLayouts) {
    auto f = load_one("x", "{}");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(f->timestamp_formats, ElementsAre("%+", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f"));
}

// Layouts given in a definition replace the defaults and are not added to them.
TEST(LoaderTimestamps, GivenLayoutsAreKeptInOrder) {
    auto f = load_one("x", R"({"timestamp-format": ["%d/%b/%Y:%H:%M:%S %z", "%+", "%Y"]})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(f->timestamp_formats, ElementsAre("%d/%b/%Y:%H:%M:%S %z", "%+", "%Y"));
}

// Unlike the field lists, an empty layout list is not replaced by the defaults, so the definition
// can switch them all off.
TEST(LoaderTimestamps, AnEmptyLayoutListIsKept) {
    auto f = load_one("x", R"({"timestamp-format": []})");
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(f->timestamp_formats, IsEmpty());
    // RFC 3339 and numbers are still read.
    ASSERT_TRUE(f->parse_timestamp("2024-01-01T00:00:00Z").has_value());
    // 2024-01-01 is 19723 days after 1970-01-01, and 19723 times 86400 is 1704067200.
    EXPECT_EQ(f->parse_timestamp("2024-01-01T00:00:00Z")->seconds, 1704067200);
    // The form with a space instead of "T" is read by one of the default layouts, and this
    // definition has none.
    EXPECT_FALSE(f->parse_timestamp("2024-01-01 12:00:00").has_value());
}

std::string rfc3339(const std::optional<types::Timestamp>& ts) {
    return ts ? types::format_rfc3339(*ts) : std::string("<none>");
}

TEST(LoaderTimestamps, DefaultLayoutsParse) {
    auto f = load_one("x", "{}");
    ASSERT_NE(f, nullptr);
    // The offset is taken off to reach UTC: 12:00 at +02:00 is 10:00Z.
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01T12:00:00+02:00")), "2024-01-01T10:00:00Z");
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01 12:00:00.5")), "2024-01-01T12:00:00.500Z");
    // Spaces and tabs around the value are ignored.
    EXPECT_EQ(rfc3339(f->parse_timestamp("  2024-01-01T12:00:00Z \t")), "2024-01-01T12:00:00Z");
    // A time without an offset is read as UTC, so the clock reading stays the same.
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01T12:00:00")), "2024-01-01T12:00:00Z");
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01T12:00:00.123456")), "2024-01-01T12:00:00.123456Z");
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01 12:00:00")), "2024-01-01T12:00:00Z");
    // Neither slashes in the date nor a date without a time fits a default layout, and no part of
    // the value is used.
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024/01/01 12:00:00")), "<none>");
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01")), "<none>");
}

// A plain number is read as time since 1970, in seconds or milliseconds depending on its size. The
// ASSERT_TRUE before each dereference is needed because reading an empty optional is undefined.
TEST(LoaderTimestamps, EpochNumbers) {
    auto f = load_one("x", "{}");
    ASSERT_NE(f, nullptr);
    const auto at = [&](std::string_view text) { return f->parse_timestamp(text); };
    ASSERT_TRUE(at("1700000000"));
    EXPECT_EQ(*at("1700000000"), (types::Timestamp{1700000000, 0}));
    EXPECT_EQ(rfc3339(at("1700000000")), "2023-11-14T22:13:20Z");
    ASSERT_TRUE(at("1700000000123"));
    // Read as milliseconds: 1700000000123 divided by 1000 gives 1700000000 seconds, and the
    // remaining 123 ms are 123000000 ns.
    EXPECT_EQ(*at("1700000000123"), (types::Timestamp{1700000000, 123000000}));
    ASSERT_TRUE(at("1000000000000"));
    // Exactly 10^12 is still taken as seconds, so the change to milliseconds lies above this
    // value.
    EXPECT_EQ(*at("1000000000000"), (types::Timestamp{1000000000000, 0}));
    ASSERT_TRUE(at("1700000000.9"));
    EXPECT_EQ(*at("1700000000.9"), (types::Timestamp{1700000000, 900000000}));  // its milliseconds kept
    ASSERT_TRUE(at("-1"));
    // Negative numbers count back from 1970, so -1 is the last second of 1969.
    EXPECT_EQ(rfc3339(at("-1")), "1969-12-31T23:59:59Z");
    // These three are valid spellings of floating-point numbers but give no usable time, so they
    // have to be refused and not converted.
    EXPECT_FALSE(at("inf"));
    EXPECT_FALSE(at("nan"));
    EXPECT_FALSE(at("1e300"));
    EXPECT_FALSE(at("not a time"));
    EXPECT_FALSE(at(""));
}

// With "%+" as the only layout an offset or "Z" is required. Numbers are still read, as they do
// not depend on the layouts.
TEST(LoaderTimestamps, OnlyRfc3339Layout) {
    auto f = load_one("x", R"({"timestamp-format": ["%+"]})");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01T12:00:00+02:00")), "2024-01-01T10:00:00Z");
    EXPECT_EQ(rfc3339(f->parse_timestamp("1700000000")), "2023-11-14T22:13:20Z");
    // Fails for the space between date and time; the next value fails for its missing offset.
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01 12:00:00.5")), "<none>");
    EXPECT_EQ(rfc3339(f->parse_timestamp("2024-01-01T12:00:00")), "<none>");
}

// The text fits the layout, but without a year it names no single moment. The result is empty; no
// current year is filled in.
TEST(LoaderTimestamps, LayoutWithoutYearNeverSucceeds) {
    auto f = load_one("x", R"({"timestamp-format": ["%b %e %H:%M:%S"]})");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->parse_timestamp("Mar 15 10:22:31").has_value());
}

// Only an absent title falls back to the key. A description does not stand in for it, and an empty
// title is kept as given.
TEST(LoaderTitle, DefaultsToTheKey) {
    auto absent = load_one("my_format", R"({"description": "described"})");
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(absent->name, "my_format");
    EXPECT_EQ(absent->title, "my_format");

    auto given = load_one("my_format", R"({"title": "My Format"})");
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->name, "my_format");
    EXPECT_EQ(given->title, "My Format");

    auto empty = load_one("my_format", R"({"title": ""})");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title, "");
}

TEST(LoaderOtherKeys, DefaultsAndValues) {
    auto bare = load_one("x", "{}");
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->multiline);
    // An absent file pattern is a null pointer, so code that matches names has to test it first.
    EXPECT_EQ(bare->file_pattern, nullptr);
    EXPECT_THAT(bare->display_fields, IsEmpty());
    EXPECT_THAT(bare->detect_fields, IsEmpty());
    EXPECT_THAT(bare->patterns, IsEmpty());

    // Sets the optional keys together, including a sample entry, which must not stop the
    // definition from loading.
    auto full = load_one("x", R"({
        "file-type": "json",
        "multiline": true,
        "file-pattern": "(?i)app\\.log",
        "display-fields": ["host", "pid"],
        "detect-fields": ["\"v\":", ""],
        "sample": [{"line": "{}", "level": "info"}]
    })");
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->multiline);
    ASSERT_NE(full->file_pattern, nullptr);
    // The pattern is found inside a longer name, and its "(?i)" flag makes it ignore letter case.
    EXPECT_TRUE(RE2::PartialMatch("MY-APP.LOG.1", *full->file_pattern));
    // The dot is escaped in the pattern, so a hyphen in its place does not match.
    EXPECT_FALSE(RE2::PartialMatch("app-log", *full->file_pattern));
    EXPECT_THAT(full->display_fields, ElementsAre("host", "pid"));
    // The empty text is kept in the list and not dropped while loading.
    EXPECT_THAT(full->detect_fields, ElementsAre("\"v\":", ""));

    auto explicit_false = load_one("x", R"({"multiline": false})");
    ASSERT_NE(explicit_false, nullptr);
    EXPECT_FALSE(explicit_false->multiline);
}

// The same two line patterns are given to each kind. Text formats and the one named plaintext
// compile both, while json and logfmt formats end up with none, as they do not read lines through
// patterns.
TEST(LoaderPatterns, OnlyTextKindsCompileLinePatterns) {
    const std::string regex = R"("regex": {"a": {"pattern": "^a"}, "b": {"pattern": "^b"}})";
    // The first row names std::tuple because the element type of the list is deduced from it; the
    // braced rows after it could not be deduced alone.
    for (auto [key, type, count] : {std::tuple{"t", "text", 2u}, {"plaintext", "text", 2u}, {"j", "json", 0u},
                                    {"l", "logfmt", 0u}}) {
        SCOPED_TRACE(key);
        auto f = load_one(key, "{\"file-type\": \"" + std::string(type) + "\", " + regex + "}");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->patterns.size(), count);
    }
}

// Fills in the definition structure by hand and so skips the JSON step. This also makes the error
// text of a failed build directly visible.
TEST(LoaderPatterns, BuildDirectlyFromADefinition) {
    formats::schema::FormatDef def;
    def.file_type = "text";
    def.regex = std::vector<std::pair<std::string, formats::schema::RegexDef>>{{"only", {"^(?P<body>.*)$"}}};
    // Info is given before Error here, and the result below has them in priority order, so the
    // sorting happens in the build step and not in the JSON reader.
    def.level = std::vector<std::pair<std::string, std::string>>{{"info", "^i$"}, {"error", "^e$"}};
    auto result = build_loaded_format("direct", def);
    ASSERT_TRUE(result.ok());
    // The first star opens the result and the second follows the pointer in it. The reference is
    // valid only while result lives.
    const auto& f = **result;
    EXPECT_EQ(f.name, "direct");
    EXPECT_EQ(f.title, "direct");
    EXPECT_EQ(f.file_type, FileType::text);
    EXPECT_THAT(pattern_names(f), ElementsAre("only"));
    EXPECT_THAT(level_pattern_levels(f), ElementsAre(LogLevel::Error, LogLevel::Info));
    EXPECT_TRUE(f.has_level);

    // The definition is used again with one bad pattern after the good one, and this single
    // pattern makes the whole build fail.
    def.regex->emplace_back("broken", formats::schema::RegexDef{"(unclosed"});
    auto failed = build_loaded_format("direct", def);
    ASSERT_FALSE(failed.ok());
    // The expected wording is taken from RE2 itself, compiled with the same options, so the test
    // does not depend on how the engine phrases its error.
    RE2 engine("(unclosed", formats::loader::regex_options());
    EXPECT_EQ(failed.error().message, "invalid regex '(unclosed' in format 'direct': " + engine.error());
}

TEST(LoaderPatterns, BuildFailureTextForLevelPatterns) {
    formats::schema::FormatDef def;
    def.level = std::vector<std::pair<std::string, std::string>>{{"info", "[unclosed"}};
    auto failed = build_loaded_format("x", def);
    ASSERT_FALSE(failed.ok());
    RE2 engine("[unclosed", formats::loader::regex_options());
    // The text for a level pattern quotes the pattern but does not name the format, unlike the one
    // for a line pattern.
    EXPECT_EQ(failed.error().message, "invalid level regex '[unclosed': " + engine.error());
}

// "(?<name>...)" in a user pattern works like "(?P<name>...)".
TEST(LoaderPatterns, AngleNamedGroupsWorkLikePythonNamedGroups) {
    // This definition and the next differ only in how the groups are opened, so any difference in
    // the results comes from that.
    auto angle = load_one("angle", R"({
        "regex": {"std": {"pattern": "^(?<timestamp>\\S+) \\[(?<level>\\w+)\\] (?<host>\\S+): (?<body>.*)$"}},
        "timestamp-field": "timestamp", "level-field": "level", "body-field": "body"
    })");
    auto python = load_one("python", R"({
        "regex": {"std": {"pattern": "^(?P<timestamp>\\S+) \\[(?P<level>\\w+)\\] (?P<host>\\S+): (?P<body>.*)$"}},
        "timestamp-field": "timestamp", "level-field": "level", "body-field": "body"
    })");
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(python, nullptr);
    ASSERT_EQ(angle->patterns.size(), 1u);
    // Compares the maps from group number to name, which covers both the names and their
    // positions.
    EXPECT_EQ(angle->patterns[0].regex->CapturingGroupNames(), python->patterns[0].regex->CapturingGroupNames());
    // The four groups are timestamp, level, host and body.
    EXPECT_EQ(angle->patterns[0].regex->NumberOfCapturingGroups(), 4);

    const std::string line = "2024-01-01T12:00:00Z [WARN] web-1: disk almost full";
    for (const auto& f : {angle, python}) {
        SCOPED_TRACE(f->name);
        auto entry = parser::parse_line(line, base::Uuid::nil(), 7, *f);
        ASSERT_TRUE(entry.has_value());
        // The definition has no level map, so the captured "WARN" is read through the built-in
        // level words.
        EXPECT_EQ(entry->level, LogLevel::Warn);
        EXPECT_EQ(types::format_rfc3339(entry->timestamp), "2024-01-01T12:00:00Z");
        EXPECT_EQ(entry->message, "disk almost full");
        // host has none of the three roles, so it is looked up as an extra field of the entry; the
        // pointer is checked before use.
        const base::Json* host = entry->field("host");
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->as_string(), "web-1");
        EXPECT_EQ(entry->format, f->name);
    }
}

// The same rewriting has to reach file patterns and level patterns, which are compiled apart from
// the line patterns.
TEST(LoaderPatterns, AngleNamedGroupsInFileAndLevelPatterns) {
    auto f = load_one("x", R"({
        "file-pattern": "^(?<app>\\w+)\\.log$",
        "level": {"error": "^(?<e>err)$"}
    })");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->file_pattern, nullptr);
    EXPECT_TRUE(RE2::PartialMatch("app.log", *f->file_pattern));
    EXPECT_EQ(f->map_level("err"), LogLevel::Error);
}

// The rewriting has to know where in a pattern it stands, because the same characters open a group
// in one place and are literal text in another. A pattern that needs no change comes back
// unchanged.
TEST(RewriteNamedGroups, OnlyRealGroupOpenersAreRewritten) {
    using formats::loader::rewrite_named_groups;
    EXPECT_EQ(rewrite_named_groups("(?<a>x)"), "(?P<a>x)");
    EXPECT_EQ(rewrite_named_groups("(?<a>x)(?<b>y)"), "(?P<a>x)(?P<b>y)");
    EXPECT_EQ(rewrite_named_groups("(?P<a>x)"), "(?P<a>x)");
    // The parenthesis is escaped and therefore literal, so no group starts here.
    EXPECT_EQ(rewrite_named_groups(R"(\(?<a>)"), R"(\(?<a>)");
    // Inside a character class these are ordinary characters.
    EXPECT_EQ(rewrite_named_groups("[(?<a>]"), "[(?<a>]");
    // A "]" directly after the opening bracket belongs to the class, so the class ends at the
    // second one and a real group follows.
    EXPECT_EQ(rewrite_named_groups("[]](?<a>x)"), "[]](?P<a>x)");
    // "(?<=" and "(?<!" are lookbehind syntax and not names, so they must not gain a "P".
    EXPECT_EQ(rewrite_named_groups("(?<=x)"), "(?<=x)");
    EXPECT_EQ(rewrite_named_groups("(?<!x)"), "(?<!x)");
    EXPECT_EQ(rewrite_named_groups(""), "");
}

}  // namespace
}  // namespace trawlex::formats_test
