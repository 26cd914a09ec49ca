// How long the `open_file_source` body takes to answer, run as the dispatcher runs it: as a task
// on a runtime worker. Two paths that must not hold the answer back:
//   - a FIFO with no writer (waited for at most 10 s, then released by opening a writer);
//   - a 256 MiB file of one line, made in the temporary directory and deleted afterwards
//     (waited for at most 300 s).
// Prints one line per case: the answer (id or error text) and the time it took.

#include "commands/command_context.hpp"
#include "commands/source_commands.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

class NullChannel final : public runtime::Channel {
public:
    base::Result<void> send(std::string) override { return {}; }
};

struct Answer {
    std::string text;
    double ms = 0;
};

asio::awaitable<void> timed_open(std::string path, commands::CommandContext ctx, std::promise<Answer> done) {
    const auto start = Clock::now();
    auto result = co_await commands::sources::open_file_source(path, std::make_shared<NullChannel>(), ctx);
    Answer answer;
    answer.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    answer.text = result.ok() ? "id " + result.value() : "error \"" + result.error().message + "\"";
    done.set_value(std::move(answer));
}

// `release` is called when no answer came within the limit, to let the body go on.
void run_case(const char* label, const std::filesystem::path& path, const std::filesystem::path& home,
              std::chrono::seconds limit, int (*release)(const std::filesystem::path&)) {
    runtime::Runtime rt{2};
    app::AppState state = app::AppState::create();
    const auto paths = sources::Paths::under_home(home);
    sources::service::SourceService service{
        sources::service::SourceServiceContext{state, rt.io().get_executor(), &rt.pool(), paths}};
    commands::CommandContext ctx{state, service, &rt.pool(), paths};
    std::promise<Answer> promise;
    auto future = promise.get_future();
    asio::co_spawn(rt.io(), timed_open(path.string(), ctx, std::move(promise)), asio::detached);
    if (future.wait_for(limit) == std::future_status::timeout) {
        std::printf("%-28s no answer within %lld s\n", label, static_cast<long long>(limit.count()));
        const int writer = release(path);
        future.wait();
        if (writer >= 0) ::close(writer);
    } else {
        const Answer answer = future.get();
        std::printf("%-28s %10.3f ms  %s\n", label, answer.ms, answer.text.c_str());
    }
    state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
    rt.stop_and_join();
}

// A reader blocked in open() is let through by a writer, which stays open until the body has
// answered: the task opens the FIFO again when its tail starts.
int open_writer(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

int nothing(const std::filesystem::path&) { return -1; }

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/open_file_bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path dir(pattern);
    const auto home = dir / "home";
    std::filesystem::create_directories(home);

    const auto fifo = dir / "fifo.log";
    ::mkfifo(fifo.c_str(), 0600);
    run_case("fifo", fifo, home, std::chrono::seconds(10), open_writer);

    const auto big = dir / "one_line.log";
    {
        std::FILE* out = std::fopen(big.c_str(), "wb");
        std::vector<char> chunk(1 << 20, 'a');
        for (int i = 0; i < 256; ++i) std::fwrite(chunk.data(), 1, chunk.size(), out);
        std::fputc('\n', out);
        std::fclose(out);
    }
    run_case("256 MiB single line", big, home, std::chrono::seconds(300), nothing);

    std::filesystem::remove_all(dir);
    return 0;
}
