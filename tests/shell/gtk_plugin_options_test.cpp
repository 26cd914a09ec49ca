#include "shell/gtk_plugin_options.hpp"

#include "base/json_reader.hpp"

#include <gtest/gtest.h>

namespace trawlex::shell {
namespace {

constexpr const char* kOpen = "plugin:dialog|open";
constexpr const char* kMessage = "plugin:dialog|message";

InvokePayload json(std::string_view text) {
    auto parsed = base::parse_json(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : base::Json();
}

TEST(PluginOptions, OpenDialogDefaultsAndFullOptions) {
    auto defaults = read_open_dialog_options(kOpen, json("null"));
    ASSERT_TRUE(defaults.ok());
    EXPECT_FALSE(defaults->multiple);
    EXPECT_FALSE(defaults->directory);
    EXPECT_TRUE(defaults->filters.empty());

    auto full = read_open_dialog_options(
        kOpen, json(R"({"title":"Open log","multiple":true,"directory":false,"extra":1,
                       "filters":[{"name":"Logs","extensions":["log","txt"]},{"name":"All","extensions":["*"]}]})"));
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(full->title, "Open log");
    EXPECT_TRUE(full->multiple);
    ASSERT_EQ(full->filters.size(), 2u);
    EXPECT_EQ(full->filters[0].name, "Logs");
    EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"log", "txt"}));
    EXPECT_EQ(full->filters[1].extensions, (std::vector<std::string>{"*"}));
}

TEST(PluginOptions, BadArgumentsNameKeyAndCommand) {
    struct Case {
        const char* command;
        const char* payload;
        const char* error;
    };
    const Case cases[] = {
        {kOpen, R"({"multiple":"yes"})",
         "invalid args `multiple` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean"},
        {kOpen, R"({"filters":{}})",
         "invalid args `filters` for command `plugin:dialog|open`: invalid type: map, expected a sequence"},
        {kOpen, R"({"filters":[{"name":"Logs"}]})",
         "invalid args `filters` for command `plugin:dialog|open`: missing field `extensions`"},
        {kOpen, "[1]", "invalid args for command `plugin:dialog|open`: invalid type: sequence, expected a map"},
        {kMessage, R"({"title":"t"})",
         "invalid args `message` for command `plugin:dialog|message`: missing field `message`"},
        {kMessage, R"({"message":"m","kind":"question"})",
         "invalid args `kind` for command `plugin:dialog|message`: unknown variant `question`, expected one of "
         "`info`, `warning`, `error`"},
    };
    for (const auto& c : cases) {
        base::Error error;
        if (std::string_view(c.command) == kOpen) {
            auto r = read_open_dialog_options(c.command, json(c.payload));
            ASSERT_FALSE(r.ok()) << c.payload;
            error = r.error();
        } else {
            auto r = read_message_dialog_options(c.command, json(c.payload));
            ASSERT_FALSE(r.ok()) << c.payload;
            error = r.error();
        }
        EXPECT_EQ(error.message, c.error) << c.payload;
    }
}

TEST(PluginOptions, BytesAreNoOptions) {
    auto r = read_open_url("plugin:opener|open_url", std::vector<std::uint8_t>{1, 2});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "invalid args for command `plugin:opener|open_url`: invalid type: byte array, expected a map");
}

TEST(PluginOptions, MessageKinds) {
    const std::pair<const char*, MessageKind> cases[] = {
        {R"({"message":"m"})", MessageKind::Info},
        {R"({"message":"m","kind":"info"})", MessageKind::Info},
        {R"({"message":"m","kind":"warning"})", MessageKind::Warning},
        {R"({"message":"m","kind":"error","title":"trawlex"})", MessageKind::Error},
    };
    for (const auto& [payload, kind] : cases) {
        auto r = read_message_dialog_options(kMessage, json(payload));
        ASSERT_TRUE(r.ok()) << payload;
        EXPECT_EQ(r->message, "m");
        EXPECT_EQ(r->kind, kind) << payload;
    }
}

TEST(PluginOptions, OpenDialogAnswers) {
    EXPECT_EQ(open_dialog_answer_json({}, false), "null");
    EXPECT_EQ(open_dialog_answer_json({}, true), "null");
    EXPECT_EQ(open_dialog_answer_json({"/var/log/a b.log"}, false), R"("/var/log/a b.log")");
    EXPECT_EQ(open_dialog_answer_json({"/a"}, true), R"(["/a"])");
    EXPECT_EQ(open_dialog_answer_json({"/a", "/b"}, true), R"(["/a","/b"])");
}

}  // namespace
}  // namespace trawlex::shell
