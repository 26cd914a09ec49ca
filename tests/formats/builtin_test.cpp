// The thirteen compiled-in definitions: the table, their samples, and parse cases that depend on
// their patterns and layouts.

#include "base/json_reader.hpp"
#include "base/uuid.hpp"
#include "format_test_util.hpp"
#include "formats/builtin.hpp"
#include "formats/loader.hpp"
#include "formats/registry.hpp"
#include "parser/parse_line.hpp"
#include "types/timestamp.hpp"

#include <gmock/gmock.h>

#include <map>

namespace trawlex::formats_test {
namespace {

using formats::registry::load_bundled;
using types::LogLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The expected facts about one compiled-in format. LoadBundledGivesTheTableInOrder compares all
// but the last member with the loaded format. The rows of kTable fill the members by position, so
// a member added or moved here means changing each row.
struct Row {
    const char* name;
    const char* title;
    FileType kind;
    // Tells whether the format has a file pattern at all. What the patterns match is tested in
    // FilePatternCase.
    bool file_pattern;
    // A count of detect fields. JsonDetectFields checks the strings themselves for the json rows.
    std::size_t detect_fields;
    bool has_level;
    bool multiline;
    // The length of the definition's "sample" array. SampleCounts reads it from the definition
    // text, not from the loaded format.
    std::size_t samples;
};

// The order of the rows is part of the test: loaded formats are compared with them by index and
// the texts' names in sequence. A new definition needs its row at the same position, and also a
// change to the literal count in LoadingLogsNothing and to the names given to BuiltinSamples.
const Row kTable[] = {
    {"ecs", "Elastic Common Schema (ECS)", FileType::json, false, 1, true, false, 2},
    {"pino", "Pino / Bunyan", FileType::json, false, 2, true, false, 4},
    {"docker", "Docker JSON Log", FileType::json, false, 2, false, false, 2},
    {"json_generic", "Generic JSON / NDJSON", FileType::json, false, 0, true, false, 3},
    {"syslog", "Syslog", FileType::text, true, 0, false, false, 4},
    {"docker_compose", "Docker Compose", FileType::text, false, 0, false, false, 3},
    {"logfmt", "Logfmt", FileType::logfmt, false, 0, true, false, 2},
    {"nginx_error_log", "Nginx Error Log", FileType::text, true, 0, true, false, 4},
    {"access_log", "Common Access Log", FileType::text, true, 0, true, false, 10},
    {"apache_error_log", "Apache Error Log", FileType::text, true, 0, true, false, 4},
    {"java_log", "Java Log", FileType::text, false, 0, true, true, 4},
    {"env_logger", "Rust env_logger", FileType::text, false, 0, true, false, 5},
    {"plaintext", "Plain Text", FileType::plaintext, false, 0, false, false, 2},
};

std::vector<std::string> table_names() {
    std::vector<std::string> out;
    for (const auto& row : kTable) out.push_back(row.name);
    return out;
}

// The compiled-in format of this name (loaded afresh).
FormatPtr bundled(std::string_view name) {
    // The loop variable refers into the temporary list, which is gone once the function returns,
    // so what goes back to the caller is a copy of the pointer.
    for (auto& f : load_bundled()) {
        if (f->name == name) return f;
    }
    // ADD_FAILURE records the failure but does not end the test, so control goes on to the null
    // return. Tests that dereference the result at once depend on passing a name the table has.
    ADD_FAILURE() << "no compiled-in format " << name;
    return nullptr;
}

// The compiled-in definition text of this name, read as JSON.
base::Json builtin_definition(std::string_view name) {
    // Each text is an object whose one key is the format's name, so the definition is found one
    // level down: for "ecs" the result is the value under "ecs", not the whole document.
    for (const auto& text : formats::builtin::builtin_texts()) {
        if (text.name != name) continue;
        auto json = base::parse_json(text.json);
        EXPECT_TRUE(json.ok()) << name;
        // The ASSERT macros return without a value and cannot stand in a function that returns
        // one. The check is therefore an EXPECT followed by a return of an empty value.
        if (!json.ok()) return {};
        const base::Json* def = json->find(name);
        EXPECT_NE(def, nullptr) << name;
        // The definition is copied out because def points into json, which ends with this
        // iteration.
        return def == nullptr ? base::Json() : *def;
    }
    ADD_FAILURE() << "no compiled-in text " << name;
    return {};
}

// Turns a sample's "level" member into the level its line should parse to. A missing member and a
// null one both mean Unknown, so a sample without a level still checks that none is found.
LogLevel expected_level(const base::Json& sample) {
    const base::Json* level = sample.find("level");
    if (level == nullptr || level->is_null()) return LogLevel::Unknown;
    const std::string& name = level->as_string();
    // Samples name levels as definitions do ("warning", ...), or "unknown".
    const LogLevel parsed = formats::loader::parse_level_name(name);
    // An unrecognised word also comes back as Unknown. Without this check a misspelled level in a
    // sample would pass for any line that parses to no level.
    if (parsed == LogLevel::Unknown) {
        EXPECT_EQ(name, "unknown") << "unexpected sample level";
    }
    return parsed;
}

// Gives a field as text for comparison. An absent field or one that is not a string becomes a
// marker in angle brackets, so that the comparison fails with a readable value instead of
// dereferencing null.
std::string field_text(const types::LogEntry& entry, std::string_view name) {
    const base::Json* v = entry.field(name);
    if (v == nullptr) return "<absent>";
    return v->is_string() ? v->as_string() : "<not a string>";
}

// Checks the shape that builtin_definition relies on: valid JSON, an object, and a single member
// named like the text and holding an object.
TEST(BuiltinTexts, ThirteenTextsInTableOrderEachWithOneMember) {
    const auto texts = formats::builtin::builtin_texts();
    std::vector<std::string> names;
    for (const auto& text : texts) {
        names.emplace_back(text.name);
        auto json = base::parse_json(text.json);
        ASSERT_TRUE(json.ok()) << text.name;
        ASSERT_TRUE(json->is_object()) << text.name;
        // This has to be an ASSERT, as the next two checks index element 0.
        ASSERT_EQ(json->as_object().size(), 1u) << text.name;
        EXPECT_EQ(json->as_object()[0].first, text.name);
        EXPECT_TRUE(json->as_object()[0].second.is_object()) << text.name;
    }
    // The matcher wants the same length and the same order, so a text added, dropped or moved
    // fails here.
    EXPECT_THAT(names, ElementsAreArray(table_names()));
}

TEST(BuiltinFormats, LoadBundledGivesTheTableInOrder) {
    const auto formats = load_bundled();
    // Stops the test on a different count, since the loop uses the index of a loaded format to
    // pick a row of kTable.
    ASSERT_EQ(formats.size(), std::size(kTable));
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const Row& row = kTable[i];
        const auto& f = *formats[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f.name, row.name);
        EXPECT_EQ(f.title, row.title);
        // The kinds are compared through their names by content, so a mismatch prints words such
        // as "json" and "text".
        EXPECT_STREQ(file_type_name(f.file_type), file_type_name(row.kind));
        EXPECT_EQ(f.file_pattern != nullptr, row.file_pattern);
        EXPECT_EQ(f.detect_fields.size(), row.detect_fields);
        EXPECT_EQ(f.has_level, row.has_level);
        EXPECT_EQ(f.multiline, row.multiline);
    }
}

TEST(BuiltinFormats, LoadingLogsNothing) {
    // The capture has to exist before the load, or messages logged while loading would be missed.
    testing::LogCapture capture({"formats", "parser", "base"});
    const auto formats = load_bundled();
    // Shows that the silence checked next comes from a full load and not from an empty one.
    EXPECT_EQ(formats.size(), 13u);
    EXPECT_THAT(capture.texts(), IsEmpty());
}

// Gives the texts to the loader one at a time, so that a text which yields no format, or more than
// one, is named by the trace. The capture spans the whole loop, and one logged message from any of
// the texts fails the last check.
TEST(BuiltinFormats, EachTextParsesToExactlyItsOneFormat) {
    testing::LogCapture capture;
    for (const auto& text : formats::builtin::builtin_texts()) {
        SCOPED_TRACE(text.name);
        auto formats = formats::loader::parse_format_file(text.json);
        ASSERT_TRUE(formats.ok());
        EXPECT_THAT(names_of(*formats), ElementsAre(std::string(text.name)));
    }
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(BuiltinFormats, SampleCounts) {
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        // The definition is held in a local because samples points into it.
        const base::Json def = builtin_definition(row.name);
        const base::Json* samples = def.find("sample");
        ASSERT_NE(samples, nullptr);
        ASSERT_TRUE(samples->is_array());
        EXPECT_EQ(samples->as_array().size(), row.samples);
    }
}

// Order counts as well as content. The two pino entries include the quotes and the colon of a JSON
// key, while those of ecs and docker are bare names.
TEST(BuiltinFormats, JsonDetectFields) {
    EXPECT_THAT(bundled("ecs")->detect_fields, ElementsAre("ecs.version"));
    EXPECT_THAT(bundled("pino")->detect_fields, ElementsAre("\"v\":", "\"pid\":"));
    EXPECT_THAT(bundled("docker")->detect_fields, ElementsAre("log", "stream"));
    EXPECT_THAT(bundled("json_generic")->detect_fields, IsEmpty());
}

// Where a compiled-in definition leaves a role out, the defaults fill it.
TEST(BuiltinFormats, DefaultsFillTheRolesADefinitionLeavesOut) {
    // These are the four formats that kTable marks as having no level.
    for (std::string_view name : {"docker", "syslog", "docker_compose", "plaintext"}) {
        EXPECT_THAT(bundled(name)->level_fields, ElementsAre("level", "severity", "lvl")) << name;
    }
    auto plain = bundled("plaintext");
    EXPECT_THAT(plain->timestamp_fields, ElementsAre("timestamp", "time", "ts", "@timestamp"));
    EXPECT_THAT(plain->body_fields, ElementsAre("body"));
    EXPECT_THAT(plain->timestamp_formats, ElementsAre("%+", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f"));
    EXPECT_THAT(pattern_names(*plain), ElementsAre("default"));
    EXPECT_THAT(plain->display_fields, IsEmpty());
    // A role that the definition does fill replaces the default: docker has "log" alone, without
    // "body" after it.
    EXPECT_THAT(bundled("docker")->body_fields, ElementsAre("log"));
}

// ElementsAre compares in sequence, so swapping two patterns fails even when the set of names
// stays the same. The order matters where one line could fit more than one pattern.
TEST(BuiltinFormats, LinePatternsInFileOrder) {
    EXPECT_THAT(pattern_names(*bundled("syslog")), ElementsAre("rfc5424", "std"));
    EXPECT_THAT(pattern_names(*bundled("docker_compose")), ElementsAre("with_timestamp", "without_timestamp"));
    EXPECT_THAT(pattern_names(*bundled("nginx_error_log")), ElementsAre("std"));
    EXPECT_THAT(pattern_names(*bundled("access_log")), ElementsAre("vhost_combined", "combined", "ts_first"));
    EXPECT_THAT(pattern_names(*bundled("apache_error_log")), ElementsAre("apache24", "apache22"));
    EXPECT_THAT(pattern_names(*bundled("java_log")), ElementsAre("iso"));
    EXPECT_THAT(pattern_names(*bundled("env_logger")), ElementsAre("with_timestamp", "no_timestamp", "simple_logger"));
    // The json and logfmt rows of kTable. Their lines are not split by line patterns, so the list
    // has to stay empty.
    for (std::string_view json : {"ecs", "pino", "docker", "json_generic", "logfmt"}) {
        EXPECT_THAT(bundled(json)->patterns, IsEmpty()) << json;
    }
}

TEST(BuiltinFormats, LevelPatternPriorityOrder) {
    // From most to least severe. The shorter lists below keep this order and leave out levels:
    // env_logger has no Fatal, the two error logs have neither Fatal nor Trace, and access_log
    // ends at Info. With the four formats that have no patterns, all thirteen are covered.
    const std::vector<LogLevel> six = {LogLevel::Fatal, LogLevel::Error, LogLevel::Warn,
                                       LogLevel::Info,  LogLevel::Debug, LogLevel::Trace};
    for (std::string_view name : {"ecs", "pino", "json_generic", "logfmt", "java_log"}) {
        EXPECT_THAT(level_pattern_levels(*bundled(name)), ElementsAreArray(six)) << name;
    }
    EXPECT_THAT(level_pattern_levels(*bundled("env_logger")),
                ElementsAre(LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace));
    for (std::string_view name : {"nginx_error_log", "apache_error_log"}) {
        EXPECT_THAT(level_pattern_levels(*bundled(name)),
                    ElementsAre(LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug))
            << name;
    }
    EXPECT_THAT(level_pattern_levels(*bundled("access_log")),
                ElementsAre(LogLevel::Error, LogLevel::Warn, LogLevel::Info));
    for (std::string_view name : {"docker", "syslog", "docker_compose", "plaintext"}) {
        EXPECT_THAT(bundled(name)->level_patterns, IsEmpty()) << name;
    }
}

// PartialMatch finds the pattern anywhere in the name, so a prefix such as "site-" does not
// prevent a match. The syslog, nginx and apache patterns accept capitals, and the access log
// pattern does not.
TEST(BuiltinFormats, FilePatternCase) {
    auto syslog = bundled("syslog");
    EXPECT_TRUE(RE2::PartialMatch("AUTH.LOG", *syslog->file_pattern));
    auto nginx = bundled("nginx_error_log");
    EXPECT_TRUE(RE2::PartialMatch("NGINX-ERROR.log", *nginx->file_pattern));
    auto apache = bundled("apache_error_log");
    EXPECT_TRUE(RE2::PartialMatch("HTTPD_ERROR.log", *apache->file_pattern));
    auto access = bundled("access_log");
    EXPECT_TRUE(RE2::PartialMatch("access.log", *access->file_pattern));
    EXPECT_TRUE(RE2::PartialMatch("site-accesslog", *access->file_pattern));
    EXPECT_TRUE(RE2::PartialMatch("apache2_access", *access->file_pattern));
    // Differs from the accepted "access.log" in its first letter alone, which pins the access log
    // pattern as case-sensitive.
    EXPECT_FALSE(RE2::PartialMatch("Access.log", *access->file_pattern));
    EXPECT_FALSE(RE2::PartialMatch("NGINX-ACCESS.LOG", *access->file_pattern));
}

// Every sample of every compiled-in definition parses with its own format to its level.
class BuiltinSamples : public ::testing::TestWithParam<const char*> {};

// Runs once for each format name and takes the lines from the definition's own text, so a sample
// added to a definition is tested without a change here. The number of samples is held by
// SampleCounts.
TEST_P(BuiltinSamples, ParseToTheirExpectedLevel) {
    const std::string name = GetParam();
    auto format = bundled(name);
    ASSERT_NE(format, nullptr);
    const base::Json def = builtin_definition(name);
    const base::Json* samples = def.find("sample");
    ASSERT_NE(samples, nullptr);
    ASSERT_TRUE(samples->is_array());
    // With an empty array the loop would check nothing and the test would pass.
    ASSERT_FALSE(samples->as_array().empty());
    std::uint64_t seq = 0;
    for (const auto& sample : samples->as_array()) {
        const base::Json* line = sample.find("line");
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->is_string());
        SCOPED_TRACE(line->as_string());
        // The counter is raised before use, so the first sample gets 1. The later check on seq
        // shows that the number given is the number stored.
        auto entry = parser::parse_line(line->as_string(), base::Uuid::nil(), ++seq, *format);
        // An ASSERT, because the checks below dereference the entry. The first sample that does
        // not parse ends the test for this format.
        ASSERT_TRUE(entry.has_value()) << "the sample does not parse with its format";
        EXPECT_EQ(entry->level, expected_level(sample))
            << "got " << types::level_name(entry->level);
        EXPECT_EQ(entry->format, name);
        EXPECT_EQ(entry->raw, line->as_string());
        EXPECT_EQ(entry->seq, seq);
        // The plain yes-or-no match has to agree with the full parse: a line that yields an entry
        // must also count as a line of the format.
        EXPECT_TRUE(parser::line_matches_format(line->as_string(), *format));
    }
}

// The names are written out again here, so a format left out of this list has its samples counted
// but not parsed. The last argument names each test after its format, where the default would be
// an index. Test names allow letters, digits and underscores, which these names keep to.
INSTANTIATE_TEST_SUITE_P(All, BuiltinSamples,
                         ::testing::Values("ecs", "pino", "docker", "json_generic", "syslog", "docker_compose",
                                           "logfmt", "nginx_error_log", "access_log", "apache_error_log", "java_log",
                                           "env_logger", "plaintext"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The classic syslog time has no year and no zone. It is still cut out of the line and kept as raw
// text, but none of the format's layouts turns it into a timestamp.
TEST(BuiltinParse, BsdSyslogGetsNoTimestampFromItsLayouts) {
    auto syslog = bundled("syslog");
    const std::string line = "Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey for deploy";
    // Read just before and just after the parse, so that a time taken from the clock can be
    // checked by its bounds without knowing its exact value.
    const auto before = types::Timestamp::now();
    auto entry = parser::parse_line(line, base::Uuid::nil(), 1, *syslog);
    const auto after = types::Timestamp::now();
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE(entry->timestamp_raw.has_value());
    EXPECT_EQ(*entry->timestamp_raw, "Mar 15 10:22:31");
    EXPECT_FALSE(syslog->parse_timestamp(*entry->timestamp_raw).has_value());
    // The same holds for a one-digit day padded with a space.
    EXPECT_FALSE(syslog->parse_timestamp("Mar  5 08:01:02").has_value());
    // Without a timestamp of its own the entry gets the time it was parsed.
    EXPECT_GE(entry->timestamp, before);
    EXPECT_LE(entry->timestamp, after);
    EXPECT_EQ(entry->message, "Accepted publickey for deploy");
    EXPECT_EQ(field_text(*entry, "host"), "web-1");
    EXPECT_EQ(field_text(*entry, "process"), "sshd");
    EXPECT_EQ(entry->level, LogLevel::Unknown);
}

// The priority, version, process id, message id and structured data stay out of the message. The
// first line has a bracketed structured data block, and the second has "-" in its place.
TEST(BuiltinParse, Rfc5424SyslogGetsItsTimestamp) {
    auto syslog = bundled("syslog");
    auto zulu = parser::parse_line(
        "<165>1 2024-03-15T10:22:31.003Z mymachine.example.com evntslog 1234 ID47 [exampleSDID@32473 iut=\"3\"] An "
        "application event log entry",
        base::Uuid::nil(), 1, *syslog);
    ASSERT_TRUE(zulu.has_value());
    EXPECT_EQ(types::format_rfc3339(zulu->timestamp), "2024-03-15T10:22:31.003Z");
    EXPECT_EQ(field_text(*zulu, "host"), "mymachine.example.com");
    EXPECT_EQ(field_text(*zulu, "process"), "evntslog");
    EXPECT_EQ(zulu->message, "An application event log entry");

    auto offset = parser::parse_line("<34>1 2024-03-15T10:22:32.512+01:00 web-1 su 7731 - - 'su root' failed",
                                     base::Uuid::nil(), 2, *syslog);
    ASSERT_TRUE(offset.has_value());
    // The offset is taken off to give UTC: 10:22:32.512 at +01:00 is 09:22:32.512Z.
    EXPECT_EQ(types::format_rfc3339(offset->timestamp), "2024-03-15T09:22:32.512Z");
    EXPECT_EQ(offset->message, "'su root' failed");
}

TEST(BuiltinParse, DockerComposeWithTimestampTriesWithTimestampFirst) {
    auto compose = bundled("docker_compose");
    // The parse below depends on this order, so the test stops here if it has changed.
    ASSERT_THAT(pattern_names(*compose), ElementsAre("with_timestamp", "without_timestamp"));
    auto entry = parser::parse_line("api-1  | 2024-03-15T10:22:31.123456789Z Server started in 412ms",
                                    base::Uuid::nil(), 1, *compose);
    ASSERT_TRUE(entry.has_value());
    // All nine digits of the fraction survive, so the timestamp keeps nanoseconds.
    EXPECT_EQ(types::format_rfc3339(entry->timestamp), "2024-03-15T10:22:31.123456789Z");
    ASSERT_TRUE(entry->timestamp_raw.has_value());
    EXPECT_EQ(*entry->timestamp_raw, "2024-03-15T10:22:31.123456789Z");
    // The time is gone from the message, which shows that the pattern with a timestamp took the
    // line.
    EXPECT_EQ(entry->message, "Server started in 412ms");
    EXPECT_EQ(field_text(*entry, "service"), "api-1");
}

TEST(BuiltinParse, DockerComposeWithoutTimestamp) {
    auto compose = bundled("docker_compose");
    // The line begins with a terminal sequence that erases the line. It has to be skipped, along
    // with the padding before the bar, for the service to come out as "db-1".
    auto entry = parser::parse_line("\x1b[2Kdb-1   | ready for start up.", base::Uuid::nil(), 1, *compose);
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->timestamp_raw.has_value());
    EXPECT_EQ(entry->message, "ready for start up.");
    EXPECT_EQ(field_text(*entry, "service"), "db-1");
}

// The status code stands in for a level: the 4xx and 5xx codes tried here give Error, the 3xx one
// Warn, and the 2xx and 1xx ones Info.
TEST(BuiltinParse, AccessLogStatusLevels) {
    auto access = bundled("access_log");
    EXPECT_EQ(access->map_level("404"), LogLevel::Error);
    EXPECT_EQ(access->map_level("500"), LogLevel::Error);
    EXPECT_EQ(access->map_level("304"), LogLevel::Warn);
    EXPECT_EQ(access->map_level("200"), LogLevel::Info);
    EXPECT_EQ(access->map_level("101"), LogLevel::Info);

    // Status 304 makes the entry a Warn, the request path alone becomes the message, and 10:22:32
    // at +0100 is stored as 09:22:32 UTC.
    auto entry = parser::parse_line(
        "203.0.113.7 - - [15/Mar/2024:10:22:32 +0100] \"GET /favicon.ico HTTP/1.1\" 304 0 \"-\" \"curl/8.5.0\"",
        base::Uuid::nil(), 1, *access);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, LogLevel::Warn);
    EXPECT_EQ(entry->message, "/favicon.ico");
    EXPECT_EQ(types::format_rfc3339(entry->timestamp), "2024-03-15T09:22:32Z");
    EXPECT_EQ(field_text(*entry, "client_ip"), "203.0.113.7");
    EXPECT_EQ(field_text(*entry, "method"), "GET");
}

// Covers the level names of java.util.logging. SEVERE maps to Error although the format has a
// Fatal pattern too.
TEST(BuiltinParse, JavaLogLevels) {
    auto java = bundled("java_log");
    EXPECT_EQ(java->map_level("SEVERE"), LogLevel::Error);
    EXPECT_EQ(java->map_level("FINEST"), LogLevel::Trace);
    // FINER and FINEST begin with FINE, and Debug stands before Trace in the pattern order. The
    // Debug pattern must therefore not accept FINE as a mere prefix, or both would come out as
    // Debug.
    EXPECT_EQ(java->map_level("FINER"), LogLevel::Trace);
    EXPECT_EQ(java->map_level("FINE"), LogLevel::Debug);
    EXPECT_EQ(java->map_level("CONFIG"), LogLevel::Debug);
    EXPECT_EQ(java->map_level("WARNING"), LogLevel::Warn);

    auto severe = parser::parse_line("2024-03-15 10:22:33.789 SEVERE com.example.Db - connection lost",
                                     base::Uuid::nil(), 1, *java);
    ASSERT_TRUE(severe.has_value());
    EXPECT_EQ(severe->level, LogLevel::Error);
    // The line names no zone, and its time is read as UTC.
    EXPECT_EQ(types::format_rfc3339(severe->timestamp), "2024-03-15T10:22:33.789Z");
    EXPECT_EQ(field_text(*severe, "logger"), "com.example.Db");
    EXPECT_EQ(severe->message, "connection lost");

    // A stack-trace line does not begin an entry of its own.
    EXPECT_FALSE(parser::line_matches_format("\tat com.example.Db.open(Db.java:42)", *java));
    // This line has no indent, so the refusal cannot rest on leading white space alone.
    EXPECT_FALSE(parser::line_matches_format("java.lang.IllegalStateException: gateway unavailable", *java));
}

// Log4j and Logback write "10:22:31,123"; "%.f" reads a fraction after "," as well as ".".
TEST(BuiltinParse, JavaCommaFractionGetsItsTimestamp) {
    auto java = bundled("java_log");
    const auto at = [&](std::string_view text) {
        auto ts = java->parse_timestamp(text);
        return ts ? types::format_rfc3339(*ts) : std::string("<none>");
    };
    EXPECT_EQ(at("2024-03-15T10:22:31,123"), "2024-03-15T10:22:31.123Z");
    EXPECT_EQ(at("2024-03-15 10:22:31,123"), "2024-03-15T10:22:31.123Z");
    EXPECT_EQ(at("2024-03-15T10:22:31.123"), "2024-03-15T10:22:31.123Z");
    // The fraction is read as a decimal, so ",5" is half a second and not five milliseconds.
    // Taking two hours off 10:22:31.5 gives 08:22:31.500Z.
    EXPECT_EQ(at("2024-03-15 10:22:31,5+02:00"), "2024-03-15T08:22:31.500Z");

    auto entry = parser::parse_line(
        "2024-03-15T10:22:31,123 INFO  [main           ] com.example.shop.Application : Started Application",
        base::Uuid::nil(), 1, *java);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(types::format_rfc3339(entry->timestamp), "2024-03-15T10:22:31.123Z");
    EXPECT_EQ(entry->level, LogLevel::Info);
    // The thread name is padded with spaces inside its brackets, and the padding is not part of
    // the field.
    EXPECT_EQ(field_text(*entry, "thread"), "main");
    EXPECT_EQ(field_text(*entry, "logger"), "com.example.shop.Application");
    EXPECT_EQ(entry->message, "Started Application");
}

// The format has no Fatal pattern, so "emerg", "alert" and "crit" share Error. "notice" counts as
// Info.
TEST(BuiltinParse, NginxErrorLevels) {
    auto nginx = bundled("nginx_error_log");
    EXPECT_EQ(nginx->map_level("notice"), LogLevel::Info);
    EXPECT_EQ(nginx->map_level("emerg"), LogLevel::Error);
    EXPECT_EQ(nginx->map_level("crit"), LogLevel::Error);
    EXPECT_EQ(nginx->map_level("alert"), LogLevel::Error);
    auto entry = parser::parse_line("2024/03/15 10:22:31 [emerg] 1#1: bind() to 0.0.0.0:80 failed", base::Uuid::nil(),
                                    1, *nginx);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, LogLevel::Error);
    EXPECT_EQ(types::format_rfc3339(entry->timestamp), "2024-03-15T10:22:31Z");
    // The process and thread numbers, "1#1:", are left out of the message, while its own later
    // colon stays.
    EXPECT_EQ(entry->message, "bind() to 0.0.0.0:80 failed");
}

TEST(BuiltinParse, ApacheErrorLevelsAndTimestamps) {
    auto apache = bundled("apache_error_log");
    EXPECT_EQ(apache->map_level("notice"), LogLevel::Info);
    EXPECT_EQ(apache->map_level("critical"), LogLevel::Error);
    // The newer layout puts a module before the level, as in "core:crit", and the level has to be
    // taken from the part after the colon. The year comes last, after a fraction of six digits.
    auto v24 = parser::parse_line("[Fri Mar 15 10:22:31.123456 2024] [core:crit] [pid 4321] AH00126: bad",
                                  base::Uuid::nil(), 1, *apache);
    ASSERT_TRUE(v24.has_value());
    EXPECT_EQ(v24->level, LogLevel::Error);
    EXPECT_EQ(types::format_rfc3339(v24->timestamp), "2024-03-15T10:22:31.123456Z");
    EXPECT_EQ(v24->message, "AH00126: bad");
    // The older layout has neither module nor process id. Its day is padded with a space, and "Mar
    // 3" has to be read as the third.
    auto v22 = parser::parse_line("[Sun Mar  3 06:25:01 2013] [notice] resuming normal operations", base::Uuid::nil(),
                                  2, *apache);
    ASSERT_TRUE(v22.has_value());
    EXPECT_EQ(v22->level, LogLevel::Info);
    EXPECT_EQ(types::format_rfc3339(v22->timestamp), "2013-03-03T06:25:01Z");
}

TEST(BuiltinParse, EnvLoggerLevelsAreCaseSensitiveWholeValues) {
    auto env = bundled("env_logger");
    EXPECT_EQ(env->map_level("WARN"), LogLevel::Warn);
    // Not the patterns' business: such values go to the level words.
    EXPECT_EQ(env->map_level("warn"), LogLevel::Warn);
    // The level is padded to five characters, and the extra space belongs neither to it nor to the
    // logger.
    auto entry = parser::parse_line("[2024-03-15T10:22:33Z WARN  my_app::config] deprecated key", base::Uuid::nil(),
                                    1, *env);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, LogLevel::Warn);
    EXPECT_EQ(field_text(*entry, "logger"), "my_app::config");
    EXPECT_EQ(entry->message, "deprecated key");
    EXPECT_EQ(types::format_rfc3339(entry->timestamp), "2024-03-15T10:22:33Z");
}

TEST(BuiltinParse, PinoNumericLevelsAndMilliseconds) {
    auto pino = bundled("pino");
    auto entry = parser::parse_line(R"({"level":40,"time":1710498151123,"pid":1,"msg":"slow","v":1})",
                                    base::Uuid::nil(), 1, *pino);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, LogLevel::Warn);
    // The time counts milliseconds: 1710498151123 divides into 1710498151 seconds and 123
    // milliseconds, which are 123000000 nanoseconds. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_EQ(entry->timestamp, (types::Timestamp{1710498151, 123000000}));
    EXPECT_EQ(entry->message, "slow");
}

// The format accepts free text with no structure. As it has no level patterns, the entry's level
// stays Unknown.
TEST(BuiltinParse, PlaintextCatchAll) {
    auto plain = bundled("plaintext");
    auto entry = parser::parse_line("anything at all", base::Uuid::nil(), 1, *plain);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, LogLevel::Unknown);
    EXPECT_EQ(entry->format, "plaintext");
}

}  // namespace
}  // namespace trawlex::formats_test
