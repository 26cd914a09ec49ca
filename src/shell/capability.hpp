#pragma once
// The page's access to the shell's plugin operations ("plugin:<plugin>|<operation>"): the
// permission manifests, the main window's capability, and the tables resolved from them. The
// app's own commands are not governed here.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/opener_scope.hpp"

namespace trawlex::shell {

// A permission that carries a URL scope for its whole plugin instead of operations.
struct ScopePermission {
    std::string_view name;  // e.g. "allow-default-urls"
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

// The permissions of one plugin (or one part of the core). For every operation `op` the manifest
// has "allow-<op>" and "deny-<op>" (underscores written as dashes); "default" names its default
// set, whose entries are local names or full identifiers of other manifests.
struct PermissionManifest {
    std::string_view key;     // "dialog", "core:window", "core"
    std::string_view plugin;  // the invocation's plugin name: "dialog", "window"; empty: no operations
    std::span<const std::string_view> operations;
    std::span<const std::string_view> default_set;
    std::span<const ScopePermission> scopes;
};

struct Capability {
    std::string_view identifier;
    std::string_view description;
    std::span<const std::string_view> windows;  // window label patterns
    std::span<const std::string_view> permissions;
};

std::span<const PermissionManifest> permission_manifests();
const Capability& main_capability();

class ResolvedCapabilities {
public:
    // One operation that a capability grants, with the window patterns that may call it.
    struct Grant {
        std::string operation;
        std::vector<std::string> windows;
    };

    bool allowed(std::string_view window_label, std::string_view operation) const;
    // The scope a plugin's operations are checked against; null when the plugin has none.
    const UrlScope* plugin_scope(std::string_view plugin) const;

    const std::vector<Grant>& allowed_operations() const { return allowed_; }  // sorted by name
    const std::vector<Grant>& denied_operations() const { return denied_; }

private:
    friend base::Result<ResolvedCapabilities> resolve_capabilities(std::span<const Capability>,
                                                                    std::span<const PermissionManifest>);
    std::vector<Grant> allowed_;
    std::vector<Grant> denied_;
    std::map<std::string, UrlScope, std::less<>> scopes_;
};

// Fails on a permission that no manifest defines.
base::Result<ResolvedCapabilities> resolve_capabilities(std::span<const Capability> capabilities,
                                                         std::span<const PermissionManifest> manifests);

// The compiled-in capability resolved once. Should it ever fail to resolve, nothing is allowed;
// `check_app_capabilities` reports that failure at start-up.
const ResolvedCapabilities& app_capabilities();
base::Result<void> check_app_capabilities();

// The check every plugin operation from the page passes before it runs.
bool allowed(std::string_view window_label, std::string_view operation);

// What the page's call is rejected with when `allowed` says no.
std::string rejection_text(std::string_view window_label, std::string_view operation);

}  // namespace trawlex::shell
