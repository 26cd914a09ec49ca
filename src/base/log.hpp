#pragma once
// Structured logging: one named logger per module, all writing one event per line to standard
// output through a shared sink. Levels come from SPDLOG_LEVEL (e.g. "warn,sources=debug");
// without it only errors are shown.

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::base::log {

// The logger of a module ("formats", "sources", ...), created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& module);

// Applies SPDLOG_LEVEL and NO_COLOR; call once at start-up. Directives whose level cannot be
// read are skipped, each with a warning on standard error.
void init_from_env();

// The directives of a SPDLOG_LEVEL value ("warn,sources=debug") whose level is not a level.
std::vector<std::string> invalid_level_directives(std::string_view directives);

// Extra sinks, for tests that read what was logged.
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace trawlex::base::log
