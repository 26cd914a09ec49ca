/*
 * Writes each record as one flat JSON object or array straight into the caller's JsonWriter. The
 * key literals are the contract with whoever reads the JSON, independent of the C++ member names.
 */
#include "commands/records_json.hpp"

namespace trawlex::sources::service {

void write_json(base::JsonWriter& w, const PipeSourceResult& result) {
    w.begin_object();
    w.key("sourceId").string(result.source_id);
    w.key("socketPath").string(result.socket_path);
    w.end_object();
}

}  // namespace trawlex::sources::service

namespace trawlex::sources::docker {

void write_json(base::JsonWriter& w, const DockerContainerInfo& info) {
    w.begin_object();
    w.key("id").string(info.id);
    w.key("name").string(info.name);
    w.key("image").string(info.image);
    w.key("status").string(info.status);
    w.end_object();
}

// Each element goes through the single-record overload above, so both forms keep the same keys. An
// empty span still writes an array, [].
void write_json(base::JsonWriter& w, std::span<const DockerContainerInfo> infos) {
    w.begin_array();
    for (const auto& info : infos) write_json(w, info);
    w.end_array();
}

}  // namespace trawlex::sources::docker

namespace trawlex::commands {

// Argument-dependent lookup on a span of std::string searches only std, so an unqualified call
// finds this overload just from code inside trawlex::commands.
void write_json(base::JsonWriter& w, std::span<const std::string> texts) {
    w.begin_array();
    for (const auto& text : texts) w.string(text);
    w.end_array();
}

}  // namespace trawlex::commands
