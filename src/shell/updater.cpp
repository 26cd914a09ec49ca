/*
 * Runs an update from manifest to installed file. `check` tries the endpoints, compares the
 * offered version with the running one and packs what the later steps need into an `UpdateInfo`.
 * `download` takes that value back, fetches the package and lets its bytes out only once the
 * signature verifies; `install` then writes them. No state is kept between calls, so the caller
 * carries the `UpdateInfo` from one step to the next.
 */
#include "shell/updater.hpp"

#include "base/json_writer.hpp"
#include "shell/minisign.hpp"
#include "shell/updater_http.hpp"
#include "shell/updater_install.hpp"
#include "shell/updater_manifest.hpp"
#include "shell/updater_version.hpp"

#include <fmt/format.h>

namespace trawlex::shell {
namespace {

// A manifest is a few kilobytes; anything near this is not one.
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// A failed fetch or an unreadable manifest only moves on to the next endpoint, and if none works
// the last error is the one reported. The first manifest that parses ends the search, even when it
// has no package for this platform or an old version.
base::Result<UpdateManifest> fetch_manifest(const UpdaterConfig& config) {
    // With an empty list the loop below would not run and a blank error would be returned.
    if (config.endpoints.empty()) return base::make_error("no update endpoint configured");
    FetchLimits limits;
    limits.max_bytes = kMaxManifestBytes;
    limits.allow_loopback_http = config.allow_loopback_http;
    base::Error last{};
    for (const auto& endpoint : config.endpoints) {
        auto body = fetch_url(endpoint, limits);
        if (!body) {
            last = body.take_error();
            continue;
        }
        auto manifest = parse_update_manifest(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        if (manifest) return manifest;
        last = manifest.take_error();
    }
    return last;
}

}  // namespace

// The running version is parsed before the network is touched, so a malformed one fails at once.
base::Result<std::optional<UpdateInfo>> check(const UpdaterConfig& config, const std::string& current_version) {
    auto current = parse_semantic_version(current_version);
    if (!current) return current.take_error();
    auto manifest = fetch_manifest(config);
    if (!manifest) return manifest.take_error();
    auto offered = parse_semantic_version(manifest->version);
    if (!offered) return base::make_error(fmt::format("invalid update manifest: {}", offered.error().message));

    // With 1.9.0 running, 1.10.0 is an update because the parts compare as numbers; with 1.2.0
    // running, 1.2.0 and 1.2.0-rc.1 are not. This test also guards the `package` accesses below.
    if (!manifest->package || compare_versions(*offered, *current) != std::strong_ordering::greater) {
        return std::optional<UpdateInfo>();
    }
    UpdateInfo info;
    info.version = std::move(manifest->version);
    info.current_version = current_version;
    info.date = std::move(manifest->pub_date);
    info.body = std::move(manifest->notes);
    info.download_url = std::move(manifest->package->url);
    info.signature = std::move(manifest->package->signature);
    return std::optional<UpdateInfo>(std::move(info));
}

base::Result<std::vector<std::uint8_t>> download(const UpdaterConfig& config, const UpdateInfo& update) {
    // Key and signature are read first: a bad one refuses the update before any download.
    auto key = parse_minisign_public_key(config.pubkey);
    if (!key) return key.take_error();
    auto signature = parse_minisign_signature(update.signature);
    if (!signature) return signature.take_error();

    FetchLimits limits;
    limits.max_bytes = config.max_package_bytes;
    // Replaces the one-minute default, which suits a manifest but not a package of many megabytes.
    limits.total_timeout = std::chrono::minutes(30);
    limits.allow_loopback_http = config.allow_loopback_http;
    auto body = fetch_url(update.download_url, limits);
    if (!body) return body.take_error();

    // Runs over the complete body in memory, so no partly checked bytes reach the caller.
    if (auto ok = verify_minisign(*key, *signature, *body); !ok) {
        return base::make_error(fmt::format("update {} refused: {}", update.version, ok.error().message));
    }
    return std::move(*body);
}

// Checks no signature itself: pass it only bytes that `download` returned.
base::Result<void> install(const std::vector<std::uint8_t>& package, const std::filesystem::path& install_path) {
    return replace_file_atomically(install_path, package);
}

base::Result<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                        const std::filesystem::path& install_path) {
    auto package = download(config, update);
    if (!package) return package.take_error();
    return install(*package, install_path);
}

// The download URL and signature are left out, so the result cannot be turned back into an
// `UpdateInfo` for `download`.
std::string update_info_json(const UpdateInfo& update) {
    std::string out;
    base::JsonWriter w(out);
    w.begin_object();
    w.key("version").string(update.version);
    w.key("currentVersion").string(update.current_version);
    w.key("date");
    if (update.date) w.string(*update.date); else w.null();
    w.key("body");
    if (update.body) w.string(*update.body); else w.null();
    w.end_object();
    return out;
}

std::string check_result_json(const std::optional<UpdateInfo>& update) {
    return update ? update_info_json(*update) : std::string("null");
}

}  // namespace trawlex::shell
