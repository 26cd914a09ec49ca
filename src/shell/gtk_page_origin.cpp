#include "shell/gtk_page_origin.hpp"

#include <string>

namespace trawlex::shell {

bool is_page_uri(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    std::string_view rest = uri.substr(kPageOrigin.size());
    // Anything but a path, query or fragment after the host would be another host or a port.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string page_uri(std::string_view file) {
    std::string uri(kPageOrigin);
    if (!file.starts_with('/')) uri.push_back('/');
    uri += file;
    return uri;
}

}  // namespace trawlex::shell
