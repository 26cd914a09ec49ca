#pragma once
// The back end without the window, for the benchmarks that open sources: the app's state, its
// runtime and the source service, with a home of the bench's own.

#include "app/app_state.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/source_service.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace trawlex::bench {

struct ServiceBench {
    std::filesystem::path home;
    bool remove_home = false;  // once every source has stopped
    app::AppState state = app::AppState::create();
    runtime::Runtime rt;
    sources::service::SourceService service;

    explicit ServiceBench(std::filesystem::path home_dir, bool remove_home_after = false)
        : home(std::move(home_dir)),
          remove_home(remove_home_after),
          service(sources::service::SourceServiceContext{state, rt.io().get_executor(), &rt.pool(),
                                                         sources::Paths::under_home(home)}) {}
    ~ServiceBench() {
        state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
        rt.stop_and_join();
        std::error_code ignored;
        if (remove_home) std::filesystem::remove_all(home, ignored);
    }
    ServiceBench(const ServiceBench&) = delete;
    ServiceBench& operator=(const ServiceBench&) = delete;
};

// Counts the "active" statuses the sources sent it; drops what the page would get.
class ActiveChannel final : public runtime::Channel {
public:
    base::Result<void> send(std::string json) override {
        if (json.find("\"status\":\"active\"") != std::string::npos) active_.fetch_add(1, std::memory_order_release);
        return {};
    }
    int active() const { return active_.load(std::memory_order_acquire); }

private:
    std::atomic<int> active_{0};
};

}  // namespace trawlex::bench
