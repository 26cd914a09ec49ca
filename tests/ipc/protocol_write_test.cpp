/*
 * Fixes the exact text written for requests and responses, with key order, key case and escapes,
 * and then checks that the readers get the same records back from it. write_request and
 * write_response give the bare JSON, while request_line and response_line end it with a newline.
 * The round trip uses the line forms, so it also covers that newline being accepted by the
 * readers.
 */
#include "ipc/protocol.hpp"

#include <gtest/gtest.h>

namespace trawlex::ipc {
namespace {

// The text must be a valid id, as the parse result is used without a check.
base::Uuid id_of(const char* text) { return *base::Uuid::parse(text); }

// A row with a negative time, to show that the sign is kept. Its id is given in upper case, while
// the expected lines have it in lower case.
types::DisplayEntry row(std::uint64_t seq, const char* message) {
    types::DisplayEntry e;
    e.seq = seq;
    e.timestamp_ms = -5;
    e.level = types::LogLevel::Warn;
    e.message = message;
    e.source_id = id_of("0123ABCD-0000-4000-8000-00000000000F");
    return e;
}

// An optional that is not set is written as null and not left out, so each kind of request always
// has the same keys. A last of 0 stays 0 and is not mixed up with null.
TEST(ProtocolWriter, RequestLinesHaveEveryKeyInOrder) {
    EXPECT_EQ(request_line(SourcesRequest{}), "{\"cmd\":\"sources\"}\n");
    EXPECT_EQ(write_request(TailRequest{"abc", std::nullopt}), R"({"cmd":"tail","source_id":"abc","last":null})");
    EXPECT_EQ(write_request(TailRequest{"abc", 0}), R"({"cmd":"tail","source_id":"abc","last":0})");
    // The query is JSON text inside a JSON string, so it is escaped once more: each quote gets a
    // backslash, and the \n already in the text becomes \\n.
    EXPECT_EQ(write_request(QueryRequest{R"({"type":"text","value":"a\nb"})", std::nullopt, std::nullopt, std::nullopt}),
              R"({"cmd":"query","query":"{\"type\":\"text\",\"value\":\"a\\nb\"}","context":null,"limit":null,"offset":null})");
    EXPECT_EQ(write_request(QueryRequest{"q", 1, 2, 18446744073709551615ull}),
              R"({"cmd":"query","query":"q","context":1,"limit":2,"offset":18446744073709551615})");
    EXPECT_EQ(write_request(HistogramRequest{}), R"({"cmd":"histogram","bucket_count":null})");
}

TEST(ProtocolWriter, ResponseLines) {
    EXPECT_EQ(response_line(DoneResponse{}), "{\"type\":\"done\",\"total_matches\":0,\"lines_scanned\":0}\n");
    EXPECT_EQ(write_response(ErrorResponse{"bad \"x\"\n"}), R"({"type":"error","message":"bad \"x\"\n"})");
    // text_gone appears only when it is true, so this row has no such key.
    EXPECT_EQ(write_response(EntryResponse{row(9, "hi")}),
              R"({"type":"entry","seq":9,"timestamp_ms":-5,"level":"Warn","message":"hi",)"
              R"("source_id":"0123abcd-0000-4000-8000-00000000000f"})");
    // A row whose text is gone from its file says so beside its message, in each form's key case.
    types::DisplayEntry gone = row(9, "");
    gone.text_gone = true;
    EXPECT_EQ(write_response(EntryResponse{gone}),
              R"({"type":"entry","seq":9,"timestamp_ms":-5,"level":"Warn","message":"","text_gone":true,)"
              R"("source_id":"0123abcd-0000-4000-8000-00000000000f"})");
    // The same row has timestampMs, textGone and sourceId inside a context, where an entry line
    // has timestamp_ms, text_gone and source_id. The context's own key match_seq keeps its
    // underscore.
    EXPECT_EQ(write_response(ContextResponse{10, {gone}, {}}),
              R"({"type":"context","match_seq":10,"before":[{"seq":9,"timestampMs":-5,"level":"Warn","message":"",)"
              R"("textGone":true,"sourceId":"0123abcd-0000-4000-8000-00000000000f"}],"after":[]})");
    EXPECT_EQ(write_response(ContextResponse{9, {row(8, "a")}, {}}),
              R"({"type":"context","match_seq":9,"before":[{"seq":8,"timestampMs":-5,"level":"Warn","message":"a",)"
              R"("sourceId":"0123abcd-0000-4000-8000-00000000000f"}],"after":[]})");
    types::SourceInfo source{id_of("0123abcd-0000-4000-8000-00000000000f"), "app.log", "file", "Watching", 3};
    EXPECT_EQ(write_response(SourcesResponse{{source}}),
              R"({"type":"sources","sources":[{"id":"0123abcd-0000-4000-8000-00000000000f","name":"app.log",)"
              R"("sourceType":"file","status":"Watching","entryCount":3}]})");
    // Only the error count is set; the other levels must still be written, as 0.
    entries::HistogramBucket bucket;
    bucket.timestamp_ms = 1000;
    bucket.error = 2;
    EXPECT_EQ(write_response(HistogramResponse{{bucket}}),
              R"({"type":"histogram","buckets":[{"timestampMs":1000,"trace":0,"debug":0,"info":0,"warn":0,)"
              R"("error":2,"fatal":0,"unknown":0}]})");
    // Invalid UTF-8 in a message is replaced, never an error.
    EXPECT_EQ(write_response(ErrorResponse{"a\xff"}), "{\"type\":\"error\",\"message\":\"a\xEF\xBF\xBD\"}");
}

TEST(ProtocolWriter, EveryRecordReadsBackTheSame) {
    entries::HistogramBucket bucket;
    bucket.timestamp_ms = -1;
    bucket.unknown = 7;
    // One record of each kind except that the values are chosen to be awkward: 2^64 - 1, a time
    // before zero, a tab and a letter outside ASCII, and a context with one row before and two
    // after.
    const CliResponse responses[] = {
        SourcesResponse{{types::SourceInfo{base::Uuid::random_v4(), "n", "pipe", "s", 1}}},
        EntryResponse{row(1, "m\t\u00e9")},
        ContextResponse{5, {row(4, "b")}, {row(6, "a"), row(7, "c")}},
        DoneResponse{18446744073709551615ull, 2},
        HistogramResponse{{bucket}},
        ErrorResponse{"no"},
    };
    for (const auto& response : responses) {
        auto back = read_response(response_line(response));
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, response);
    }
    // Covers a query that is a single quote, a context of 0 beside an unset limit, and set values
    // for the other optionals.
    const CliRequest requests[] = {SourcesRequest{}, TailRequest{"x", 3}, QueryRequest{"\"", 0, std::nullopt, 1},
                                   HistogramRequest{50}};
    for (const auto& request : requests) {
        auto back = read_request(request_line(request));
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, request);
    }
}

// Reading and writing again brings a line into the standard form: blanks and the unknown key are
// gone, and the tag comes first although it was last.
TEST(ProtocolWriter, RewritingDropsKeysTheReaderDoesNotKnow) {
    auto r = read_response(R"( {"extra":1,"message":"m","type":"error"} )");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(write_response(*r), R"({"type":"error","message":"m"})");
}

}  // namespace
}  // namespace trawlex::ipc
