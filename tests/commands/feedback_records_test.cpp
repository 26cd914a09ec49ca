/*
 * Exercises the readers that turn tracker responses into typed records, and the debug rendering of
 * the errors they carry. The readers take a whole response body and give either the record or one
 * message that ends in a line and column. Objects may also arrive as arrays with the fields in
 * declared order, so many cases come in both shapes. The tables fix which fault is reported when a
 * body has several, as well as the exact position, so a change in the order of checks shows up as
 * a changed message.
 */
#include "commands/feedback_debug_text.hpp"
#include "commands/feedback_records.hpp"

#include "base/json_reader.hpp"

#include <gtest/gtest.h>

namespace trawlex::commands::feedback {
namespace {

TEST(FeedbackRecordsTest, NullDataWithOneErrorReadsAsNoPayload) {
    // An explicit null for data is not a fault: it reads the same as an absent payload, and the
    // errors beside it are kept as raw JSON values.
    auto r = read_issue_create_response(R"({"data":null,"errors":[{"message":"boom"}]})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_FALSE(r->data.has_value());
    ASSERT_TRUE(r->errors.has_value());
    ASSERT_EQ(r->errors->size(), 1u);
    EXPECT_TRUE((*r->errors)[0].is_object());
}

TEST(FeedbackRecordsTest, EmptyErrorsListIsPresent) {
    // An empty list and a null must stay distinct, because the presence of errors, not their
    // number, is what marks a failed answer when feedback is submitted.
    auto r = read_issue_create_response(R"({"errors":[]})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_TRUE(r->errors.has_value());
    EXPECT_TRUE(r->errors->empty());
    auto absent = read_issue_create_response(R"({"errors":null})");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->errors.has_value());
}

TEST(FeedbackRecordsTest, IssueAbsentOrNullReadsAsNoIssue) {
    // With or without the key, a missing issue is an empty optional. The success flag has no such
    // leniency and is a required field.
    for (const char* body : {R"({"data":{"issueCreate":{"success":false}}})",
                             R"({"data":{"issueCreate":{"success":false,"issue":null}}})"}) {
        SCOPED_TRACE(body);
        auto r = read_issue_create_response(body);
        ASSERT_TRUE(r.ok()) << r.error().message;
        ASSERT_TRUE(r->data.has_value());
        EXPECT_FALSE(r->data->issue_create.success);
        EXPECT_FALSE(r->data->issue_create.issue.has_value());
    }
}

TEST(FeedbackRecordsTest, UploadWithoutHeadersAndAnExtraKey) {
    // Unknown keys are skipped whole, nested values included, both inside the upload record and at
    // the top level beside data.
    auto r = read_file_upload_response(
        R"({"data":{"fileUpload":{"uploadFile":{"uploadUrl":"u","assetUrl":"a","headers":[],"x":{"y":[1]}}}},)"
        R"("extensions":{"cost":3}})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const UploadFile& f = r->data->file_upload.upload_file;
    EXPECT_EQ(f.upload_url, "u");
    EXPECT_EQ(f.asset_url, "a");
    EXPECT_TRUE(f.headers.empty());
}

TEST(FeedbackRecordsTest, HeadersKeepTheirOrderAndArraysStandForRecords) {
    // From the outside in, the three opening brackets stand for the data record, the payload that
    // holds the upload file, and the upload file itself with its URL, asset URL and headers. The
    // two headers mix the shapes: the first is an object with its keys swapped, the second an
    // array, which must put the key before the value.
    auto r = read_file_upload_response(
        R"({"data":[[["u","a",[{"value":"1","key":"k1"},["k2","2"]]]]]})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& headers = r->data->file_upload.upload_file.headers;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].key, "k1");
    EXPECT_EQ(headers[0].value, "1");
    EXPECT_EQ(headers[1].key, "k2");
    EXPECT_EQ(headers[1].value, "2");
}

// The upload record stands 37 bytes into the body, so its columns count from there.
std::string upload_error(const std::string& upload_file) {
    // The text before the record is 36 bytes long, so character n of the record lies at column 36
    // + n. The input is spliced in unescaped and must be JSON itself.
    auto r = read_file_upload_response(R"({"data":{"fileUpload":{"uploadFile":)" + upload_file + "}}}");
    return r.ok() ? "ok" : r.error().message;
}

TEST(FeedbackRecordsTest, UploadErrors) {
    // A missing field is reported at the closing brace: {"headers":[]} is 14 characters long, so
    // 36 + 14 gives column 50. A wrong scalar is reported at its last character, so the null that
    // ends at character 17 gives 53. A wrong container is reported just before its opening
    // bracket, so the map that opens at character 43 gives 78. A repeated key is reported at the
    // closing quote of its second appearance.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"uploadUrl":"u","headers":[]})", "missing field `assetUrl` at line 1 column 66"},
        {R"({"headers":[]})", "missing field `uploadUrl` at line 1 column 50"},
        {R"({"uploadUrl":"u","assetUrl":"a","headers":[{"key":"k"}]})", "missing field `value` at line 1 column 90"},
        {R"({"uploadUrl":"u","assetUrl":"a","headers":[{"key":"k","value":5}]})",
         "invalid type: integer `5`, expected a string at line 1 column 99"},
        {R"({"uploadUrl":null,"assetUrl":"a","headers":[]})", "invalid type: null, expected a string at line 1 column 53"},
        {R"({"uploadUrl":"u","assetUrl":"a","headers":{}})", "invalid type: map, expected a sequence at line 1 column 78"},
        {R"({"uploadUrl":"u","assetUrl":"a","headers":[7]})", "invalid type: integer `7`, expected struct LinearHeader at line 1 column 80"},
        {R"("x")", "invalid type: string \"x\", expected struct UploadFile at line 1 column 39"},
        {R"(["u","a"])", "invalid length 2, expected struct UploadFile with 3 elements at line 1 column 45"},
        {R"(["u","a",[],4])", "invalid length 4, expected fewer elements in array at line 1 column 50"},
        {R"({"uploadUrl":"u","uploadUrl":"u","assetUrl":"a","headers":[]})", "duplicate field `uploadUrl` at line 1 column 64"},
        // A key given twice fails before any value is read; then values are read as they are
        // met (the first fault in the document wins), and missing fields count only at the end.
        {R"({"assetUrl":5})", "invalid type: integer `5`, expected a string at line 1 column 49"},
        {R"({"uploadUrl":"u","assetUrl":"a","headers":[{"key":1}]})", "invalid type: integer `1`, expected a string at line 1 column 87"},
        {R"({"uploadUrl":"u","assetUrl":"a","headers":[{"value":"v","key":true}]})",
         "invalid type: boolean `true`, expected a string at line 1 column 102"},
        {R"({"uploadUrl":1,"uploadUrl":"u","assetUrl":"a","headers":[]})", "duplicate field `uploadUrl` at line 1 column 62"},
        {R"({"headers":[{}],"uploadUrl":"u","uploadUrl":"u"})", "duplicate field `uploadUrl` at line 1 column 79"},
        {R"({"headers":[{}],"uploadUrl":"u"})", "missing field `key` at line 1 column 50"},
        {R"({"uploadUrl":"u","headers":[{"key":"k"}],"assetUrl":"a"})", "missing field `value` at line 1 column 75"},
        {R"([5])", "invalid type: integer `5`, expected a string at line 1 column 38"},
        {R"(["u","a",{}])", "invalid type: map, expected a sequence at line 1 column 45"},
    };
    for (const auto& [upload_file, expected] : cases) {
        SCOPED_TRACE(upload_file);
        EXPECT_EQ(upload_error(upload_file), expected);
    }
}

TEST(FeedbackRecordsTest, EnvelopeAndPayloadErrors) {
    // The same order of checks holds for the envelope. Two data keys fail whatever their values
    // hold, even when the first value is itself faulty. Without a repeated key the earlier fault
    // wins: swapping data and errors around moves the report from the integer at column 35 to the
    // map at column 10.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"data":null,"data":null})", "duplicate field `data` at line 1 column 19"},
        {R"({"data":{"issueCreate":{"success":true}},"data":{}})", "duplicate field `data` at line 1 column 47"},
        {R"({"data":{},"data":{}})", "duplicate field `data` at line 1 column 17"},  // whatever the values hold
        {R"({"data":{"issueCreate":{"success":1}},"errors":{}})", "invalid type: integer `1`, expected a boolean at line 1 column 35"},
        {R"({"errors":{},"data":{"issueCreate":{"success":1}}})", "invalid type: map, expected a sequence at line 1 column 10"},
        {R"({"data":{"issueCreate":{"success":"yes"}}})", "invalid type: string \"yes\", expected a boolean at line 1 column 39"},
        {R"({"data":{"issueCreate":{"success":true,"issue":{}}}})", "missing field `url` at line 1 column 49"},
        {R"({"data":{"issueCreate":null}})", "invalid type: null, expected struct IssueCreatePayload at line 1 column 27"},
        {R"({"data":{}})", "missing field `issueCreate` at line 1 column 10"},
        {R"({"data":[]})", "invalid length 0, expected struct IssueCreateData with 1 element at line 1 column 10"},
        {R"({"data":{"issueCreate":[true]}})", "invalid length 1, expected struct IssueCreatePayload with 2 elements at line 1 column 29"},
        {R"({"data":{"issueCreate":{"success":true,"issue":[]}}})",
         "invalid length 0, expected struct IssueRef with 1 element at line 1 column 49"},
        {R"({"errors":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
        {R"([])", "invalid length 0, expected struct GraphqlResponse with 2 elements at line 1 column 2"},
        {R"(true)", "invalid type: boolean `true`, expected struct GraphqlResponse at line 1 column 4"},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        auto r = read_issue_create_response(body);
        // Stops the test here, because reading the error of a successful result on the next line
        // would make no sense.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, expected);
    }
}

// A body that is not JSON, is cut short or goes on after its value is worded like every other
// reader fault, with where reading stopped; lines and columns count in the body as received.
TEST(FeedbackRecordsTest, SyntaxFaultsNameTheirPosition) {
    // The position is where reading gave up, not where the bad token began. In {"data":nul} the
    // letters run to column 11 and the brace at column 12 is what fails; in "  \"data\": nope" the
    // n at column 11 still fits null, so the o at column 12 is reported. Empty input has read
    // nothing and gives column 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {R"({"data":)", "EOF while parsing a value at line 1 column 8"},
        {R"({"data":{"issueCreate":{"success":true})", "EOF while parsing an object at line 1 column 39"},
        {R"({"errors":[{"message":"bo)", "EOF while parsing a string at line 1 column 25"},
        {"<html><body>502 Bad Gateway</body></html>", "expected value at line 1 column 1"},
        {R"({data:null})", "key must be a string at line 1 column 2"},
        {R"({"data":nul})", "expected ident at line 1 column 12"},
        {R"({"errors":[],})", "trailing comma at line 1 column 14"},
        {R"({"data":null} {})", "trailing characters at line 1 column 15"},
        {"{\"data\":null}\n{\"data\":null}", "trailing characters at line 2 column 1"},
        {"{\n  \"data\": nope\n}", "expected ident at line 2 column 12"},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        auto issue = read_issue_create_response(body);
        ASSERT_FALSE(issue.ok());
        EXPECT_EQ(issue.error().message, expected);
        // Both readers must word these faults alike. The body cut off after issueCreate shows that
        // syntax comes first: it has no fileUpload for this reader, yet the unfinished object is
        // what gets reported.
        auto upload = read_file_upload_response(body);
        ASSERT_FALSE(upload.ok());
        EXPECT_EQ(upload.error().message, expected);
    }
}

// Faults deep in a body laid out over several lines count lines and columns in it too; white
// space before the value is part of the body.
TEST(FeedbackRecordsTest, PositionsInABodyOverSeveralLines) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\n  \"data\": {\n    \"issueCreate\": {}\n  }\n}", "missing field `success` at line 3 column 21"},
        {"{\n  \"data\": {\n    \"issueCreate\": {\"success\": 1}\n  }\n}",
         "invalid type: integer `1`, expected a boolean at line 3 column 32"},
        {"\n\n  [1]", "invalid type: integer `1`, expected struct IssueCreateData at line 3 column 4"},
        {"\n  {\"data\": [], \"data\": []}", "duplicate field `data` at line 2 column 21"},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        auto r = read_issue_create_response(body);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, expected);
    }
}

TEST(FeedbackDebugTextTest, RendersEachKindOfValue) {
    auto parsed = base::parse_json(
        R"([{"message":"a \"q\" \\ b\n\u0001","n":-3,"f":2.5,"ok":false,"none":null,"path":["x",[]],"o":{}}, 7])");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(debug_text(parsed->as_array()),
              R"([Object {"message": String("a \"q\" \\ b\n\u{1}"), "n": Number(-3), "f": Number(2.5), )"
              R"("ok": Bool(false), "none": Null, "path": Array [String("x"), Array []], "o": Object {}}, Number(7)])");
    EXPECT_EQ(debug_text({}), "[]");
}

TEST(FeedbackDebugTextTest, EscapesC0AndC1ControlsButNotOtherText) {
    auto parsed = base::parse_json(R"(["\u007f\u0080\u009f\u00a0é\u2028😀"])");
    ASSERT_TRUE(parsed.ok());
    // The escaped range ends at U+009F. The no-break space right after it, the line separator and
    // the emoji pass through unchanged, although the first two are invisible when printed.
    EXPECT_EQ(debug_text(parsed->as_array()), "[String(\"\\u{7f}\\u{80}\\u{9f}\u00a0é\u2028😀\")]");
}

TEST(FeedbackDebugTextTest, RepeatedKeyKeepsItsLastValue) {
    auto parsed = base::parse_json(R"([{"a":1,"b":2,"a":3}])");
    ASSERT_TRUE(parsed.ok());
    // The repeated key keeps its first place in the order while taking the later value, so "a"
    // still comes before "b" but shows 3.
    EXPECT_EQ(debug_text(parsed->as_array()), R"([Object {"a": Number(3), "b": Number(2)}])");
}

}  // namespace
}  // namespace trawlex::commands::feedback
