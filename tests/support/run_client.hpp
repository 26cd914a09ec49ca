#pragma once
// The real executable run as a child in a given home without a display: its standard output
// and error collected through pipes with a deadline, and its exit code.

#include "base/json.hpp"
#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trawlex::testing {

struct ClientRun {
    int code = -1;  // -1: killed at the deadline or not exited normally
    std::string out;
    std::string err;

    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            all.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return all;
    }

    // Every output line as JSON; a line that is not JSON fails the test.
    std::vector<base::Json> json() const {
        std::vector<base::Json> all;
        for (const auto& line : lines()) {
            auto read = base::parse_json(line);
            EXPECT_TRUE(read.ok()) << "not JSON: " << line;
            all.push_back(read.ok() ? std::move(read).value() : base::Json{});
        }
        return all;
    }
};

// Runs `executable` with HOME=`home` and no DISPLAY or WAYLAND_DISPLAY. With
// `close_after_lines` > 0, the reading end of its standard output is closed once that many lines
// have arrived, as `| head -n` does. A child still running after 60 seconds is killed.
inline ClientRun run_client(const std::filesystem::path& executable, const std::filesystem::path& home,
                            const std::vector<std::string>& args, std::size_t close_after_lines = 0) {
    std::vector<std::string> env_text = {"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                         "XDG_RUNTIME_DIR=" + home.string()};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text = {executable.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A signal ignored here would stay ignored in
        // the client, so SIGPIPE starts at its default as it does under a shell.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    ClientRun run;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    std::size_t lines_seen = 0;
    char buffer[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        if (std::chrono::steady_clock::now() > until) break;
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            if (fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            std::string& into = i == 0 ? run.out : run.err;
            std::string_view got(buffer, static_cast<std::size_t>(n));
            if (i == 0 && close_after_lines > 0) {
                // Keep exactly the lines that a `head` would have printed.
                for (std::size_t at = 0; at < got.size(); ++at) {
                    if (got[at] == '\n' && ++lines_seen == close_after_lines) {
                        into.append(got.substr(0, at + 1));
                        ::close(fd);
                        fd = -1;
                        break;
                    }
                }
                if (fd >= 0) into.append(got);
                continue;
            }
            into.append(got);
        }
    }
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the client did not end in time";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return run;
}

}  // namespace trawlex::testing
