/*
 * Turns the JSON of a container inspect into the words shown for why its log ended, passing the
 * parser's error on or making its own when a needed member is missing or mistyped.
 */
#include "sources/docker/docker_container_end.hpp"

#include "base/json_reader.hpp"

#include <cmath>

namespace trawlex::sources::docker {

base::Result<std::string> container_end_text(std::string_view inspect_body) {
    auto json = base::parse_json(inspect_body);
    if (!json) return json.take_error();
    const base::Json* state = json->is_object() ? json->find("State") : nullptr;
    if (state == nullptr || !state->is_object()) return base::make_error("the container's inspect has no `State`");
    const base::Json* status = state->find("Status");
    if (status == nullptr || !status->is_string()) return base::make_error("the container's state has no `Status`");
    const std::string& word = status->as_string();
    if (word == "removing") return std::string(kContainerRemoved);
    // Settled before `ExitCode` is looked at, so a container that has not exited is not reported
    // with a code.
    if (word == "running" || word == "paused" || word == "created") return std::string(kLogStreamEnded);
    // "exited", "dead", and "restarting" (it exited, and its restart policy starts it again).
    const base::Json* code = state->find("ExitCode");
    if (code == nullptr || !code->is_integer()) return base::make_error("the container's state has no `ExitCode`");
    // Rounding to an integer prints 137 as "137"; std::to_string on the double would give
    // "137.000000".
    return "exited with code " + std::to_string(static_cast<long long>(std::llround(code->as_double())));
}

}  // namespace trawlex::sources::docker
