#pragma once
// The JSON forms of the command results that have none elsewhere. Each writer lives in its
// record's namespace so that an unqualified write_json finds it; the shared records' writers are
// in types/records_json.hpp, those of the entry results in entries/.

#include "base/json_writer.hpp"
#include "sources/docker/docker_container_info.hpp"
#include "sources/source_service.hpp"

#include <span>
#include <string>

namespace trawlex::sources::service {

// {"sourceId", "socketPath"}
void write_json(base::JsonWriter& w, const PipeSourceResult& result);

}  // namespace trawlex::sources::service

namespace trawlex::sources::docker {

// {"id", "name", "image", "status"}
void write_json(base::JsonWriter& w, const DockerContainerInfo& info);
void write_json(base::JsonWriter& w, std::span<const DockerContainerInfo> infos);

}  // namespace trawlex::sources::docker

namespace trawlex::commands {

// A JSON array of strings (the field names of get_available_fields).
void write_json(base::JsonWriter& w, std::span<const std::string> texts);

}  // namespace trawlex::commands
