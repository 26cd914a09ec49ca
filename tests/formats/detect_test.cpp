// FormatRegistry::detect with the compiled-in formats: by file name first, then by content.

#include "format_test_util.hpp"
#include "formats/registry.hpp"

#include <gmock/gmock.h>

namespace trawlex::formats_test {
namespace {

namespace registry = formats::registry;

// The compiled-in registry, assembled locally so that these tests do not depend on the
// process-wide cell.
const registry::FormatRegistry& builtin_registry() {
    // The static is built on the first call and lives until the program ends, so later calls
    // return the same object. Tests that compare format pointers rely on this, because formats
    // from a second assembly would be different objects with equal contents.
    static const registry::FormatRegistry reg = registry::assemble(registry::load_bundled());
    return reg;
}

// Runs detection and gives back the chosen name as an owned string. A null result becomes
// "<null>", so it shows up as an ordinary string mismatch in EXPECT_EQ instead of a crash on
// dereference.
std::string detect(const std::vector<std::string>& lines, std::optional<std::string_view> file_name) {
    // The views borrow from the strings in lines, so that vector has to stay alive and unchanged
    // until detect has returned.
    std::vector<std::string_view> views(lines.begin(), lines.end());
    auto f = builtin_registry().detect(views, file_name);
    return f ? f->name : std::string("<null>");
}

// Loads a sample through data_path, read_file and split_lines. A file that cannot be opened
// records a failure in read_file and then yields no lines.
std::vector<std::string> fixture(std::string_view name) {
    // Without this return the path would name the detect directory itself and read_file would
    // report a failure.
    if (name.empty()) return {};
    return split_lines(read_file(data_path("detect/" + std::string(name))));
}

// One row of the fixture table. The label serves twice: row_name turns it into part of the test
// name, and PrintTo and the failure message show it as it stands.
struct Case {
    const char* label;
    const char* fixture;   // under data/detect/; "" for no lines
    const char* file_name; // nullptr for none
    const char* expected;
};

// Row order matters only for the index that row_name puts before each label, so inserting a row
// renames the tests after it. Rows with a matching file name pair it with lines of another kind to
// show that the name decides: java.log lines under the name kern.log give syslog. Rows with an
// unmatched name fall through to the content: pino.log under service.json gives pino.
const Case kCases[] = {
    // Nothing to go on.
    {"no lines, no name", "", nullptr, "plaintext"},
    {"empty file, no name", "empty.log", nullptr, "plaintext"},
    {"no lines, unmatched name", "", "app.log", "plaintext"},
    {"plain text", "plain.log", nullptr, "plaintext"},
    {"plain text, unmatched name", "plain.log", "service.txt", "plaintext"},

    // The file-name pass, whatever the lines hold.
    {"nginx-access.log", "plain.log", "nginx-access.log", "access_log"},
    {"nginx-access.log, no lines", "", "nginx-access.log", "access_log"},
    {"nginx_error.log", "plain.log", "nginx_error.log", "nginx_error_log"},
    {"httpd-error.log", "plain.log", "httpd-error.log", "apache_error_log"},
    {"auth.log", "plain.log", "auth.log", "syslog"},
    {"access.log", "plain.log", "access.log", "access_log"},
    {"error.log.nginx", "plain.log", "error.log.nginx", "nginx_error_log"},
    {"apache_error.log", "plain.log", "apache_error.log", "apache_error_log"},
    {"messages", "plain.log", "messages", "syslog"},
    {"kern.log", "java.log", "kern.log", "syslog"},

    // The file-name pass beats JSON content.
    {"JSON in nginx-access.log", "ecs.log", "nginx-access.log", "access_log"},
    {"JSON in nginx_error.log", "pino.log", "nginx_error.log", "nginx_error_log"},
    {"JSON named secure", "generic.log", "secure-events.json", "syslog"},
    {"JSON named SECURE", "ecs.log", "APP-SECURE.json", "syslog"},
    {"logfmt in auth.log", "logfmt.log", "auth.log", "syslog"},

    // Access.log is not matched by name (case-sensitive pattern), so its content decides.
    {"Access.log with access lines", "access_combined.log", "Access.log", "access_log"},
    {"Access.log with java lines", "java.log", "Access.log", "java_log"},
    {"Access.log with JSON", "generic.log", "Access.log", "json_generic"},
    {"Access.log with plain text", "plain.log", "Access.log", "plaintext"},

    // JSON content.
    {"ecs", "ecs.log", nullptr, "ecs"},
    {"ecs also holding v and pid", "ecs_with_pino_keys.log", nullptr, "ecs"},
    {"pino", "pino.log", nullptr, "pino"},
    {"pino keys on separate lines", "pino_keys_split.log", nullptr, "json_generic"},
    {"docker", "docker.log", nullptr, "docker"},
    {"key logger, value with upstream", "docker_lookalike.log", nullptr, "docker"},
    {"generic JSON", "generic.log", nullptr, "json_generic"},
    {"indented JSON after plain text", "generic_indented.log", nullptr, "json_generic"},
    {"JSON with an unmatched name", "pino.log", "service.json", "pino"},

    // logfmt.
    {"two pairs", "logfmt.log", nullptr, "logfmt"},
    {"one pair", "logfmt_single_pair.log", nullptr, "plaintext"},

    // Text formats.
    {"BSD syslog", "syslog_bsd.log", nullptr, "syslog"},
    {"RFC 5424 syslog", "syslog_rfc5424.log", nullptr, "syslog"},
    {"docker compose", "docker_compose.log", nullptr, "docker_compose"},
    {"nginx error", "nginx_error.log", nullptr, "nginx_error_log"},
    {"combined access", "access_combined.log", nullptr, "access_log"},
    {"timestamp-first access", "access_ts_first.log", nullptr, "access_log"},
    {"apache 2.4 error", "apache24.log", nullptr, "apache_error_log"},
    {"apache 2.2 error", "apache22.log", nullptr, "apache_error_log"},
    {"java", "java.log", nullptr, "java_log"},
    {"env_logger", "env_logger.log", nullptr, "env_logger"},
    {"env_logger without timestamp", "env_logger_no_timestamp.log", nullptr, "env_logger"},
    {"simple_logger", "simple_logger.log", nullptr, "env_logger"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Carries one table row per test; the instantiation below supplies the rows.
class DetectFixtures : public ::testing::TestWithParam<Case> {};

// Runs one row through both inputs of detect, the lines and the optional name, and compares only
// the name of the format that comes back.
TEST_P(DetectFixtures, PicksTheExpectedFormat) {
    const Case& c = GetParam();
    const auto lines = fixture(c.fixture);
    // Two fixture values may legitimately give no lines; for the others an empty result means a
    // missing or emptied sample. Without this check a row that expects plaintext, or one decided
    // by its file name, would still pass with no lines at all. The string_view wrappers make these
    // comparisons by content, since comparing the raw pointers would compare addresses.
    if (std::string_view(c.fixture) != "" && std::string_view(c.fixture) != "empty.log") {
        ASSERT_FALSE(lines.empty()) << "fixture " << c.fixture << " has no lines";
    }
    // A null pointer must not reach the string_view constructor, which would read through it, so
    // the null case is turned into nullopt first.
    const auto name = c.file_name ? std::optional<std::string_view>(c.file_name) : std::nullopt;
    EXPECT_EQ(detect(lines, name), c.expected) << c.label;
}

// A test name from a row's index and label.
template <class Row>
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    // The index keeps names unique even when two labels become equal after the replacement below,
    // and GoogleTest rejects duplicate names within one suite.
    std::string out = std::to_string(info.index) + "_";
    for (const char* p = info.param.label; *p != '\0'; ++p) {
        const char ch = *p;
        // GoogleTest allows only ASCII letters, digits and underscores in a parameter name. Row 0,
        // labelled "no lines, no name", becomes "0_no_lines__no_name": the comma and the space
        // after it each turn into an underscore.
        out.push_back(((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) ? ch : '_');
    }
    return out;
}

// ValuesIn copies the rows, and row_name replaces the plain numbering, so a single row can be
// picked with a test filter by its label.
INSTANTIATE_TEST_SUITE_P(Table, DetectFixtures, ::testing::ValuesIn(kCases), row_name<Case>);

// With neither lines nor a name, both passes have nothing to match. The first check compares
// pointers, so the result has to be the fallback object itself and not another format of the same
// name.
TEST(Detect, EmptyLinesAndNoFileNameGiveTheFallback) {
    const auto& reg = builtin_registry();
    auto f = reg.detect({}, std::nullopt);
    EXPECT_EQ(f, reg.fallback);
    EXPECT_EQ(f->name, "plaintext");
}

// Compares pointers, not names: detect has to hand out the formats that the registry holds. The
// positions tie this test to the order of the compiled-in definitions, so adding or moving one
// ahead of these means updating the numbers.
TEST(Detect, ReturnsTheRegistrysOwnSharedFormats) {
    const auto& reg = builtin_registry();
    const std::vector<std::string_view> lines = {R"({"ecs.version":"8.0","message":"x"})"};
    auto f = reg.detect(lines, std::nullopt);
    // Position 0 is ecs, the first definition to be tried on JSON content.
    EXPECT_EQ(f, reg.formats[0]);
    // Position 8 is access_log, reached here through the file name alone, since there are no
    // lines.
    EXPECT_EQ(reg.detect({}, std::string_view("nginx-access.log")), reg.formats[8]);
}

// JSON detection has two separate conditions: some line has to be an object, and the detect texts
// of the definition have to be found. The cases below satisfy one without the other, or satisfy
// them on different lines.
TEST(Detect, JsonNeedsALineThatIsAnObject) {
    // All of ecs's detect text is there, but no line is a JSON object.
    EXPECT_EQ(detect({"ecs.version is 1.6.0"}, std::nullopt), "plaintext");
    // The detect text may sit on a line that is not an object.
    EXPECT_EQ(detect({"{\"message\":\"hello\"}", "ecs.version 1.6.0"}, std::nullopt), "ecs");
    // Spaces and tabs before the brace are skipped. The object holds no detect text of a more
    // specific definition, so it ends at json_generic.
    EXPECT_EQ(detect({" \t {\"a\":1}"}, std::nullopt), "json_generic");
    // An array does not count as an object, even though there is an object inside it.
    EXPECT_EQ(detect({"[{\"a\":1}]"}, std::nullopt), "plaintext");
    // A brace that begins no JSON object makes no line JSON.
    EXPECT_EQ(detect({"{\"a\":1", "{} is empty"}, std::nullopt), "plaintext");
}

// Detect texts are compared as plain text within a line; the JSON is not searched by key. Letter
// case has to agree, and a text may sit inside a longer word or a value.
TEST(Detect, DetectTextsAreCaseSensitiveSubstrings) {
    // Holds the ecs key in upper case only, so ecs passes it over and the generic definition takes
    // the line.
    EXPECT_EQ(detect({R"({"ECS.VERSION":"1.6.0"})"}, std::nullopt), "json_generic");
    // The same holds for pino: its two keys are present, but in the wrong case.
    EXPECT_EQ(detect({R"({"V":1,"PID":2})"}, std::nullopt), "json_generic");
    // Both docker texts, anywhere in one line.
    EXPECT_EQ(detect({R"({"stream_id":"c1","note":"x"})"}, std::nullopt), "json_generic");
    // Here "log" and "stream" occur only as words of a value, not as keys, and that is enough. The
    // line before has "stream" within stream_id but no "log", so it stays generic.
    EXPECT_EQ(detect({R"({"note":"the log of the stream"})"}, std::nullopt), "docker");
}

// Pairs are not added up across lines. "a=1 b=2" on one line is logfmt, as the table below shows,
// while the same two pairs on two lines are not.
TEST(Detect, LogfmtCountsPairsPerLine) {
    // Two lines with one pair each: neither reaches two pairs by itself.
    EXPECT_EQ(detect({"a=1", "b=2"}, std::nullopt), "plaintext");
    // An equals sign between spaces has no key attached to it, so this comparison does not pass
    // for logfmt.
    EXPECT_EQ(detect({"x == y"}, std::nullopt), "plaintext");
}

// Real shapes of lines: text whose messages carry a few pairs is not logfmt; logfmt with a
// prefix or a stray word still is.
struct Shape {
    // Becomes part of the test name through row_name, as in the fixture table.
    const char* label;
    // Owned strings written in the table itself, so no sample file is needed; the detect helper
    // makes views of them for the call.
    std::vector<std::string> lines;
    const char* expected;
};

// The rows mark out both sides of the logfmt decision. Stray words are tolerated: "level=debug
// msg=tick GC forced" has two pairs among four tokens and its sample is logfmt. The share of lines
// counts too: with a banner line, two logfmt lines of three give logfmt, but one of three gives
// plaintext. A line that java_log can read stays java_log even when six of its ten tokens are
// pairs. A change to any of these limits should be checked against the whole table.
const Shape kShapes[] = {
    {"java line with pairs in its message",
     {"2026-12-17 10:00:00.123 INFO [main] c.e.Foo - request handled user=1 took=3ms"},
     "java_log"},
    {"ISO-time text line with pairs",
     {"2026-01-01T00:00:00Z ERROR request failed user=bob status=500"},
     "java_log"},
    {"android logcat",
     {"03-17 16:13:38.811  1702  2395 D WindowManager: printFreezingDisplayLogsopening app wtoken = "
      "AppWindowToken{9f4ef63 token=Token{a64f992 ActivityRecord{de9231d u0 com.example.app/.MainActivity t761}}}, "
      "allDrawn= false, startingDisplayed =  false, startingMoved =  false, isRelaunching =  false",
      "03-17 16:13:38.819  1702  8671 D PowerManagerService: acquire lock=233570404, flags=0x1, tag=\"View Lock\", "
      "name=com.android.systemui, ws=null, uid=10037, pid=2227",
      "03-17 16:13:38.820  1702  2113 V WindowManager: Skipping AppWindowToken{df0798e token=Token{78af589 "
      "ActivityRecord{3b04890 u0 com.example.app/.PlayerActivity t761}}} -- going to hide",
      "03-17 16:13:38.823  2227  2227 D TextView: visible is system.time.showampm"},
     "plaintext"},
    {"apt history",
     {"Start-Date: 2026-11-01  10:00:00",
      "Commandline: apt-get -o APT::Install-Recommends=false -o APT::Install-Suggests=false install -y foo",
      "Requested-By: admin (1000)",
      "Install: libfoo:amd64 (1.2-3, automatic), foo:amd64 (1.2-3)",
      "End-Date: 2026-11-01  10:00:05"},
     "plaintext"},
    {"postgresql",
     {"2026-12-17 10:00:00.123 UTC [1234] LOG:  statement: SELECT 1 WHERE a=1 AND b=2",
      "2026-12-17 10:00:01.456 UTC [1234] LOG:  duration: 0.412 ms",
      "2026-12-17 10:00:02.789 UTC [1240] LOG:  connection authorized: user=app database=shop application_name=psql"},
     "plaintext"},
    {"ordinary text",
     {"Set HTTP_PROXY=http://proxy:3128 and NO_PROXY=localhost before you run the installer."},
     "plaintext"},
    {"logfmt with a quoted message",
     {R"(ts=2026-12-17T10:00:00Z level=info msg="request completed" latency=42ms)"},
     "logfmt"},
    {"logfmt with a quoted error",
     {R"(time=2026-12-17T10:00:01Z level=warn msg=retrying err="connection refused")"},
     "logfmt"},
    {"router line with a timestamp and a tag",
     {R"(2026-12-17T10:00:00.000000+00:00 heroku[router]: at=info method=GET path="/" host=x.example )"
      R"(request_id=ab fwd="1.2.3.4" dyno=web.1 connect=0ms service=12ms status=200 bytes=1234)"},
     "logfmt"},
    {"bare words among pairs",
     {"time=2026-12-17T10:00:00Z level=info starting worker id=3", "level=debug msg=tick GC forced"},
     "logfmt"},
    {"python traceback quoting a dict literal",
     {"2026-12-17 17:09:13,836 INFO [worker] job 3 started user=u3",
      "2026-12-17 17:09:13,836 ERROR [worker] job 3 failed",
      "Traceback (most recent call last):",
      "  File \"/srv/app/worker.py\", line 8, in <module>",
      "    {}[\"missing_%d\" % i]",
      "    ~~^^^^^^^^^^^^^^^^^^",
      "KeyError: 'missing_3'"},
     "java_log"},
    // One program's lines, each detected from its first line as a stream is: text that a later
    // definition reads with a time and a level is that definition's, however many pairs it holds.
    {"generator line, pairs half its tokens",
     {"2026-12-17T10:00:00.123Z ERROR [worker] message id=3 user=u3 attempt=2 took=12ms"},
     "java_log"},
    {"generator line, pairs most of its tokens",
     {"2026-12-17T10:00:00.123Z INFO [worker] message k1=v1 k2=v2 k3=v3 k4=v4 k5=v5 k6=v6"},
     "java_log"},
    {"generator line, one pair", {"2026-12-17T10:00:00.123Z INFO [worker] message k1=v1"}, "java_log"},
    {"log4j line of pairs",
     {"2026-12-17 10:00:00,123 INFO [main] c.e.Audit - user=bob action=login ok=true ip=10.0.0.1 mfa=no tries=1"},
     "java_log"},
    {"python line of pairs", {"2026-12-17 10:00:00,123 WARNING root: queue=jobs depth=900 limit=1000 ok=false"}, "java_log"},
    {"env_logger line of pairs", {"[2026-12-17T10:00:00Z INFO  app::http] method=GET path=/ status=200 took=3ms"},
     "env_logger"},
    {"access line with timing pairs after it",
     {R"(127.0.0.1 - - [17/Dec/2026:10:00:00 +0000] "GET / HTTP/1.1" 200 512 "-" "curl/8" rt=0.003 uct=0.001 )"
      R"(uht=0.002 urt=0.002 cache=HIT up=10.0.0.2:80 req=abc id=7 x=1 y=2 z=3 w=4)"},
     "access_log"},
    {"tab-separated logfmt", {"ts=1\tlevel=info\tmsg=ok"}, "logfmt"},
    {"tab-separated logfmt with a quoted tab", {"ts=2026-12-17T10:00:00Z\tlevel=warn\tmsg=\"a\tb c\""}, "logfmt"},
    {"logfmt whose message looks like a java line",
     {R"(ts=2026-12-17T10:00:00Z level=info msg="2026-12-17 10:00:00 INFO x")"},
     "logfmt"},
    {"a line that only begins with a brace", {"{not json} said the parser"}, "plaintext"},
    {"two pairs", {"a=1 b=2"}, "logfmt"},
    {"one pair", {"a=1"}, "plaintext"},
    {"logfmt after a banner line",
     {"starting service v1.2", "ts=2026-12-17T10:00:00Z level=info msg=up", "ts=2026-12-17T10:00:01Z level=info msg=ok"},
     "logfmt"},
    {"one logfmt line among text lines",
     {"starting service v1.2", "ts=2026-12-17T10:00:00Z level=info msg=up", "listening on :8080"},
     "plaintext"},
};

// Needed separately from the overload for Case, since lookup goes by the parameter type.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.label; }

class DetectShapes : public ::testing::TestWithParam<Shape> {};

// Passes no file name, so the content alone decides every row of this table.
TEST_P(DetectShapes, PicksTheExpectedFormat) {
    const Shape& s = GetParam();
    EXPECT_EQ(detect(s.lines, std::nullopt), s.expected) << s.label;
}

// This instantiation is also called Table; the suite name DetectShapes keeps its tests apart from
// those of DetectFixtures.
INSTANTIATE_TEST_SUITE_P(Table, DetectShapes, ::testing::ValuesIn(kShapes), row_name<Shape>);

// File patterns are searched for within the name and need not cover it, so rotated and prefixed
// names still match. Both calls pass no lines, which leaves the name as the only evidence.
TEST(Detect, FileNameMatchesAnywhereInTheName) {
    EXPECT_EQ(detect({}, std::string_view("my.syslog.1.gz")), "syslog");
    EXPECT_EQ(detect({}, std::string_view("prod-nginx.access.2024")), "access_log");
}

// When several file patterns match, the position of the definition in the registry settles it.
// Moving a compiled-in definition can therefore change the result for names like these.
TEST(Detect, FirstFilePatternInRegistryOrderWins) {
    // Matches syslog ("secure") and access_log ("access.log"); syslog comes first.
    EXPECT_EQ(detect({}, std::string_view("secure-access.log")), "syslog");
    // Matches nginx_error_log and access_log; nginx_error_log comes first.
    EXPECT_EQ(detect({}, std::string_view("nginx_error-access.log")), "nginx_error_log");
}

// The syslog line stands first in the input, yet the JSON definition wins, so the order of the
// lines does not decide.
TEST(Detect, JsonFormatsComeBeforeTextFormats) {
    // A JSON line and a syslog line: JSON definitions are tried first.
    EXPECT_EQ(detect({"Mar 15 10:22:31 web-1 sshd[2314]: hello", R"({"a":1})"}, std::nullopt), "json_generic");
}

// The message alone would be logfmt with its two pairs, but syslog stands earlier in the registry
// and accepts the whole line.
TEST(Detect, SyslogBeforeLogfmt) {
    EXPECT_EQ(detect({"Mar 15 10:22:31 web-1 app[1]: a=1 b=2"}, std::nullopt), "syslog");
}

// Logfmt is tried before definitions such as nginx_error_log, yet it gives way when one of those
// reads the line with both a time and a level. The four lines vary only the bracketed word and the
// number of pairs.
TEST(Detect, LogfmtBeforeLaterTextFormats) {
    // Pairs that no later definition reads with a time and a level are logfmt.
    EXPECT_EQ(detect({"2024/03/15 10:22:31 [x] a=1 b=2 c=3 d=4"}, std::nullopt), "logfmt");
    // An nginx line is nginx's whether its message is mostly pairs or merely holds two; so is one
    // whose level word nginx does not know, once it is not mostly pairs.
    EXPECT_EQ(detect({"2024/03/15 10:22:31 [error] 1#1: a=1 b=2 c=3 d=4"}, std::nullopt), "nginx_error_log");
    // With two pairs instead of four the answer is the same, because [error] is a level that
    // nginx_error_log knows.
    EXPECT_EQ(detect({"2024/03/15 10:22:31 [error] 1#1: a=1 b=2"}, std::nullopt), "nginx_error_log");
    // The same four pairs as in the first nginx line, but "odd" gives no level, so logfmt keeps
    // the line.
    EXPECT_EQ(detect({"2024/03/15 10:22:31 [odd] 1#1: a=1 b=2 c=3 d=4"}, std::nullopt), "logfmt");
}

// A registry of user definitions followed by the compiled-in ones.
registry::FormatRegistry with_user_formats(std::string_view file_text) {
    // If the text cannot be parsed, load_file records a failure and returns an empty list, and the
    // registry then holds the compiled-in formats alone.
    auto list = load_file(file_text);
    // The compiled-in formats are appended, not prepended, because detection goes in registry
    // order and the tests below expect user formats to be tried first.
    for (auto& f : registry::load_bundled()) list.push_back(f);
    return registry::assemble(list);
}

// A text format accepts a line through its patterns, so one without patterns has no way to accept
// any, not even an empty line.
TEST(Detect, TextFormatWithoutPatternsAcceptsNothing) {
    const auto reg = with_user_formats(R"({"no_patterns": {"file-type": "text"}})");
    // Makes sure that the format was loaded and is tried first; otherwise the plaintext result
    // below would prove nothing about it.
    ASSERT_EQ(reg.formats[0]->name, "no_patterns");
    const std::vector<std::string_view> lines = {"anything", ""};
    EXPECT_EQ(reg.detect(lines, std::nullopt)->name, "plaintext");
}

// An empty text is a substring of any line, so it neither blocks a match nor narrows it. All other
// texts in the list are still required.
TEST(Detect, EmptyDetectFieldIsInEveryLine) {
    // The order of the two definitions matters. empty_only accepts any JSON line, so if it stood
    // first, needs_needle would never get its turn.
    const auto reg = with_user_formats(R"({
        "needs_needle": {"file-type": "json", "detect-fields": ["", "needle"]},
        "empty_only": {"file-type": "json", "detect-fields": [""]}
    })");
    const std::vector<std::string_view> with_needle = {R"({"a":"needle"})"};
    EXPECT_EQ(reg.detect(with_needle, std::nullopt)->name, "needs_needle");
    // Fails on "needle" and therefore moves on to empty_only, which still stands before the
    // compiled-in JSON formats.
    const std::vector<std::string_view> without = {R"({"a":"hay"})"};
    EXPECT_EQ(reg.detect(without, std::nullopt)->name, "empty_only");
}

// Being first in the registry does not let a user's logfmt format bypass the shape test or the
// preference for formats that read a time and a level.
TEST(Detect, UserLogfmtFormatTakesOnlyLogfmtShapedLines) {
    const auto reg = with_user_formats(R"({"mine": {"file-type": "logfmt"}})");
    const std::vector<std::string_view> pairs = {"a=1 b=2"};
    EXPECT_EQ(reg.detect(pairs, std::nullopt)->name, "mine");
    // Two pairs among nine tokens, after a time and a level: the line goes past "mine" to
    // java_log.
    const std::vector<std::string_view> java = {"2026-12-17 10:00:00.123 INFO [main] c.e.Foo - handled user=1 took=3ms"};
    EXPECT_EQ(reg.detect(java, std::nullopt)->name, "java_log");
}

// With no detect texts there is nothing to rule a JSON line out, so a user format placed first
// takes even samples that ecs, pino or docker would claim. Such a format hides all JSON
// definitions after it.
TEST(Detect, UserJsonWithoutDetectFieldsTakesAllJson) {
    const auto reg = with_user_formats(R"({"mine": {"file-type": "json"}})");
    for (std::string_view fixture_name : {"ecs.log", "pino.log", "docker.log", "generic.log"}) {
        // Adds the sample's name to a failure, which would otherwise look the same on each pass of
        // the loop.
        SCOPED_TRACE(fixture_name);
        const auto lines = fixture(fixture_name);
        std::vector<std::string_view> views(lines.begin(), lines.end());
        EXPECT_EQ(reg.detect(views, std::nullopt)->name, "mine");
    }
}

TEST(Detect, UserTextFormatIsTriedBeforeCompiledInOnes) {
    // The definition gives no file-type and is handled as text. Its pattern has no named groups,
    // which shows that a match alone is enough to be chosen.
    const auto reg = with_user_formats(R"({"mine": {"regex": {"any": {"pattern": "sshd"}}}})");
    const auto lines = fixture("syslog_bsd.log");
    std::vector<std::string_view> views(lines.begin(), lines.end());
    EXPECT_EQ(reg.detect(views, std::nullopt)->name, "mine");
    // The file-name pass still comes first.
    EXPECT_EQ(reg.detect(views, std::string_view("auth.log"))->name, "syslog");
}

// The user definition takes the place of the compiled-in plaintext format and becomes the
// fallback, without becoming a candidate for content.
TEST(Detect, PlaintextKindIsNeverChosenByContent) {
    // A second plain-text kind is discarded by assembling; the fallback is only ever the result
    // when nothing else accepts.
    const auto reg = with_user_formats(R"({"plaintext": {"regex": {"all": {"pattern": ".*"}}, "title": "Mine"}})");
    // The title shows which of the two definitions was kept, as both have the same name.
    EXPECT_EQ(reg.fallback->title, "Mine");
    // The pattern ".*" would match this line, so if the fallback took part in the content pass, it
    // would win here ahead of logfmt.
    const std::vector<std::string_view> lines = {"a=1 b=2"};
    EXPECT_EQ(reg.detect(lines, std::nullopt)->name, "logfmt");
}

}  // namespace
}  // namespace trawlex::formats_test
