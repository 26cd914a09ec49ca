/*
 * Checks the JSON form of messages, log entries, display rows and sources. The writing tests
 * compare to_json output with exact strings, so key order, spacing and number form are all fixed.
 * The reading tests parse text, hand the value to a record reader and compare either the record or
 * the error message. The last test joins both directions, writing records and reading them back.
 * Expected texts hold the placeholder ID, which with_id turns into one shared UUID before use.
 */
#include "types/records_json.hpp"

#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace trawlex::types {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stay outside the
// unnamed namespace below. With them a failed comparison shows the record as JSON.
void PrintTo(const DisplayEntry& e, std::ostream* os) { *os << to_json(e); }
void PrintTo(const SourceInfo& s, std::ostream* os) { *os << to_json(s); }

namespace {

using base::Json;
using base::Uuid;

// Kept in lower case because UUIDs are written that way and the expected texts are compared byte
// for byte.
constexpr std::string_view kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Dereferences the parse result directly, which relies on kId being valid UUID text.
Uuid id() { return *Uuid::parse(kId); }

// Each pass searches again from the start, and the loop ends because kId itself holds no "ID". The
// match is case-sensitive, so keys such as "sourceId" and "id" stay as they are, but a capital
// "ID" anywhere in a case's text would be replaced too.
std::string with_id(std::string text) {
    for (auto at = text.find("ID"); at != std::string::npos; at = text.find("ID")) text.replace(at, 2, kId);
    return text;
}

// Uses EXPECT because the ASSERT macros return void and cannot stand in a function that returns a
// value. After a parse failure the caller goes on with a default Json.
Json parsed(std::string_view text) {
    auto r = base::parse_json(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? *r : Json();
}

TEST(RecordsJson, SearchMessages) {
    // The largest 64-bit seq must come out digit for digit. Passing it through a double would
    // round it to 18446744073709551616.
    const std::vector<std::pair<SearchMessage, std::string>> cases = {
        {SearchBatch({17, 42}, 5000), R"({"type":"batch","seqs":[17,42],"linesScanned":5000})"},
        {SearchBatch({}, 0), R"({"type":"batch","seqs":[],"linesScanned":0})"},
        {SearchBatch({std::numeric_limits<std::uint64_t>::max()}, 1),
         R"({"type":"batch","seqs":[18446744073709551615],"linesScanned":1})"},
        {SearchComplete(2, 5000), R"({"type":"complete","totalMatches":2,"linesScanned":5000})"},
        {SearchCancelled{}, R"({"type":"cancelled"})"},
        {SearchError("cannot read \"a.log\""), R"({"type":"error","message":"cannot read \"a.log\""})"},
    };
    for (const auto& [message, text] : cases) EXPECT_EQ(to_json(message), text);
}

TEST(RecordsJson, ChannelMessages) {
    SourceStatusMessage with_message(id(), "error", 1.0f);
    with_message.message = "gone \"away\"";
    // Progress is null in three cases: left out, NaN and infinity, as JSON has no form for the
    // last two. Zero is a real value and is written as 0.0, so it must not be taken for a missing
    // one. Whole floats keep their decimal point, as 1.0 shows.
    const std::vector<std::pair<ChannelMessage, std::string>> cases = {
        {TotalCountMessage(1200), R"({"type":"totalCount","total":1200})"},
        {FormatDetectedMessage({}, true, "logfmt"),
         R"({"type":"formatDetected","displayFields":[],"hasLevel":true,"format":"logfmt"})"},
        {FormatDetectedMessage({"level", "msg"}, false, "json_generic"),
         R"({"type":"formatDetected","displayFields":["level","msg"],"hasLevel":false,"format":"json_generic"})"},
        {SourceStatusMessage(id(), "loading", 0.5f),
         R"({"type":"sourceStatus","sourceId":"ID","status":"loading","message":null,"progress":0.5})"},
        {SourceStatusMessage(id(), "active"),
         R"({"type":"sourceStatus","sourceId":"ID","status":"active","message":null,"progress":null})"},
        // The float's own shortest form, not that of its double widening (0.10000000149011612).
        {SourceStatusMessage(id(), "loading", 0.1f),
         R"({"type":"sourceStatus","sourceId":"ID","status":"loading","message":null,"progress":0.1})"},
        {SourceStatusMessage(id(), "loading", 0.0f),
         R"({"type":"sourceStatus","sourceId":"ID","status":"loading","message":null,"progress":0.0})"},
        {SourceStatusMessage(id(), "loading", std::nanf("")),
         R"({"type":"sourceStatus","sourceId":"ID","status":"loading","message":null,"progress":null})"},
        {SourceStatusMessage(id(), "loading", std::numeric_limits<float>::infinity()),
         R"({"type":"sourceStatus","sourceId":"ID","status":"loading","message":null,"progress":null})"},
        {with_message,
         R"({"type":"sourceStatus","sourceId":"ID","status":"error","message":"gone \"away\"","progress":1.0})"},
    };
    // Texts without the placeholder pass through with_id unchanged, so one loop serves every
    // message kind.
    for (const auto& [message, text] : cases) EXPECT_EQ(to_json(message), with_id(text));
}

TEST(RecordsJson, LogEntry) {
    LogEntry full;
    full.seq = 7;
    // Whole seconds, then nanoseconds: 1705314600 is 2024-01-15 10:30:00 UTC, and 120'000'000 ns
    // gives the fraction .120.
    full.timestamp = Timestamp{1705314600, 120'000'000};
    full.timestamp_raw = "2024-01-15 10:30:00.120";
    full.level = LogLevel::Warn;
    full.message = "disk \"full\"\n";
    full.source_id = id();
    full.raw = "ts=\"2024-01-15 10:30:00.120\" level=warn \xC3\xA9";
    full.fields = {{"host", Json("a")}, {"n", Json(-3)}, {"nested", Json(Json::Object{{"x", Json(Json::Array{})}})}};
    full.format = "logfmt";

    // Timestamp_raw, level, message and fields are left unset here, so the expected text shows
    // their defaults: null, "Unknown", an empty string and an empty object.
    LogEntry bare;
    bare.seq = 0;
    // 1'000 ns is one microsecond, so the fraction needs six digits, .000001, where the entry
    // above needs three.
    bare.timestamp = Timestamp{0, 1'000};
    bare.source_id = id();
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. On writing, the bad byte becomes U+FFFD, the bytes EF BF BD, and the text around it is
    // kept.
    bare.raw = "a\xFF" "b";  // a line that is not valid UTF-8
    bare.format = "plaintext";

    // Raw strings do not process escapes, so the expected UTF-8 bytes sit in ordinary literals
    // between the raw pieces.
    const std::vector<std::pair<LogEntry, std::string>> cases = {
        {full,
         R"({"seq":7,"timestamp":"2024-01-15T10:30:00.120Z","timestampRaw":"2024-01-15 10:30:00.120","level":"Warn",)"
         R"("message":"disk \"full\"\n","sourceId":"ID","raw":"ts=\"2024-01-15 10:30:00.120\" level=warn )"
         "\xC3\xA9"
         R"(","fields":{"host":"a","n":-3,"nested":{"x":[]}},"format":"logfmt"})"},
        {bare,
         R"({"seq":0,"timestamp":"1970-01-01T00:00:00.000001Z","timestampRaw":null,"level":"Unknown","message":"",)"
         R"("sourceId":"ID","raw":"a)" "\xEF\xBF\xBD" R"(b","fields":{},"format":"plaintext"})"},
    };
    for (const auto& [entry, text] : cases) EXPECT_EQ(to_json(entry), with_id(text));
}

TEST(RecordsJson, RowsAndSources) {
    // A negative time lies before 1970: -86400001 ms is one day and one millisecond before the
    // epoch. The message literal is split after \x9C so that the digits of 1970 do not join the
    // escape.
    const DisplayEntry old_row{3, -86400001, LogLevel::Error, "before \xE2\x80\x9C" "1970\xE2\x80\x9D", id()};
    const DisplayEntry row{18446744073709551615ULL, 1705314600120, LogLevel::Info, "tab\there", Uuid::nil()};
    const SourceInfo source{id(), "app.log", "file", "active", 1200};
    const SourceInfo empty_source{Uuid::nil(), "", "stdin", "loading", 0};

    // No textGone key appears here, because the flag is written only when it is set.
    EXPECT_EQ(to_json(old_row),
              with_id(R"({"seq":3,"timestampMs":-86400001,"level":"Error","message":"before “1970”","sourceId":"ID"})"));
    EXPECT_EQ(to_json(source),
              with_id(R"({"id":"ID","name":"app.log","sourceType":"file","status":"active","entryCount":1200})"));
    // A row whose text is gone from its file says so beside its (empty) message.
    DisplayEntry gone_row{7, 1000, LogLevel::Warn, "", id()};
    gone_row.text_gone = true;
    EXPECT_EQ(to_json(gone_row),
              with_id(R"({"seq":7,"timestampMs":1000,"level":"Warn","message":"","textGone":true,"sourceId":"ID"})"));

    const std::vector<DisplayEntry> rows = {row, old_row};
    const std::vector<SourceInfo> sources = {source, empty_source};
    // Items keep the order of the span and are joined by a bare comma. The nil UUID is written out
    // as zeros, not as null or an empty string.
    EXPECT_EQ(to_json(std::span<const DisplayEntry>(rows)),
              with_id(R"([{"seq":18446744073709551615,"timestampMs":1705314600120,"level":"Info","message":"tab\there",)"
                      R"("sourceId":"00000000-0000-0000-0000-000000000000"},)"
                      R"({"seq":3,"timestampMs":-86400001,"level":"Error","message":"before “1970”","sourceId":"ID"}])"));
    EXPECT_EQ(to_json(std::span<const SourceInfo>(sources)),
              with_id(R"([{"id":"ID","name":"app.log","sourceType":"file","status":"active","entryCount":1200},)"
                      R"({"id":"00000000-0000-0000-0000-000000000000","name":"","sourceType":"stdin",)"
                      R"("status":"loading","entryCount":0}])"));
    // An empty list is still an array, so a default span gives [] and not null.
    EXPECT_EQ(to_json(std::span<const DisplayEntry>()), "[]");
    EXPECT_EQ(to_json(std::span<const SourceInfo>()), "[]");
}

// Text to read, and either the error message it gives or nothing (it reads as `expected`).
struct ReadCase {
    // May hold the ID placeholder, which check_reads fills in. The error text below is compared as
    // written.
    std::string text;
    std::string error;
};

// Reads each case's text with `read`: an empty error means it must give `expected`.
template <class Record, class Reader>
void check_reads(const std::vector<ReadCase>& cases, Reader read_record, const Record& expected) {
    for (const auto& c : cases) {
        const std::string text = with_id(c.text);
        SCOPED_TRACE(text);
        // The text must be well-formed JSON even in the failing cases, so that the error compared
        // below comes from the record reader and not from the parser.
        auto read = read_record(parsed(text));
        if (c.error.empty()) {
            // A failed ASSERT returns from this helper only: the remaining cases of this list are
            // skipped, while the calling test goes on.
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(*read, expected);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().message, c.error);
        }
    }
}

TEST(RecordsJson, ReadDisplayEntry) {
    const DisplayEntry expected{5, -1000, LogLevel::Info, "hi", id()};
    const std::string unknown_info =
        "unknown variant `info`, expected one of `Trace`, `Debug`, `Info`, `Warn`, `Error`, `Fatal`, `Unknown`";
    // The good cases show that keys may come in any order, unknown keys are skipped, a plain array
    // in field order is accepted, and upper-case UUID text gives the same id. A repeated key fails
    // even when both values agree. Arrays must have exactly five elements, and four or six give
    // different messages.
    const std::vector<ReadCase> cases = {
        {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","sourceId":"ID"})", ""},
        {R"({"extra":[1,{}],"sourceId":"ID","message":"hi","level":"Info","timestampMs":-1000,"seq":5,"more":null})", ""},
        {R"([5,-1000,"Info","hi","ID"])", ""},
        {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","sourceId":"67E55044-10B1-426F-9247-BB680E5FE0C8"})",
         ""},
        {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi"})", "missing field `sourceId`"},
        {R"({"timestampMs":-1000,"level":"Info","message":"hi","sourceId":"ID"})", "missing field `seq`"},
        {R"({"seq":5,"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","sourceId":"ID"})",
         "duplicate field `seq`"},
        {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","sourceId":"ID","sourceId":"ID"})",
         "duplicate field `sourceId`"},
        {R"({"seq":5,"timestampMs":-1000,"level":"info","message":"hi","sourceId":"ID"})", unknown_info},
        {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":5,"sourceId":"ID"})",
         "invalid type: integer `5`, expected a string"},
        {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","sourceId":5})",
         "invalid type: integer `5`, expected a string"},
        {R"({"seq":-5,"timestampMs":-1000,"level":"Info","message":"hi","sourceId":"ID"})",
         "invalid value: integer `-5`, expected u64"},
        {R"({"seq":5,"timestampMs":"-1000","level":"Info","message":"hi","sourceId":"ID"})",
         R"(invalid type: string "-1000", expected i64)"},
        {R"([5,-1000,"Info","hi"])", "invalid length 4, expected struct DisplayEntry with 5 elements"},
        {R"([5,-1000,"Info","hi","ID",0])", "invalid length 6, expected fewer elements in array"},
        {R"("row")", R"(invalid type: string "row", expected struct DisplayEntry)"},
    };
    check_reads(cases, read_display_entry, expected);

    // The textGone key is optional on reading. The cases above leave it out and still match a
    // record whose flag is unset.
    DisplayEntry gone = expected;
    gone.text_gone = true;
    check_reads({{R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","textGone":true,"sourceId":"ID"})", ""}},
                read_display_entry, gone);
    // An explicit false gives the same record as no key at all. The number 1 is refused, so there
    // is no conversion from integer to boolean.
    check_reads({{R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","textGone":false,"sourceId":"ID"})", ""},
                 {R"({"seq":5,"timestampMs":-1000,"level":"Info","message":"hi","textGone":1,"sourceId":"ID"})",
                  "invalid type: integer `1`, expected a boolean"}},
                read_display_entry, expected);
}

TEST(RecordsJson, ReadSourceInfo) {
    const SourceInfo expected{id(), "app.log", "file", "active", 12};
    // The count must be written as an integer: 12.0 is refused although its value is whole. An
    // empty object lacks every field, and the error names just the first one, id.
    const std::vector<ReadCase> cases = {
        {R"({"id":"ID","name":"app.log","sourceType":"file","status":"active","entryCount":12})", ""},
        {R"({"entryCount":12,"status":"active","sourceType":"file","name":"app.log","id":"ID","x":1})", ""},
        {R"(["ID","app.log","file","active",12])", ""},
        {R"({"id":"ID","name":"app.log","sourceType":"file","status":"active"})", "missing field `entryCount`"},
        {R"({"id":"ID","name":"app.log","name":"b","sourceType":"file","status":"active","entryCount":12})",
         "duplicate field `name`"},
        {R"({"id":"ID","name":"app.log","sourceType":"file","status":"active","entryCount":12.0})",
         "invalid type: floating point `12.0`, expected u64"},
        {R"(["ID","app.log","file","active"])", "invalid length 4, expected struct SourceInfo with 5 elements"},
        {R"({})", "missing field `id`"},
    };
    check_reads(cases, read_source_info, expected);
}

TEST(RecordsJson, BadUuidTextFailsToRead) {
    // Covers empty text, plain words, a UUID cut short, one of full length that ends in the
    // non-hex letter g, and one with underscores for hyphens.
    for (std::string bad : {"", "nope", "67e55044-10b1-426f-9247", "67e55044-10b1-426f-9247-bb680e5fe0cg",
                            "67e55044_10b1_426f_9247_bb680e5fe0c8"}) {
        SCOPED_TRACE(bad);
        const Json quoted(bad);
        // The other elements are valid for their places, so the UUID is what makes the read fail.
        // It comes last in a row and first in a source.
        const Json row(Json::Array{Json(1), Json(0), Json("Info"), Json("m"), quoted});
        const Json source(Json::Array{quoted, Json("n"), Json("file"), Json("active"), Json(0)});
        auto r1 = read_display_entry(row);
        auto r2 = read_source_info(source);
        ASSERT_FALSE(r1.ok());
        ASSERT_FALSE(r2.ok());
        // Checks that there is some message without fixing its wording.
        EXPECT_FALSE(r1.error().message.empty());
        EXPECT_FALSE(r2.error().message.empty());
    }
}

TEST(RecordsJson, WrittenRecordsReadBack) {
    // Mixes what escaping has to handle: a quote, a backslash, a newline, a control byte, the line
    // separator U+2028, two-byte and four-byte characters, and text that looks like JSON itself.
    const std::string awkward = "q\"b\\s\n\x01 \xE2\x80\xA8 \xC3\xA9 \xF0\x9F\x98\x80 {\"k\":[]}";
    // Takes seq and the time to the ends of their ranges, where a detour through double would lose
    // digits. The time -62167219200000 ms is the start of year 0.
    const std::vector<DisplayEntry> rows = {
        {0, 0, LogLevel::Trace, "", Uuid::nil()},
        {42, -62167219200000, LogLevel::Fatal, awkward, id()},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), LogLevel::Unknown, "x",
         Uuid::random_v4()},
        {1, std::numeric_limits<std::int64_t>::max(), LogLevel::Debug, "y", Uuid::random_v4()},
    };
    for (const auto& row : rows) {
        // The round trip shows that writer and reader agree with each other. The exact texts in
        // the earlier tests are what fix the format itself.
        auto read = read_display_entry(parsed(to_json(row)));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, row);
    }
    // The source type and status are read as free text: "docker" and even empty strings come back
    // unchanged.
    const std::vector<SourceInfo> sources = {
        {id(), awkward, "docker", "active", std::numeric_limits<std::uint64_t>::max()},
        {Uuid::random_v4(), "", "", "", 0},
    };
    for (const auto& source : sources) {
        auto read = read_source_info(parsed(to_json(source)));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, source);
    }
    // A list reads back item by item.
    const Json list = parsed(to_json(std::span<const DisplayEntry>(rows)));
    ASSERT_TRUE(list.is_array());
    // Sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(list.as_array().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Takes an element of the parsed array straight to the row reader, so a list needs no
        // reader of its own.
        auto read = read_display_entry(list.as_array()[i]);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, rows[i]);
    }
}

}  // namespace
}  // namespace trawlex::types
