#pragma once
// The socket server over an in-process index in a temporary home, sources written to files and
// indexed directly, and a raw client that sends bytes and collects the answer lines.

#include "ipc/protocol.hpp"
#include "ipc/server.hpp"
#include "runtime/runtime.hpp"
#include "sources/paths.hpp"
#include "storage/shared_index.hpp"
#include "support/temp_dir.hpp"
#include "types/index_entry.hpp"
#include "types/signature.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::ipc_test {

using namespace ::trawlex::ipc;

// A connected client socket, or -1.
inline int connect_to(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval wait{10, 0};  // a hung server fails the test instead of blocking it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    return fd;
}

inline void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may close early, e.g. on an oversize line
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Everything up to the server's close, split at line feeds (a last partial line is kept).
inline std::vector<std::string> read_lines(int fd) {
    std::string all;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Sends `bytes` on a new connection (closing the sending side after them when asked) and
// returns the answer lines.
inline std::vector<std::string> exchange(const std::filesystem::path& path, std::string_view bytes,
                                         bool close_sending = false) {
    const int fd = connect_to(path);
    if (fd < 0) throw std::runtime_error("cannot connect to " + path.string());
    send_all(fd, bytes);
    if (close_sending) ::shutdown(fd, SHUT_WR);
    auto lines = read_lines(fd);
    ::close(fd);
    return lines;
}

inline std::vector<CliResponse> parse_all(const std::vector<std::string>& lines) {
    std::vector<CliResponse> out;
    for (const auto& line : lines) {
        auto read = read_response(line);
        if (!read) throw std::runtime_error("unreadable response " + line + ": " + read.error().message);
        out.push_back(std::move(read).value());
    }
    return out;
}

inline CliResponse done(std::uint64_t matches, std::uint64_t scanned) {
    DoneResponse d;
    d.total_matches = matches;
    d.lines_scanned = scanned;
    return d;
}

inline CliResponse error_line(std::string message) {
    ErrorResponse e;
    e.message = std::move(message);
    return e;
}

class ServerTest : public ::testing::Test {
protected:
    struct Source {
        base::Uuid id;
        std::filesystem::path path;
        std::uint64_t size = 0;
    };

    sources::Paths paths() const { return sources::Paths::under_home(home.path()); }
    std::filesystem::path socket_path() const { return paths().cli_socket(); }

    void start() { ASSERT_TRUE(ipc::spawn_cli_server(runtime, shared, paths()).ok()); }

    // A file source with a catalog record; its file starts empty.
    Source add_source(std::string name) {
        Source s{base::Uuid::random_v4(), home.path() / (name + ".log"), 0};
        std::ofstream(s.path, std::ios::binary).flush();
        auto index = shared->lock();
        index->register_source_path(s.id, s.path.string());
        index->register_source_meta(s.id, storage::SourceMeta{name, "file", "active"});
        return s;
    }

    // `n` lines "hit <i>", each followed by a line "other"; the hits' seqs.
    std::vector<std::uint64_t> push_hits_among_others(Source& s, int n) {
        std::vector<std::uint64_t> hits;
        for (int i = 0; i < n; ++i) {
            hits.push_back(push(s, "hit " + std::to_string(i)));
            push(s, "other");
        }
        return hits;
    }

    // Appends one line to the source's file and indexes it.
    std::uint64_t push(Source& s, const std::string& text, std::int64_t ts = 0,
                       types::LogLevel level = types::LogLevel::Info) {
        const std::string line = text + "\n";
        types::IndexEntry e;
        e.source_id = s.id;
        e.start_offset = s.size;
        e.end_offset = s.size + line.size();
        e.seq = next_seq++;
        e.timestamp_ms = ts;
        e.level = level;
        e.signature = types::signature(text);
        std::ofstream(s.path, std::ios::binary | std::ios::app) << line;
        s.size += line.size();
        shared->lock()->push(e);
        return e.seq;
    }

    // Appends `count` copies of one line in one write and indexes them as one batch.
    void push_many(Source& s, const std::string& text, std::size_t count) {
        const std::string line = text + "\n";
        std::vector<types::IndexEntry> batch;
        std::string content;
        for (std::size_t i = 0; i < count; ++i) {
            types::IndexEntry e;
            e.source_id = s.id;
            e.start_offset = s.size + content.size();
            e.end_offset = e.start_offset + line.size();
            e.seq = next_seq++;
            e.signature = types::signature(text);
            e.level = types::LogLevel::Info;
            content += line;
            batch.push_back(e);
        }
        std::ofstream(s.path, std::ios::binary | std::ios::app) << content;
        s.size += content.size();
        shared->lock()->push_batch(batch);
    }

    std::vector<CliResponse> ask(std::string_view line) { return parse_all(exchange(socket_path(), line)); }

    testing::TempDir home;
    storage::SharedIndexPtr shared = std::make_shared<storage::SharedIndex>();
    std::uint64_t next_seq = 0;
    runtime::Runtime runtime{3};
};

}  // namespace trawlex::ipc_test
