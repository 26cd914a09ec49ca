/*
 * Checks through one table which API version the client settles on for what an engine reports, and
 * the error text when there is none.
 */
#include "sources/docker/docker_api_version.hpp"

#include <gtest/gtest.h>

namespace trawlex::sources::docker {
namespace {

TEST(DockerApiVersion, TheLowerOfTheEnginesAndOursDownToTheOldest) {
    struct Case {
        std::string_view engine;
        std::string chosen;  // or the error
    };
    // Parts compare as numbers: 1.100 is above 1.47 and so gives 1.47, while 1.9 is below 1.35 and
    // is refused. Compared as text, both would go the other way.
    const Case cases[] = {
        {"1.41", "1.41"},
        {"1.47", "1.47"},
        {"1.48", "1.47"},
        {"1.100", "1.47"},
        {"2.0", "1.47"},
        {"1.35", "1.35"},
        {"1.9", "Docker engine API 1.9 is older than 1.35, the oldest this app supports"},
        {"1.34", "Docker engine API 1.34 is older than 1.35, the oldest this app supports"},
        {"", "Docker engine reports an API version that cannot be read: \"\""},
        {"1", "Docker engine reports an API version that cannot be read: \"1\""},
        {"1.41x", "Docker engine reports an API version that cannot be read: \"1.41x\""},
        {"1.-1", "Docker engine reports an API version that cannot be read: \"1.-1\""},
    };
    for (const Case& c : cases) {
        const auto chosen = choose_api_version(c.engine);
        EXPECT_EQ(chosen.ok() ? chosen->text() : chosen.error().message, c.chosen) << c.engine;
    }
}

}  // namespace
}  // namespace trawlex::sources::docker
