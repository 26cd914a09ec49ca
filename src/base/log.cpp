#include "base/log.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

namespace trawlex::base::log {

namespace {

struct Hub {
    Hub() : dist(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
        spdlog::set_level(spdlog::level::err);
        std::shared_ptr<spdlog::sinks::sink> out;
        if (std::getenv("NO_COLOR") != nullptr) {
            out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        } else {
            out = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        }
        dist->add_sink(out);
    }
    std::shared_ptr<spdlog::sinks::dist_sink_mt> dist;
    std::mutex mutex;
};

Hub& hub() {
    static Hub h;
    return h;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(const std::string& module) {
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    if (auto existing = spdlog::get(module)) return existing;
    auto logger = std::make_shared<spdlog::logger>(module, h.dist);
    spdlog::initialize_logger(logger);
    return logger;
}

void init_from_env() {
    hub();
    spdlog::cfg::load_env_levels();
}

void add_sink(spdlog::sink_ptr sink) { hub().dist->add_sink(std::move(sink)); }

void remove_sink(const spdlog::sink_ptr& sink) { hub().dist->remove_sink(sink); }

}  // namespace trawlex::base::log
