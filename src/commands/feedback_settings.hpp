#pragma once
// Where feedback goes: the issue tracker's GraphQL endpoint, the API key and the team that
// receives the issues. Read at run time, never written and never logged.

#include "sources/paths.hpp"

#include <chrono>
#include <string>

namespace trawlex::commands::feedback {

struct FeedbackSettings {
    std::string endpoint;
    std::string api_key;
    std::string team_id;
    // A peer that does not accept the connection, or that stalls below one byte a second for
    // `stall_timeout`, ends the request instead of blocking the call forever.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    std::chrono::seconds stall_timeout{60};

    // All three values are present.
    bool complete() const { return !endpoint.empty() && !api_key.empty() && !team_id.empty(); }
};

inline constexpr const char* kEndpointVariable = "TRAWLEX_FEEDBACK_ENDPOINT";
inline constexpr const char* kApiKeyVariable = "TRAWLEX_FEEDBACK_API_KEY";
inline constexpr const char* kTeamIdVariable = "TRAWLEX_FEEDBACK_TEAM_ID";

// The settings file: paths.config_home / "com.trawlex.app" / "settings.json".
std::filesystem::path feedback_settings_file(const sources::Paths& paths);

// Each value from its environment variable when that is set and not empty, else from the
// settings file's object "feedback" (keys "endpoint", "apiKey", "teamId"). A value found in
// neither stays empty; a missing file is no error, an unreadable one is logged and skipped.
FeedbackSettings load_feedback_settings(const sources::Paths& paths);

}  // namespace trawlex::commands::feedback
