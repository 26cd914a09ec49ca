#pragma once
// Where the app keeps its files, taken once from the environment and handed to whatever needs a
// path, so tests run in a temporary home.

#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace trawlex::sources {

struct Paths {
    std::filesystem::path home;         // $HOME
    std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config

    // "HOME environment variable not set" when HOME is missing or empty.
    static base::Result<Paths> from_environment();
    // All three under one home, as tests use it.
    static Paths under_home(const std::filesystem::path& home);

    std::filesystem::path session_dir() const { return data_home / "trawlex" / "sessions"; }
    std::filesystem::path trawlex_dir() const { return home / ".trawlex"; }
    std::filesystem::path pipes_dir() const { return trawlex_dir() / "pipes"; }
    std::filesystem::path cli_socket() const { return trawlex_dir() / "cli.sock"; }
    std::filesystem::path local_bin() const { return home / ".local" / "bin"; }
    std::filesystem::path formats_dir() const { return config_home / "com.trawlex.app" / "formats"; }
};

// The bytes of a path's last normal component: empty and "." components are skipped, so
// "/var/log/" and "/var/log/." name "log"; empty when there is none or it is "..".
std::string_view last_normal_component(std::string_view path);

// Creates `dir` with mode 0700 when missing; an existing one must be a directory owned by this
// user, and is set to 0700 (other users must not be able to reach or replace what the app keeps
// in it). A symbolic link counts as the directory it leads to.
base::Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace trawlex::sources
