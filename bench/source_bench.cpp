// The sources end to end, through the same service the commands call:
//   source_bench file <path>   opens the file as a file source and times it until "active"
//   source_bench pipe <path>   creates a pipe source, feeds it the file with `cat | nc -N -U`
//                              (what txpipe does) and times it until the writer's lines are all
//                              indexed; checks that none was lost
// Both print one line of figures. Session files go to a temporary home that is removed after.

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/source_service.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// Notes the statuses a source sends; keeps nothing else, so watching costs the source nothing.
class StatusChannel final : public runtime::Channel {
public:
    base::Result<void> send(std::string json) override {
        for (const char* status : {"active", "waiting"}) {
            if (json.find(std::string("\"status\":\"") + status + "\"") != std::string::npos) {
                (status[0] == 'a' ? active_ : waiting_).store(true, std::memory_order_release);
            }
        }
        return {};
    }
    bool active() const { return active_.load(std::memory_order_acquire); }
    bool waiting() const { return waiting_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> active_{false}, waiting_{false};
};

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

struct Bench {
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("trawlex-source-bench-" + std::to_string(::getpid()));
    app::AppState state = app::AppState::create();
    runtime::Runtime rt;
    sources::service::SourceService service{
        sources::service::SourceServiceContext{state, rt.io().get_executor(), &rt.pool(), sources::Paths::under_home(home)}};
    std::shared_ptr<StatusChannel> channel = std::make_shared<StatusChannel>();

    ~Bench() {
        state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
        rt.stop_and_join();
        std::filesystem::remove_all(home);
    }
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

int bench_pipe(const std::string& path) {
    const std::uint64_t expected = count_content_lines(path);
    Bench b;
    auto created = b.service.create_pipe("bench", b.channel);
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().message.c_str());
        return 1;
    }
    const std::string script = "cat \"$1\" | nc -N -U \"$2\"";
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", path.c_str(), created.value().socket_path.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("posix_spawnp");
        return 1;
    }
    // "waiting" follows the writer's end, after the last flush of its lines.
    wait_until([&] { return b.channel->waiting(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto entries = b.state.global_index->lock()->total_count();
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::printf("pipe source %s: %.2f s, %.2f M lines/s, %.0f MB/s, %llu of %llu lines indexed%s\n", path.c_str(),
                seconds, static_cast<double>(entries) / seconds / 1e6, mb / seconds,
                static_cast<unsigned long long>(entries), static_cast<unsigned long long>(expected),
                entries == expected ? "" : " (LINES LOST)");
    return entries == expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "file") != 0 && std::strcmp(argv[1], "pipe") != 0)) {
        std::fprintf(stderr, "usage: source_bench file|pipe <path>\n");
        return 2;
    }
    return std::strcmp(argv[1], "file") == 0 ? bench_file(argv[2]) : bench_pipe(argv[2]);
}
