// What sources that receive nothing cost: the back end (the source service on its runtime, no
// window) is measured idle with no source, then with 12 idle ones open through the service the
// commands call: 4 files nobody writes to, 4 pipes whose writer is connected but sends nothing and
// 4 commands that print nothing (`sleep 3600`).
//   idle_bench [<seconds> [<runs>]]   measures each state for <seconds> (default 30), <runs> times
//                                      (default 3) in turn, and prints the CPU time of this process
//                                      as % of one core per run and the medians
// Session files go to a temporary home that is removed after.

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/source_service.hpp"
#include "process_status.hpp"
#include "service_bench.hpp"
#include "timing.hpp"
#include "unix_connect.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEachKind = 4;

struct Bench : bench::ServiceBench {
    Bench()
        : ServiceBench(std::filesystem::temp_directory_path() / ("trawlex-idle-bench-" + std::to_string(::getpid())),
                       true) {}
    std::shared_ptr<bench::ActiveChannel> channel = std::make_shared<bench::ActiveChannel>();
    std::vector<int> writers;

    // The writers go before the sources are stopped.
    ~Bench() {
        for (const int fd : writers) ::close(fd);
    }

    // Opens the 12 sources and waits until each has said "active" and its first lines are in.
    bool open_idle_sources() {
        std::filesystem::create_directories(home / "files");
        for (int i = 0; i < kEachKind; ++i) {
            const auto path = home / "files" / ("idle-" + std::to_string(i) + ".log");
            std::ofstream(path) << "2024-05-01 10:00:00.000 INFO started\n2024-05-01 10:00:01.000 INFO ready\n";
            if (auto id = service.open_file(path.string(), channel); !id) {
                std::fprintf(stderr, "%s\n", id.error().message.c_str());
                return false;
            }
        }
        for (int i = 0; i < kEachKind; ++i) {
            auto created = service.create_pipe("idle-" + std::to_string(i), channel);
            if (!created) {
                std::fprintf(stderr, "%s\n", created.error().message.c_str());
                return false;
            }
            const int fd = trawlex::bench::connect_unix(created.value().socket_path);
            if (fd < 0) return false;
            writers.push_back(fd);
        }
        for (int i = 0; i < kEachKind; ++i) service.start_command(std::nullopt, "sleep 3600", std::nullopt, channel);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (channel->active() < 3 * kEachKind) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "only %d of %d sources became active\n", channel->active(), 3 * kEachKind);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 30.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (seconds <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: idle_bench [<seconds> [<runs>]]\n");
        return 2;
    }
    // Settling: the runtime's threads start, the sources read their files and go quiet (a held-back
    // entry waits a quiet second).
    constexpr double kSettle = 3.0;
    std::vector<double> none;
    std::vector<double> idle;
    for (int run = 0; run < runs; ++run) {
        Bench b;
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
        none.push_back(bench::core_percent_over(seconds));
        if (!b.open_idle_sources()) return 1;
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
        idle.push_back(bench::core_percent_over(seconds));
        std::printf("run %d: no sources %.3f %% of a core, %d idle sources %.3f %% (adds %.3f %%)\n", run + 1,
                    none.back(), 3 * kEachKind, idle.back(), idle.back() - none.back());
        std::fflush(stdout);
    }
    std::printf("median of %d runs of %.0f s: no sources %.3f %% of a core, %d idle sources %.3f %% (adds %.3f %%)\n",
                runs, seconds, bench::median(none), 3 * kEachKind, bench::median(idle), bench::median(idle) - bench::median(none));
    return 0;
}
