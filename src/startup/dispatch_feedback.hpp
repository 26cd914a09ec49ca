#pragma once
// The feedback command as the dispatcher runs it: the settings are read at call time and the
// blocking submission runs on the pool, off the runtime's threads.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "commands/feedback_result.hpp"

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

namespace trawlex::startup {

asio::awaitable<base::Result<commands::feedback::FeedbackResult>> submit_feedback_command(
    std::string message, std::string category, std::vector<std::string> file_paths, std::string email,
    const commands::CommandContext& ctx);

}  // namespace trawlex::startup
