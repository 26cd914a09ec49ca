#pragma once
// Structured logging: one named logger per module, all writing one event per line to standard
// output through a shared sink. Levels come from SPDLOG_LEVEL (e.g. "warn,sources=debug");
// without it only errors are shown.

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string>

namespace trawlex::base::log {

// The logger of a module ("formats", "sources", ...), created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& module);

// Applies SPDLOG_LEVEL and NO_COLOR; call once at start-up.
void init_from_env();

// Extra sinks, for tests that read what was logged.
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace trawlex::base::log
