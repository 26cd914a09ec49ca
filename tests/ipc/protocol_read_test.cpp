/*
 * Checks how one line of text becomes a CliRequest or a CliResponse, and with which exact message
 * a bad line is refused. Two tables of bad lines go through read_request and read_response, and
 * single tests cover the lines that must be accepted. Both readers take a record as an object with
 * its tag under a key, or as an array with the tag first. Faults of shape or tag carry a line and
 * column, while faults in a field after the tag do not.
 */
#include "ipc/protocol.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace trawlex::ipc {
namespace {

// One bad line and the complete message expected for it, used by both tables. Messages are
// compared for equality, so wording, quotes and position are all fixed.
struct ReaderCase {
    const char* line;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the line itself for a failed case,
// not the bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.line; }

// Each table has its own suite class, so both can be instantiated under the same prefix, Table.
class RequestReaderErrors : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RequestReaderErrors, NamesTheFault) {
    auto r = read_request(GetParam().line);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, GetParam().message);
}

// Columns count from 1. In {"cmd":"nope"} the value takes columns 8 to 13, and an unknown tag is
// reported at its closing quote, 13. A missing tag is noticed only at the closing brace, 17 in
// {"source_id":"x"}. Array lengths leave out the tag: ["tail","x"] has length 1 where 2 are
// needed, and ["tail","x",1,2] has length 3.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestReaderErrors,
    ::testing::Values(
        // Field faults: no position.
        ReaderCase{R"({"cmd":"tail","last":5})", "missing field `source_id`"},
        ReaderCase{R"({"cmd":"query","limit":1})", "missing field `query`"},
        ReaderCase{R"({"cmd":"tail","source_id":"x","last":"5"})", "invalid type: string \"5\", expected usize"},
        ReaderCase{R"({"cmd":"tail","source_id":"x","last":-3})", "invalid value: integer `-3`, expected usize"},
        ReaderCase{R"({"cmd":"tail","source_id":"x","last":1.5})",
                   "invalid type: floating point `1.5`, expected usize"},
        ReaderCase{R"({"cmd":"tail","source_id":5})", "invalid type: integer `5`, expected a string"},
        ReaderCase{R"({"cmd":"histogram","bucket_count":true})", "invalid type: boolean `true`, expected usize"},
        ReaderCase{R"({"cmd":"tail","source_id":"x","source_id":"y"})", "duplicate field `source_id`"},
        // A wrong type is reported where it stands, before a later missing field.
        ReaderCase{R"({"cmd":"tail","last":"5"})", "invalid type: string \"5\", expected usize"},
        // Shape and tag faults: with position.
        ReaderCase{R"({"cmd":"nope"})",
                   "unknown variant `nope`, expected one of `sources`, `tail`, `query`, `histogram` at line 1 column 13"},
        ReaderCase{R"({"cmd":"Tail","source_id":"x"})",
                   "unknown variant `Tail`, expected one of `sources`, `tail`, `query`, `histogram` at line 1 column 13"},
        ReaderCase{R"({"source_id":"x"})", "missing field `cmd` at line 1 column 17"},
        ReaderCase{R"({"cmd":"tail","cmd":"tail","source_id":"x"})", "duplicate field `cmd` at line 1 column 19"},
        ReaderCase{R"({"cmd":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 8"},
        ReaderCase{R"({"cmd":null})", "invalid type: null, expected variant identifier at line 1 column 11"},
        ReaderCase{R"({"cmd":["tail"]})", "invalid type: sequence, expected variant identifier at line 1 column 7"},
        ReaderCase{"5", "invalid type: integer `5`, expected internally tagged enum CliRequest at line 1 column 1"},
        ReaderCase{R"("tail")",
                   "invalid type: string \"tail\", expected internally tagged enum CliRequest at line 1 column 6"},
        ReaderCase{"true", "invalid type: boolean `true`, expected internally tagged enum CliRequest at line 1 column 4"},
        ReaderCase{"[]", "invalid length 0, expected internally tagged enum CliRequest at line 1 column 2"},
        ReaderCase{R"([7])", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
        // The array form: too short, too long.
        ReaderCase{R"(["tail","x"])", "invalid length 1, expected struct variant CliRequest::Tail with 2 elements"},
        ReaderCase{R"(["query"])", "invalid length 0, expected struct variant CliRequest::Query with 4 elements"},
        ReaderCase{R"(["histogram"])",
                   "invalid length 0, expected struct variant CliRequest::Histogram with 1 element"},
        ReaderCase{R"(["tail","x",1,2])", "invalid length 3, expected 2 elements in sequence"},
        ReaderCase{R"(["histogram",1,2])", "invalid length 2, expected 1 element in sequence"},
        ReaderCase{R"(["sources",1])", "invalid length 1, expected 0 elements in sequence"},
        ReaderCase{R"(["tail","x","5"])", "invalid type: string \"5\", expected usize"},
        ReaderCase{R"({"cmd":"sources"} x)", "trailing characters at line 1 column 19"}));

// The number is 2^64, one more than 64 bits hold, so it is read as a floating point value and
// refused by type. Only the two ends of the message are checked, which leaves open how the number
// is printed.
TEST(RequestReader, LargeNumbersAndBadTextFail) {
    auto big = read_request(R"({"cmd":"tail","source_id":"x","last":18446744073709551616})");
    ASSERT_FALSE(big.ok());
    EXPECT_THAT(big.error().message, ::testing::StartsWith("invalid type: floating point `"));
    EXPECT_THAT(big.error().message, ::testing::EndsWith("expected usize"));

    // The byte 0xFF cannot occur in UTF-8, so a string holding it is refused even though the
    // quotes and braces are right.
    EXPECT_FALSE(read_request("{\"cmd\":\"tail\",\"source_id\":\"\xff\"}").ok());
    EXPECT_FALSE(read_request("").ok());
    EXPECT_FALSE(read_request(R"({"cmd":"tail")").ok());
}

// A NUL byte after the record is text after it, not the end of the line: the second record of
// this line must not slip through unread.
TEST(RequestReader, TextAfterANulByteIsTrailing) {
    // The length is given because a string made from the bare literal would end at the NUL: 17
    // bytes of first record, the NUL, and 14 bytes of second record make 32.
    const std::string line("{\"cmd\":\"sources\"}\0{\"cmd\":\"tail\"}", 32);
    auto request = read_request(line);
    ASSERT_FALSE(request.ok());
    // The first record ends at column 17, so the NUL itself is the trailing character at 18.
    EXPECT_EQ(request.error().message, "trailing characters at line 1 column 18");
    // The record has no "type" key, yet the trailing text is what gets reported: that fault comes
    // before the missing tag.
    auto response = read_response(line);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, "trailing characters at line 1 column 18");
}

TEST(RequestReader, ReadsEveryVariant) {
    EXPECT_EQ(*read_request(R"({"cmd":"sources"})"), CliRequest{SourcesRequest{}});
    // Unknown keys are skipped with whatever is nested in them, and a key that merely begins like
    // the tag is not taken for it.
    EXPECT_EQ(*read_request(R"({"cmd":"sources","x":{"deep":[1,"2"]},"cmd2":5})"), CliRequest{SourcesRequest{}});
    EXPECT_EQ(*read_request(R"({"cmd":"tail","source_id":"abc","last":7})"), (CliRequest{TailRequest{"abc", 7}}));
    // The query stays a string: its text "{}" is handed over as it is, not as a parsed object.
    EXPECT_EQ(*read_request(R"({"cmd":"query","query":"{}","context":1,"limit":2,"offset":3})"),
              (CliRequest{QueryRequest{"{}", 1, 2, 3}}));
    // Zero is a value of its own and is not turned into an absent count.
    EXPECT_EQ(*read_request(R"({"cmd":"histogram","bucket_count":0})"), (CliRequest{HistogramRequest{0}}));
    // This is 2^64 - 1, the largest count that is read; one more fails, as shown above.
    EXPECT_EQ(*read_request(R"({"cmd":"histogram","bucket_count":18446744073709551615})"),
              (CliRequest{HistogramRequest{18446744073709551615ull}}));
}

// An optional field may be null or left out of an object. An array goes by position, so null must
// hold the place there: ["tail","abc",null] is read, while ["tail","x"] is in the table of errors.
TEST(RequestReader, TagAnywhereOptionalsAbsentOrNull) {
    const CliRequest expected{TailRequest{"abc", std::nullopt}};
    // The tag comes last here, so fields met before it have to be kept until the variant is known.
    EXPECT_EQ(*read_request(R"({"source_id":"abc","last":null,"cmd":"tail"})"), expected);
    EXPECT_EQ(*read_request(R"({"cmd":"tail","source_id":"abc"})"), expected);
    EXPECT_EQ(*read_request(R"({"cmd":"t\u0061il","source_id":"abc"})"), expected);
    EXPECT_EQ(*read_request(R"(["tail","abc",null])"), expected);
    // The order is query, context, limit, offset, so the 5 in the third place after the tag is the
    // limit.
    EXPECT_EQ(*read_request(R"(["query","q",null,5,null])"), (CliRequest{QueryRequest{"q", std::nullopt, 5, std::nullopt}}));
    EXPECT_EQ(*read_request(R"(["sources"])"), CliRequest{SourcesRequest{}});
}

TEST(RequestReader, TrimsWhiteSpaceAndPositionsCountFromTheTrimmedText) {
    EXPECT_EQ(*read_request(" \t{\"cmd\":\"sources\"}\r\n"), CliRequest{SourcesRequest{}});
    // Trimming covers Unicode white space as well: U+3000 in front and U+00A0 behind.
    EXPECT_EQ(*read_request("\u3000{\"cmd\":\"sources\"}\u00a0"), CliRequest{SourcesRequest{}});
    // Three blanks stand in front. Counted from the line as given, the fault would be at column
    // 16; it is at 13 because they are trimmed first.
    auto r = read_request("   {\"cmd\":\"nope\"}\n");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, ::testing::EndsWith(" at line 1 column 13"));
    // White space inside the JSON counts towards lines and columns.
    auto multi = read_request("{\"x\":1,\n  \"cmd\": \"nope\"}");
    ASSERT_FALSE(multi.ok());
    // On the second line two blanks, the key in columns 3 to 7, the colon and one more blank put
    // the value in columns 10 to 15, and its closing quote is reported.
    EXPECT_THAT(multi.error().message, ::testing::EndsWith(" at line 2 column 15"));
}

class ResponseReaderErrors : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ResponseReaderErrors, NamesTheFault) {
    auto r = read_response(GetParam().line);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, GetParam().message);
}

// The same rules under the tag "type": {"type":"what"} fails at the closing quote in column 14. An
// entry array needs five values after its tag, so ["entry",1,2,"Info"] is two short. Level names
// are case-sensitive, and since the level is an ordinary field, "info" is refused without a
// position.
INSTANTIATE_TEST_SUITE_P(
    Table, ResponseReaderErrors,
    ::testing::Values(
        ReaderCase{R"({"type":"done","total_matches":1})", "missing field `lines_scanned`"},
        ReaderCase{R"({"type":"error"})", "missing field `message`"},
        ReaderCase{R"({"type":"done","total_matches":-1,"lines_scanned":0})",
                   "invalid value: integer `-1`, expected u64"},
        ReaderCase{R"({"type":"sources","sources":{}})", "invalid type: map, expected a sequence"},
        ReaderCase{R"({"type":"what"})", "unknown variant `what`, expected one of `sources`, `entry`, `context`, "
                                         "`done`, `histogram`, `error` at line 1 column 14"},
        ReaderCase{R"({"total_matches":0})", "missing field `type` at line 1 column 19"},
        ReaderCase{"null", "invalid type: null, expected internally tagged enum CliResponse at line 1 column 4"},
        ReaderCase{R"(["done",1])", "invalid length 1, expected struct variant CliResponse::Done with 2 elements"},
        ReaderCase{R"(["entry",1,2,"Info"])",
                   "invalid length 3, expected struct variant CliResponse::Entry with 5 elements"},
        ReaderCase{R"(["sources"])", "invalid length 0, expected struct variant CliResponse::Sources with 1 element"},
        ReaderCase{R"(["error","m","x"])", "invalid length 2, expected 1 element in sequence"},
        ReaderCase{R"({"type":"entry","seq":1,"timestamp_ms":2,"level":"info","message":"m",)"
                   R"("source_id":"00000000-0000-0000-0000-000000000000"})",
                   "unknown variant `info`, expected one of `Trace`, `Debug`, `Info`, `Warn`, `Error`, `Fatal`, "
                   "`Unknown`"}));

TEST(ResponseReader, ReadsTheArrayFormAndSkipsUnknownKeys) {
    // By position the total comes first and the scanned lines second. The object below has them
    // the other way round and gives the same record, so there the names decide.
    EXPECT_EQ(*read_response(R"(["done",3,4])"), (CliResponse{DoneResponse{3, 4}}));
    EXPECT_EQ(*read_response(R"({"lines_scanned":4,"extra":[1],"type":"done","total_matches":3})"),
              (CliResponse{DoneResponse{3, 4}}));
}

// An entry whose text is gone carries one more key; the array form keeps its five values.
TEST(ResponseReader, EntryTellsWhetherItsTextIsGone) {
    const char* const nil = "00000000-0000-0000-0000-000000000000";
    types::DisplayEntry row;
    row.seq = 1;
    row.timestamp_ms = 2;
    row.level = types::LogLevel::Info;
    // The five places of the array have none for the flag, so the row read from it has text_gone
    // false.
    EXPECT_EQ(*read_response(fmt::format(R"(["entry",1,2,"Info","","{}"])", nil)), (CliResponse{EntryResponse{row}}));
    // Doubled braces are fmt's way to write a single one; only the {} near the end is filled in. A
    // flag written as false gives the same row as no flag.
    EXPECT_EQ(*read_response(fmt::format(
                  R"({{"type":"entry","seq":1,"timestamp_ms":2,"level":"Info","message":"","text_gone":false,"source_id":"{}"}})",
                  nil)),
              (CliResponse{EntryResponse{row}}));
    row.text_gone = true;
    EXPECT_EQ(*read_response(fmt::format(
                  R"({{"type":"entry","seq":1,"timestamp_ms":2,"level":"Info","message":"","text_gone":true,"source_id":"{}"}})",
                  nil)),
              (CliResponse{EntryResponse{row}}));
    // The flag has to be a JSON boolean; the string "yes" is refused by type and not taken as
    // true.
    auto wrong = read_response(fmt::format(
        R"({{"type":"entry","seq":1,"timestamp_ms":2,"level":"Info","message":"","text_gone":"yes","source_id":"{}"}})", nil));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, R"(invalid type: string "yes", expected a boolean)");
}

}  // namespace
}  // namespace trawlex::ipc
