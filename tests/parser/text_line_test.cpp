// Text lines read by named-group patterns, with custom formats and the compiled-in ones.

#include "parser/canonical.hpp"
#include "parser_test_util.hpp"
#include "support/syslog_odd_tags.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

namespace trawlex {
namespace {

using ::testing::UnorderedElementsAreArray;
using testing::builtin;
using testing::format_from_json;
using testing::iso;
using testing::NowWindow;
using testing::parse;
using types::LogLevel;

// Each value is expected as a JSON string, even where the group captured digits, such as the byte
// count "2326" of an access log line.
types::FieldMap text_fields(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    types::FieldMap out;
    for (const auto& [k, v] : pairs) out.emplace_back(k, base::Json(v));
    return out;
}

TEST(TextLine, FirstMatchingPatternInFileOrderWins) {
    // The literal is raw, so a doubled backslash is the JSON escape and the pattern itself sees a
    // single one.
    const auto f = format_from_json(R"json({"t": {"body-field": "body", "regex": {
        "first": {"pattern": "^A (?P<body>.*)"},
        "second": {"pattern": "^(?P<level>\\w+) (?P<body>.*)"},
        "third": {"pattern": "(?P<tail>z+)$"}}}})json");
    ASSERT_EQ(f->patterns.size(), 3u);

    const auto a = parse("A hello", *f);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->message, "hello");
    EXPECT_EQ(a->level, LogLevel::Unknown);

    const auto b = parse("error hello", *f);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->message, "hello");
    EXPECT_EQ(b->level, LogLevel::Error);

    // Unanchored search: a pattern finds its match anywhere in the line.
    const auto c = parse("!!zz", *f);
    ASSERT_TRUE(c.has_value());
    // The third pattern has no body group, so the whole line becomes the message, while the part
    // that matched, "zz", only fills the field.
    EXPECT_EQ(c->message, "!!zz");
    EXPECT_EQ(c->fields, text_fields({{"tail", "zz"}}));

    // Neither line holds a word character or a z, so all three patterns miss and there is no
    // entry.
    EXPECT_FALSE(parse("!!", *f).has_value());
    EXPECT_FALSE(parse("", *f).has_value());
}

TEST(TextLine, GroupsThatTookNoPartAreAbsent) {
    // The definition names only the body field; the groups called timestamp and level still get
    // their roles, and thread, which has none, becomes a field.
    const auto f = format_from_json(R"json({"t": {"body-field": "body", "regex": {"main": {"pattern":
        "^(?P<timestamp>\\S+) (?P<level>[A-Z]+)(?: \\[(?P<thread>[^\\]]+)\\])?(?: (?P<body>.+))?$"}}}})json");

    const auto with_thread = parse("2024-01-01T00:00:00Z INFO [main] started", *f);
    ASSERT_TRUE(with_thread.has_value());
    EXPECT_EQ(iso(with_thread->timestamp), "2024-01-01T00:00:00Z");
    EXPECT_EQ(with_thread->timestamp_raw, "2024-01-01T00:00:00Z");
    EXPECT_EQ(with_thread->level, LogLevel::Info);
    EXPECT_EQ(with_thread->message, "started");
    EXPECT_EQ(with_thread->fields, text_fields({{"thread", "main"}}));

    const auto without_thread = parse("2024-01-01T00:00:00Z WARN started", *f);
    ASSERT_TRUE(without_thread.has_value());
    EXPECT_EQ(without_thread->level, LogLevel::Warn);
    EXPECT_EQ(without_thread->message, "started");
    // The bracketed part is optional and did not match, so the field is missing altogether instead
    // of being present with empty text.
    EXPECT_TRUE(without_thread->fields.empty());

    // No body group in the match: the whole line is the message.
    const auto without_body = parse("2024-01-01T00:00:00Z ERROR [worker-2]", *f);
    ASSERT_TRUE(without_body.has_value());
    EXPECT_EQ(without_body->message, "2024-01-01T00:00:00Z ERROR [worker-2]");
    EXPECT_EQ(without_body->fields, text_fields({{"thread", "worker-2"}}));

    // An unreadable timestamp keeps its text, with the current time.
    const NowWindow now;
    const auto bad_time = parse("yesterday DEBUG x", *f);
    ASSERT_TRUE(bad_time.has_value());
    EXPECT_EQ(bad_time->timestamp_raw, "yesterday");
    EXPECT_TRUE(now.contains(bad_time->timestamp));
    EXPECT_EQ(bad_time->level, LogLevel::Debug);
}

TEST(TextLine, EmptyGroupsThatTookPartAreKept) {
    const auto f = format_from_json(R"json({"t": {"body-field": "body", "regex": {"main": {"pattern":
        "^(?P<tag>x*)-(?P<level>\\w*):(?P<body>.*)$"}}}})json");
    // Each of the three groups can match zero characters, so on "-:" the tag is empty before the
    // dash, the level between dash and colon, and the body after the colon. All of them took part,
    // which is what sets this case apart from a skipped optional group.
    const auto e = parse("-:", *f);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "");  // the body took part, empty
    // An empty level text names no level, so the result is the same as with no level group.
    EXPECT_EQ(e->level, LogLevel::Unknown);
    EXPECT_EQ(e->fields, text_fields({{"tag", ""}}));
}

TEST(TextLine, NoTimestampOrLevelGroup) {
    // The window may open early, even before the definition is loaded; it only has to start before
    // the parse.
    const NowWindow now;
    const auto f = format_from_json(R"json({"t": {"body-field": "body", "regex": {"main": {"pattern": "^(?P<who>\\w+): (?P<body>.*)"}}}})json");
    const auto e = parse("alice: hi there", *f);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(now.contains(e->timestamp));
    EXPECT_FALSE(e->timestamp_raw.has_value());
    EXPECT_EQ(e->level, LogLevel::Unknown);
    EXPECT_EQ(e->message, "hi there");
    EXPECT_EQ(e->fields, text_fields({{"who", "alice"}}));
}

TEST(TextLine, OnlyTheFirstNameOfEachListPicksAGroup) {
    // Groups named by later list entries are ordinary fields.
    const auto f = format_from_json(R"json({"t": {
        "level-fields": ["lvl", "severity"], "body-fields": ["text", "msg"], "timestamp-fields": ["when", "ts"],
        "regex": {"main": {"pattern":
            "^(?P<when>\\S+) (?P<ts>\\S+) (?P<lvl>\\w+) (?P<severity>\\w+) (?P<msg>\\w+) (?P<text>.*)"}}}})json");
    const auto e = parse("2024-01-01T00:00:00Z 2025-01-01T00:00:00Z warn error m the text", *f);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(iso(e->timestamp), "2024-01-01T00:00:00Z");
    EXPECT_EQ(e->level, LogLevel::Warn);
    EXPECT_EQ(e->message, "the text");
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(text_fields(
                               {{"ts", "2025-01-01T00:00:00Z"}, {"severity", "error"}, {"msg", "m"}})));
}

TEST(TextLine, OneGroupMayPlaySeveralRoles) {
    const auto f = format_from_json(R"json({"t": {"timestamp-field": "x", "level-field": "x", "body-field": "body",
        "regex": {"main": {"pattern": "^(?P<x>\\w+) (?P<body>.*)"}}}})json");
    // The first word serves as both time and level. "warn" is a readable level but no readable
    // time, so the level is set and timestamp_raw just keeps the word. A group with any role is
    // not repeated as a field, hence the empty fields.
    const auto e = parse("warn disk full", *f);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->level, LogLevel::Warn);
    EXPECT_EQ(e->timestamp_raw, "warn");
    EXPECT_EQ(e->message, "disk full");
    EXPECT_TRUE(e->fields.empty());
}

TEST(TextLine, FormatWithoutPatternsReadsNothing) {
    // A definition without patterns still loads, so the parse has to cope with an empty pattern
    // list and give no entry for any line.
    const auto f = format_from_json(R"json({"t": {"file-type": "text"}})json");
    EXPECT_TRUE(f->patterns.empty());
    EXPECT_FALSE(parse("anything", *f).has_value());
    EXPECT_FALSE(parse("", *f).has_value());
}

TEST(TextLine, CarriageReturnStaysInTheLastGroup) {
    const auto e = parse("2024/03/15 10:22:31 [error] 1#1: boom\r", *builtin("nginx_error_log"));
    ASSERT_TRUE(e.has_value());
    // The carriage return of a line that ended in CR LF is not trimmed, so code that shows or
    // compares messages has to expect it.
    EXPECT_EQ(e->message, "boom\r");
}

TEST(TextLine, AccessLogStatusesGiveLevels) {
    // The level comes from the status code: 404 and 503 give Error, 304 gives Warn, and 101, 200
    // and 201 give Info. The lines also vary in layout, with and without the two quoted parts at
    // the end, and the last one starts with an RFC 3339 time instead of an address.
    const std::pair<const char*, LogLevel> cases[] = {
        {R"(203.0.113.7 - - [15/Mar/2024:10:22:32 +0000] "GET /favicon.ico HTTP/1.1" 404 153 "-" "curl/8")", LogLevel::Error},
        {R"(203.0.113.7 - - [15/Mar/2024:10:22:32 +0000] "GET /x HTTP/1.1" 503 0)", LogLevel::Error},
        {R"(203.0.113.7 - - [15/Mar/2024:10:22:32 +0000] "GET /cached HTTP/1.1" 304 0 "-" "curl/8")", LogLevel::Warn},
        {R"(192.168.1.10 - - [15/Mar/2024:10:22:31 +0000] "GET /index.html HTTP/1.1" 200 5120)", LogLevel::Info},
        {R"(192.168.1.10 - - [15/Mar/2024:10:22:31 +0000] "GET /ws HTTP/1.1" 101 0)", LogLevel::Info},
        {R"(2024-03-15T10:22:40+00:00 10.0.0.9 bob POST /api/upload -1 201 0)", LogLevel::Info},
    };
    for (const auto& [line, level] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("access_log"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
    }
}

TEST(TextLine, AccessLogLineInFull) {
    const auto e = parse(R"(127.0.0.1 - frank [15/Mar/2024:10:22:38 -0700] "GET /apache_pb.gif HTTP/1.0" 200 2326)",
                         *builtin("access_log"));
    ASSERT_TRUE(e.has_value());
    // 10:22:38 at an offset of -0700 is 17:22:38 in UTC. The raw text keeps the local time and the
    // offset, without the brackets around them.
    EXPECT_EQ(iso(e->timestamp), "2024-03-15T17:22:38Z");
    EXPECT_EQ(e->timestamp_raw, "15/Mar/2024:10:22:38 -0700");
    EXPECT_EQ(e->level, LogLevel::Info);
    EXPECT_EQ(e->message, "/apache_pb.gif");
    // status is the level group and path the body group, so neither is a field.
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(text_fields({{"client_ip", "127.0.0.1"},
                                                                  {"user", "frank"},
                                                                  {"method", "GET"},
                                                                  {"protocol", "HTTP/1.0"},
                                                                  {"bytes", "2326"}})));
}

TEST(TextLine, JavaLogLevels) {
    // SEVERE, FINEST and CONFIG are level names of java.util.logging and have to map to the
    // nearest common level: Error, Trace and Debug. The times cover both a blank and a T after the
    // date.
    const std::tuple<const char*, LogLevel, std::string> cases[] = {
        {"2024-03-15 10:22:33.789 SEVERE com.example.PaymentClient - gateway returned 502", LogLevel::Error,
         "2024-03-15T10:22:33.789Z"},
        {"2024-03-15 10:22:33.789 FINEST com.example.Cache - probe", LogLevel::Trace, "2024-03-15T10:22:33.789Z"},
        {"2024-03-15 10:22:33 CONFIG com.example.Boot - loaded", LogLevel::Debug, "2024-03-15T10:22:33Z"},
        {"2024-03-15T10:22:34.012Z WARN [http-nio-8080-exec-3] org.hibernate - deprecated", LogLevel::Warn,
         "2024-03-15T10:22:34.012Z"},
        // A comma before the fraction is read too.
        {"2024-03-15T10:22:31,123 INFO  [main           ] com.example.shop.Application : Started", LogLevel::Info,
         "2024-03-15T10:22:31.123Z"},
    };
    for (const auto& [line, level, instant] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("java_log"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
        EXPECT_EQ(iso(e->timestamp), instant);
    }
    const auto e = parse("2024-03-15T10:22:31,123 INFO  [main           ] com.example.shop.Application : Started",
                         *builtin("java_log"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "Started");
    // The padding inside the brackets is not part of the thread name, so "[main           ]" gives
    // "main".
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(
                               text_fields({{"thread", "main"}, {"logger", "com.example.shop.Application"}})));
}

// A logger is read only where its separator follows it; otherwise the message keeps its first
// word. Lines as Log4j, Logback, Spring Boot, java.util.logging and Python's logging write them.
TEST(TextLine, JavaLoggerOnlyBeforeItsSeparator) {
    struct Case {
        const char* line;
        const char* thread;  // null: none
        const char* logger;  // null: none
        const char* message;
    };
    const Case cases[] = {
        {"2026-01-01T00:00:01Z INFO Server started on port 8080", nullptr, nullptr, "Server started on port 8080"},
        {"2026-01-01T00:00:01Z INFO next", nullptr, nullptr, "next"},
        {"2026-01-01 00:00:01,123 ERROR [app.jobs] job 3 failed", "app.jobs", nullptr, "job 3 failed"},
        {"2026-01-01 00:00:01,123 INFO root: job 3 started", nullptr, "root", "job 3 started"},
        {"2026-01-01 00:00:01,123 WARNING app.db:\tpool exhausted", nullptr, "app.db", "pool exhausted"},
        {"2026-12-17T10:00:00.123Z ERROR [worker] message id=3 user=u3", "worker", nullptr, "message id=3 user=u3"},
        {"2026-01-01 00:00:01,123 INFO [main] com.example.Svc - started", "main", "com.example.Svc", "started"},
        {"2026-01-01 00:00:01.123 DEBUG [main] c.e.Repo                 - query took 3 ms", "main", "c.e.Repo",
         "query took 3 ms"},
        {"2024-03-15T10:22:31,123 INFO  [main           ] com.example.shop.Application : Started", "main",
         "com.example.shop.Application", "Started"},
        {"2024-03-15 10:22:33 CONFIG com.example.Boot - loaded", nullptr, "com.example.Boot", "loaded"},
        // A dash or colon that does not stand alone after the first word is the message's.
        {"2026-01-01T00:00:01Z INFO Server -started", nullptr, nullptr, "Server -started"},
        {"2026-01-01T00:00:01Z INFO Server started - ok", nullptr, nullptr, "Server started - ok"},
        {"2026-01-01T00:00:01Z INFO http://host:8080/ up", nullptr, nullptr, "http://host:8080/ up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = parse(c.line, *builtin("java_log"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message, c.message);
        // Only non-null columns are added, so an absent thread or logger must be missing from the
        // entry; a field with empty text would fail the comparison.
        types::FieldMap expected;
        if (c.thread != nullptr) expected.emplace_back("thread", base::Json(std::string(c.thread)));
        if (c.logger != nullptr) expected.emplace_back("logger", base::Json(std::string(c.logger)));
        EXPECT_THAT(e->fields, UnorderedElementsAreArray(expected));
    }
}

TEST(TextLine, NginxLevels) {
    // Severities without a level of their own go to the nearest one: notice counts as Info, while
    // crit and emerg count as Error.
    const std::pair<const char*, LogLevel> cases[] = {
        {"2024/03/15 10:22:30 [notice] 1233#1233: signal process started", LogLevel::Info},
        {"2024/03/15 10:22:30 [emerg] 1233#1233: bind() failed", LogLevel::Error},
        {"2024/03/15 10:22:30 [crit] 1233#1233: x", LogLevel::Error},
        {"2024/03/15 10:22:30 [warn] 1233#1233: *5 buffered", LogLevel::Warn},
        {"2024/03/15 10:22:30 [debug] 1233#1233: keepalive", LogLevel::Debug},
    };
    for (const auto& [line, level] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("nginx_error_log"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
        EXPECT_EQ(iso(e->timestamp), "2024-03-15T10:22:30Z");
    }
    const auto e = parse("2024/03/15 10:22:30 [notice] 1233#1233: signal process started", *builtin("nginx_error_log"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "signal process started");
    // The "1233#1233:" part has to match, but it ends up in neither the message nor a field.
    EXPECT_TRUE(e->fields.empty());
}

TEST(TextLine, ApacheErrorLog) {
    // The level is the part after the colon in "core:error". The message begins only after the pid
    // and client brackets.
    const auto e = parse("[Fri Mar 15 10:22:31.123456 2024] [core:error] [pid 4321:tid 14024] [client 203.0.113.7:52344] "
                         "AH00126: Invalid URI",
                         *builtin("apache_error_log"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(iso(e->timestamp), "2024-03-15T10:22:31.123456Z");
    EXPECT_EQ(e->level, LogLevel::Error);
    EXPECT_EQ(e->message, "AH00126: Invalid URI");

    // The shorter layout has no fraction, no module before the level, and no pid or client. Its
    // day is padded with a second blank, as in "Mar  3", and must still be read as day 3.
    const auto notice = parse("[Sun Mar  3 06:25:01 2013] [notice] Apache/2.2.22 configured", *builtin("apache_error_log"));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(iso(notice->timestamp), "2013-03-03T06:25:01Z");
    EXPECT_EQ(notice->level, LogLevel::Info);
}

TEST(TextLine, SyslogWithoutYearGetsTheCurrentTime) {
    const NowWindow now;
    // The text has no year and this call passes no reference time, so no instant can be worked out
    // from it. The entry takes the current time and keeps the original text in timestamp_raw.
    const auto bsd = parse("Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey", *builtin("syslog"));
    ASSERT_TRUE(bsd.has_value());
    EXPECT_EQ(bsd->timestamp_raw, "Mar 15 10:22:31");
    EXPECT_TRUE(now.contains(bsd->timestamp));
    EXPECT_EQ(bsd->message, "Accepted publickey");
    // The number in "sshd[2314]" belongs neither to the process name nor to a field of its own.
    EXPECT_THAT(bsd->fields, UnorderedElementsAreArray(text_fields({{"host", "web-1"}, {"process", "sshd"}})));

    // This layout carries its year and offset, so the instant is fixed: 10:22:32.512 at +01:00 is
    // 09:22:32.512Z. The two dashes before the message stand for empty header parts and are left
    // out of it.
    const auto rfc5424 = parse("<34>1 2024-03-15T10:22:32.512+01:00 web-1 su 7731 - - 'su root' failed", *builtin("syslog"));
    ASSERT_TRUE(rfc5424.has_value());
    EXPECT_EQ(iso(rfc5424->timestamp), "2024-03-15T09:22:32.512Z");
    EXPECT_EQ(rfc5424->message, "'su root' failed");
}

// Syslog lines whose tag the pattern misses are still entries: their time, and the rest of the
// line as the message. A line without a time gives none.
TEST(TextLine, SyslogLinesThatThePatternMissesAreEntriesOfTheirTime) {
    const auto& syslog = *builtin("syslog");
    // With a reference time, a time without a year gives a fixed instant that can be compared with
    // the table. The parse helper passes none, so this test calls parse_line itself.
    const auto reference = parser::parse_rfc3339(testing::kSyslogReadAt);
    for (const auto& l : testing::kSyslogOddTags) {
        SCOPED_TRACE(l.line);
        const auto e = parser::parse_line(l.line, base::Uuid::nil(), 0, syslog, reference);
        // An empty time in the table marks a line that must give no entry. Parsing and building
        // the search text have to agree on that, or a line could be found by a search without
        // being an entry.
        if (l.time.empty()) {
            EXPECT_FALSE(e.has_value());
            EXPECT_FALSE(parser::canonical_prefix(l.line, syslog).has_value());
            continue;
        }
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(iso(e->timestamp), l.time);
        // A syslog time such as "Mar 15 10:22:31" is 15 bytes long: 3 for the month, 2 for the
        // day, 8 for the clock and 2 blanks.
        EXPECT_EQ(e->timestamp_raw, std::string(l.line.substr(0, 15)));
        EXPECT_EQ(e->message, l.message);
        EXPECT_EQ(e->level, LogLevel::Unknown);
        EXPECT_EQ(e->raw, l.line);
        // The search text holds the message.
        const auto canonical = parser::canonical_prefix(l.line, syslog);
        ASSERT_TRUE(canonical.has_value());
        EXPECT_NE(canonical->find(l.message), std::string::npos) << *canonical;
    }
    // Such a line has no fields: the pattern's groups took no part.
    const auto odd = parse("Mar 15 10:22:31 combo syslogd 1.4.1: restart.", syslog);
    ASSERT_TRUE(odd.has_value());
    EXPECT_TRUE(odd->fields.empty());
}

// A line of a multi-line format that the pattern misses but that begins with a time starts an
// entry; a level word right after the time gives its level.
TEST(TextLine, JavaLineThatThePatternMissesIsReadFromItsTime) {
    const auto& java = *builtin("java_log");
    // The level word counts in any letter case, but only if white space or the end of the line
    // follows it. "Error disk full" gives Error, while "warning:" and "Errors:" leave the level
    // Unknown. The word also stays in the message. Unlike plain text, a line with nothing after
    // its time is read too, with an empty message.
    const std::tuple<const char*, LogLevel, const char*, const char*> cases[] = {
        {"2024-03-15 10:22:35.100 Error disk full", LogLevel::Error, "2024-03-15T10:22:35.100Z", "Error disk full"},
        {"2024-03-15 10:22:35 ERROR", LogLevel::Error, "2024-03-15T10:22:35Z", "ERROR"},
        {"2024-03-15 10:22:35 warning: low memory", LogLevel::Unknown, "2024-03-15T10:22:35Z", "warning: low memory"},
        {"2024-03-15 10:22:35 [worker-1] started", LogLevel::Unknown, "2024-03-15T10:22:35Z", "[worker-1] started"},
        {"2024-03-15T10:22:35Z   fine tuning done", LogLevel::Debug, "2024-03-15T10:22:35Z", "fine tuning done"},
        {"2024-03-15 10:22:35 Errors: 3", LogLevel::Unknown, "2024-03-15T10:22:35Z", "Errors: 3"},
        {"2024-03-15 10:22:35", LogLevel::Unknown, "2024-03-15T10:22:35Z", ""},
    };
    for (const auto& [line, level, instant, message] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, java);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
        EXPECT_EQ(iso(e->timestamp), instant);
        EXPECT_EQ(e->message, message);
        EXPECT_TRUE(e->fields.empty());
    }
    // None of these may start an entry. The first two are lines of a stack trace; the others show
    // that the time must begin at the first byte, must not run on into another digit as in
    // "10:22:351", and that a bare number does not count as a time.
    for (const char* line : {"java.lang.IllegalStateException: gateway returned 502",
                             "\tat com.example.PaymentClient.pay(PaymentClient.java:42)", " 2024-03-15 10:22:35 x",
                             "2024-03-15 10:22:351 x", "1710498155 x"}) {
        EXPECT_FALSE(parse(line, java).has_value()) << line;
    }
}

}  // namespace
}  // namespace trawlex
