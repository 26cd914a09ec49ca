#pragma once
// The update endpoint's manifest: {version, notes, pub_date, platforms: {<platform>: {url, signature}}}.

#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace trawlex::shell {

// The manifest's platform key for this build.
inline constexpr std::string_view kUpdaterPlatform = "linux-x86_64";

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The entry of kUpdaterPlatform; none when the manifest offers nothing for this platform.
    struct Package {
        std::string url;
        // The signature file's text, decoded when the manifest gave it as base64.
        std::string signature;
    };
    std::optional<Package> package;
};

// Reads a manifest. `version` and `platforms` are required; `notes` and `pub_date` may be missing
// or null. Entries of other platforms are not looked at.
base::Result<UpdateManifest> parse_update_manifest(std::string_view text,
                                                   std::string_view platform = kUpdaterPlatform);

// The signature file's text from a manifest's `signature` value: the text itself, or base64 of it.
base::Result<std::string> decode_signature_field(std::string_view value);

}  // namespace trawlex::shell
