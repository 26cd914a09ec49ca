#include "shell/gtk_page_restarts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace trawlex::shell {
namespace {

using std::chrono::seconds;

struct Case {
    const char* name;
    std::vector<int> deaths_at;  // seconds from the start
    std::vector<bool> reloads;   // the answer at each death
};

TEST(PageRestartsTest, TheThirdDeathWithinAMinuteGivesThePageUp) {
    const std::vector<Case> cases = {
        {"one death reloads", {0}, {true}},
        {"two quick deaths reload", {0, 1}, {true, true}},
        {"three quick deaths give up", {0, 1, 2}, {true, true, false}},
        {"three within just under a minute give up", {0, 30, 59}, {true, true, false}},
        {"deaths a minute apart always reload", {0, 60, 120, 180}, {true, true, true, true}},
        {"the oldest death leaves the span", {0, 30, 61, 62}, {true, true, true, false}},
        {"after giving up, a quick death gives up again", {0, 1, 2, 3}, {true, true, false, false}},
    };
    for (const Case& c : cases) {
        PageRestarts restarts;
        const PageRestarts::Clock::time_point start{};
        std::vector<bool> got;
        for (int at : c.deaths_at) got.push_back(restarts.may_reload(start + seconds(at)));
        EXPECT_EQ(got, c.reloads) << c.name;
    }
}

}  // namespace
}  // namespace trawlex::shell
