/*
 * Builds and checks the addresses of the window's page by plain text comparison and slicing,
 * without a URL parser. An origin here is scheme, host and optional port with no trailing slash,
 * the form dev_server_origin returns and the other functions expect.
 */
#include "shell/gtk_page_origin.hpp"

#include "shell/page_files.hpp"

#include <string>

namespace trawlex::shell {

bool is_page_uri(std::string_view uri, std::string_view origin) {
    if (origin.empty() || !uri.starts_with(origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    // Anything but a path, query or fragment after the host would be another host or a port.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string page_uri(std::string_view file, std::string_view origin) {
    std::string uri(origin);
    if (!file.starts_with('/')) uri.push_back('/');
    uri += file;
    return uri;
}

base::Result<std::string> dev_server_origin(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return base::make_error("development server address is not http: " + std::string(url));
    const std::size_t slash = url.find('/', scheme.size());
    if (slash == std::string_view::npos || slash == scheme.size())
        return base::make_error("development server address has no host or path: " + std::string(url));
    return std::string(url.substr(0, slash));
}

std::string user_script_pattern(std::string_view origin) {
    const std::size_t host = origin.find("://");
    std::string_view authority = host == std::string_view::npos ? origin : origin.substr(host + 3);
    std::string_view scheme = host == std::string_view::npos ? std::string_view() : origin.substr(0, host);
    // Drops the port: "localhost:1420" becomes "localhost".
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    return std::string(scheme) + "://" + std::string(authority) + "/*";
}

std::string dev_server_content_security_policy(std::string_view origin) {
    std::string policy(kContentSecurityPolicy);
    constexpr std::string_view connect = "connect-src 'self'";
    const std::size_t at = policy.find(connect);
    // The server's live-reload socket: ws:// on the same host and port.
    if (at != std::string::npos && origin.starts_with("http://"))
        policy.insert(at + connect.size(), " ws://" + std::string(origin.substr(7)));
    return policy;
}

}  // namespace trawlex::shell
