/*
 * Checks that a comma-separated list of log directives reports just the ones whose level cannot be
 * read.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

namespace trawlex::base::log {
namespace {

TEST(LogDirectives, OnlyThoseWithAnUnreadableLevelAreReported) {
    struct Case {
        std::string_view directives;
        std::vector<std::string> invalid;
    };
    // Case and spaces around a name or level are tolerated and empty items skipped, but an empty
    // level after = is reported.
    const Case cases[] = {
        {"", {}},
        {"warn,sources=debug", {}},
        {"off,formats=OFF, ipc = trace ", {}},
        {"loud", {"loud"}},
        {"warn,sources=chatty,,formats=", {"sources=chatty", "formats="}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalid_level_directives(c.directives), c.invalid) << c.directives;
    }
}

}  // namespace
}  // namespace trawlex::base::log
