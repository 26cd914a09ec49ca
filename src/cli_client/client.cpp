#include "cli_client/client.hpp"

#include "base/os_error.hpp"
#include "cli_client/client_connect.hpp"
#include "cli_client/client_lines.hpp"
#include "cli_client/client_request.hpp"
#include "ipc/protocol.hpp"
#include "ipc/protocol_written_form.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

namespace trawlex::cli_client {

namespace {

enum class WriteOutcome { Written, Closed, Failed };

// All of `data`; a reader that has gone away (EPIPE) is told apart from other failures.
WriteOutcome write_all(int fd, std::string_view data, int& error) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return errno == EPIPE ? WriteOutcome::Closed : WriteOutcome::Failed;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return WriteOutcome::Written;
}

// The request goes out as one piece; MSG_NOSIGNAL so a vanished app is an error, not a signal.
base::Result<void> send_request(int fd, const std::string& line) {
    std::string_view data = line;
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::make_error(base::os_error_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Standard output written in pieces of up to 64 KiB rather than a call per line.
class OutputBuffer {
public:
    struct Flushed {
        bool ok = true;
        bool closed = false;  // the reader has gone away, which ends the run quietly
        base::Error error;
        explicit operator bool() const { return ok; }
    };

    explicit OutputBuffer(int fd) : fd_(fd) {}

    // `line` and then a line feed.
    void append_line(std::string_view line) {
        if (!state_) return;
        pending_ += line;
        pending_ += '\n';
        if (pending_.size() >= kLimit) state_ = flush();
    }

    // Once a write has failed, every later flush answers with that failure.
    Flushed flush() {
        if (!state_) return state_;
        int error = 0;
        const auto outcome = write_all(fd_, pending_, error);
        pending_.clear();
        switch (outcome) {
            case WriteOutcome::Written: return {};
            case WriteOutcome::Closed: state_ = Flushed{false, true, {}}; break;
            case WriteOutcome::Failed: state_ = Flushed{false, false, base::make_error(base::os_error_text(error))}; break;
        }
        return state_;
    }

    // The run's result once the answer is complete.
    base::Result<void> finish() {
        auto flushed = flush();
        if (flushed || flushed.closed) return {};
        return flushed.error;
    }

private:
    static constexpr std::size_t kLimit = 64 * 1024;
    int fd_;
    std::string pending_;
    Flushed state_;
};

bool ends_answer(const ipc::CliResponse& response) {
    return std::holds_alternative<ipc::DoneResponse>(response) || std::holds_alternative<ipc::ErrorResponse>(response);
}

// A `sources` or `histogram` line holds the whole of its answer; entry and context lines do not.
bool completes_answer(const ipc::CliResponse& response) {
    return ends_answer(response) || std::holds_alternative<ipc::SourcesResponse>(response) ||
           std::holds_alternative<ipc::HistogramResponse>(response);
}

// A failed write ends the run with its error; a reader that went away ends it quietly.
base::Result<Answer> ended(const OutputBuffer::Flushed& flushed) {
    if (flushed.closed) return Answer::Given;
    return flushed.error;
}

constexpr const char* kCutShort = "the app closed the connection before the answer was complete";

}  // namespace

base::Result<Answer> converse(const shell::ClientCommand& command, const sources::Paths& paths,
                              const ClientOutput& output) {
    auto request = build_request(command);
    if (!request) return request.take_error();
    auto socket = connect(paths.cli_socket());
    if (!socket) return socket.take_error();
    if (auto sent = send_request(socket->get(), ipc::request_line(*request)); !sent) return sent.take_error();

    LineReader reader(socket->get());
    OutputBuffer out(output.out_fd);
    bool complete = false;  // an answer cut short must not pass for a whole one
    for (;;) {
        // Lines at hand are batched; what is printed is flushed before waiting for more.
        if (!reader.has_line_at_hand()) {
            if (auto flushed = out.flush(); !flushed) return ended(flushed);
        }
        auto line = reader.next_line();
        if (!line) {
            (void)out.flush();
            return line.take_error();
        }
        if (!line->has_value()) {
            auto finished = out.finish();
            if (!finished) return finished.take_error();
            if (complete) return Answer::Given;
            return base::make_error(kCutShort);
        }
        const std::string_view text = ipc::trim_line(**line);
        if (text.empty()) continue;
        // A row exactly as the writer gives it prints as it came: reading and writing it again
        // would give the same bytes. Rows never end or complete the answer.
        if (ipc::written_row(text) != ipc::WrittenRow::none) {
            out.append_line(text);
            continue;
        }
        auto response = ipc::read_response(text);
        if (!response) {
            if (auto flushed = out.flush(); !flushed) return ended(flushed);
            int ignored = 0;
            (void)write_all(output.err_fd, "trawlex: unexpected response: " + response.error().message + "\n", ignored);
            return Answer::Given;
        }
        out.append_line(ipc::write_response(*response));
        complete = complete || completes_answer(*response);
        if (ends_answer(*response)) {
            if (auto finished = out.finish(); !finished) return finished.take_error();
            return std::holds_alternative<ipc::ErrorResponse>(*response) ? Answer::Refused : Answer::Given;
        }
    }
}

int run(const shell::ClientCommand& command, const sources::Paths& paths) {
    // A reader such as `head -1` may close our output early; that ends the run, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto result = converse(command, paths);
    if (result) return *result == Answer::Given ? 0 : 1;
    int ignored = 0;
    (void)write_all(2, "trawlex: " + result.error().message + "\n", ignored);
    return 1;
}

}  // namespace trawlex::cli_client
