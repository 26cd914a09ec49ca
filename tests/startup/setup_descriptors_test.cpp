/*
 * Lowers the process's soft descriptor limit, then checks that raise_descriptor_limit brings it
 * back up to the hard one.
 */
#include "startup/setup_descriptors.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace trawlex::startup {
namespace {

TEST(DescriptorLimit, SoftIsRaisedToHard) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 64) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit lowered = saved;
    // Only the soft limit drops: an unprivileged process could not raise a lowered hard limit
    // again.
    lowered.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    auto raised = raise_descriptor_limit();
    // Read before the restore below, which would hide the outcome.
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(raised.ok()) << raised.error().message;
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);
    // Already at the hard limit: nothing to do, no failure.
    EXPECT_TRUE(raise_descriptor_limit().ok());
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace trawlex::startup
