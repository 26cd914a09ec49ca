/*
 * Packs the settings load and the submission into one callable, hands it to the context's pool and
 * suspends until its result is back.
 */
#include "startup/dispatch_feedback.hpp"

#include "commands/feedback_settings.hpp"
#include "commands/feedback_submit.hpp"
#include "runtime/run_blocking.hpp"

#include <utility>

namespace trawlex::startup {

asio::awaitable<base::Result<commands::feedback::FeedbackResult>> submit_feedback_command(
    std::string message, std::string category, std::vector<std::string> file_paths, std::string email,
    const commands::CommandContext& ctx) {
    // The callable takes over the texts and its own copy of the paths, so it holds no reference to
    // `ctx`; `mutable` lets it move the texts on.
    auto submit = [message = std::move(message), category = std::move(category), file_paths = std::move(file_paths),
                   email = std::move(email), paths = ctx.paths]() mutable {
        const auto settings = commands::feedback::load_feedback_settings(paths);
        return commands::feedback::submit_feedback(std::move(message), std::move(category), std::move(file_paths),
                                                   std::move(email), settings);
    };
    co_return co_await runtime::run_blocking(*ctx.pool, std::move(submit));
}

}  // namespace trawlex::startup
