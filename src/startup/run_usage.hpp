#pragma once
// A help request or a usage error: the usage text printed, no window and no client.

#include "shell/arg_matcher.hpp"

namespace trawlex::startup {

inline constexpr int kUsageErrorCode = 2;

// The usage text on standard output; the exit code 0.
int print_help();

// "trawlex: {message}", a blank line and the usage text on standard error; the exit code 2.
int report_usage_error(const shell::UsageError& error);

}  // namespace trawlex::startup
