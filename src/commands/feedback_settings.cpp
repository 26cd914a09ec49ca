/*
 * Builds the feedback settings in two layers: from_file reads the file's "feedback" section, then
 * load_feedback_settings lets environment variables replace single values. A missing, unreadable
 * or malformed file leaves the values empty instead of failing the call. Callers therefore have to
 * test complete() before they use the result.
 */
#include "commands/feedback_settings.hpp"

#include "base/json_reader.hpp"
#include "base/log.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace trawlex::commands::feedback {

namespace {

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::error_code ec;
    // With an error_code, exists gives false instead of throwing when the check itself fails, so
    // such a file counts as absent.
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        base::log::get("commands")->warn("cannot open the settings file {}", file.string());
        return std::nullopt;
    }
    // An empty file gives an empty text rather than nullopt, so it still goes on to the JSON
    // parser.
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The string member `key` of `object`, or "" when it is absent or not a string.
std::string string_member(const base::Json& object, std::string_view key, const std::filesystem::path& file) {
    // A null value counts as absent and passes without a warning; any other value that is not a
    // string is logged by key, never by content.
    const base::Json* value = object.find(key);
    if (value == nullptr || value->is_null()) return {};
    if (!value->is_string()) {
        base::log::get("commands")->warn("ignoring feedback.{} in {}: not a string", key, file.string());
        return {};
    }
    return value->as_string();
}

FeedbackSettings from_file(const std::filesystem::path& file) {
    FeedbackSettings settings;
    auto text = read_text(file);
    if (!text) return settings;
    auto json = base::parse_json(*text);
    if (!json) {
        // The reader's message quotes the text near the fault, which may be the API key.
        base::log::get("commands")->warn("ignoring the settings file {}: not valid JSON", file.string());
        return settings;
    }
    if (!json->is_object()) return settings;
    const base::Json* section = json->find("feedback");
    if (section == nullptr || !section->is_object()) return settings;
    settings.endpoint = string_member(*section, "endpoint", file);
    settings.api_key = string_member(*section, "apiKey", file);
    settings.team_id = string_member(*section, "teamId", file);
    return settings;
}

// An empty variable leaves `value` alone, so setting TRAWLEX_FEEDBACK_TEAM_ID to "" does not blank
// a team read from the file.
void override_from_environment(std::string& value, const char* variable) {
    const char* text = std::getenv(variable);
    if (text != nullptr && *text != '\0') value = text;
}

}  // namespace

std::filesystem::path feedback_settings_file(const sources::Paths& paths) {
    return paths.config_home / "com.trawlex.app" / "settings.json";
}

FeedbackSettings load_feedback_settings(const sources::Paths& paths) {
    FeedbackSettings settings = from_file(feedback_settings_file(paths));
    override_from_environment(settings.endpoint, kEndpointVariable);
    override_from_environment(settings.api_key, kApiKeyVariable);
    override_from_environment(settings.team_id, kTeamIdVariable);
    return settings;
}

}  // namespace trawlex::commands::feedback
