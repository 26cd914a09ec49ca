/*
 * Resolves capabilities into lookup tables and answers whether a window may call an operation.
 * resolve_capabilities feeds each permission to Resolver::add, which expands default sets and
 * collects window patterns per operation, and then turns the result into sorted Grant lists. The
 * member function allowed looks the operation up in both lists, and a matching denial outweighs a
 * grant. The app's own capability is resolved on first use and kept for the rest of the process;
 * the free function allowed reads that copy.
 */
#include "shell/capability.hpp"

#include <algorithm>
#include <set>

#include "shell/capability_glob.hpp"

namespace trawlex::shell {
namespace {

// Default sets may name other default sets; a chain longer than this is a cycle.
constexpr int kMaxDefaultDepth = 8;

// Working tables shared by all capabilities of one resolution: window patterns for an operation
// accumulate across them, and the sets drop duplicates.
struct Resolver {
    std::span<const PermissionManifest> manifests;
    std::map<std::string, std::set<std::string>> allowed;  // operation -> window patterns
    std::map<std::string, std::set<std::string>> denied;
    std::map<std::string, UrlScope, std::less<>> scopes;

    const PermissionManifest* find(std::string_view key) const {
        for (const PermissionManifest& m : manifests)
            if (m.key == key) return &m;
        return nullptr;
    }

    // Splits at the last colon because a manifest key may hold one itself:
    // "core:window:allow-start-dragging" gives the key core:window and the name
    // allow-start-dragging. Entries added before a failure stay in the tables, so the caller must
    // discard the Resolver on error.
    base::Result<void> add(std::string_view identifier, const Capability& cap, int depth) {
        std::size_t colon = identifier.rfind(':');
        const PermissionManifest* manifest =
            colon == std::string_view::npos ? nullptr : find(identifier.substr(0, colon));
        if (manifest == nullptr || depth > kMaxDefaultDepth)
            return base::make_error("unknown permission `" + std::string(identifier) + "`");
        std::string_view name = identifier.substr(colon + 1);

        if (name == "default") {
            for (std::string_view entry : manifest->default_set) {
                // A local entry such as allow-open in the dialog manifest becomes
                // dialog:allow-open; an entry with a colon is already full.
                std::string full = entry.find(':') != std::string_view::npos
                                       ? std::string(entry)
                                       : std::string(manifest->key) + ":" + std::string(entry);
                if (auto r = add(full, cap, depth + 1); !r) return r;
            }
            return {};
        }
        // Scope names are tried before operations, since one like allow-default-urls also starts
        // with "allow-". A scope is filed under the plugin alone; cap.windows plays no part in it.
        for (const ScopePermission& scope : manifest->scopes) {
            if (scope.name != name) continue;
            scopes[std::string(manifest->plugin)].merge(UrlScope({scope.allow.begin(), scope.allow.end()},
                                                                 {scope.deny.begin(), scope.deny.end()}));
            return {};
        }
        bool allow = name.starts_with("allow-");
        if (allow || name.starts_with("deny-")) {
            // allow-open-url loses its first 6 characters and becomes open_url, which for the
            // opener plugin is stored as plugin:opener|open_url.
            std::string op(name.substr(allow ? 6 : 5));
            std::replace(op.begin(), op.end(), '-', '_');
            if (std::find(manifest->operations.begin(), manifest->operations.end(), op) != manifest->operations.end()) {
                auto& table = allow ? allowed : denied;
                auto& windows = table["plugin:" + std::string(manifest->plugin) + "|" + op];
                windows.insert(cap.windows.begin(), cap.windows.end());
                return {};
            }
        }
        return base::make_error("unknown permission `" + std::string(identifier) + "`");
    }
};

std::vector<ResolvedCapabilities::Grant> to_grants(const std::map<std::string, std::set<std::string>>& table) {
    std::vector<ResolvedCapabilities::Grant> grants;  // std::map keeps them sorted by name
    for (const auto& [op, windows] : table) grants.push_back({op, {windows.begin(), windows.end()}});
    return grants;
}

// Binary search, so the grants must be sorted by operation, as to_grants leaves them. The pointer
// leads into the vector and must not outlive it.
const ResolvedCapabilities::Grant* find_grant(const std::vector<ResolvedCapabilities::Grant>& grants,
                                              std::string_view operation) {
    auto it = std::lower_bound(grants.begin(), grants.end(), operation,
                               [](const auto& g, std::string_view op) { return g.operation < op; });
    return it != grants.end() && it->operation == operation ? &*it : nullptr;
}

// No grant means no match: an operation missing from the allowed list is refused, one missing from
// the denied list is not denied.
bool window_matches(const ResolvedCapabilities::Grant* grant, std::string_view label) {
    if (grant == nullptr) return false;
    return std::any_of(grant->windows.begin(), grant->windows.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, label); });
}

base::Result<ResolvedCapabilities> resolve_app() {
    const Capability caps[] = {main_capability()};
    return resolve_capabilities(caps, permission_manifests());
}

}  // namespace

bool ResolvedCapabilities::allowed(std::string_view window_label, std::string_view operation) const {
    return window_matches(find_grant(allowed_, operation), window_label) &&
           !window_matches(find_grant(denied_, operation), window_label);
}

const UrlScope* ResolvedCapabilities::plugin_scope(std::string_view plugin) const {
    auto it = scopes_.find(plugin);
    return it == scopes_.end() ? nullptr : &it->second;
}

base::Result<ResolvedCapabilities> resolve_capabilities(std::span<const Capability> capabilities,
                                                         std::span<const PermissionManifest> manifests) {
    Resolver resolver{manifests, {}, {}, {}};
    for (const Capability& cap : capabilities)
        for (std::string_view permission : cap.permissions)
            if (auto r = resolver.add(permission, cap, 0); !r) return r.take_error();
    ResolvedCapabilities resolved;
    resolved.allowed_ = to_grants(resolver.allowed);
    resolved.denied_ = to_grants(resolver.denied);
    resolved.scopes_ = std::move(resolver.scopes);
    return resolved;
}

// The static local is initialised once, even when several threads make the first call together.
// After a failure the empty object refuses every operation and has no scopes.
const ResolvedCapabilities& app_capabilities() {
    static const ResolvedCapabilities resolved = [] {
        auto r = resolve_app();
        return r ? std::move(r).value() : ResolvedCapabilities{};
    }();
    return resolved;
}

base::Result<void> check_app_capabilities() {
    // Resolves afresh, because app_capabilities drops the error and keeps only an empty result.
    if (auto r = resolve_app(); !r) return r.take_error();
    return {};
}

bool allowed(std::string_view window_label, std::string_view operation) {
    return app_capabilities().allowed(window_label, operation);
}

std::string rejection_text(std::string_view window_label, std::string_view operation) {
    // Appended piece by piece: g++ 12 at -O3 takes `"`" + temporary` for an overlapping copy
    // (a false -Wrestrict).
    std::string text = "`";
    text += operation;
    text += "` is not allowed in window `";
    text += window_label;
    text += '`';
    return text;
}

}  // namespace trawlex::shell
