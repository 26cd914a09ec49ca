#pragma once
// One running container as the container list shows it.

#include "base/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace trawlex::sources::docker {

struct DockerContainerInfo {
    std::string id;      // the first 12 characters of the engine's id
    std::string name;    // the first name, without its leading "/"s
    std::string image;
    std::string status;  // such as "Up 5 minutes"

    friend bool operator==(const DockerContainerInfo&, const DockerContainerInfo&) = default;
};

// Reads the engine's container list (a JSON array of container summaries), in its order. A value
// the engine leaves out or sends as null becomes the empty string; one of another type, or a
// body that is not such an array, is an error.
base::Result<std::vector<DockerContainerInfo>> parse_container_list(std::string_view body);

}  // namespace trawlex::sources::docker
