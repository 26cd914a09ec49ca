/*
 * Adds a sink to the logging for the lifetime of one object and stores each message that reaches
 * it. Readers get copies made under a mutex, so other threads may go on logging while a test
 * inspects them.
 */
#pragma once
// Collects what the loggers write while it lives, for tests that check log texts.

#include "base/log.hpp"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trawlex::testing {

struct LoggedEvent {
    std::string logger;
    spdlog::level::level_enum level;
    std::string text;
};

class LogCapture {
public:
    // Lowers the named loggers to `level` so that their warnings reach the capture.
    explicit LogCapture(std::vector<std::string> loggers = {"formats"},
                        spdlog::level::level_enum level = spdlog::level::trace)
        : sink_(std::make_shared<Sink>()) {
        for (const auto& name : loggers) base::log::get(name)->set_level(level);
        // No logger name is passed here: `loggers` picks whose level changes, not whose events are
        // kept.
        base::log::add_sink(sink_);
    }
    ~LogCapture() { base::log::remove_sink(sink_); }
    // A copy would share the sink, and the first of the two destroyed would remove it for both.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedEvent> events() const {
        std::lock_guard lock(sink_->events_mutex);
        return sink_->events;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : events()) out.push_back(e.text);
        return out;
    }

private:
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        mutable std::mutex events_mutex;
        std::vector<LoggedEvent> events;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(events_mutex);
            // The message only views its name and text, so both are copied into owned strings
            // before the call returns.
            events.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                              std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace trawlex::testing
