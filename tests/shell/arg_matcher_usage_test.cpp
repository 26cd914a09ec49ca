/*
 * Checks the help text built from the command-line definitions, once in full for the real
 * configuration and once as a fragment for a small made-up one. The second covers what the real
 * definitions lack: an optional positional argument, and arguments declared out of order.
 */
#include "shell/arg_matcher_usage.hpp"

#include <gtest/gtest.h>

namespace trawlex::shell {
namespace {

// Compares the entire text, so spacing counts and any reworded description in the configuration
// shows up here. Required arguments such as "--source ID" stand without brackets. Descriptions
// start two spaces after the longest label, which is 11 characters wide in "--context N", so TEXT
// is followed by nine spaces.
TEST(UsageText, ListsEverySubcommandWithItsArguments) {
    EXPECT_EQ(usage_text("trawlex", app_config().cli),
              "Query trawlex logs from the terminal. Requires the trawlex GUI to be running.\n"
              "\n"
              "Usage:\n"
              "  trawlex\n"
              "      Open the window\n"
              "  trawlex histogram [--buckets N]\n"
              "      Show time distribution of log levels as NDJSON\n"
              "        --buckets N  Number of time buckets (default: 50)\n"
              "  trawlex query TEXT [--context N] [--limit N] [--offset N]\n"
              "      Search logs and stream matching entries as NDJSON\n"
              "        TEXT         Text to find as one phrase, or a query tree as JSON\n"
              "        --context N  Number of context lines before and after each match (default: 0)\n"
              "        --limit N    Maximum number of matching entries to return (default: all)\n"
              "        --offset N   Skip the first N matching entries (default: 0)\n"
              "  trawlex sources\n"
              "      List open log sources as NDJSON\n"
              "  trawlex tail --source ID [--last N]\n"
              "      Stream the last N log lines from a source as NDJSON\n"
              "        --source ID  Source ID (from `trawlex sources`)\n"
              "        --last N     Number of lines to return (default: 100)\n"
              "  trawlex --help\n"
              "      Print this text\n");
}

TEST(UsageText, ARequiredPositionalFollowsTheNameAndOptionalOnesAreBracketed) {
    // Deliberately declared in the wrong order: the indexes 1 and 2 must put A before [B], and the
    // option with index 0 comes last.
    static constexpr CliArg args[] = {
        {"flag", 0, false, "an option", "X"},
        {"second", 2, false, "optional second", "B"},
        {"first", 1, true, "required first", "A"},
    };
    const CliSubcommand subs[] = {{"run", "Runs", args}};
    const std::string text = usage_text("prog", CliConfig{"About prog.", subs});
    // The surrounding newlines tie the match to whole lines.
    EXPECT_NE(text.find("\n  prog run A [B] [--flag X]\n      Runs\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace trawlex::shell
