#include "sources/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trawlex::sources {
namespace {

TEST(Paths, FromTheEnvironment) {
    struct Case {
        const char* home;
        const char* data;
        const char* config;
        std::string expected_data, expected_config;
    };
    const Case cases[] = {
        {"/h", nullptr, nullptr, "/h/.local/share", "/h/.config"},
        {"/h", "/x/data", "/x/config", "/x/data", "/x/config"},
        {"/h", "relative", "", "/h/.local/share", "/h/.config"},
    };
    for (const Case& c : cases) {
        setenv("HOME", c.home, 1);
        if (c.data) setenv("XDG_DATA_HOME", c.data, 1); else unsetenv("XDG_DATA_HOME");
        if (c.config) setenv("XDG_CONFIG_HOME", c.config, 1); else unsetenv("XDG_CONFIG_HOME");
        auto p = Paths::from_environment();
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p->data_home, c.expected_data);
        EXPECT_EQ(p->config_home, c.expected_config);
        EXPECT_EQ(p->session_dir(), std::filesystem::path(c.expected_data) / "trawlex" / "sessions");
        EXPECT_EQ(p->pipes_dir(), "/h/.trawlex/pipes");
    }
}

TEST(Paths, HomeMissingOrEmpty) {
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        if (home) setenv("HOME", home, 1); else unsetenv("HOME");
        auto p = Paths::from_environment();
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().message, "HOME environment variable not set");
    }
}

}  // namespace
}  // namespace trawlex::sources
