#pragma once
// The app's back end with its socket server in a temporary home, sources opened through the
// command bodies, and the real executable started as the client in that home without a display.

#include "commands/source_commands.hpp"
#include "commands/source_context_fixture.hpp"
#include "ipc/server.hpp"
#include "support/run_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::ipc_test {

using ::trawlex::testing::ClientRun;

inline ClientRun run_client(const std::filesystem::path& home, const std::vector<std::string>& args,
                            std::size_t close_after_lines = 0) {
    return ::trawlex::testing::run_client(TRAWLEX_EXECUTABLE, home, args, close_after_lines);
}

// The back end of a running app: app state, runtime, source service and the socket server.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ipc::spawn_cli_server(app.rt, app.state.global_index, app.paths).ok());
    }

    const std::filesystem::path& home() const { return app.home.path(); }

    ClientRun client(const std::vector<std::string>& args, std::size_t close_after_lines = 0) {
        return run_client(home(), args, close_after_lines);
    }

    // Opens the file through the open-file command and waits until `count` entries are indexed
    // and the file is read to its end.
    std::string open_indexed(const std::filesystem::path& path, std::uint64_t count) {
        auto id = app.run(commands::sources::open_file_source(path.string(), commands::testing::recording_channel(),
                                                              app.ctx));
        if (!id.ok()) throw std::runtime_error(id.error().message);
        wait_for_count(id.value(), count);
        if (!commands::testing::eventually([&] { return status_of(id.value()) == "active"; }))
            throw std::runtime_error("source " + id.value() + " still " + status_of(id.value()));
        return id.value();
    }

    std::string status_of(const std::string& id) {
        auto index = app.state.global_index->lock();
        const auto& metas = index->catalog().metas;
        const auto found = metas.find(base::Uuid::parse(id).value());
        return found == metas.end() ? std::string("unlisted") : found->second.status;
    }

    std::string open_lines(const std::string& name, const std::vector<std::string>& lines) {
        return open_indexed(write_lines(name, lines, false), lines.size());
    }

    std::filesystem::path write_lines(const std::string& name, const std::vector<std::string>& lines, bool append) {
        const auto path = home() / name;
        std::ofstream file(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        for (const auto& line : lines) file << line << '\n';
        return path;
    }

    // Indexing a large file in a sanitizer build takes a while, so the wait is longer than usual.
    void wait_for_count(const std::string& id, std::uint64_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app.entry_count(id) != count) {
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("source " + id + " not indexed: " + std::to_string(app.entry_count(id)) +
                                         " of " + std::to_string(count));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    commands::testing::ContextFixture app;
};

}  // namespace trawlex::ipc_test
