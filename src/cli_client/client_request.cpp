/*
 * Maps a matched subcommand and its option texts to one typed request. A missing required option
 * or an unknown subcommand gives an error, while numeric options stay optional. Query text passes
 * through query_node_text, so the request carries a JSON node in either case.
 */
#include "cli_client/client_request.hpp"

#include "base/decimal.hpp"
#include "base/json_writer.hpp"
#include "base/unicode.hpp"

namespace trawlex::cli_client {

namespace {

// An absent option and one whose text is not a number both give nullopt, so build_request cannot
// tell them apart and raises no error for either.
std::optional<std::uint64_t> number_of(const shell::ClientCommand& command, std::string_view name) {
    const auto found = command.values.find(name);
    if (found == command.values.end()) return std::nullopt;
    return option_number(found->second);
}

}  // namespace

std::optional<std::uint64_t> option_number(std::string_view text) { return base::read_unsigned_decimal(text); }

std::string query_node_text(const std::string& text) {
    // Only the first character after white space is checked; the JSON is not parsed here, so
    // malformed JSON is sent on unchanged. The text timeout becomes an object with type "text" and
    // value "timeout".
    if (base::trim_white_space_start(text).starts_with('{')) return text;
    std::string out;
    base::JsonWriter w(out);
    w.begin_object().key("type").string("text").key("value").string(text).end_object();
    return out;
}

base::Result<ipc::CliRequest> build_request(const shell::ClientCommand& command) {
    const auto& name = command.subcommand;
    if (name == "sources") return ipc::CliRequest{ipc::SourcesRequest{}};
    if (name == "tail") {
        const auto source = command.values.find("source");
        if (source == command.values.end()) return base::make_error("--source is required");
        ipc::TailRequest tail;
        tail.source_id = source->second;
        tail.last = number_of(command, "last");
        return ipc::CliRequest{std::move(tail)};
    }
    if (name == "query") {
        const auto query = command.values.find("query");
        if (query == command.values.end()) return base::make_error("query argument is required");
        ipc::QueryRequest request;
        request.query = query_node_text(query->second);
        request.context = number_of(command, "context");
        request.limit = number_of(command, "limit");
        request.offset = number_of(command, "offset");
        return ipc::CliRequest{std::move(request)};
    }
    if (name == "histogram") {
        ipc::HistogramRequest histogram;
        histogram.bucket_count = number_of(command, "buckets");
        return ipc::CliRequest{histogram};
    }
    return base::make_error("unknown subcommand: " + name);
}

}  // namespace trawlex::cli_client
