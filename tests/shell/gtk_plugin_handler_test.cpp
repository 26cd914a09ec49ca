#include "shell/gtk_plugin_handler.hpp"

#include "base/json_reader.hpp"
#include "shell/opener_scope.hpp"
#include "shell/updater.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace trawlex::shell {
namespace {

// Answers and what the services saw. Answers may arrive from other threads.
struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<InvokeAnswer> answers;
    std::vector<std::string> events;

    void add_event(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
};

UpdateInfo update_1_2_0() {
    UpdateInfo u;
    u.version = "1.2.0";
    u.current_version = "1.1.0";
    u.body = "Fixes";
    u.download_url = "https://updates.example/trawlex-1.2.0";
    u.signature = "sig";
    return u;
}

class PluginHandlerTest : public ::testing::Test {
protected:
    PluginHandlerTest() {
        services_.open_dialog = [this](OpenDialogOptions o, std::function<void(std::vector<std::string>)> done) {
            opened_ = o;
            dialog_done_ = std::move(done);
        };
        services_.message_dialog = [this](MessageDialogOptions o, std::function<void()> done) {
            message_ = o;
            message_done_ = std::move(done);
        };
        services_.open_url = [this](const std::string& url) -> base::Result<void> {
            rec_.add_event("open " + url);
            if (open_url_fails_) return base::make_error("no handler for " + url);
            return {};
        };
        services_.prepare_restart = [this]() -> base::Result<std::function<void()>> {
            if (restart_fails_) return base::make_error("restart: cannot run /gone");
            return std::function<void()>([this] { rec_.add_event("restarted"); });
        };
        services_.updater.check = [this]() -> base::Result<std::optional<UpdateInfo>> {
            rec_.add_event("check");
            return next_check_;
        };
        services_.updater.download_and_install = [this](const UpdateInfo& u) -> base::Result<void> {
            rec_.add_event("install " + u.version + " " + u.download_url + " " + u.signature);
            if (install_fails_) return base::make_error("update 1.2.0 refused: signature mismatch");
            return {};
        };
        // Inline, so each call has answered when `call` returns.
        services_.run_blocking = [](std::function<void()> work) { work(); };
    }

    PluginHandler handler() {
        if (!handler_) handler_ = make_plugin_handler(services_);
        return handler_;
    }

    bool call(std::string command, std::string_view payload = "{}") {
        InvokeRequest r;
        r.command = std::move(command);
        auto json = base::parse_json(payload);
        EXPECT_TRUE(json.ok()) << payload;
        r.payload = json.ok() ? *json : base::Json();
        r.window_label = "main";
        r.respond = [this](InvokeAnswer a) {
            std::lock_guard lock(rec_.mutex);
            rec_.answers.push_back(std::move(a));
            rec_.changed.notify_all();
        };
        return handler()(std::move(r));
    }

    // The one answer so far, as "ok:<json>" or "error:<text>".
    std::string last_answer() {
        std::lock_guard lock(rec_.mutex);
        if (rec_.answers.empty()) return "<none>";
        const auto& a = rec_.answers.back();
        return a.ok() ? "ok:" + *a : "error:" + a.error().message;
    }
    std::size_t answer_count() {
        std::lock_guard lock(rec_.mutex);
        return rec_.answers.size();
    }

    PluginServices services_;
    PluginHandler handler_;
    Record rec_;
    std::optional<OpenDialogOptions> opened_;
    std::function<void(std::vector<std::string>)> dialog_done_;
    std::optional<MessageDialogOptions> message_;
    std::function<void()> message_done_;
    bool open_url_fails_ = false;
    bool restart_fails_ = false;
    bool install_fails_ = false;
    base::Result<std::optional<UpdateInfo>> next_check_ = std::optional<UpdateInfo>();
};

TEST_F(PluginHandlerTest, LeavesOtherOperationsToTheShell) {
    for (const char* name : {"plugin:window|set_title", "plugin:dialog|save", "plugin:process|exit",
                             "plugin:opener|reveal_item_in_dir", "plugin:updater|download", "list_sources"}) {
        EXPECT_FALSE(call(name)) << name;
    }
    EXPECT_EQ(answer_count(), 0u);
}

TEST_F(PluginHandlerTest, FileChooserAnswersWhenTheUserChose) {
    struct Case {
        const char* payload;
        std::vector<std::string> chosen;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"multiple":false})", {}, "ok:null"},
        {R"({"multiple":false})", {"/var/log/syslog"}, R"(ok:"/var/log/syslog")"},
        {R"({"multiple":true})", {"/a.log", "/b.log"}, R"(ok:["/a.log","/b.log"])"},
        {R"({"multiple":true})", {}, "ok:null"},
    };
    for (const auto& c : cases) {
        std::size_t before = answer_count();
        ASSERT_TRUE(call("plugin:dialog|open", c.payload));
        ASSERT_TRUE(dialog_done_) << c.payload;
        EXPECT_EQ(answer_count(), before) << "answered before the chooser closed";
        dialog_done_(c.chosen);
        EXPECT_EQ(last_answer(), c.answer) << c.payload;
    }
}

TEST_F(PluginHandlerTest, BadArgumentsAnswerWithoutOpeningAnything) {
    EXPECT_TRUE(call("plugin:dialog|open", R"({"directory":1})"));
    EXPECT_FALSE(opened_);
    EXPECT_EQ(last_answer(),
              "error:invalid args `directory` for command `plugin:dialog|open`: invalid type: integer `1`, expected a "
              "boolean");
    EXPECT_TRUE(call("plugin:dialog|message", "{}"));
    EXPECT_FALSE(message_);
    EXPECT_TRUE(call("plugin:opener|open_url", "{}"));
    EXPECT_TRUE(rec_.events.empty());
    EXPECT_EQ(answer_count(), 3u);
}

TEST_F(PluginHandlerTest, MessageBoxAnswersNullOnceClosed) {
    ASSERT_TRUE(call("plugin:dialog|message", R"({"message":"You're up to date!","title":"trawlex","kind":"info"})"));
    ASSERT_TRUE(message_);
    EXPECT_EQ(message_->message, "You're up to date!");
    EXPECT_EQ(message_->title, "trawlex");
    EXPECT_EQ(answer_count(), 0u);
    message_done_();
    EXPECT_EQ(last_answer(), "ok:null");
}

TEST_F(PluginHandlerTest, OpenerOpensOnlyUrlsInItsScope) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a?b=1", true}, {"http://localhost:8080/", true}, {"mailto:team@example.com", true},
        {"tel:+15550100", true},             {"file:///etc/passwd", false},   {"trawlex://localhost/x", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        rec_.events.clear();
        ASSERT_TRUE(call("plugin:opener|open_url", std::string(R"({"url":")") + c.url + "\"}"));
        if (c.opens) {
            EXPECT_EQ(last_answer(), "ok:null") << c.url;
            EXPECT_EQ(rec_.events, (std::vector<std::string>{std::string("open ") + c.url}));
        } else {
            EXPECT_EQ(last_answer(), "error:" + opener_rejection_text(c.url)) << c.url;
            EXPECT_TRUE(rec_.events.empty()) << c.url;
        }
    }
}

TEST_F(PluginHandlerTest, OpenerFailureIsTheAnswer) {
    open_url_fails_ = true;
    ASSERT_TRUE(call("plugin:opener|open_url", R"({"url":"https://example.com"})"));
    EXPECT_EQ(last_answer(), "error:no handler for https://example.com");
}

// The main loop's queue: what post_to_main_thread handed over runs here.
void run_main_loop_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST_F(PluginHandlerTest, RestartAnswersFirstThenRestarts) {
    ASSERT_TRUE(call("plugin:process|restart"));
    EXPECT_EQ(last_answer(), "ok:null");
    EXPECT_TRUE(rec_.events.empty()) << "restarted before the answer could go out";
    run_main_loop_until([this] { return !rec_.events.empty(); });
    EXPECT_EQ(rec_.events, (std::vector<std::string>{"restarted"}));
}

TEST_F(PluginHandlerTest, RestartThatCannotHappenIsRefused) {
    restart_fails_ = true;
    ASSERT_TRUE(call("plugin:process|restart"));
    EXPECT_EQ(last_answer(), "error:restart: cannot run /gone");
}

TEST_F(PluginHandlerTest, CheckWithoutUpdateAnswersNullAndLeavesNothingToInstall) {
    ASSERT_TRUE(call("plugin:updater|check"));
    EXPECT_EQ(last_answer(), "ok:null");
    ASSERT_TRUE(call("plugin:updater|download_and_install"));
    EXPECT_EQ(last_answer(), "error:no update to install: check for updates first");
    EXPECT_EQ(rec_.events, (std::vector<std::string>{"check"}));
}

TEST_F(PluginHandlerTest, InstallUsesTheUpdateTheCheckFound) {
    next_check_ = std::optional<UpdateInfo>(update_1_2_0());
    ASSERT_TRUE(call("plugin:updater|check"));
    EXPECT_EQ(last_answer(), R"(ok:{"version":"1.2.0","currentVersion":"1.1.0","date":null,"body":"Fixes"})");
    // A later check that fails or finds nothing keeps what the page still offers to install.
    next_check_ = base::make_error("network unreachable");
    ASSERT_TRUE(call("plugin:updater|check"));
    EXPECT_EQ(last_answer(), "error:network unreachable");
    next_check_ = std::optional<UpdateInfo>();
    ASSERT_TRUE(call("plugin:updater|check"));
    // Whatever the page sends, the kept update is installed.
    ASSERT_TRUE(call("plugin:updater|download_and_install", R"({"url":"https://evil.example/x"})"));
    EXPECT_EQ(last_answer(), "ok:null");
    EXPECT_EQ(rec_.events.back(), "install 1.2.0 https://updates.example/trawlex-1.2.0 sig");
}

TEST_F(PluginHandlerTest, InstallFailureIsTheAnswer) {
    next_check_ = std::optional<UpdateInfo>(update_1_2_0());
    install_fails_ = true;
    ASSERT_TRUE(call("plugin:updater|check"));
    ASSERT_TRUE(call("plugin:updater|download_and_install"));
    EXPECT_EQ(last_answer(), "error:update 1.2.0 refused: signature mismatch");
}

TEST_F(PluginHandlerTest, UpdaterRunsOffTheCallingThreadByDefault) {
    services_.run_blocking = nullptr;
    std::thread::id checked_on;
    services_.updater.check = [&]() -> base::Result<std::optional<UpdateInfo>> {
        checked_on = std::this_thread::get_id();
        return std::optional<UpdateInfo>();
    };
    ASSERT_TRUE(call("plugin:updater|check"));
    std::unique_lock lock(rec_.mutex);
    ASSERT_TRUE(rec_.changed.wait_for(lock, std::chrono::seconds(5), [&] { return !rec_.answers.empty(); }));
    EXPECT_NE(checked_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace trawlex::shell
