/*
 * Builds a complete StreamedTask for each test, with its files under a temporary home and its
 * messages kept by a recording channel. A test starts a source on `rt`, polls the session file,
 * the index or the channel until the expected effect shows, and then collects the task's result
 * from its future.
 */
#pragma once
// What the tests of the streamed source kinds share: a temporary home, the task's channel, index
// and counter, a runtime, and readers for what the task produced.

#include "base/json_reader.hpp"
#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/paths.hpp"
#include "sources/streamed/streamed_session.hpp"
#include "streamed_test_support.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace trawlex::sources::testing {

// A file that does not exist yet reads as an empty string, so tests can poll this before the
// source has created its session file.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct StreamKindFixture {
    trawlex::testing::TempDir home;
    // Initialised from `home`, so it has to stay declared after it.
    Paths paths = Paths::under_home(home.path());
    std::shared_ptr<::trawlex::runtime::RecordingChannel> channel =
        std::make_shared<::trawlex::runtime::RecordingChannel>();
    StreamedTask task{base::Uuid::random_v4(), channel, std::make_shared<storage::SharedIndex>(),
                      std::make_shared<ingest::SeqCounter>(0), std::make_shared<session::SessionFiles>()};
    ::trawlex::runtime::Runtime rt{2};

    // Joins the runtime while the task, channel and paths still exist. Members of a derived
    // fixture are already destroyed by then, so a derived fixture has to unblock its input in its
    // own destructor.
    ~StreamKindFixture() { rt.stop_and_join(); }

    std::filesystem::path session_file() const { return paths.session_dir() / (task.source_id.to_string() + ".log"); }
    std::uint64_t total() { return task.index->lock()->total_count(); }

    // The statuses sent so far, in order.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& m : channel->messages()) {
            const auto at = m.find("\"status\":\"");
            if (at == std::string::npos) continue;
            // The pattern is 10 characters long, so this skips to the value: in
            // `{"status":"active"}` the match is at 1, the value starts at 11, and the closing
            // quote at 17 gives a length of 6.
            const auto from = at + 10;
            out.push_back(m.substr(from, m.find('"', from) - from));
        }
        return out;
    }
    // The message beside each status sent so far, in order ("" for none).
    std::vector<std::string> status_messages() const {
        std::vector<std::string> out;
        for (const auto& m : channel->messages()) {
            auto json = base::parse_json(m);
            if (!json || json->find("status") == nullptr) continue;
            const auto* message = json->find("message");
            out.push_back(message != nullptr && message->is_string() ? message->as_string() : std::string());
        }
        return out;
    }
    std::size_t count_messages(const std::string& type) const {
        const auto messages = channel->messages();
        // Matches the exact text, so a space after the colon would make a message go uncounted.
        return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find("\"type\":\"" + type + "\"") != std::string::npos;
        }));
    }
    bool wait_statuses(std::size_t n) {
        // At least `n`, because more statuses can arrive between two polls and an exact count
        // could be missed.
        return eventually([&] { return statuses().size() >= n; });
    }
};

// Gives false for a timeout as well as for a failed task. On completion get() uses up the future,
// so call this once per future.
inline bool finished_ok(std::future<base::Result<void>>& done) {
    if (done.wait_until(deadline()) != std::future_status::ready) return false;
    auto result = done.get();
    return result.ok();
}

}  // namespace trawlex::sources::testing
