/*
 * Tests how the feedback endpoint, API key and team id are gathered from a settings file and from
 * environment variables. The fixture gives each test a temporary home and clears the three
 * variables before and after, because the environment is shared by the whole process and a value
 * left behind would override the file in a later test. A test writes its file or sets its
 * variables first and loads afterwards. Loading has no error result, so problems show as empty
 * values and as settings that are not complete.
 */
#include "commands/feedback_settings.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace trawlex::commands::feedback {
namespace {

class FeedbackSettingsTest : public ::testing::Test {
protected:
    FeedbackSettingsTest() : paths(sources::Paths::under_home(home.path())) { clear_environment(); }
    ~FeedbackSettingsTest() override { clear_environment(); }

    static void clear_environment() {
        for (const char* v : {kEndpointVariable, kApiKeyVariable, kTeamIdVariable}) ::unsetenv(v);
    }

    void write_settings(const std::string& text) {
        auto file = feedback_settings_file(paths);
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so a load that follows sees
        // the full text. Opening it also empties an earlier file, which lets a test write several
        // versions in turn.
        std::ofstream(file) << text;
    }

    // Declared before paths, whose initializer reads it; members are built in the order of their
    // declaration.
    testing::TempDir home;
    sources::Paths paths;
};

TEST_F(FeedbackSettingsTest, NothingConfigured) {
    EXPECT_EQ(feedback_settings_file(paths), paths.config_home / "com.trawlex.app" / "settings.json");
    EXPECT_FALSE(load_feedback_settings(paths).complete());
}

TEST_F(FeedbackSettingsTest, FromTheFile) {
    write_settings(R"({"theme":"dark","feedback":{"endpoint":"https://t/graphql","apiKey":"k","teamId":"t"}})");
    auto s = load_feedback_settings(paths);
    EXPECT_TRUE(s.complete());
    EXPECT_EQ(s.endpoint, "https://t/graphql");
    EXPECT_EQ(s.api_key, "k");
    EXPECT_EQ(s.team_id, "t");
}

TEST_F(FeedbackSettingsTest, EnvironmentWinsPerValue) {
    // No team id here: it comes from the environment alone, while the endpoint comes from the
    // file, so the two sources are merged value by value.
    write_settings(R"({"feedback":{"endpoint":"https://file/graphql","apiKey":"file-key"}})");
    ::setenv(kApiKeyVariable, "env-key", 1);
    ::setenv(kTeamIdVariable, "env-team", 1);
    ::setenv(kEndpointVariable, "", 1);  // empty counts as unset
    auto s = load_feedback_settings(paths);
    EXPECT_EQ(s.endpoint, "https://file/graphql");
    EXPECT_EQ(s.api_key, "env-key");
    EXPECT_EQ(s.team_id, "env-team");
}

TEST_F(FeedbackSettingsTest, UnusableFileIsSkipped) {
    // The cases go from broken syntax through a wrong top level and a wrong feedback value to one
    // field of the wrong type. None of them may surface as an error.
    for (const char* text : {"{not json", "[1]", R"({"feedback":"x"})", R"({"feedback":{"endpoint":5,"apiKey":"k","teamId":"t"}})"}) {
        SCOPED_TRACE(text);
        write_settings(text);
        auto s = load_feedback_settings(paths);
        EXPECT_FALSE(s.complete());
        EXPECT_TRUE(s.endpoint.empty());
    }
}

}  // namespace
}  // namespace trawlex::commands::feedback
