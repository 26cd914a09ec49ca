#pragma once
// The updater plugin's operations: find a newer release at the configured endpoints, download
// its package, verify its minisign signature against the configured key, and install it over the
// executable. All calls block; the shell runs them off its main thread.

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::shell {

inline constexpr std::uint64_t kDefaultMaxPackageBytes = 256ull * 1024 * 1024;

struct UpdaterConfig {
    // Manifest URLs, tried in order until one answers a valid manifest.
    std::vector<std::string> endpoints;
    // The minisign public key: base64 of the key file, the key file's text, or its key line.
    std::string pubkey;
    std::uint64_t max_package_bytes = kDefaultMaxPackageBytes;
    // Plain HTTP to 127.0.0.1, for local test servers only.
    bool allow_loopback_http = false;
};

struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;  // the manifest's `pub_date`, as given
    std::optional<std::string> body;  // the manifest's `notes`
    std::string download_url;
    std::string signature;            // the signature file's text
};

// The newer release the endpoints offer for this platform, or none when they offer no release
// strictly newer than `current_version` (or none for this platform).
base::Result<std::optional<UpdateInfo>> check(const UpdaterConfig& config, const std::string& current_version);

// The package's bytes, returned only after its signature verified against `config.pubkey`.
base::Result<std::vector<std::uint8_t>> download(const UpdaterConfig& config, const UpdateInfo& update);

// Puts verified package bytes in place of `install_path` atomically.
base::Result<void> install(const std::vector<std::uint8_t>& package, const std::filesystem::path& install_path);

// download, then install; nothing is written unless the signature verified.
base::Result<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                        const std::filesystem::path& install_path);

// What the page receives from a check: {"version","currentVersion","date","body"} (date and body
// null when the manifest had none), or null for no update.
std::string update_info_json(const UpdateInfo& update);
std::string check_result_json(const std::optional<UpdateInfo>& update);

}  // namespace trawlex::shell
