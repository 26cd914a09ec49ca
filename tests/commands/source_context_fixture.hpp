#pragma once
// A command context over a real runtime, index and source service in a temporary home, and a
// way to run a command body to its end from the test thread.

#include "commands/command_context.hpp"
#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "types/index_entry.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

namespace trawlex::commands::testing {

template <class T>
asio::awaitable<void> settle(asio::awaitable<T> body, std::shared_ptr<std::promise<T>> done) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(body);
        done->set_value();
    } else {
        T value = co_await std::move(body);
        done->set_value(std::move(value));
    }
}

using ::trawlex::testing::deadline;
using ::trawlex::testing::eventually;

inline std::shared_ptr<::trawlex::runtime::RecordingChannel> recording_channel() {
    return std::make_shared<::trawlex::runtime::RecordingChannel>();
}

struct ContextFixture {
    // The home is the temporary directory, or the directory `home_subdir` made inside it.
    explicit ContextFixture(const std::string& home_subdir = {}, std::size_t threads = 2)
        : rt(threads),
          paths(::trawlex::sources::Paths::under_home(home_subdir.empty() ? home.path() : home / home_subdir)),
          ctx{state,
              ::trawlex::sources::service::SourceService(::trawlex::sources::service::SourceServiceContext{
                  state, rt.io().get_executor(), &rt.pool(), paths}),
              &rt.pool(), paths} {
        std::filesystem::create_directories(paths.home);
    }

    ~ContextFixture() {
        // Stop every task before the runtime goes.
        state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
        rt.stop_and_join();
    }

    // Runs a body on the runtime without waiting; the future answers when it ends.
    template <class T>
    std::future<T> start(asio::awaitable<T> body) {
        auto done = std::make_shared<std::promise<T>>();
        auto answer = done->get_future();
        rt.spawn_detached(settle(std::move(body), std::move(done)));
        return answer;
    }

    // Runs a body on the runtime and waits for its answer.
    template <class T>
    T run(asio::awaitable<T> body) {
        auto answer = start(std::move(body));
        if (answer.wait_until(deadline()) != std::future_status::ready) throw std::runtime_error("body did not end");
        return answer.get();
    }

    // Indexes one entry of `source` without text behind it, with the next sequence number.
    types::IndexEntry push(const base::Uuid& source, std::int64_t ts, types::LogLevel level) {
        types::IndexEntry e;
        e.source_id = source;
        e.seq = state.seq_counter->fetch_add(1);
        e.timestamp_ms = ts;
        e.level = level;
        state.global_index->lock()->push(e);
        return e;
    }

    std::filesystem::path write_file(const std::string& name, const std::string& text) const {
        const auto path = home.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::uint64_t entry_count(const std::string& id_text) {
        return state.global_index->lock()->source_entry_count(base::Uuid::parse(id_text).value());
    }

    ::trawlex::testing::TempDir home;
    app::AppState state = app::AppState::create();
    ::trawlex::runtime::Runtime rt;
    ::trawlex::sources::Paths paths;
    CommandContext ctx;
};

}  // namespace trawlex::commands::testing
