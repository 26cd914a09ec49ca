// The sources end to end, through the same service the commands call:
//   source_bench file <path>   opens the file as a file source and times it until "active"
//   source_bench initial <path> [one-pass | <workers> [<chunk KiB>]]
//                              times the file source's initial read alone, in one pass or in
//                              chunks (default: as the app reads), with its CPU time
//   source_bench pipe <path>   creates a pipe source, feeds it the file with `cat | nc -N -U`
//                              (what txpipe does) and times it until the writer's lines are all
//                              indexed; checks that none was lost, that the counts sent never went
//                              down and that the last one is the number of lines; counts the
//                              messages the page would have had to take
//   source_bench discard <path> feeds the file the same way into a socket that reads and drops
//                              everything: the pace a pipe source is measured against
// Each prints one line of figures, with the CPU time of this process and of the writer. Session
// files go to a temporary home that is removed after.

#include "runtime/channel.hpp"
#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/file/file_source.hpp"
#include "sources/source_service.hpp"

#include "process_status.hpp"
#include "service_bench.hpp"

#include <asio/co_spawn.hpp>
#include <fmt/format.h>
#include <asio/detached.hpp>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

// Notes the statuses a source sends and the counts, so watching costs the source next to nothing.
class StatusChannel final : public runtime::Channel {
public:
    base::Result<void> send(std::string json) override {
        messages_.fetch_add(1, std::memory_order_relaxed);
        static constexpr std::string_view kTotal = "\"type\":\"totalCount\",\"total\":";
        if (const auto at = json.find(kTotal); at != std::string::npos) {
            const std::uint64_t total = std::strtoull(json.c_str() + at + kTotal.size(), nullptr, 10);
            // One task sends at a time; the atomics only make the figures safe to read.
            if (total < last_total_.load(std::memory_order_relaxed)) went_down_.store(true, std::memory_order_relaxed);
            last_total_.store(total, std::memory_order_relaxed);
            counts_.fetch_add(1, std::memory_order_relaxed);
        }
        for (const char* status : {"active", "waiting"}) {
            if (json.find(std::string("\"status\":\"") + status + "\"") != std::string::npos) {
                (status[0] == 'a' ? active_ : waiting_).store(true, std::memory_order_release);
            }
        }
        return {};
    }
    bool active() const { return active_.load(std::memory_order_acquire); }
    bool waiting() const { return waiting_.load(std::memory_order_acquire); }
    std::uint64_t messages() const { return messages_.load(); }
    std::uint64_t counts() const { return counts_.load(); }
    std::uint64_t last_total() const { return last_total_.load(); }
    bool went_down() const { return went_down_.load(); }

private:
    std::atomic<bool> active_{false}, waiting_{false}, went_down_{false};
    std::atomic<std::uint64_t> messages_{0}, counts_{0}, last_total_{0};
};

// Runs `cat <path> | nc -N -U <socket>`, as txpipe does; the pid of the shell, or -1.
pid_t spawn_writer(const std::string& path, const std::string& socket_path) {
    const std::string script = "cat \"$1\" | nc -N -U \"$2\"";
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", path.c_str(), socket_path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("posix_spawnp");
        return -1;
    }
    return pid;
}

// Lines that carry something besides white space: those the pipe source indexes.
std::uint64_t count_content_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t lines = 0;
    bool content = false;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            if (c == '\n') {
                lines += content ? 1 : 0;
                content = false;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                content = true;
            }
        }
    }
    return lines + (content ? 1 : 0);
}

struct Bench : bench::ServiceBench {
    Bench()
        : ServiceBench(
              std::filesystem::temp_directory_path() / ("trawlex-source-bench-" + std::to_string(::getpid())), true) {}
    std::shared_ptr<StatusChannel> channel = std::make_shared<StatusChannel>();
};

template <class F>
void wait_until(F done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int bench_file(const std::string& path) {
    Bench b;
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const auto start = Clock::now();
    auto id = b.service.open_file(path, b.channel);
    if (!id) {
        std::fprintf(stderr, "%s\n", id.error().message.c_str());
        return 1;
    }
    wait_until([&] { return b.channel->active(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto entries = b.state.global_index->lock()->total_count();
    std::printf("file source %s: %.2f s until active, %.0f MB/s, %llu entries\n", path.c_str(), seconds, mb / seconds,
                static_cast<unsigned long long>(entries));
    return 0;
}

double cpu_seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// This process's resident bytes.
double rss_bytes() { return static_cast<double>(bench::status_kib("VmRSS:")) * 1024.0; }

int bench_initial(const std::string& path, int argc, char** argv) {
    sources::file::InitialReadOptions options;
    if (argc > 3 && std::strcmp(argv[3], "one-pass") == 0) {
        options.parallel = false;
    } else if (argc > 3) {
        options.workers = std::strtoull(argv[3], nullptr, 10);
        if (argc > 4) options.chunk_bytes = std::strtoull(argv[4], nullptr, 10) << 10;
    }
    runtime::Runtime rt;
    const base::Uuid id = base::Uuid::random_v4();
    auto index = std::make_shared<storage::SharedIndex>();
    index->lock()->register_source_path(id, path);
    auto channel = std::make_shared<runtime::RecordingChannel>();
    auto counter = std::make_shared<ingest::SeqCounter>(0);
    sources::file::FileTask task(id, path, channel, index, counter, rt.pool());
    task.initial_read = options;

    const double rss_before = rss_bytes();
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    std::promise<base::Result<void>> done;
    auto ended = done.get_future();
    asio::co_spawn(rt.io(), sources::file::load_initial_content(task),
                   [&done](std::exception_ptr, base::Result<void> result) { done.set_value(std::move(result)); });
    auto result = ended.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double rss_added = rss_bytes() - rss_before;
    rt.stop_and_join();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        return 1;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const auto entries = index->lock()->source_entry_count(id);
    std::printf("initial read %s (%s): %.2f s until active, %.0f MB/s, %llu entries, user %.2f s, sys %.2f s, "
                "RSS added %.1f B/entry\n",
                path.c_str(),
                options.parallel ? fmt::format("{} workers, {} KiB chunks", options.workers, options.chunk_bytes >> 10).c_str()
                                 : "one pass",
                seconds, mb / seconds, static_cast<unsigned long long>(entries),
                cpu_seconds(after.ru_utime) - cpu_seconds(before.ru_utime),
                cpu_seconds(after.ru_stime) - cpu_seconds(before.ru_stime), rss_added / static_cast<double>(entries));
    return 0;
}

int bench_pipe(const std::string& path) {
    const std::uint64_t expected = count_content_lines(path);
    Bench b;
    auto created = b.service.create_pipe("bench", b.channel);
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().message.c_str());
        return 1;
    }
    const double cpu_before = bench::cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    const pid_t pid = spawn_writer(path, created.value().socket_path);
    if (pid < 0) return 1;
    // "waiting" follows the writer's end, after the last flush of its lines.
    wait_until([&] { return b.channel->waiting(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double cpu = bench::cpu_seconds(RUSAGE_SELF) - cpu_before;
    const auto entries = b.state.global_index->lock()->total_count();
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    const double mb = bytes / 1e6;
    const double per_gib = static_cast<double>(b.channel->messages()) / (bytes / static_cast<double>(1 << 30));
    const bool counts_right = !b.channel->went_down() && b.channel->last_total() == entries;
    std::printf("pipe source %s: %.2f s, %.2f M lines/s, %.0f MB/s, cpu %.2f s (writer %.2f s), %llu of %llu lines "
                "indexed%s, %llu messages (%llu counts, %.0f per GiB)%s\n",
                path.c_str(), seconds, static_cast<double>(entries) / seconds / 1e6, mb / seconds, cpu,
                bench::cpu_seconds(RUSAGE_CHILDREN), static_cast<unsigned long long>(entries),
                static_cast<unsigned long long>(expected), entries == expected ? "" : " (LINES LOST)",
                static_cast<unsigned long long>(b.channel->messages()),
                static_cast<unsigned long long>(b.channel->counts()), per_gib,
                counts_right ? "" : " (COUNTS WRONG)");
    return entries == expected && counts_right ? 0 : 1;
}

int bench_discard(const std::string& path) {
    const auto dir = std::filesystem::temp_directory_path() / ("trawlex-discard-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string socket_path = (dir / "discard.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::perror("discarding socket");
        return 1;
    }
    std::uint64_t received = 0;
    const double cpu_before = bench::cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    const pid_t pid = spawn_writer(path, socket_path);
    if (pid < 0) return 1;
    const int connection = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::read(connection, buffer.data(), buffer.size())) > 0;) received += static_cast<std::uint64_t>(n);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = bench::cpu_seconds(RUSAGE_SELF) - cpu_before;
    // nc waits for our side to close before it exits.
    ::close(connection);
    ::close(listener);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    std::printf("cat | nc -N -U into a discarding socket %s: %.2f s, %.0f MB/s, cpu %.2f s (writer %.2f s), %llu bytes\n",
                path.c_str(), seconds, static_cast<double>(received) / 1e6 / seconds, cpu,
                bench::cpu_seconds(RUSAGE_CHILDREN), static_cast<unsigned long long>(received));
    return received == std::filesystem::file_size(path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode == "initial") return bench_initial(argv[2], argc, argv);
    if (argc == 3 && mode == "file") return bench_file(argv[2]);
    if (argc == 3 && mode == "pipe") return bench_pipe(argv[2]);
    if (argc == 3 && mode == "discard") return bench_discard(argv[2]);
    std::fprintf(stderr, "usage: source_bench file|pipe|discard <path>, "
                         "source_bench initial <path> [one-pass | <workers> [<chunk KiB>]]\n");
    return 2;
}
