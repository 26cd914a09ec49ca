/*
 * Prints the usage text built from the compiled-in product name and command-line definitions,
 * alone on standard output for a help request or after the error's message on standard error.
 */
#include "startup/run_usage.hpp"

#include "shell/app_config.hpp"
#include "shell/arg_matcher_usage.hpp"

#include <cstdio>
#include <string>

namespace trawlex::startup {

namespace {

std::string usage() { return shell::usage_text(shell::app_config().product_name, shell::app_config().cli); }

}  // namespace

int print_help() {
    std::fputs(usage().c_str(), stdout);
    return 0;
}

int report_usage_error(const shell::UsageError& error) {
    const std::string text = "trawlex: " + error.message + "\n\n" + usage();
    std::fputs(text.c_str(), stderr);
    return kUsageErrorCode;
}

}  // namespace trawlex::startup
