/*
 * Gives the source handles their stop, which sends the task's signal at most once, and derives a
 * file source's display name from its path.
 */
#include "sources/source_handle.hpp"

#include "base/utf8.hpp"
#include "sources/paths.hpp"


namespace trawlex::sources {
namespace {

// Takes the sender out and sends; false when an earlier stop already took it.
bool send_stop_once(std::optional<StopSender>& stop) {
    if (!stop) return false;
    std::optional<StopSender> taken = std::move(stop);
    // Moving out of an optional leaves it engaged; without the reset a second stop would send
    // through the moved-from sender.
    stop.reset();
    taken->send();
    return true;
}

}  // namespace

std::optional<std::string> path_file_name(std::string_view path) {
    const std::string_view last = last_normal_component(path);
    if (last.empty() || !base::is_valid_utf8(last)) return std::nullopt;
    return std::string(last);
}

std::string file_source_name(std::string_view path) { return path_file_name(path).value_or("unknown"); }

void FileSource::stop() { send_stop_once(stop_); }
void StdinSource::stop() { send_stop_once(stop_); }
void DockerHandle::stop() { send_stop_once(stop_); }
void CommandHandle::stop() { send_stop_once(stop_); }

// bound_ is read from the member socket_path_, as the parameter is moved from by then, so
// socket_path_ must stay declared before bound_.
PipeSource::PipeSource(StopSender stop, std::filesystem::path socket_path, base::Uuid id)
    : stop_(std::move(stop)), socket_path_(std::move(socket_path)), id_(id), bound_(SocketFileIdentity::of(socket_path_)) {}

void PipeSource::stop() {
    if (send_stop_once(stop_)) unlink_socket_if_same(socket_path_, bound_);
}

}  // namespace trawlex::sources
