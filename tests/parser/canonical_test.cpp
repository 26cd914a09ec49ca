// The canonical search text: built straight from a line (the search's fast path) and from a
// parsed entry; the two must agree.

#include "base/unicode.hpp"
#include "parser/canonical.hpp"
#include "parser_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace trawlex {
namespace {

using testing::builtin;
using testing::format_from_json;
using testing::parse;

// An expected nullopt means no text at all, which is not the same as the shortest text in the
// table, "level=unknown".
struct Case {
    const char* format;
    std::string line;
    std::optional<std::string> expected;
};

// The text has the level first, then the message under the format's body key and again as message,
// then the other fields. In the first case ts is left out and msg holds a space, so it is quoted
// under both names, while latency=42ms stays bare. In the pino case with level 40, the number
// becomes warn and hi is written as msg and as message.
TEST(CanonicalPrefix, SingleFieldLines) {
    const Case cases[] = {
        {"logfmt", R"(ts=2024-01-01T00:00:00Z level=info msg="request completed" latency=42ms)",
         R"(level=info msg="request completed" message="request completed" latency=42ms)"},
        // Empty or escape-only messages give no message pairs.
        {"json_generic", R"({"message":"","a":1})", "level=unknown a=1"},
        {"json_generic", R"({"message":"\u001b[31m\u001b[0m","a":1})", "level=unknown a=1"},
        {"pino", R"({"level":30,"msg":"","a":1})", "level=info a=1"},
        // Escapes leave the message but stay in field values.
        {"json_generic", R"({"message":"\u001b[31mfailed\u001b[0m"})", "level=unknown message=failed"},
        {"json_generic", R"({"message":"x","f":"\u001b[31mred\u001b[0m"})", "level=unknown message=x f=\x1b[31mred\x1b[0m"},
        {"json_generic", R"({"message":"\u001b[1mdisk\u001b[0m full"})", R"(level=unknown message="disk full")"},
        // Only a space causes quoting, and nothing inside is escaped. A line without a message
        // field has its own text as the message.
        {"json_generic", R"({"f":"a\tb"})", "level=unknown message={\"f\":\"a\\tb\"} f=a\tb"},
        {"json_generic", R"({"f":"say \"hi\""})", R"(level=unknown message="{"f":"say \"hi\""}" f="say "hi"")"},
        {"json_generic", R"({"f":"a\\b\"c"})", R"(level=unknown message={"f":"a\\b\"c"} f=a\b"c)"},
        {"json_generic", R"({"f":"k=v"})", "level=unknown message={\"f\":\"k=v\"} f=k=v"},
        {"json_generic", R"({"a b":"c"})", "level=unknown message=\"{\"a b\":\"c\"}\" a b=c"},
        {"json_generic", R"({"s":""})", "level=unknown message={\"s\":\"\"} s="},
        // Other JSON values as their compact text.
        {"json_generic", R"({"n":42})", "level=unknown message={\"n\":42} n=42"},
        {"json_generic", R"({"n":-7})", "level=unknown message={\"n\":-7} n=-7"},
        {"json_generic", R"({"f":2.5})", "level=unknown message={\"f\":2.5} f=2.5"},
        {"json_generic", R"({"b":true})", "level=unknown message={\"b\":true} b=true"},
        {"json_generic", R"({"z":null})", "level=unknown message={\"z\":null} z=null"},
        {"json_generic", R"({"o":{"k":"v"}})", R"(level=unknown message={"o":{"k":"v"}} o={"k":"v"})"},
        {"json_generic", R"({"o":{ "k" : "v w" }})", R"(level=unknown message="{"o":{ "k" : "v w" }}" o="{"k":"v w"}")"},
        {"json_generic", R"({"a":[1,"x",null]})", R"(level=unknown message={"a":[1,"x",null]} a=[1,"x",null])"},
        // The body key is the format's first body name; "message" is not repeated.
        {"json_generic", R"({"level":"error","msg":"disk full"})", R"(level=error message="disk full")"},
        {"pino", R"({"level":40,"msg":"hi"})", "level=warn msg=hi message=hi"},
        {"json_generic", R"({"level":"fatal","message":{"a":1}})", R"(level=fatal message={"a":1})"},
        {"nginx_error_log", "2024/03/15 10:22:30 [notice] 1233#1233: signal process started",
         R"(level=info body="signal process started" message="signal process started")"},
        {"logfmt", "just words", R"(level=unknown msg="just words" message="just words")"},
        {"logfmt", "", "level=unknown"},
        {"json_generic", "{}", "level=unknown message={}"},
        // Leading white space goes before parsing, for every kind.
        {"json_generic", R"(   {"level":"info"})", "level=info message={\"level\":\"info\"}"},
        {"json_generic", "\t\xc2\xa0{\"level\":\"debug\"}", R"(level=debug message={"level":"debug"})"},
        {"nginx_error_log", "  2024/03/15 10:22:30 [warn] 1#1: x", "level=warn body=x message=x"},
        {"logfmt", "   level=trace", "level=trace"},
        // Lines that give no entry give nothing.
        {"json_generic", "[1,2]", std::nullopt},
        {"json_generic", "not json", std::nullopt},
        {"json_generic", "", std::nullopt},
        {"nginx_error_log", "no match here", std::nullopt},
        // Plain text gives nothing, with or without a leading timestamp.
        {"plaintext", "2024-03-01 12:00:00 x", std::nullopt},
        {"plaintext", "anything", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + ::testing::PrintToString(c.line));
        // Plain text is taken from the registry's fallback and not looked up by name like the
        // others, hence the branch.
        const auto& format = std::string_view(c.format) == "plaintext" ? *formats::registry::get().fallback
                                                                       : *builtin(c.format);
        EXPECT_EQ(parser::canonical_prefix(c.line, format), c.expected);
    }
}

TEST(CanonicalPrefix, IntoAReusedBuffer) {
    // Text already in the buffer must not survive the call. A success replaces it, and a failure
    // empties it, so a caller who reuses the buffer cannot mistake an earlier line's text for this
    // one's.
    std::string out = "left over from an earlier line";
    ASSERT_TRUE(parser::canonical_prefix_into(R"({"level":"info","k":"v"})", *builtin("json_generic"), out));
    EXPECT_EQ(out, R"(level=info message={"level":"info","k":"v"} k=v)");
    EXPECT_FALSE(parser::canonical_prefix_into("[1]", *builtin("json_generic"), out));
    EXPECT_EQ(out, "");
    // Filled again because the failure above emptied it; otherwise the check after the plain text
    // call would pass even if that call never touched the buffer.
    out = "stale";
    EXPECT_FALSE(parser::canonical_prefix_into("x", *formats::registry::get().fallback, out));
    EXPECT_EQ(out, "");
}

TEST(CanonicalPrefix, LinesLongerThanAMegabyte) {
    // Compared with EXPECT_TRUE: a mismatch would print megabytes.
    const std::string big(3 << 20, 'y');
    // The large value, 3 << 20 or 3,145,728 bytes, is first the message and then a field behind a
    // quoted message, so its length is tried in both places.
    const auto only_message = parser::canonical_prefix(R"({"level":"info","msg":")" + big + R"("})", *builtin("json_generic"));
    ASSERT_TRUE(only_message.has_value());
    EXPECT_TRUE(*only_message == "level=info message=" + big);
    const auto with_field = parser::canonical_prefix(R"({"msg":"a b","k":")" + big + R"("})", *builtin("json_generic"));
    ASSERT_TRUE(with_field.has_value());
    EXPECT_TRUE(*with_field == "level=unknown message=\"a b\" k=" + big);
}

// The first body name, text, becomes the key, and message repeats the value. The escapes around
// "power" are removed, and the space that remains brings the quotes. The number and the object are
// written as compact JSON, while the string s has quotes only because of its space.
TEST(CanonicalSearchText, FromAnEntry) {
    const auto f = format_from_json(R"({"f": {"file-type": "json", "body-fields": ["text", "message"]}})");
    types::LogEntry entry;
    entry.level = types::LogLevel::Fatal;
    entry.message = "\x1b[1mpower\x1b[0m lost";
    entry.fields = {{"n", base::Json(1)}, {"s", base::Json("a b")}, {"o", base::Json(base::Json::Object{{"k", base::Json(nullptr)}})}};
    EXPECT_EQ(parser::text::canonical_search_text(entry, *f),
              R"(level=fatal text="power lost" message="power lost" n=1 s="a b" o={"k":null})");

    entry.level = types::LogLevel::Unknown;
    // Nothing is left once the escape is removed, so both message pairs disappear and not just
    // their values.
    entry.message = "\x1b[0m";
    entry.fields.clear();
    EXPECT_EQ(parser::text::canonical_search_text(entry, *f), "level=unknown");

    // With message as the body key, the second pair would repeat the first, so only one is
    // written.
    const auto with_message = format_from_json(R"({"f": {"file-type": "json", "body-field": "message"}})");
    entry.level = types::LogLevel::Trace;
    entry.message = "m";
    EXPECT_EQ(parser::text::canonical_search_text(entry, *with_message), "level=trace message=m");
}

// A new entry has no message and no fields, so the level pair is the whole text.
TEST(CanonicalSearchText, EveryLevelName) {
    const std::pair<types::LogLevel, const char*> cases[] = {
        {types::LogLevel::Trace, "level=trace"}, {types::LogLevel::Debug, "level=debug"},
        {types::LogLevel::Info, "level=info"},   {types::LogLevel::Warn, "level=warn"},
        {types::LogLevel::Error, "level=error"}, {types::LogLevel::Fatal, "level=fatal"},
        {types::LogLevel::Unknown, "level=unknown"},
    };
    for (const auto& [level, expected] : cases) {
        types::LogEntry entry;
        entry.level = level;
        EXPECT_EQ(parser::text::canonical_search_text(entry, *builtin("json_generic")), expected);
    }
}

// Builds an object with repeated keys: i % 23 gives k0 to k22, and from i = 23 on, k0 to k16 come
// round again, so k0 holds "v 0" and later "v 23". The msg key also comes twice, and level stands
// at the very end although the search text must begin with it.
std::string many_members() {
    std::string line = R"({"msg":"first")";
    for (int i = 0; i < 40; ++i) line += ",\"k" + std::to_string(i % 23) + "\":\"v " + std::to_string(i) + "\"";
    return line + R"(,"msg":"last","level":"warn"})";
}

// The fast path builds the text while it parses; it must say what the parsed entry says.
TEST(CanonicalPrefix, AgreesWithTheTextOfTheParsedEntry) {
    // These lines aim at places where the two builders could drift apart: repeated keys, escapes
    // at the top and in nested objects, and numbers at the edge of a type. 18446744073709551615 is
    // the largest unsigned 64-bit value and 18446744073709551616 is one more; 1e400 is too large
    // for a double. Lines that give no entry belong here as well, since both ways must turn them
    // down.
    const std::pair<const char*, std::string> lines[] = {
        {"json_generic", R"({"timestamp":"2024-01-01T00:00:00Z","level":"info","message":"user signed in","user_id":42})"},
        {"json_generic", R"({"msg":{"a":1,"b":[true,null,2.5]},"x":"y z","n":-3,"f":1.0,"e":1e-7,"big":1e300,"m0":-0.0})"},
        {"json_generic", R"({"message":"\u001b[31mfailed\u001b[0m","f":"\u001b[1mx\u001b[0m","t":"a\tb"})"},
        {"json_generic", R"({"a":1,"a":2,"msg":"x","msg":"y","o":{"d":1,"d":2}})"},
        {"json_generic", many_members()},
        {"json_generic", R"({"u":"\u00e9\u2028\ud83d\ude00","c":"\u0001\u001f","q":"\"\\/","o":{"s":"\u0001\"\u00e9/\n"}})"},
        {"json_generic", R"({"big":18446744073709551616,"o":{"n":-9223372036854775809},"msg":{"m":123456789012345678901234567890}})"},
        {"json_generic", R"({"level":1e400,"x":1e400,"o":{"n":-1e400,"a":[2E999]},"msg":1e999,"u":18446744073709551616})"},
        {"json_generic", R"({"f1":0.1,"f2":1e21,"f3":123456789.125,"f4":-2.5e-10,"f5":5e-324,"i":18446744073709551615})"},
        {"json_generic", R"(  {"level":"warn","k":"v"})"},
        {"json_generic", R"({"level":55,"ts":1700000000123,"message":{"nested":{"deep":[[],{}]}}})"},
        {"json_generic", "{}"},
        {"json_generic", "[1]"},
        {"pino", R"({"level":30,"time":1710498151123,"pid":4182,"hostname":"web-1","name":"checkout","msg":"request completed","v":1})"},
        {"ecs", R"({"@timestamp":"2024-03-15T10:22:31.123Z","log.level":"info","message":"Order service started","ecs.version":"1.6.0","process.pid":4182})"},
        {"docker", R"({"log":"Listening on http://0.0.0.0:3000\n","stream":"stdout","time":"2024-03-15T10:22:31.123456789Z"})"},
        {"logfmt", R"(ts=2024-01-01T00:00:00Z level=info msg="request completed" latency=42ms)"},
        {"logfmt", R"(ts=2024-03-15T10:22:31.123Z level=info msg="request handled" method=GET path=/api/users status=200)"},
        {"logfmt", R"(a=1 a=2 msg="x y" q="say \"hi\"" k="unterminated)"},
        {"logfmt", "k=v\r"},
        {"logfmt", "just words"},
        {"logfmt", ""},
        {"access_log", R"x(192.168.1.10 - - [15/Mar/2024:10:22:31 +0000] "GET /index.html HTTP/1.1" 200 5120 "https://example.com/" "Mozilla/5.0 (X11)")x"},
        {"access_log", R"(www.example.com:443 198.51.100.4 - alice [15/Mar/2024:10:22:35 +0000] "GET /account HTTP/1.1" 200 2048 "-" "curl/8")"},
        {"access_log", "not an access line"},
        {"java_log", "2024-03-15T10:22:31,123 INFO  [main           ] com.example.shop.Application : Started Application"},
        {"java_log", "  2024-03-15 10:22:33 CONFIG com.example.Boot - loaded"},
        {"nginx_error_log", "2024/03/15 10:22:31 [error] 1234#1234: *5678 connect() failed (111: Connection refused)"},
        {"syslog", "Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey for deploy"},
        {"syslog", "<165>1 2024-03-15T10:22:31.003Z mymachine evntslog 1234 ID47 [sd@1 a=\"3\"] An application event"},
        {"apache_error_log", "[Fri Mar 15 10:22:31.123456 2024] [core:error] [pid 4321] AH00126: Invalid URI"},
        {"docker_compose", "\x1b[2Kapi-1  | 2024-03-15T10:22:31.123456789Z \x1b[32mServer started\x1b[0m"},
        {"docker_compose", "web-1  | Listening on port 3000"},
        {"env_logger", "[2024-03-15T10:22:31Z INFO  my_app::server] listening on 0.0.0.0:8080"},
    };
    // Carried from line to line, so text left over from an earlier one would show up in the
    // comparison.
    std::string reused;
    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(std::string(name) + ": " + ::testing::PrintToString(line));
        const auto& format = *builtin(name);
        const auto fast = parser::canonical_prefix(line, format);
        // The fast path gets the raw line and drops leading white space itself. Here it is trimmed
        // first, so that both ways parse the same bytes.
        const auto entry = parse(base::trim_white_space_start(line), format);
        ASSERT_EQ(fast.has_value(), entry.has_value());
        const bool into = parser::canonical_prefix_into(line, format, reused);
        EXPECT_EQ(into, fast.has_value());
        if (!entry) continue;
        EXPECT_EQ(*fast, parser::text::canonical_search_text(*entry, format));
        EXPECT_EQ(reused, *fast);
    }
}

// The verbatim check walked byte by byte, as a reference for the block scan.
bool verbatim_by_bytes(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // These bytes are refused wherever they stand, inside strings or between them. With
    // backslashes ruled out here, the walk below can take the next quote as the end of a string
    // without looking for escapes.
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == '\\' || (c < 0x20 && c != '\t')) return false;
    }
    int depth = 0;
    // Counts the current run of digits. Together with previous, the last byte seen, it lets the
    // walk judge numbers without parsing them.
    int digits = 0;
    char previous = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            const std::size_t close = line.find('"', i + 1);
            // An unclosed string ends the walk with a yes, even if it holds a tab. Anything
            // refused before its opening quote has already returned false, as when a closed string
            // with a tab comes first.
            if (close == std::string_view::npos) return true;
            if (line.substr(i + 1, close - i - 1).find('\t') != std::string_view::npos) return false;
            // Jumps to the closing quote, and the loop's own step moves past it. Brackets, dots
            // and blanks inside a string are thus not judged, so "1.5" passes where a bare 1.5
            // does not.
            i = close;
            digits = 0;
            previous = '"';
            continue;
        }
        if (c == '{' || c == '[') {
            if (++depth > 64) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if ((c == ' ' || c == '\t') && depth >= 2) {
            // Nested values are written as compact text, so a blank inside one would be lost. In
            // {"a":{"b": 1}} the blank is at depth 2 and is refused; in {"a": {"b":1}} it is at
            // depth 1, outside the nested value, and passes.
            return false;
        } else if (c == '.' || c == '+') {
            return false;
        } else if ((c == 'e' || c == 'E') && previous >= '0' && previous <= '9') {
            // Only an e straight after a digit is taken for an exponent, as in 1e3. The one in
            // true follows a u and passes.
            return false;
        }
        if (c >= '0' && c <= '9') {
            // Refuses -0 but passes -10, whose zero follows a 1.
            if (c == '0' && previous == '-') return false;
            // Any eighteen digits fit a signed 64-bit integer, whose maximum has nineteen. A run
            // of nineteen is refused without looking at its value.
            if (++digits > 18) return false;
        } else {
            digits = 0;
        }
        previous = c;
    }
    return true;
}

TEST(JsonValuesVerbatim, WhatTheReaderWritesAnewAcrossBlockEdges) {
    // The tail's byte `k` at offset 64, where the second block starts.
    const auto at_edge = [](std::string tail, std::size_t k) { return R"({"pad":")" + std::string(56 - k, 'x') + tail; };
    // at_edge writes the 8 bytes of {"pad":" and then 56 - k fill bytes, so the tail begins at
    // offset 64 - k. With k = 10 it begins at 54 and its number at 60: four digits end the first
    // block and fifteen begin the second, and neither part alone exceeds 18. With k = 7 the minus
    // is the last byte of one block and the zero the first of the next. A scan that lost its state
    // at the edge would miss both.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"level":"info","service":"checkout","duration_ms":1528})" "\n", true},
        {R"({"a":"x\"y"})", false},
        {"{\"a\":\"caf\xC3\xA9\"}", false},
        {"{\"a\":\"t\tb\"}", false},
        {"{\"a\":1,\t\"b\":2}", true},
        {R"({"a":1.5})", false},
        {R"({"a":"1.5"})", true},
        {R"({"a":1e3})", false},
        {R"({"a":true,"e":1})", true},
        {R"({"a":-0})", false},
        {R"({"a":-10})", true},
        {R"({"a":123456789012345678})", true},
        {R"({"a":1234567890123456789})", false},
        {R"({"a":{"b": 1}})", false},
        {R"({"a": {"b":1}})", true},
        {"{\"a\":\"open\t", true},
        {"{\"a\":\"t\tb\",\"c\":\"open", false},
        {std::string(64, '[') + "]", true},
        {std::string(65, '[') + "]", false},
        // The same faults where a block of 64 bytes ends inside them.
        {at_edge("\",\"n\":1234567890123456789}", 10), false},
        {at_edge("\",\"n\":123456789012345678}", 10), true},
        {at_edge("\",\"n\":-0}", 7), false},
        {at_edge("\",\"n\":12e3}", 8), false},
        {at_edge("\",\"n\":{\"m\": 1}}", 11), false},
        {at_edge("x\t\"}", 1), false},
        {at_edge("\"}", 0) + std::string(70, ' ') + "\r\n", true},
    };
    // Both functions face the fixed answers, so the reference is itself checked before it judges
    // the random lines.
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(parser::json_values_verbatim(line), expected) << ::testing::PrintToString(line);
        EXPECT_EQ(verbatim_by_bytes(line), expected) << ::testing::PrintToString(line);
    }
    // Random lines of the bytes that matter, long enough to span several blocks.
    const std::string alphabet = "\"\"\"{}[]:,  \t-0123456789eE.+ax\\\n\r\x01\x80";
    // The seed is fixed and the engine's sequence is set by the C++ standard, so a failing line
    // comes up again on the next run. Plain modulo keeps it so, as the standard distributions may
    // differ between libraries.
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        // The opening brace puts the walk at depth 1, so a single further bracket reaches the
        // depth where blanks matter.
        std::string line = "{";
        // Adds 0 to 199 bytes after the brace, so the longest lines, of 200 bytes, reach into a
        // fourth block.
        const std::size_t length = random() % 200;
        for (std::size_t i = 0; i < length; ++i) {
            // Mostly harmless bytes, so that the faults stand alone.
            line.push_back(random() % 4 == 0 ? alphabet[random() % alphabet.size()] : "ab1\" :,"[random() % 7]);
        }
        // Stops at the first mismatch and prints that line, where an EXPECT could repeat the same
        // failure thousands of times.
        ASSERT_EQ(parser::json_values_verbatim(line), verbatim_by_bytes(line)) << ::testing::PrintToString(line);
    }
}

}  // namespace
}  // namespace trawlex
