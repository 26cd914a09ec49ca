#pragma once
// Client mode: one request to the running app, its answer copied to standard output as one
// JSON line per response.

#include "base/result.hpp"
#include "shell/arg_matcher.hpp"
#include "sources/paths.hpp"

namespace trawlex::cli_client {

// Where the conversation writes; descriptors, not owned.
struct ClientOutput {
    int out_fd = 1;
    int err_fd = 2;
};

// How an answer that the client took to its end came out.
enum class Answer {
    Given,   // the app answered; also an unreadable answer line, or a closed output
    Refused, // the app answered with an `error` line
};

// The whole conversation. An error only when the request cannot be built, the app cannot be
// reached, the socket fails, or the app closes the connection before any line that completes
// the answer (`done`, `error`, `sources`, `histogram`). A closed output ends it quietly.
base::Result<Answer> converse(const shell::ClientCommand& command, const sources::Paths& paths,
                              const ClientOutput& output = {});

// converse() on the process's standard output and error, with SIGPIPE ignored; prints
// "trawlex: {}" for an error. The exit code: 0, or 1 for an error or an `error` answer line.
int run(const shell::ClientCommand& command, const sources::Paths& paths);

}  // namespace trawlex::cli_client
