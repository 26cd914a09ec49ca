#pragma once
// The handles of the five kinds of source. Each holds the sending end of its task's stop signal
// until the first `stop`; dropping a handle that still holds it stops the task just as well.

#include "app/source_handle.hpp"
#include "base/uuid.hpp"
#include "sources/private_socket.hpp"
#include "sources/stop_signal.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::sources {

// The path's last normal component; none when there is none (the path is "/" or ends in "..")
// or it is not valid UTF-8.
std::optional<std::string> path_file_name(std::string_view path);

// The display name of a file source: its file name, or "unknown" without one.
std::string file_source_name(std::string_view path);

class FileSource final : public app::SourceHandle {
public:
    FileSource(StopSender stop, std::string path, base::Uuid id)
        : stop_(std::move(stop)), path_(std::move(path)), id_(id) {}

    base::Uuid id() const override { return id_; }
    void stop() override;
    std::string_view source_type() const override { return "file"; }
    std::string name() const override { return file_source_name(path_); }

private:
    std::optional<StopSender> stop_;
    std::string path_;
    base::Uuid id_;
};

class PipeSource final : public app::SourceHandle {
public:
    // Records which file the socket path holds now, so that stop removes only that one.
    PipeSource(StopSender stop, std::filesystem::path socket_path, base::Uuid id);

    base::Uuid id() const override { return id_; }
    // Also deletes the socket file, unless another file has taken its path since.
    void stop() override;
    std::string_view source_type() const override { return "pipe"; }
    std::string name() const override { return "pipe"; }

private:
    std::optional<StopSender> stop_;
    std::filesystem::path socket_path_;
    base::Uuid id_;
    std::optional<SocketFileIdentity> bound_;
};

class StdinSource final : public app::SourceHandle {
public:
    StdinSource(StopSender stop, base::Uuid id) : stop_(std::move(stop)), id_(id) {}

    base::Uuid id() const override { return id_; }
    void stop() override;
    std::string_view source_type() const override { return "stdin"; }
    std::string name() const override { return "stdin"; }

private:
    std::optional<StopSender> stop_;
    base::Uuid id_;
};

class DockerHandle final : public app::SourceHandle {
public:
    DockerHandle(StopSender stop, base::Uuid id) : stop_(std::move(stop)), id_(id) {}

    base::Uuid id() const override { return id_; }
    void stop() override;
    std::string_view source_type() const override { return "docker"; }
    std::string name() const override { return "docker"; }

private:
    std::optional<StopSender> stop_;
    base::Uuid id_;
};

class CommandHandle final : public app::SourceHandle {
public:
    CommandHandle(StopSender stop, base::Uuid id) : stop_(std::move(stop)), id_(id) {}

    base::Uuid id() const override { return id_; }
    void stop() override;
    std::string_view source_type() const override { return "command"; }
    std::string name() const override { return "command"; }

private:
    std::optional<StopSender> stop_;
    base::Uuid id_;
};

}  // namespace trawlex::sources
