/*
 * Decides by glob patterns whether a URL may be opened, using the scope found in the app's
 * capabilities.
 */
#include "shell/opener_scope.hpp"

#include "shell/capability.hpp"
#include "shell/capability_glob.hpp"

namespace trawlex::shell {

bool UrlScope::permits(std::string_view url) const {
    // Deny patterns go first, so a URL that matches both lists is refused.
    for (const std::string& pattern : deny_)
        if (glob_match(pattern, url)) return false;
    for (const std::string& pattern : allow_)
        if (glob_match(pattern, url)) return true;
    return false;
}

void UrlScope::merge(const UrlScope& other) {
    allow_.insert(allow_.end(), other.allow_.begin(), other.allow_.end());
    deny_.insert(deny_.end(), other.deny_.begin(), other.deny_.end());
}

const UrlScope& opener_scope() {
    // Stands in when the capabilities hold no opener scope; with no allow patterns it permits
    // nothing.
    static const UrlScope empty;
    return app_capabilities().plugin_scope("opener") ? *app_capabilities().plugin_scope("opener") : empty;
}

std::string opener_rejection_text(std::string_view url) {
    return "not allowed to open url `" + std::string(url) + "`";
}

}  // namespace trawlex::shell
