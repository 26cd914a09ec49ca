#pragma once
// Files the user's feedback as an issue in the issue tracker, each attached file uploaded first.
// Blocking: run it on the blocking pool.

#include "base/result.hpp"
#include "commands/feedback_result.hpp"
#include "commands/feedback_settings.hpp"

#include <string>
#include <vector>

namespace trawlex::commands::feedback {

// Fails with "Message cannot be empty" for a message of white space only, then with "Feedback is
// not configured" when a setting is missing, both before any request; with "Upload failed for
// {path}: {reason}" at the first attachment that fails (no issue is filed then); or with the
// tracker's error text. Nothing is retried.
base::Result<FeedbackResult> submit_feedback(std::string message, std::string category,
                                             std::vector<std::string> file_paths, std::string email,
                                             const FeedbackSettings& settings);

}  // namespace trawlex::commands::feedback
