/*
 * Sends commands through invoke_handler to real handlers and compares each answer as "ok" or "err"
 * text. The fixture joins an application state, a runtime and a source service, all working under
 * a temporary home directory. Calls within one test share that state, so tabs, filters, entries
 * and sources left by one call are seen by the next, and their order matters. The tests go from
 * name lookup and argument decoding to command bodies, channels, the answering thread and whole
 * source lifetimes.
 */
#include "startup/dispatch.hpp"

#include "commands/command_context.hpp"
#include "dispatch_test_support.hpp"
#include "runtime/runtime.hpp"
#include "startup/dispatch_table.hpp"
#include "support/temp_dir.hpp"
#include "types/index_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::startup {
namespace {

using testing::CallProbe;

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. The
// members initialize in the order they are declared, and that order matters: the context reads the
// state, runtime and paths, and the dispatch context reads the runtime and the context.
class DispatchTable : public ::testing::Test {
protected:
    // This body runs before any member is destroyed. Sources are told to stop and the runtime is
    // joined while the state and the command context still exist. Left to member destruction
    // alone, the context would be released before the runtime, although it was built from the
    // runtime's pool and executor.
    ~DispatchTable() override {
        state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
        rt.stop_and_join();
    }

    // Blocks the test thread until the answer arrives, so async and sync commands can be compared
    // in the same way. A refused name fails the expectation but does not end the test.
    std::string call_payload(const std::string& name, Payload payload, CallProbe& probe) {
        EXPECT_TRUE(invoke_handler(probe.make_payload(name, std::move(payload)), dispatch)) << name;
        return probe.answer->wait();
    }
    // Takes the probe from the caller, so that the test can inspect the channels after the answer.
    std::string call(const std::string& name, std::string_view json, CallProbe& probe) {
        return call_payload(name, testing::json_payload(json), probe);
    }
    // For tests that need only the answer. The probe ends here, but the call's callbacks share
    // ownership of its box and channels.
    std::string call(const std::string& name, std::string_view json) {
        CallProbe probe;
        return call(name, json, probe);
    }

    // The answer's JSON value, for answers that carry ids.
    base::Json value_of(const std::string& shown) {
        // An error answer fails here without stopping the test. The text after the first three
        // characters is still parsed, and if it is not JSON a default value is returned, so
        // callers check the type before using the result.
        EXPECT_TRUE(shown.starts_with("ok ")) << shown;
        auto parsed = base::parse_json(shown.substr(3));
        return parsed ? std::move(parsed).value() : base::Json();
    }

    // Puts an entry straight into the index without a source, with only the sequence number and
    // timestamp set. The number comes from the counter in the state, so each pushed entry gets a
    // different one. The temporary returned by lock() lives until the push is done.
    void push_entry(std::int64_t ts) {
        types::IndexEntry e;
        e.seq = state.seq_counter->fetch_add(1);
        e.timestamp_ms = ts;
        state.global_index->lock()->push(e);
    }

    ::trawlex::testing::TempDir home;
    // Declared before the runtime so that it is destroyed after it.
    app::AppState state = app::AppState::create();
    runtime::Runtime rt{2};
    sources::Paths paths = sources::Paths::under_home(home.path());
    // The source service and the context are given the same pool and paths, so commands and the
    // sources they open work on one set of directories.
    std::shared_ptr<const commands::CommandContext> ctx = std::make_shared<const commands::CommandContext>(
        commands::CommandContext{state,
                                 sources::service::SourceService(sources::service::SourceServiceContext{
                                     state, rt.io().get_executor(), &rt.pool(), paths}),
                                 &rt.pool(), paths});
    // Holds a plain pointer to the runtime, so it must not be used after the runtime is gone.
    DispatchContext dispatch{&rt, ctx};
};

TEST_F(DispatchTable, HoldsTheCommandsWithTheirKinds) {
    const std::set<std::string> sync = {"stop_command_source",         "install_cli_helper",
                                        "check_cli_installed",         "install_trawlex_cli",
                                        "check_trawlex_cli_installed", "check_local_bin_in_path"};
    const std::vector<std::string> names = {
        "search_entries",       "cancel_search",        "get_total_count",     "set_view_filter",
        "set_time_filter",      "get_display_window",   "get_entry_detail",    "get_entries_by_seqs",
        "get_context_for_seqs", "get_log_histogram",    "get_available_fields", "get_entries_fields",
        "create_tab_view",      "destroy_tab_view",     "switch_tab",          "list_sources",
        "open_file_source",     "start_stdin_source",   "create_pipe_source",  "stop_source",
        "start_command_source", "restart_command_source", "list_docker_containers", "start_docker_source",
        "submit_feedback",      "get_entry_raw_text",   "attach_source_channel", "validate_query"};
    // A set, so a name repeated within or across the two lists counts once and the size check
    // below fails.
    std::set<std::string> seen;
    for (const auto& name : names) {
        const auto* entry = find_command(name);
        // Must be an ASSERT, because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->kind, CommandKind::Async) << name;
        seen.insert(name);
    }
    for (const auto& name : sync) {
        const auto* entry = find_command(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->kind, CommandKind::Sync) << name;
        seen.insert(name);
    }
    // 28 async names and 6 sync names make 34. The first check shows that the lists hold no
    // duplicates, the second that the table holds nothing beyond them. A new command needs a place
    // in one of the lists and a change to both numbers.
    EXPECT_EQ(seen.size(), 34u);
    EXPECT_EQ(command_table().size(), 34u);
}

TEST_F(DispatchTable, OtherNamesAreLeftToTheShell) {
    // Lookup is exact: a different case, a space at either end, a missing last letter and the
    // empty string all fail to match.
    for (const std::string name : {"Get_total_count", "get_total_count ", " get_total_count", "GET_TOTAL_COUNT",
                                   "get_total_coun", "", "plugin:window|start_dragging"}) {
        CallProbe probe;
        auto call = probe.make(name, "{}");
        // The move only permits the handler to take the call. When it returns false it must have
        // left the call intact, because the lines below still read its name and answer through it.
        EXPECT_FALSE(invoke_handler(std::move(call), dispatch)) << name;
        // Untouched: the shell still answers it.
        EXPECT_EQ(call.command(), name);
        call.respond(base::make_error("Command " + name + " not found"));
        EXPECT_EQ(probe.answer->wait(), "err Command " + name + " not found");
    }
}

TEST_F(DispatchTable, ArgumentErrorsAnswerWithoutRunningTheBody) {
    struct Case {
        const char* command;
        const char* payload;
        const char* expected;
    };
    // Several cases fix the order of checks. With both path and onMessage of the wrong type, path
    // is the one reported. A null sourceId is a type error, while a missing required key has its
    // own message. Channel ids are 32-bit: 4294967296 is one more than the largest, 4294967295,
    // and is refused like a malformed string.
    const Case cases[] = {
        {"get_display_window", R"({"fromIndex":-1})",
         "err invalid args `fromIndex` for command `get_display_window`: invalid value: integer `-1`, expected u64"},
        {"get_display_window", R"({"fromIndex":0})",
         "err invalid args `limit` for command `get_display_window`: command get_display_window missing required "
         "key limit"},
        {"get_display_window", R"({"fromIndex":0,"limit":-5})",
         "err invalid args `limit` for command `get_display_window`: invalid value: integer `-5`, expected usize"},
        {"set_time_filter", R"({"startMs":1.5})",
         "err invalid args `startMs` for command `set_time_filter`: invalid type: floating point `1.5`, expected i64"},
        {"open_file_source", R"({"path":"/x.log","onMessage":"channel-1"})",
         "err invalid channel value `channel-1`, expected a string in the `__CHANNEL__:ID` format"},
        {"open_file_source", R"({"path":"/x.log","onMessage":5})",
         "err invalid args `onMessage` for command `open_file_source`: invalid type: integer `5`, expected a string"},
        {"open_file_source", R"({"path":1,"onMessage":5})",
         "err invalid args `path` for command `open_file_source`: invalid type: integer `1`, expected a string"},
        {"get_entries_by_seqs", R"({"seqs":[0,-1,2]})",
         "err invalid args `seqs` for command `get_entries_by_seqs`: invalid value: integer `-1`, expected u64"},
        {"start_command_source", R"({"name":null,"onMessage":"__CHANNEL__:1"})",
         "err invalid args `command` for command `start_command_source`: command start_command_source missing "
         "required key command"},
        {"create_pipe_source", R"({"name":"p","onMessage":"__CHANNEL__:4294967296"})",
         "err invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
        {"submit_feedback", R"({"message":"m","category":"bug","filePaths":"a.log","email":""})",
         "err invalid args `filePaths` for command `submit_feedback`: invalid type: string \"a.log\", expected a "
         "sequence"},
        {"stop_command_source", R"({"sourceId":null})",
         "err invalid args `sourceId` for command `stop_command_source`: invalid type: null, expected a string"},
        {"validate_query", "{}",
         "err invalid args `query` for command `validate_query`: command validate_query missing required key query"},
    };
    for (const auto& c : cases) {
        CallProbe probe;
        EXPECT_EQ(call(c.command, c.payload, probe), c.expected) << c.command << " " << c.payload;
        // Holds even where onMessage itself is valid, as in the start_command_source case: no
        // channel is opened when another argument is bad.
        EXPECT_EQ(probe.channels->count(), 0u) << c.command;
    }
    // All the cases ran against the same state, so one check at the end covers them all.
    EXPECT_EQ(state.source_handles->size(), 0u);
}

TEST_F(DispatchTable, BindingsReachTheirBodies) {
    struct Case {
        const char* command;
        const char* payload;
        const char* expected;
    };
    // The rows run in order on one state: "second" is switched to before it is created, and
    // destroyed later. In the regex row the query is JSON inside JSON, so backslashes are halved
    // twice: four in the payload become two in the query text and one in the pattern, giving
    // (a)\1. The answer is JSON too, so its two backslashes stand for one.
    const Case cases[] = {
        {"cancel_search", "{}", "ok null"},
        {"switch_tab", R"({"tabId":"second"})", "ok 0"},
        {"create_tab_view", R"({"tabId":"second"})", "ok null"},
        {"set_view_filter", R"({"levels":["Info","warn"],"sourceIds":[]})", "ok 0"},
        {"get_log_histogram", R"({"bucketCount":0})", "ok []"},
        {"get_available_fields", "{}", "ok []"},
        {"get_entries_by_seqs", R"({"seqs":[5,6]})", "ok []"},
        {"get_context_for_seqs", R"({"seqs":[]})", "ok []"},
        {"get_entries_fields", R"({"seqs":[1],"fields":["a"]})", "ok []"},
        {"get_entry_detail", R"({"seq":99})", "err entry with seq 99 not found"},
        {"get_entry_raw_text", R"({"seq":99})", "err entry with seq 99 not found"},
        {"destroy_tab_view", R"({"tabId":"second"})", "ok null"},
        {"create_pipe_source", R"({"name":"","onMessage":"__CHANNEL__:1"})", "err name cannot be empty"},
        {"submit_feedback", R"({"message":"  ","category":"bug","filePaths":[],"email":""})",
         "err Message cannot be empty"},
        // A query that can run is null; one that cannot is answered, not failed, with the reason.
        {"validate_query", R"({"query":"{\"type\":\"text\",\"value\":\"x\"}"})", "ok null"},
        {"validate_query", R"({"query":"{\"type\":\"regex\",\"pattern\":\"(a)\\\\1\",\"flags\":\"\"}"})",
         R"(ok "Invalid regex: invalid escape sequence: \\1")"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.expected) << c.command;
}

TEST_F(DispatchTable, SearchAnswersAfterItsChannelEnds) {
    CallProbe probe;
    EXPECT_EQ(call("search_entries", R"({"query":"{\"type\":\"text\",\"value\":\"x\"}","onResult":"__CHANNEL__:7"})",
                   probe),
              "ok null");
    auto channel = probe.channels->channel(7);
    ASSERT_NE(channel, nullptr);
    // Read without waiting: the answer has already arrived, and the channel's last message must
    // come before it. With an empty index that is the only message, and both counts are zero.
    EXPECT_EQ(channel->messages(), std::vector<std::string>{R"({"type":"complete","totalMatches":0,"linesScanned":0})"});

    // A query that cannot run ends its channel with the reason; the call still answers null.
    CallProbe refused;
    EXPECT_EQ(call("search_entries", R"({"query":"not a tree","onResult":"__CHANNEL__:8"})", refused), "ok null");
    ASSERT_NE(refused.channels->channel(8), nullptr);
    const auto messages = refused.channels->channel(8)->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(R"({"type":"error","message":"Invalid query: )")) << messages[0];
}

// A bytes payload has no keys to look up, so a command that needs an argument gets a message
// different from the one for a missing key.
TEST_F(DispatchTable, BytesPayload) {
    CallProbe probe;
    EXPECT_EQ(call_payload("stop_source", Payload(RawBytes{{0x7b, 0x7d}}), probe),
              "err invalid args `sourceId` for command `stop_source`: command stop_source expected a value for key "
              "sourceId but the IPC call used a bytes payload");
}

// Unknown keys, an array instead of an object and raw bytes all give the same count, because
// nothing is decoded for a command that takes no arguments.
TEST_F(DispatchTable, CommandsWithoutArgumentsIgnoreThePayload) {
    EXPECT_EQ(call("get_total_count", "{}"), "ok 0");
    EXPECT_EQ(call("get_total_count", R"({"tabId":"x","extra":[1,2]})"), "ok 0");
    EXPECT_EQ(call("get_total_count", "[1]"), "ok 0");
    CallProbe probe;
    EXPECT_EQ(call_payload("get_total_count", Payload(RawBytes{{1, 2}}), probe), "ok 0");
}

TEST_F(DispatchTable, SyncCommandsAnswerBeforeReturning) {
    CallProbe probe;
    // Calls invoke_handler directly, since the call helper would wait and so hide an answer that
    // came late.
    ASSERT_TRUE(invoke_handler(probe.make("check_cli_installed", "{}"), dispatch));
    EXPECT_TRUE(probe.answer->answered());
    EXPECT_EQ(probe.answer->thread, std::this_thread::get_id());
    EXPECT_EQ(probe.answer->wait(), "ok false");

    CallProbe bad_id;
    // The value is a string, so it passes the type check and fails only as an id.
    ASSERT_TRUE(invoke_handler(bad_id.make("stop_command_source", R"({"sourceId":"not-a-uuid"})"), dispatch));
    ASSERT_TRUE(bad_id.answer->answered());
    EXPECT_TRUE(bad_id.answer->wait().starts_with("err ")) << bad_id.answer->wait();

    // A well-formed id of no source is no error.
    EXPECT_EQ(call("stop_command_source", R"({"sourceId":"00000000-0000-0000-0000-000000000000"})"), "ok null");
}

TEST_F(DispatchTable, TimeFilterBoundsMissingOrNullAreOpen) {
    EXPECT_EQ(call("create_tab_view", R"({"tabId":"default"})"), "ok null");
    for (std::int64_t ts : {10, 20, 30}) push_entry(ts);
    EXPECT_EQ(call("get_total_count", "{}"), "ok 3");
    // Both bounds are inclusive and each call replaces both. Of 10, 20 and 30, a start of 15 keeps
    // 20 and 30, an end of 20 keeps 10 and 20, and 20 to 20 keeps one. The last call, with no
    // bounds, brings back all three.
    EXPECT_EQ(call("set_time_filter", R"({"startMs":15,"endMs":null})"), "ok 2");
    EXPECT_EQ(call("set_time_filter", R"({"startMs":null,"endMs":20})"), "ok 2");
    EXPECT_EQ(call("set_time_filter", R"({"endMs":10})"), "ok 1");
    EXPECT_EQ(call("set_time_filter", R"({"startMs":20,"endMs":20})"), "ok 1");
    EXPECT_EQ(call("set_time_filter", "{}"), "ok 3");
}

TEST_F(DispatchTable, FileSourceEndToEnd) {
    EXPECT_EQ(call("create_tab_view", R"({"tabId":"default"})"), "ok null");
    const auto path = home / "app.log";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened as a source.
    std::ofstream(path) << "first line\nsecond line\nthird line\n";

    CallProbe open;
    // The id in the channel string may carry a plus sign: "+3" opens channel 3.
    const auto id = value_of(call("open_file_source", R"({"path":")" + path.string() + R"(","onMessage":"__CHANNEL__:+3"})",
                                  open));
    ASSERT_TRUE(id.is_string());
    ASSERT_NE(open.channels->channel(3), nullptr);
    EXPECT_TRUE(open.channels->channel(3)->wait_for_count(1, testing::deadline()));

    const auto until = testing::deadline();
    // The open call can answer before the whole file is indexed, so the count is polled until it
    // reaches 3. On timeout the loop just ends and the check after it reports the failure.
    while (call("get_total_count", "{}") != "ok 3" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(call("get_total_count", R"({"unused":true})"), "ok 3");

    // Row indexes start at 0, so starting at 1 leaves two of the three rows, fewer than the limit
    // of 5. The unknown key is ignored.
    const auto rows = value_of(call("get_display_window", R"({"fromIndex":1,"limit":5,"junk":null})"));
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.as_array().size(), 2u);
    EXPECT_EQ(rows.as_array()[0].find("message")->as_string(), "second line");
    EXPECT_EQ(*rows.as_array()[0].find("sourceId"), id);

    const auto listed = value_of(call("list_sources", "{}"));
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(*listed.as_array()[0].find("id"), id);

    EXPECT_EQ(call("stop_source", R"({"sourceId":")" + id.as_string() + R"("})"), "ok 0");
    EXPECT_EQ(call("list_sources", "{}"), "ok []");
}

TEST_F(DispatchTable, MissingFileAnswersTheBodysError) {
    const auto path = (home / "absent.log").string();
    // The arguments decode correctly, so the error is the body's own text, without the "invalid
    // args" prefix.
    EXPECT_EQ(call("open_file_source", R"({"path":")" + path + R"(","onMessage":"__CHANNEL__:1"})"),
              "err File not found: " + path);
}

TEST_F(DispatchTable, CommandSourceWithNullNameIsNamedByItsCommand) {
    // The command "true" exits at once, so the source must stay listed even if its process has
    // already ended.
    const auto id = value_of(
        call("start_command_source", R"({"name":null,"command":"true","cwd":null,"onMessage":"__CHANNEL__:2"})"));
    ASSERT_TRUE(id.is_string());
    const auto listed = value_of(call("list_sources", "{}"));
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].find("name")->as_string(), "true");
}

}  // namespace
}  // namespace trawlex::startup
