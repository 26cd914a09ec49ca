/*
 * Pins the error text to the system's message followed by the errno value, for two common errors.
 */
#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace trawlex::base {
namespace {

TEST(OsError, TextNamesTheErrorAndItsNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace trawlex::base
