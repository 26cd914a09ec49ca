#pragma once
// Turning a matched subcommand into the one request the client sends.

#include "base/result.hpp"
#include "ipc/protocol.hpp"
#include "shell/arg_matcher.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::cli_client {

// Errors: "--source is required", "query argument is required", "unknown subcommand: {}".
base::Result<ipc::CliRequest> build_request(const shell::ClientCommand& command);

// An optional "+" then ASCII digits only, fitting in 64 bits; anything else has no number (the
// app then applies its default). The argument matcher refuses such a text on the command line.
std::optional<std::uint64_t> option_number(std::string_view text);

// Text that starts with "{" (after leading white space) is taken as a QueryNode's JSON and sent
// as it is; any other text becomes a text node searched literally.
std::string query_node_text(const std::string& text);

}  // namespace trawlex::cli_client
