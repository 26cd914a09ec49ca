// Follows real containers with the app's Docker source and compares what it stored with what the
// engine itself answers (`docker logs`), one table row per case. Run by run.sh, not by CI:
//   docker_engine_check [--docker <cli>] --case <name> <container> <out|err> <stop after> ...
// <out|err> is the one stream the case writes; <stop after> stops the source once it holds that
// many entries (0: follow the container to its end).
// The engine's socket comes from DOCKER_HOST as in the app; the docker CLI (default /usr/bin/docker)
// gives the reference. Each case gets its own temporary home, removed after.

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/docker/container_source.hpp"
#include "sources/streamed_line_limit.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. run_cli hands it on unchanged, so the CLI sees the
// same DOCKER_HOST as the source running in this process.
extern char** environ;

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds follow() for one case; the CLI calls made afterwards are not covered by it.
constexpr auto kCaseDeadline = std::chrono::seconds(120);

// main fills this with a braced list, so the order of the fields must stay name, container,
// stream, count.
struct Case {
    std::string name;
    std::string container;
    bool stderr_stream = false;
    // Zero also means that check() compares against the whole of the engine's log instead of
    // cutting it.
    std::uint64_t stop_after = 0;
};

// The app's error log lines, kept instead of printed so that the table stays readable.
class ErrorLog final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Hands the texts over and leaves the list empty, so each call returns only what was logged
    // since the one before. check() relies on this to give lines to the right case.
    std::vector<std::string> take() {
        std::lock_guard lock(texts_mutex_);
        return std::exchange(texts_, {});
    }

protected:
    // The base sink holds its own mutex here, but take() does not go through the base, so texts_
    // needs a second one. The payload is only a view into the logger's buffer and has to be copied
    // before returning.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(texts_mutex_);
        texts_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::mutex texts_mutex_;
    std::vector<std::string> texts_;
};

// A file that cannot be opened reads as an empty string, so a source that never wrote its log
// shows up as 0 stored bytes.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Captured {
    // Stays -1 when the process could not be started at all.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the CLI with these arguments (no shell), its output and errors into files under `dir`.
Captured run_cli(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
    // Files instead of pipes: the child can fill both streams in any order without blocking on a
    // full pipe. The names are fixed, so the next call in the same directory overwrites them,
    // which is fine once the contents are in `captured`.
    const auto out_path = dir / "cli.out";
    const auto err_path = dir / "cli.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which outlive the call; posix_spawn wants a
    // non-const type but does not write through them. The list must end with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Captured captured;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] has to be a path to the executable, not a bare
    // command name.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Death by a signal is reported as a shell does it: SIGKILL (9) gives 137.
        captured.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    captured.out = read_all(out_path);
    captured.err = read_all(err_path);
    return captured;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        auto end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        // Steps over the newline, so a final one adds no empty line: "a\n\nb\n" gives "a", "" and
        // "b". Without a final newline this lands one past the size and the loop still ends.
        from = end + 1;
    }
    return lines;
}

// A streamed line as it is stored: white space trimmed from both ends; blank lines dropped.
std::vector<std::string> stored_form(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : split_lines(text)) {
        const auto first = line.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r\n\f\v");
        // For "\tready \r" first is 1 and last is 5, so 5 characters are kept: "ready".
        out.push_back(line.substr(first, last - first + 1));
    }
    return out;
}

// "2026-12-17T09:44:17.789526246Z" as milliseconds since the epoch, digits below the millisecond
// dropped; the engine always answers in UTC.
std::optional<std::int64_t> engine_time_ms(std::string_view text) {
    std::tm tm{};
    int frac_digits = 0;
    std::int64_t ms = 0;
    // Twenty characters are the 19 of date and time plus at least the closing Z. The length test
    // comes first, so text[19] below is always in range. The copy into a string gives sscanf its
    // terminating null.
    if (text.size() < 20 || std::sscanf(std::string(text.substr(0, 19)).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year,
                                        &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    std::size_t at = 19;
    if (text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // Only three digits enter the value, the rest are just counted: ".789526246" gives
            // 789.
            if (frac_digits < 3) ms = ms * 10 + (text[at] - '0');
            ++frac_digits;
        }
        // Short fractions are scaled up: ".5" is 5 after the loop, then 50, then 500.
        for (; frac_digits < 3; ++frac_digits) ms *= 10;
    }
    // Whatever follows the Z is ignored, so a whole line of `docker logs -t`, time and message,
    // can be passed in.
    if (at >= text.size() || text[at] != 'Z') return std::nullopt;
    // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

// Shows up to 12 bytes before `at` and 32 in all: for 100, bytes 88 to 119. `at` may equal the
// text's size, as it does when one text is a prefix of the other, because `from` still lies within
// the text. Control characters are escaped to keep a table cell on one line.
std::string excerpt(const std::string& text, std::size_t at) {
    const std::size_t from = at >= 12 ? at - 12 : 0;
    std::string out;
    for (const char c : text.substr(from, 32)) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else out.push_back(c);
    }
    return "\"" + out + "\"";
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : std::string(sep)) + p;
    return out;
}

struct Followed {
    std::vector<std::string> statuses;  // "active", "error: <text>", ...
    std::string stored;
    std::vector<types::IndexEntry> entries;
    bool timed_out = false;
    // Empty if the source ended, or the deadline passed, before that many entries were there.
    std::optional<double> seconds_to_stop;  // from the start until `stop_after` entries were indexed
};

// Parses the channel's whole record again on each call and keeps its order, so the last element is
// the latest status. Messages that are not JSON objects, or have no string "status", are passed
// over.
std::vector<std::string> statuses_of(const runtime::RecordingChannel& channel) {
    std::vector<std::string> out;
    for (const auto& m : channel.messages()) {
        auto json = base::parse_json(m);
        if (!json || !json->is_object()) continue;
        const base::Json* status = json->find("status");
        if (status == nullptr || !status->is_string()) continue;
        std::string text = status->as_string();
        if (const base::Json* message = json->find("message"); message != nullptr && message->is_string())
            text += ": " + message->as_string();
        out.push_back(std::move(text));
    }
    return out;
}

// A status as statuses_of writes it, its message after ": ".
bool is_final(const std::string& status) {
    // With no ": " find returns npos and substr keeps the whole text, so "stopped" and "error: no
    // such container" both yield their first word.
    const std::string word = status.substr(0, status.find(": "));
    return word == "done" || word == "stopped" || word == "error";
}

// The app's Docker source for this container, as the app spawns it, until it ends or the deadline.
Followed follow(const Case& c, const std::filesystem::path& home) {
    const auto paths = sources::Paths::under_home(home);
    auto channel = std::make_shared<runtime::RecordingChannel>();
    sources::StreamedTask task{base::Uuid::random_v4(), channel, std::make_shared<storage::SharedIndex>(),
                               std::make_shared<ingest::SeqCounter>(0),
                               std::make_shared<sources::session::SessionFiles>()};
    // Kept here because the results are read through them after the source has ended.
    const auto index = task.index;
    const auto id = task.source_id;
    runtime::Runtime rt{2};
    auto handle = sources::docker::spawn_docker_source(rt.io().get_executor(), rt.pool(), paths, c.container, task);
    const auto count = [&] { return index->lock()->source_entry_count(id); };

    Followed result;
    const auto started = Clock::now();
    const auto deadline = started + kCaseDeadline;
    bool stop_sent = false;
    for (;;) {
        // The status is looked at before the deadline, so a source that has already ended is not
        // reported as timed out.
        const auto statuses = statuses_of(*channel);
        if (!statuses.empty() && is_final(statuses.back())) break;
        if (Clock::now() > deadline) {
            result.timed_out = true;
            break;
        }
        // The stop is sent once, and the loop then goes on waiting for the final status, so the
        // way the source shuts down is part of the case. Entries are polled every 20 ms, so more
        // than `stop_after` may be stored by then.
        if (c.stop_after > 0 && !stop_sent && count() >= c.stop_after) {
            handle.stop();
            stop_sent = true;
            result.seconds_to_stop = std::chrono::duration<double>(Clock::now() - started).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Needed for the way out through the deadline, where the source is still following its
    // container.
    handle.stop();
    // The runtime is joined before anything is read back, so the log file, the index and the
    // statuses are taken after its threads have finished. The statuses are fetched again because
    // the loop's copy may be out of date.
    rt.stop_and_join();
    result.statuses = statuses_of(*channel);
    result.stored = read_all(paths.session_dir() / (id.to_string() + ".log"));
    // The largest count stands for no limit: every entry of the source.
    result.entries = index->lock()->entries_for_source(id, UINT64_MAX);
    return result;
}

struct Row {
    std::string name, ref_bytes, stored_bytes, equal, entries, statuses, first_time, pieces;
    std::vector<std::string> notes;  // printed under the table
};

Row check(const Case& c, const std::string& docker_cli, const std::shared_ptr<ErrorLog>& errors) {
    char dir_template[] = "/tmp/trawlex-engine-check-XXXXXX";
    const char* made = ::mkdtemp(dir_template);
    Row row{c.name};
    if (made == nullptr) {
        row.notes.push_back("cannot make a temporary directory");
        return row;
    }
    const std::filesystem::path dir(made);
    // The home lies inside `dir`, so the single remove_all below clears it together with the CLI's
    // output files.
    const Followed got = follow(c, dir / "home");
    // Taken straight after the run, before another case can log anything.
    const std::vector<std::string> logged = errors->take();

    // The engine is asked only after the source has ended, so for a container followed to its end
    // the log is complete. A second call fetches the times, since -t puts them in front of every
    // line and would spoil the comparison of the text.
    const Captured plain = run_cli({docker_cli, "logs", c.container}, dir);
    const Captured stamped = run_cli({docker_cli, "logs", "-t", c.container}, dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    row.stored_bytes = std::to_string(got.stored.size());
    row.entries = std::to_string(got.entries.size());
    row.statuses = join(got.statuses, ",");
    if (got.timed_out) row.statuses += (row.statuses.empty() ? "" : ",") + std::string("(no end in time)");
    if (row.statuses.empty()) row.statuses = "(none)";
    for (const auto& text : logged) row.notes.push_back("app logged: " + text);
    if (got.seconds_to_stop)
        row.notes.push_back(fmt::format("{} entries indexed {:.2f} s after the source started", c.stop_after,
                                        *got.seconds_to_stop));

    // Without a reference there is nothing to compare, but the stored size, entries and statuses
    // still appear in the row. The CLI's first error line, or its exit code if it printed none,
    // goes in front of the app's own log lines.
    if (plain.exit_code != 0) {
        const auto lines = stored_form(plain.err);
        row.ref_bytes = "-";
        row.equal = "n/a";
        row.first_time = "n/a";
        row.notes.insert(row.notes.begin(), "docker logs: " + (lines.empty() ? "exit " + std::to_string(plain.exit_code)
                                                                             : lines.front()));
        return row;
    }

    auto reference = stored_form(c.stderr_stream ? plain.err : plain.out);
    const auto stored_lines = stored_form(got.stored);
    // A followed container that still runs has written more by now than the source took.
    if (c.stop_after > 0) {
        // With `stop_after` 1000, 1003 lines stored and 1500 in the engine's log, the reference is
        // cut to 1003. With only 990 stored it is cut to 1000, so the ten lines that are absent
        // still count as a difference.
        const std::size_t taken = std::max<std::size_t>(stored_lines.size(), c.stop_after);
        if (reference.size() > taken) reference.resize(taken);
    }
    std::string expected;
    bool has_long_line = false;
    for (const auto& line : reference) {
        // The text is rebuilt as the log file should hold it and compared with the file's raw
        // bytes, so a blank line or stray white space left in the file makes the case fail. The
        // reference size in the table is that of this text, not of the CLI's output.
        expected += line + "\n";
        has_long_line = has_long_line || line.size() > sources::kMaxStreamedLine;
    }
    row.ref_bytes = std::to_string(expected.size());

    if (has_long_line) {
        // Stored in pieces: joined they must give the line back.
        std::string joined_ref;
        // Both sides are joined without separators, so where a line was cut does not affect the
        // comparison.
        for (const auto& line : reference) joined_ref += line;
        const std::string joined_stored = join(stored_lines, "");
        std::vector<std::string> sizes;
        for (const auto& piece : stored_lines) sizes.push_back(std::to_string(piece.size()));
        // On a difference `at` becomes the first byte that differs, or the shorter length if one
        // text is a prefix of the other.
        const bool same = joined_ref == joined_stored;
        std::size_t at = 0;
        while (at < joined_ref.size() && at < joined_stored.size() && joined_ref[at] == joined_stored[at]) ++at;
        row.equal = same ? "joined: yes" : fmt::format("joined: no at {} {}", at, excerpt(joined_stored, at));
        // Pieces of 5, 5 and 2 bytes print as "3 (5+5+2)".
        row.pieces = fmt::format("{} ({})", stored_lines.size(), join(sizes, "+"));
    } else if (got.stored == expected) {
        row.equal = "yes";
    } else {
        std::size_t at = 0;
        while (at < expected.size() && at < got.stored.size() && expected[at] == got.stored[at]) ++at;
        row.equal = fmt::format("no at {}: stored {} ref {}", at, excerpt(got.stored, at), excerpt(expected, at));
    }

    // The engine's time of the first line, from the stream the case writes.
    const auto stamped_lines = split_lines(c.stderr_stream ? stamped.err : stamped.out);
    // No output, or a first line without a readable time, leaves this empty and the column says
    // "no engine time".
    const std::optional<std::int64_t> engine_ms =
        stamped_lines.empty() ? std::nullopt : engine_time_ms(stamped_lines.front());
    if (got.entries.empty() || !engine_ms) {
        row.first_time = got.entries.empty() ? "no entry" : "no engine time";
    } else {
        const std::int64_t first = got.entries.front().timestamp_ms;
        row.first_time = first == *engine_ms ? "yes" : fmt::format("no ({} vs engine {})", first, *engine_ms);
        // One line cut into three entries that all carry the engine's time adds "; 3/3 pieces at
        // it".
        if (has_long_line) {
            std::size_t same = 0;
            for (const auto& e : got.entries) same += e.timestamp_ms == *engine_ms ? 1 : 0;
            row.first_time += fmt::format("; {}/{} pieces at it", same, got.entries.size());
        }
    }
    return row;
}

void print_table(const std::vector<Row>& rows) {
    const std::vector<std::string> head = {"case", "ref bytes", "stored bytes", "equal", "entries", "statuses",
                                           "1st time = engine", "pieces"};
    std::vector<std::vector<std::string>> cells;
    // The heading is handled as an ordinary row so that its own length counts towards the column
    // widths.
    cells.push_back(head);
    for (const auto& r : rows)
        cells.push_back({r.name, r.ref_bytes, r.stored_bytes, r.equal, r.entries, r.statuses, r.first_time,
                         r.pieces.empty() ? "-" : r.pieces});
    std::vector<std::size_t> widths(head.size(), 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    for (const auto& line : cells) {
        std::string out = "|";
        for (std::size_t i = 0; i < line.size(); ++i) out += fmt::format(" {:<{}} |", line[i], widths[i]);
        fmt::print("{}\n", out);
        // Comparing addresses picks out the heading, even if a later row had the same text. The
        // rule is two wider than the column, for the spaces on either side of a cell.
        if (&line == &cells.front()) {
            std::string rule = "|";
            for (const auto w : widths) rule += std::string(w + 2, '-') + "|";
            fmt::print("{}\n", rule);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string docker_cli = "/usr/bin/docker";
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--docker" && i + 1 < argc) {
            docker_cli = argv[++i];
        } else if (arg == "--case" && i + 4 < argc) {
            Case c{argv[i + 1], argv[i + 2], std::string(argv[i + 3]) == "err",
                   std::strtoull(argv[i + 4], nullptr, 10)};
            cases.push_back(std::move(c));
            // Skips the four values; the loop's own increment steps past the option itself.
            i += 4;
        } else {
            // An option with too few values ends up here too, before any container has been
            // followed.
            fmt::print(stderr, "usage: {} [--docker <cli>] --case <name> <container> <out|err> <stop after> ...\n",
                       argv[0]);
            return 2;
        }
    }

    // The app's own log lines go to the table's note instead of standard output.
    base::log::init_from_env();
    auto sources_log = base::log::get("sources");
    // Levels are set on the sinks, not on the logger, so messages still reach the other sinks.
    // This has to come before add_sink: if the new sink joined the same group first, it would be
    // turned off as well.
    for (const auto& sink : sources_log->sinks()) {
        if (auto dist = std::dynamic_pointer_cast<spdlog::sinks::dist_sink_mt>(sink)) {
            for (const auto& out : dist->sinks()) out->set_level(spdlog::level::off);
        }
    }
    auto errors = std::make_shared<ErrorLog>();
    base::log::add_sink(errors);

    std::vector<Row> rows;
    // Cases run one after another because they share `errors`; in parallel their log lines would
    // mix.
    for (const auto& c : cases) rows.push_back(check(c, docker_cli, errors));
    print_table(rows);
    for (const auto& r : rows)
        for (const auto& note : r.notes) fmt::print("{}: {}\n", r.name, note);
    // The exit code is 0 even when a comparison failed; the result is in the table and its notes.
    return 0;
}
