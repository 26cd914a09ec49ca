#pragma once
// The issue tracker's two operations over its GraphQL API: announcing and uploading one
// attachment, and creating the issue. Error texts are the ones the page shows.

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/feedback_http.hpp"
#include "commands/feedback_settings.hpp"

#include <string>

namespace trawlex::commands::feedback {

class LinearClient {
public:
    // Both must outlive the client.
    LinearClient(HttpClient& http, const FeedbackSettings& settings) : http_(http), settings_(settings) {}

    // Asks for an upload slot, sends the file there with PUT, and answers its asset URL.
    base::Result<std::string> upload_file(const std::string& path);
    // Files the issue under the team; answers its URL, or "" when the tracker returned none.
    base::Result<std::string> create_issue(const std::string& title, const std::string& description);

private:
    // The response body of one GraphQL request, or "Linear request failed: {}".
    base::Result<std::string> graphql_post(std::string_view document, const base::Json& variables);

    HttpClient& http_;
    const FeedbackSettings& settings_;
};

}  // namespace trawlex::commands::feedback
