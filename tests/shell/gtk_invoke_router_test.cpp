/*
 * Drives the router that takes a page's calls and hands them to application commands or plugin
 * operations. Each PageMessage goes through route(), whose RouteResult tells what became of it,
 * while the handlers and the answer callback store what reaches them in one Recorded. A test can
 * thus see both who received a call and whether it was answered. The cases cover the key, the
 * call's origin, the payload, unknown names and the permission check on plugin operations.
 */
#include "shell/gtk_invoke_router.hpp"

#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace trawlex::shell {
namespace {

// The router and the messages from call() share this value, so a test must overwrite it to have a
// call dropped.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Requests are kept whole, with their respond callbacks, so a test can answer one after route()
// has returned.
struct Recorded {
    std::vector<InvokeAnswer> answers;
    std::vector<InvokeRequest> commands;
    std::vector<InvokeRequest> plugins;
};

class InvokeRouterTest : public ::testing::Test {
protected:
    InvokeRouterTest() : router_(kKey, "main") {
        router_.set_command_handler([this](InvokeRequest r) {
            // The name is read before the move on the next line empties the request. Returning
            // false makes the router answer "not found" itself.
            bool known = r.command == "echo";
            rec_.commands.push_back(std::move(r));
            return known;
        });
        router_.set_plugin_handler([this](InvokeRequest r) {
            rec_.plugins.push_back(std::move(r));
            return true;
        });
    }

    // The answer callback refers to this fixture, so a stored request may only be answered while
    // the fixture is alive.
    RouteResult route(PageMessage m) {
        return router_.route(std::move(m), nullptr, [this](InvokeAnswer a) { rec_.answers.push_back(std::move(a)); });
    }

    // Builds a message with the right key and origin, so that a test can spoil just the field it
    // is about.
    static PageMessage call(std::string cmd, std::optional<std::string> payload = "{}") {
        PageMessage m;
        m.command = std::move(cmd);
        m.key = kKey;
        m.payload_json = std::move(payload);
        m.from_own_page = true;
        return m;
    }

    std::string error_of(std::size_t i) const { return rec_.answers.at(i).error().message; }

    InvokeRouter router_;
    Recorded rec_;
};

TEST_F(InvokeRouterTest, CallsWithoutTheKeyAreDroppedUnansweredAndLogged) {
    testing::LogCapture log({"shell"});
    // The wrong keys are empty, changed in the last character, cut to half, and one character too
    // long, so the comparison must cover the full text and its length.
    for (const char* key : {"", "0123456789abcdef0123456789abcdee", "0123456789abcdef", "0123456789abcdef0123456789abcdef0"}) {
        PageMessage m = call("echo");
        m.key = key;
        EXPECT_EQ(route(std::move(m)), RouteResult::Dropped) << key;
    }
    EXPECT_TRUE(rec_.answers.empty());
    EXPECT_TRUE(rec_.commands.empty());
    ASSERT_EQ(log.texts().size(), 4u);
    // The expected key must stay out of the log, while the command's name has to be there to trace
    // the call.
    EXPECT_EQ(log.texts()[0].find(kKey), std::string::npos);
    EXPECT_NE(log.texts()[0].find("echo"), std::string::npos);
}

TEST_F(InvokeRouterTest, CallsFromOutsideThePageAreRefusedBeforeAnyHandler) {
    PageMessage m = call("echo");
    m.from_own_page = false;
    EXPECT_EQ(route(std::move(m)), RouteResult::Refused);
    ASSERT_EQ(rec_.answers.size(), 1u);
    EXPECT_FALSE(rec_.answers[0].ok());
    EXPECT_TRUE(rec_.commands.empty());
}

TEST_F(InvokeRouterTest, UnknownNamesAreAnsweredNotFoundWithTheNameUnchanged) {
    // The router must not trim or fold names, since the handler compares them exactly. A bare
    // "plugin" counts as an ordinary command name.
    for (const char* name : {"Echo", "echo ", "", "plugin"}) {
        rec_.answers.clear();
        EXPECT_EQ(route(call(name)), RouteResult::NotFound) << name;
        ASSERT_EQ(rec_.answers.size(), 1u);
        EXPECT_EQ(error_of(0), std::string("Command ") + name + " not found");
    }
}

TEST_F(InvokeRouterTest, WithoutACommandHandlerEveryCommandIsNotFound) {
    InvokeRouter bare(kKey, "main");
    std::vector<InvokeAnswer> answers;
    EXPECT_EQ(bare.route(call("echo"), nullptr, [&](InvokeAnswer a) { answers.push_back(std::move(a)); }),
              RouteResult::NotFound);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error().message, "Command echo not found");
}

TEST_F(InvokeRouterTest, CommandsGetTheParsedPayloadAndTheWindowLabel) {
    EXPECT_EQ(route(call("echo", R"({"text":"a","n":-1})")), RouteResult::Dispatched);
    ASSERT_EQ(rec_.commands.size(), 1u);
    const InvokeRequest& r = rec_.commands[0];
    EXPECT_EQ(r.window_label, "main");
    const auto& json = std::get<base::Json>(r.payload);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.find("text")->as_string(), "a");
    EXPECT_EQ(json.find("n")->as_int(), -1);
    EXPECT_TRUE(rec_.answers.empty());  // the handler answers, not the router
    // The call is answered after route() has returned, and the stored callback still reaches the
    // recorder.
    r.respond(std::string("1"));
    ASSERT_EQ(rec_.answers.size(), 1u);
    EXPECT_EQ(rec_.answers[0].value(), "1");
}

TEST_F(InvokeRouterTest, ByteBuffersArriveAsBytes) {
    // Passing nullopt removes the default "{}", so the message carries only bytes.
    PageMessage m = call("echo", std::nullopt);
    m.bytes = std::vector<std::uint8_t>{0, 255, 7};
    EXPECT_EQ(route(std::move(m)), RouteResult::Dispatched);
    ASSERT_EQ(rec_.commands.size(), 1u);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(rec_.commands[0].payload), (std::vector<std::uint8_t>{0, 255, 7}));
}

TEST_F(InvokeRouterTest, MalformedPayloadIsRefused) {
    // The object breaks off after the colon. The page gets an error naming the command, and the
    // handler is not called.
    EXPECT_EQ(route(call("echo", "{\"a\":")), RouteResult::Refused);
    EXPECT_TRUE(rec_.commands.empty());
    ASSERT_EQ(rec_.answers.size(), 1u);
    EXPECT_NE(error_of(0).find("echo"), std::string::npos);
}

TEST_F(InvokeRouterTest, PluginOperationsPassThePermissionCheckFirst) {
    std::vector<std::pair<std::string, std::string>> asked;
    router_.set_permission_check([&](std::string_view label, std::string_view cmd) {
        // The arguments are views, so they are copied into strings to be compared after the calls.
        asked.emplace_back(label, cmd);
        return cmd == "plugin:window|start_dragging";
    });
    EXPECT_EQ(route(call("plugin:process|exit")), RouteResult::Refused);
    EXPECT_TRUE(rec_.plugins.empty());
    ASSERT_EQ(rec_.answers.size(), 1u);
    EXPECT_NE(error_of(0).find("plugin:process|exit"), std::string::npos);

    EXPECT_EQ(route(call("plugin:window|start_dragging")), RouteResult::Dispatched);
    ASSERT_EQ(rec_.plugins.size(), 1u);
    EXPECT_TRUE(rec_.commands.empty());  // plugin names never reach the app's commands
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                         {"main", "plugin:process|exit"}, {"main", "plugin:window|start_dragging"}}));
}

TEST_F(InvokeRouterTest, TheDefaultCheckIsTheWindowsCapability) {
    // No check is set in this test, so the answers come from the application's own capability for
    // "main".
    EXPECT_EQ(route(call("plugin:process|exit")), RouteResult::Refused);
    EXPECT_EQ(route(call("plugin:process|restart")), RouteResult::Dispatched);
    EXPECT_EQ(route(call("plugin:window|set_title")), RouteResult::Refused);
    EXPECT_EQ(route(call("plugin:window|start_dragging")), RouteResult::Dispatched);
}

TEST_F(InvokeRouterTest, AppCommandsAreNotPermissionChecked) {
    // This check refuses everything, yet echo gets through: only plugin operations are put to it.
    router_.set_permission_check([](std::string_view, std::string_view) { return false; });
    EXPECT_EQ(route(call("echo")), RouteResult::Dispatched);
}

}  // namespace
}  // namespace trawlex::shell
