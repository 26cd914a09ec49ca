#pragma once
// The answer of a filed feedback: the issue's address and the team it was filed under.

#include "base/json_writer.hpp"

#include <string>

namespace trawlex::commands::feedback {

struct FeedbackResult {
    std::string issue_url;  // "" when the tracker returned no issue
    std::string team_id;
};

// {"issue_url": ..., "team_id": ...}
void write_json(base::JsonWriter& w, const FeedbackResult& result);

}  // namespace trawlex::commands::feedback
