/*
 * Writes the result as one JSON object, issue address first; an empty address is still written.
 */
#include "commands/feedback_result.hpp"

namespace trawlex::commands::feedback {

void write_json(base::JsonWriter& w, const FeedbackResult& result) {
    w.begin_object();
    w.key("issue_url").string(result.issue_url);
    w.key("team_id").string(result.team_id);
    w.end_object();
}

}  // namespace trawlex::commands::feedback
