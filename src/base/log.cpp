/*
 * Hands out named spdlog loggers that all write through one shared distributing sink, and sets
 * their levels from the environment. The sink lives in a Hub built on first use by whichever
 * function needs it. Because loggers hold that sink and not its targets, a sink added later also
 * reaches loggers that already exist.
 */
#include "base/log.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace trawlex::base::log {

namespace {

struct Hub {
    Hub() : dist(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
        spdlog::set_level(spdlog::level::err);
        std::shared_ptr<spdlog::sinks::sink> out;
        // Colour whether or not standard output is a terminal; an empty NO_COLOR leaves it on.
        const char* no_color = std::getenv("NO_COLOR");
        if (no_color != nullptr && *no_color != '\0') {
            out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        } else {
            out = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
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
    // The lock makes lookup and creation one step; otherwise two threads could both miss the name,
    // and spdlog throws when a name is registered twice.
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    if (auto existing = spdlog::get(module)) return existing;
    auto logger = std::make_shared<spdlog::logger>(module, h.dist);
    // Applies the level set for this name, or the global one, and registers the logger so that the
    // next lookup finds it.
    spdlog::initialize_logger(logger);
    return logger;
}

std::vector<std::string> invalid_level_directives(std::string_view directives) {
    std::vector<std::string> invalid;
    std::size_t from = 0;
    // `<=` lets the last piece end the loop: from becomes size + 1. Empty text or a trailing comma
    // yields an empty piece, which is skipped.
    while (from <= directives.size()) {
        std::size_t to = directives.find(',', from);
        if (to == std::string_view::npos) to = directives.size();
        const std::string_view directive = directives.substr(from, to - from);
        from = to + 1;
        if (directive.empty()) continue;
        std::string_view level = directive.substr(directive.find('=') == std::string_view::npos ? 0 : directive.find('=') + 1);
        while (!level.empty() && level.front() == ' ') level.remove_prefix(1);
        while (!level.empty() && level.back() == ' ') level.remove_suffix(1);
        std::string lower(level);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // from_str answers `off` for names it does not know, so a real `off` has to be told apart
        // by its text.
        if (spdlog::level::from_str(lower) == spdlog::level::off && lower != "off") invalid.emplace_back(directive);
    }
    return invalid;
}

void init_from_env() {
    // Builds the Hub first, because its constructor sets the level to err and would override the
    // environment's levels if it ran later.
    hub();
    // spdlog skips a directive it cannot read without a word; say which ones are ignored.
    if (const char* directives = std::getenv("SPDLOG_LEVEL")) {
        for (const auto& directive : invalid_level_directives(directives)) {
            std::fprintf(stderr, "warning: ignoring invalid log directive `%s`\n", directive.c_str());
        }
    }
    spdlog::cfg::load_env_levels();
}

void add_sink(spdlog::sink_ptr sink) { hub().dist->add_sink(std::move(sink)); }

void remove_sink(const spdlog::sink_ptr& sink) { hub().dist->remove_sink(sink); }

}  // namespace trawlex::base::log
