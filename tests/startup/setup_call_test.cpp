/*
 * Checks how a shell request becomes a Call and how the command handler treats a name it does not
 * know. A helper builds requests whose responder writes into the test's own optional, so a test
 * sees both what was answered and whether anything was answered at all. The Call must carry over
 * the command, either kind of payload, the channel opener and the responder.
 */
#include "startup/setup_call.hpp"

#include "base/json_reader.hpp"
#include "runtime/recording_channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trawlex::startup {
namespace {

// The responder keeps the raw answer pointer, so the optional must outlive the request and the
// Call made from it.
shell::InvokeRequest request(std::string command, shell::InvokePayload payload, std::optional<std::string>* answer) {
    shell::InvokeRequest r;
    r.command = std::move(command);
    r.payload = std::move(payload);
    r.window_label = "main";
    r.open_channel = [](std::uint32_t) -> runtime::ChannelPtr { return std::make_shared<runtime::RecordingChannel>(); };
    r.respond = [answer](shell::InvokeAnswer a) { *answer = a ? "ok " + a.value() : "err " + a.error().message; };
    return r;
}

TEST(CallFromRequest, CarriesJsonBytesChannelAndResponder) {
    std::optional<std::string> answer;
    auto parsed = base::parse_json(R"({"path":"/x"})");
    ASSERT_TRUE(parsed.ok());
    Call json = call_from_request(request("open_file_source", std::move(parsed).value(), &answer));
    EXPECT_EQ(json.command(), "open_file_source");
    const auto* payload = std::get_if<base::Json>(&json.payload());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->find("path")->as_string(), "/x");
    EXPECT_NE(json.open_channel(3), nullptr);
    json.respond(std::string("1"));
    EXPECT_EQ(answer, "ok 1");

    Call bytes = call_from_request(request("x", std::vector<std::uint8_t>{1, 2, 3}, &answer));
    // A byte vector in the request comes out as the RawBytes alternative of the Call's payload.
    const auto* raw = std::get_if<RawBytes>(&bytes.payload());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A name the dispatcher does not know is left to the shell, unanswered here.
TEST(CommandHandler, LeavesUnknownNamesToTheShell) {
    DispatchContext context;
    auto handler = command_handler(context);
    std::optional<std::string> answer;
    EXPECT_FALSE(handler(request("no_such_command", base::Json(), &answer)));
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace trawlex::startup
