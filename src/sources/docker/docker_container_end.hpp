#pragma once
// What a Docker source says beside "done" once its container's log has ended: why, in short
// words, as a command says how it exited.

#include "base/result.hpp"

#include <string>
#include <string_view>

namespace trawlex::sources::docker {

inline constexpr std::string_view kContainerRemoved = "container removed";
inline constexpr std::string_view kEngineStopped = "Docker engine stopped";
// The engine still runs the container: its log ended for another reason (the connection broke).
inline constexpr std::string_view kLogStreamEnded = "log stream ended";

// From the engine's answer to an inspect of the container (`GET /containers/{id}/json`, status
// 2xx): "exited with code N" for one that has stopped (or is being restarted), "container removed"
// for one being removed, "log stream ended" for one that runs. An error when the body is no such
// answer.
base::Result<std::string> container_end_text(std::string_view inspect_body);

}  // namespace trawlex::sources::docker
