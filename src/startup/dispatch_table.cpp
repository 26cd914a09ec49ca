/*
 * Maps command names to the code that takes their arguments and runs their bodies. A caller gets
 * an entry from find_command and invokes its `run` with the call and the context. The entry's
 * lambda forwards both to run_async or run_sync, together with the body and its argument
 * descriptors, and from there the call is answered. The table is a compile-time constant, so
 * lookups share no mutable state.
 */
#include "startup/dispatch_table.hpp"

#include "commands/command_context.hpp"
#include "commands/docker_commands.hpp"
#include "commands/helper_commands.hpp"
#include "commands/query_entry_commands.hpp"
#include "commands/query_view_commands.hpp"
#include "commands/records_json.hpp"
#include "commands/search_commands.hpp"
#include "commands/source_commands.hpp"
#include "commands/source_stream_commands.hpp"
#include "entries/entry_records.hpp"
#include "entries/histogram_bucket.hpp"
#include "startup/dispatch_feedback.hpp"
#include "startup/dispatch_run.hpp"
#include "types/records_json.hpp"

#include <array>
#include <utility>

namespace trawlex::startup {

namespace {

namespace query = commands::query;
namespace search = commands::search;
namespace sources = commands::sources;
namespace helpers = commands::helpers;

// Hands the task a shared pointer to the command context, which keeps the context alive while the
// body is suspended, even after this function has returned. The answer may therefore come later
// than the return.
template <class Body, class... Args>
void run_async(Call call, const DispatchContext& context, Body body, Args... args) {
    spawn_async_command(std::move(call), *context.runtime, context.commands, body, args...);
}

// Lends the context by reference, which is enough because the body has finished and the call is
// answered before this returns. A slow body holds up the calling thread for that long.
template <class Body, class... Args>
void run_sync(Call call, const DispatchContext& context, Body body, Args... args) {
    run_sync_command(std::move(call), *context.commands, body, args...);
}

using Context = const DispatchContext&;
// The kind is a label stored in the entry; what really decides how a command runs is the helper
// its lambda calls. Change both together when a command moves from one to the other.
constexpr auto kAsync = CommandKind::Async;
constexpr auto kSync = CommandKind::Sync;

// Descriptors are matched to the body's parameters by position, and the context is passed after
// them. With {"fromIndex":100,"limit":50}, get_display_window is called as (100, 50, context). The
// lambdas capture nothing, which lets them convert to the plain function pointer in CommandEntry.
constexpr std::array kCommands = {
    CommandEntry{"search_entries", kAsync,
                 [](Call c, Context d) {
                     // Arguments are taken from left to right up to the first failure, so with the
                     // channel last a missing query ends the call before a channel is opened.
                     run_async(std::move(c), d, search::search_entries, arg::Text{"query"}, arg::Channel{"onResult"});
                 }},
    CommandEntry{"validate_query", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, search::validate_query, arg::Text{"query"}); }},
    CommandEntry{"cancel_search", kAsync, [](Call c, Context d) { run_async(std::move(c), d, search::cancel_search); }},
    CommandEntry{"get_total_count", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_total_count); }},
    CommandEntry{"set_view_filter", kAsync,
                 [](Call c, Context d) {
                     // Both keys are required: [] passes as an empty list, while null or a missing
                     // key fails the call. The two have the same type, so the compiler would not
                     // notice if they were swapped.
                     run_async(std::move(c), d, query::set_view_filter, arg::TextList{"levels"},
                               arg::TextList{"sourceIds"});
                 }},
    CommandEntry{"set_time_filter", kAsync,
                 [](Call c, Context d) {
                     // Either bound may be left out: {"startMs":5} reaches the body as 5 and no
                     // value.
                     run_async(std::move(c), d, query::set_time_filter, arg::OptionalI64{"startMs"},
                               arg::OptionalI64{"endMs"});
                 }},
    CommandEntry{"get_display_window", kAsync,
                 [](Call c, Context d) {
                     // Neither number has a default or an upper bound here; whatever fits in 64
                     // bits goes to the body.
                     run_async(std::move(c), d, query::get_display_window, arg::U64{"fromIndex"}, arg::Usize{"limit"});
                 }},
    CommandEntry{"get_entry_detail", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_entry_detail, arg::U64{"seq"}); }},
    CommandEntry{"get_entry_raw_text", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_entry_raw_text, arg::U64{"seq"}); }},
    CommandEntry{"get_entries_by_seqs", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_entries_by_seqs, arg::U64List{"seqs"}); }},
    CommandEntry{"get_context_for_seqs", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_context_for_seqs, arg::U64List{"seqs"}); }},
    CommandEntry{"get_log_histogram", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_log_histogram, arg::Usize{"bucketCount"}); }},
    CommandEntry{"get_available_fields", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::get_available_fields); }},
    CommandEntry{"get_entries_fields", kAsync,
                 [](Call c, Context d) {
                     // The lists keep the page's order and its repeated items, so seqs [4,4,2]
                     // arrives as three numbers.
                     run_async(std::move(c), d, query::get_entries_fields, arg::U64List{"seqs"},
                               arg::TextList{"fields"});
                 }},
    CommandEntry{"create_tab_view", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::create_tab_view, arg::Text{"tabId"}); }},
    CommandEntry{"destroy_tab_view", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::destroy_tab_view, arg::Text{"tabId"}); }},
    CommandEntry{"switch_tab", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, query::switch_tab, arg::Text{"tabId"}); }},
    CommandEntry{"list_sources", kAsync, [](Call c, Context d) { run_async(std::move(c), d, sources::list_sources); }},
    CommandEntry{"open_file_source", kAsync,
                 [](Call c, Context d) {
                     run_async(std::move(c), d, sources::open_file_source, arg::Text{"path"},
                               arg::Channel{"onMessage"});
                 }},
    CommandEntry{"start_stdin_source", kAsync,
                 [](Call c, Context d) {
                     // The channel is the sole argument, so a malformed reference answers the call
                     // and the body does not start.
                     run_async(std::move(c), d, sources::start_stdin_source, arg::Channel{"onMessage"});
                 }},
    CommandEntry{"create_pipe_source", kAsync,
                 [](Call c, Context d) {
                     // The name must be a string here, unlike in start_command_source, where it
                     // may be absent.
                     run_async(std::move(c), d, sources::create_pipe_source, arg::Text{"name"},
                               arg::Channel{"onMessage"});
                 }},
    CommandEntry{"attach_source_channel", kAsync,
                 [](Call c, Context d) {
                     run_async(std::move(c), d, sources::attach_source_channel, arg::Text{"sourceId"},
                               arg::Channel{"onMessage"});
                 }},
    CommandEntry{"stop_source", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, sources::stop_source, arg::Text{"sourceId"}); }},
    CommandEntry{"start_command_source", kAsync,
                 [](Call c, Context d) {
                     // {"command":"x","onMessage":"__CHANNEL__:7"} is enough: name and cwd arrive
                     // without a value, then the channel with id 7 is opened.
                     run_async(std::move(c), d, sources::start_command_source, arg::OptionalText{"name"},
                               arg::Text{"command"}, arg::OptionalText{"cwd"}, arg::Channel{"onMessage"});
                 }},
    CommandEntry{"restart_command_source", kAsync,
                 [](Call c, Context d) {
                     // The command text has to be sent again along with the source id; leaving it
                     // out fails the call before the body runs.
                     run_async(std::move(c), d, sources::restart_command_source, arg::Text{"sourceId"},
                               arg::OptionalText{"name"}, arg::Text{"command"}, arg::OptionalText{"cwd"},
                               arg::Channel{"onMessage"});
                 }},
    CommandEntry{"list_docker_containers", kAsync,
                 [](Call c, Context d) { run_async(std::move(c), d, sources::list_docker_containers); }},
    CommandEntry{"start_docker_source", kAsync,
                 [](Call c, Context d) {
                     // The id and the name are both plain texts, so their order here must follow
                     // the body's parameters.
                     run_async(std::move(c), d, sources::start_docker_source, arg::Text{"containerId"},
                               arg::Text{"containerName"}, arg::Channel{"onMessage"});
                 }},
    CommandEntry{"submit_feedback", kAsync,
                 [](Call c, Context d) {
                     // The email is a required text: the page may send "" but not null. An empty
                     // filePaths list is accepted.
                     run_async(std::move(c), d, submit_feedback_command, arg::Text{"message"}, arg::Text{"category"},
                               arg::TextList{"filePaths"}, arg::Text{"email"});
                 }},
    CommandEntry{"stop_command_source", kSync,
                 [](Call c, Context d) { run_sync(std::move(c), d, sources::stop_command_source, arg::Text{"sourceId"}); }},
    CommandEntry{"install_cli_helper", kSync,
                 [](Call c, Context d) { run_sync(std::move(c), d, helpers::install_cli_helper); }},
    CommandEntry{"check_cli_installed", kSync,
                 [](Call c, Context d) { run_sync(std::move(c), d, helpers::check_cli_installed); }},
    CommandEntry{"install_trawlex_cli", kSync,
                 [](Call c, Context d) { run_sync(std::move(c), d, helpers::install_trawlex_cli); }},
    CommandEntry{"check_trawlex_cli_installed", kSync,
                 [](Call c, Context d) { run_sync(std::move(c), d, helpers::check_trawlex_cli_installed); }},
    CommandEntry{"check_local_bin_in_path", kSync,
                 [](Call c, Context d) { run_sync(std::move(c), d, helpers::check_local_bin_in_path); }},
};

// Adding or removing an entry stops the build until this number is changed too, so a command
// cannot drop out unnoticed.
static_assert(kCommands.size() == 34);

}  // namespace

// The span views an array with static storage, so it and pointers to its entries stay valid for
// the whole run.
std::span<const CommandEntry> command_table() { return kCommands; }

// A linear scan comparing whole names, case included. If two entries shared a name, the earlier
// one would win and the later could not be reached.
const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace trawlex::startup
