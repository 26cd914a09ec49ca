/*
 * Runs whole feedback submissions against a local HTTP server that replays scripted answers and
 * records what it receives. For each attachment the client first announces the file with a GraphQL
 * request, then sends its bytes to the upload URL from the answer; the issue is created last, with
 * links to the uploaded assets. Tests therefore queue their answers in that order before they
 * submit, and compare the recorded requests afterwards. The absence of a request is often the
 * point, since a failure at one step must keep the later ones from being sent.
 */
#include "commands/feedback_submit.hpp"

#include "base/json_writer.hpp"
#include "commands/feedback_issue_text.hpp"
#include "feedback_test_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace trawlex::commands::feedback {
namespace {

using testing::RecordedRequest;
using testing::ScriptedAnswer;

const std::string kApiKey = "lin_api_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";
const std::string kTeamId = "5a1c2f9e-3b7d-4e8a-9c01-23456789abcd";

// The result includes the surrounding quotes, so callers splice it in directly after a colon.
std::string json_text(std::string_view s) {
    std::string out;
    base::append_json_string(out, s);
    return out;
}

// The URLs are escaped as JSON strings, but headers is raw JSON and goes in as it stands, which
// lets a test supply escapes of its own.
std::string upload_answer(const std::string& upload_url, const std::string& asset_url,
                          const std::string& headers = "[]") {
    return R"({"data":{"fileUpload":{"uploadFile":{"uploadUrl":)" + json_text(upload_url) +
           R"(,"assetUrl":)" + json_text(asset_url) + R"(,"headers":)" + headers + "}}}}";
}

std::string issue_answer(const std::string& url) {
    return R"({"data":{"issueCreate":{"success":true,"issue":{"url":)" + json_text(url) + "}}}}";
}

class SubmitFeedbackTest : public ::testing::Test {
protected:
    SubmitFeedbackTest() {
        settings.endpoint = server.url("/graphql");
        settings.api_key = kApiKey;
        settings.team_id = kTeamId;
        // Timeouts are bounded so that a client that hangs fails its test within seconds instead
        // of blocking the run.
        settings.connect_timeout = std::chrono::seconds(5);
        settings.stall_timeout = std::chrono::seconds(5);
    }

    std::string write_file(const std::string& name, const std::string& content) {
        auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The settings are read at the moment of the call, so a test can change the fixture's copy
    // first. Without paths, the issue request is the only one made.
    base::Result<FeedbackResult> submit(std::vector<std::string> paths, std::string message = "It broke",
                                        std::string email = "") {
        return submit_feedback(std::move(message), "Bug Report", std::move(paths), std::move(email), settings);
    }

    // Each call adds one more answer for the same target. Announcements and issue creation share
    // this endpoint, so the order of calls decides which request gets which answer.
    void answer_graphql(std::string body, int status = 200, std::string reason = "OK") {
        server.answer("POST", "/graphql", ScriptedAnswer{status, std::move(reason), std::move(body)});
    }

    std::vector<std::string> request_lines() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : server.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }

    testing::TempDir dir;
    testing::TestHttpServer server;
    FeedbackSettings settings;
};

TEST_F(SubmitFeedbackTest, UploadsTwoAttachmentsAndLinksThemInTheIssue) {
    std::string log_content;
    // Ten lines of 7 bytes, ninety of 8 and six hundred of 9 make 6190 bytes, so the file does not
    // fit into one piece.
    for (int i = 0; i < 700; ++i) log_content += "line " + std::to_string(i) + "\n";  // several 4096-byte pieces
    const std::string log_path = write_file("app.log", log_content);
    // The length is passed explicitly because the content holds a zero byte, at which a plain
    // string literal would end. It checks that uploads are binary-clean.
    const std::string png_path = write_file("shot.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10));

    answer_graphql(upload_answer(server.url("/upload/1"), "https://assets.example/1",
                                 R"([{"key":"x-amz-acl","value":"private"},{"key":"Content-Type","value":"text/plain"},)"
                                 R"({"key":"x-empty","value":""}])"));
    server.answer("PUT", "/upload/1", {200, "OK", ""});
    answer_graphql(upload_answer(server.url("/upload/2"), "https://assets.example/2"));
    // Statuses other than 200 in the success range are accepted for an upload too.
    server.answer("PUT", "/upload/2", {201, "Created", ""});
    answer_graphql(issue_answer("https://linear.example/issue/TRX-1"));

    auto result = submit({log_path, png_path}, "First line\r\nsecond line", "  me@example.com ");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->issue_url, "https://linear.example/issue/TRX-1");
    EXPECT_EQ(result->team_id, kTeamId);
    std::string json;
    base::JsonWriter w(json);
    write_json(w, *result);
    EXPECT_EQ(json, R"({"issue_url":"https://linear.example/issue/TRX-1","team_id":")" + kTeamId + R"("})");

    const auto requests = server.requests();
    // Files are handled strictly one after the other: the second is not announced until the first
    // has been uploaded.
    ASSERT_EQ(request_lines(), (std::vector<std::string>{"POST /graphql", "PUT /upload/1", "POST /graphql",
                                                         "PUT /upload/2", "POST /graphql"}));

    const RecordedRequest& announce = requests[0];
    EXPECT_EQ(announce.values("Authorization"), std::vector<std::string>{kApiKey});
    EXPECT_EQ(announce.values("Content-Type"), std::vector<std::string>{"application/json"});
    // The body is compared as text, so the order of the variables matters as well. The size is a
    // JSON number counting the file's bytes.
    EXPECT_EQ(announce.body, R"({"query":)" + json_text(kFileUploadDocument) +
                                 R"(,"variables":{"contentType":"text/plain","filename":"app.log","size":)" +
                                 std::to_string(log_content.size()) + "}}");

    const RecordedRequest& put = requests[1];
    EXPECT_EQ(put.body, log_content);
    // The API key belongs to the tracker; the upload URL may lead to another host and must not
    // receive it.
    EXPECT_TRUE(put.values("Authorization").empty());
    // Headers from the announcement are added to the client's own and do not replace them, so the
    // type appears twice. The second upload came with no extra headers and carries its type once.
    EXPECT_EQ(put.values("Content-Type"), (std::vector<std::string>{"text/plain", "text/plain"}));
    EXPECT_EQ(put.values("Content-Length"), std::vector<std::string>{std::to_string(log_content.size())});
    EXPECT_EQ(put.values("x-amz-acl"), std::vector<std::string>{"private"});
    // A header with an empty value still has to be sent, not dropped.
    EXPECT_EQ(put.values("x-empty"), std::vector<std::string>{""});

    EXPECT_EQ(requests[3].body, std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
    EXPECT_EQ(requests[3].values("Content-Type"), std::vector<std::string>{"image/png"});
    EXPECT_TRUE(requests[3].values("Authorization").empty());

    // The message keeps its carriage return here, while the title below stops at the first line.
    // The email has lost the blanks it was submitted with.
    const std::string description =
        "**Category:** Bug Report\n\n**Message:**\nFirst line\r\nsecond line\n"
        "\n**Email:** me@example.com\n"
        "\n**Attachments:**\n- [Attachment](https://assets.example/1)\n- [Attachment](https://assets.example/2)\n";
    EXPECT_EQ(requests[4].values("Authorization"), std::vector<std::string>{kApiKey});
    EXPECT_EQ(requests[4].body, R"({"query":)" + json_text(kIssueCreateDocument) +
                                    R"(,"variables":{"input":{"description":)" + json_text(description) +
                                    R"(,"teamId":")" + kTeamId + R"(","title":"[Bug Report] First line"}}})");
}

// One scripted tracker answer and its outcome. When ok is true, expected may be empty, because an
// issue created without a returned URL still counts as success.
struct IssueAnswerCase {
    const char* name;
    int status;
    std::string body;
    bool ok;
    std::string expected;  // the issue URL, or the error text (a prefix when it ends with "…")
};

TEST_F(SubmitFeedbackTest, IssueAnswers) {
    // A present errors list decides first, even when it is empty and valid data stands beside it.
    // After that come missing data and then the success flag. The HTTP status does not choose the
    // message: a 400 with errors reads as an API error, and a 500 with plain text as a parse
    // error.
    const std::vector<IssueAnswerCase> cases = {
        {"empty errors beside data", 200,
         R"({"data":{"issueCreate":{"success":true,"issue":{"url":"u"}}},"errors":[]})", false,
         "Linear API error: []"},
        {"errors rendered by kind", 400,
         R"({"data":null,"errors":[{"message":"Forbidden \"x\"","path":["issueCreate",1,2.5,true,null]}]})", false,
         R"(Linear API error: [Object {"message": String("Forbidden \"x\""), "path": Array [String("issueCreate"), )"
         R"(Number(1), Number(2.5), Bool(true), Null]}])"},
        {"data null", 200, R"({"data":null})", false, "Linear returned no data"},
        {"no data", 200, R"({})", false, "Linear returned no data"},
        {"success false", 200, R"({"data":{"issueCreate":{"success":false}}})", false,
         "issueCreate returned success=false"},
        {"500 with a non-JSON body", 500, "upstream exploded", false,
         "Linear response parse error: expected value at line 1 column 1"},
        {"a record error", 200, R"({"data":{"issueCreate":{"issue":null}}})", false,
         "Linear response parse error: missing field `success` at line 1 column 37"},
        {"no issue", 200, R"({"data":{"issueCreate":{"success":true}}})", true, ""},
        {"null issue", 200, R"({"data":{"issueCreate":{"success":true,"issue":null}}})", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_graphql(c.body, c.status, c.status == 200 ? "OK" : "Error");
        auto result = submit({});
        // Prints whichever side the result actually holds, so a mismatch shows the unexpected URL
        // or error.
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result->issue_url : result.error().message);
        if (c.ok) {
            EXPECT_EQ(result->issue_url, c.expected);
        } else if (c.expected.ends_with("…")) {
            const std::string prefix = c.expected.substr(0, c.expected.size() - std::string("…").size());
            EXPECT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
            EXPECT_GT(result.error().message.size(), prefix.size());
        } else {
            EXPECT_EQ(result.error().message, c.expected);
        }
    }
}

TEST_F(SubmitFeedbackTest, UploadStatusOutsideSuccessFailsWithoutAnIssue) {
    // The error names the status and its phrase and leaves the response body out. An unassigned
    // code such as 599 has no standard phrase, so the server's "Odd" is used when there is one.
    const std::vector<std::pair<ScriptedAnswer, std::string>> cases = {
        {{403, "Forbidden", "<Error>AccessDenied</Error>"}, "S3 upload returned 403 Forbidden"},
        {{302, "Found", ""}, "S3 upload returned 302 Found"},  // not followed
        {{599, "Odd", ""}, "S3 upload returned 599 Odd"},
        // The standard phrase wins over the server's; a code without either gets a fixed one.
        {{429, "Slow Down", ""}, "S3 upload returned 429 Too Many Requests"},
        {{451, "", ""}, "S3 upload returned 451 Unavailable For Legal Reasons"},
        {{511, "", ""}, "S3 upload returned 511 Network Authentication Required"},
        {{423, "", ""}, "S3 upload returned 423 Locked"},
        {{599, "", ""}, "S3 upload returned 599 <unknown status code>"},
    };
    const std::string path = write_file("notes.txt", "hello");
    for (const auto& [answer, text] : cases) {
        SCOPED_TRACE(text);
        answer_graphql(upload_answer(server.url("/upload/x"), "https://assets.example/x"));
        server.answer("PUT", "/upload/x", answer);
        auto result = submit({path});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, "Upload failed for " + path + ": " + text);
    }
    // Eight cases with one announcement and one upload each give 16 requests; a single issue
    // request would make it 17.
    EXPECT_EQ(request_lines().size(), 2 * cases.size());  // no issue request after any of them
}

TEST_F(SubmitFeedbackTest, MissingSecondAttachmentStopsBeforeTheThird) {
    const std::string first = write_file("one.txt", "1");
    // This path is never written, so the failure comes from the file system after the first file
    // has already been uploaded.
    const std::string missing = (dir / "two.txt").string();
    const std::string third = write_file("three.txt", "3");
    answer_graphql(upload_answer(server.url("/upload/1"), "https://assets.example/1"));
    server.answer("PUT", "/upload/1", {200, "OK", ""});

    auto result = submit({first, missing, third});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              "Upload failed for " + missing + ": Cannot stat " + missing + ": No such file or directory (os error 2)");
    // Neither the missing file nor the third one is announced, and no issue is created with a
    // partial set of attachments.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"POST /graphql", "PUT /upload/1"}));
}

TEST_F(SubmitFeedbackTest, DirectoryIsRefusedBeforeAnyRequest) {
    const std::string path = dir.path().string();
    // A directory exists, so it gets past the check that a missing file fails, and is turned away
    // for its kind. That happens before the announcement, so the tracker hears nothing of it.
    auto result = submit({path});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Upload failed for " + path + ": Cannot open " + path + ": not a regular file");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SubmitFeedbackTest, UploadHeaderWithLineBreakOrNulIsRefused) {
    const std::string path = write_file("a.txt", "a");
    // The escapes sit in raw strings, so the JSON reader is what turns them into real control
    // characters. A line break inside a header would end it and begin another; a lone carriage
    // return and a zero byte are refused as well, in names and values alike.
    const std::vector<std::string> headers = {
        R"([{"key":"x-a\r\nInjected","value":"1"}])",
        R"([{"key":"x-a","value":"1\nInjected: 2"}])",
        R"([{"key":"x-a","value":"1\r"}])",
        R"([{"key":"x-a","value":"1\u0000"}])",
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h);
        answer_graphql(upload_answer(server.url("/upload/a"), "https://assets.example/a", h));
        auto result = submit({path});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, "Upload failed for " + path + ": S3 upload failed: invalid upload header");
    }
    // Announcements went out, but no upload did: the headers are checked before the upload request
    // is sent.
    for (const auto& line : request_lines()) EXPECT_EQ(line, "POST /graphql");
}

TEST_F(SubmitFeedbackTest, PlainHttpIsRefusedExceptTo127001) {
    // A copy, because the second half of the test still needs the fixture's accepted endpoint for
    // its announcement.
    FeedbackSettings remote = settings;
    // Uses the test server's own port, so a client that accepted the name could reach the server,
    // and the request would show up in the record below.
    remote.endpoint = "http://localhost:" + std::to_string(server.port()) + "/graphql";
    auto result = submit_feedback("hi", "General", {}, "", remote);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("Linear request failed: ")) << result.error().message;

    const std::string path = write_file("a.txt", "a");
    // The upload URL comes from the tracker's answer, not from the settings, so the rule must be
    // applied to it separately.
    answer_graphql(upload_answer("http://localhost:" + std::to_string(server.port()) + "/upload/a", "https://a/a"));
    result = submit({path});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("Upload failed for " + path + ": S3 upload failed: "))
        << result.error().message;
    // The single request is the announcement of the second half; the refused endpoint and the
    // refused upload URL left no trace.
    EXPECT_EQ(request_lines(), std::vector<std::string>{"POST /graphql"});
}

TEST_F(SubmitFeedbackTest, StalledTrackerEndsTheRequest) {
    // Shortened so that the test waits about a second for the client to give up instead of five.
    settings.stall_timeout = std::chrono::seconds(1);
    server.hold_connections();
    auto result = submit({});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("Linear request failed: ")) << result.error().message;
}

TEST_F(SubmitFeedbackTest, BodyCutShortIsAParseErrorNotARequestFailure) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::string expected;  // a prefix
    };
    // The cap is 8 << 20, or 8388608 bytes, and the body is one byte longer. It consists of
    // spaces, which would be a parse error anyway, so the full wording is what proves that the cap
    // stopped it.
    const std::vector<Case> cases = {
        {"connection dropped mid-body", {200, "OK", R"({"data":)", 4096}, "Linear response parse error: "},
        {"body over the cap", {200, "OK", std::string((std::size_t{8} << 20) + 1, ' ')},
         "Linear response parse error: response body larger than 8388608 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("POST", "/graphql", c.answer);
        auto result = submit({});
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().message.starts_with(c.expected)) << result.error().message;
        // Something has to follow the prefix, so that the message gives a reason even where the
        // table leaves the wording open.
        EXPECT_GT(result.error().message.size(), std::string("Linear response parse error: ").size());
    }
}

TEST_F(SubmitFeedbackTest, RefusalsBeforeAnyRequest) {
    // Three copies lose one value each, to show that a single gap is enough, and the last holds
    // just the defaults. The table below keeps pointers to them, so they must outlive it.
    FeedbackSettings no_endpoint = settings, no_key = settings, no_team = settings, none;
    no_endpoint.endpoint.clear();
    no_key.api_key.clear();
    no_team.team_id.clear();
    struct Case {
        const char* message;
        const FeedbackSettings* settings;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {" \n\t\r\n ", &settings, "Message cannot be empty"},
        {"", &settings, "Message cannot be empty"},
        {"\u3000\u00a0", &settings, "Message cannot be empty"},  // Unicode white space
        {"  ", &none, "Message cannot be empty"},                 // checked before the settings
        {"hi", &no_endpoint, "Feedback is not configured"},
        {"hi", &no_key, "Feedback is not configured"},
        {"hi", &no_team, "Feedback is not configured"},
    };
    // The attachment really exists, so an upload attempted ahead of the checks would reach the
    // server and be caught at the end.
    const std::string path = write_file("a.txt", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto result = submit_feedback(c.message, "General", {path}, "", *c.settings);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.expected);
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace trawlex::commands::feedback
