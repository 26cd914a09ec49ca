/*
 * Turns one feedback message into an issue: checks the input, uploads the attachments one by one,
 * then creates the issue with their asset addresses in its description. Each step returns at its
 * first error, so create_issue runs only once every upload has succeeded.
 */
#include "commands/feedback_submit.hpp"

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "commands/feedback_http.hpp"
#include "commands/feedback_issue_text.hpp"
#include "commands/feedback_linear.hpp"

#include <fmt/format.h>

namespace trawlex::commands::feedback {

base::Result<FeedbackResult> submit_feedback(std::string message, std::string category,
                                             std::vector<std::string> file_paths, std::string email,
                                             const FeedbackSettings& settings) {
    // Trimming serves this test only; the title and description are built from the message as it
    // was passed.
    if (base::trim_white_space(message).empty()) return base::make_error("Message cannot be empty");
    if (!settings.complete()) return base::make_error("Feedback is not configured");

    auto http = HttpClient::create(HttpLimits{settings.connect_timeout, settings.stall_timeout});
    if (!http) return base::make_error("Linear request failed: " + http.error().message);
    LinearClient linear(**http, settings);

    std::vector<std::string> asset_urls;
    // The addresses are collected in the order of file_paths, and a path given twice is uploaded
    // twice.
    for (const std::string& path : file_paths) {
        auto asset = linear.upload_file(path);
        if (!asset) return base::make_error(fmt::format("Upload failed for {}: {}", path, asset.error().message));
        asset_urls.push_back(std::move(*asset));
    }

    auto url = linear.create_issue(issue_title(category, message),
                                   issue_description(category, message, email, asset_urls));
    if (!url) return url.take_error();
    base::log::get("commands")->info("feedback filed with {} attachment(s)", asset_urls.size());
    return FeedbackResult{std::move(*url), settings.team_id};
}

}  // namespace trawlex::commands::feedback
